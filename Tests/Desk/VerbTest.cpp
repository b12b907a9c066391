// zo desk: finds zo-desk beside itself and gives it the login, but nothing that is secret in the open.
#include "DeskTest.h"

namespace Desk {
namespace {

using testing::HasSubstr;
using testing::Not;

class VerbTest : public DeskTest {
protected:
    VerbTest() {
        namespace fs = std::filesystem;
        fs::create_directory(hub.Directory() + "/bin");
        fs::copy_file(ZO_PROGRAM, hub.Directory() + "/bin/zo");
    }
    /// zo in a directory of its own.
    Ended ZoDesk(const std::vector<std::string>& inWords) const {
        std::vector<std::string> words{
            "/usr/bin/env", "ZOCLIENT_CONFIG_HOME=" + hub.Directory() + "/zo-anna/config",
            "ZOCLIENT_STATE_HOME=" + hub.Directory() + "/zo-anna/state", hub.Directory() + "/bin/zo", "desk"};
        words.insert(words.end(), inWords.begin(), inWords.end());
        return Run(words);
    }
};

TEST_F(VerbTest, WithoutTheDeskItSaysWhatIsMissing) {
    const Ended missing = ZoDesk({});
    EXPECT_EQ(missing.code, 8);
    EXPECT_THAT(missing.text, HasSubstr("zo-desk is not beside zo"));
    EXPECT_THAT(missing.text, HasSubstr("Qt 6"));
}

TEST_F(VerbTest, GivesHubUserAndProductionAndKeepsSecretsOffTheCommandLine) {
    const std::string desk = hub.Directory() + "/bin/zo-desk";
    std::ofstream(desk) << "#!/bin/sh\necho \"arguments: $*\"\necho \"proxy: $ZOCLIENT_PROXY\"\n"
                           "echo \"state: $ZOCLIENT_STATE_HOME\"\nexit 42\n";
    std::filesystem::permissions(desk, std::filesystem::perms::owner_all);

    const Ended alone = ZoDesk({});
    EXPECT_EQ(alone.code, 42) << alone.text;
    EXPECT_THAT(alone.text, HasSubstr("arguments: \n")) << "there is no login yet";

    SignInZo();
    const Ended known = ZoDesk({"--proxy", "http://me:secret@proxy.example:3128"});
    EXPECT_EQ(known.code, 42) << known.text;
    EXPECT_THAT(known.text, HasSubstr("arguments: --server " + hub.URL().str() + " --user anna -- "));
    EXPECT_THAT(known.text, HasSubstr("proxy: http://me:secret@proxy.example:3128\n"));
    EXPECT_THAT(known.text.substr(0, known.text.find('\n')), Not(HasSubstr("secret")));
    EXPECT_THAT(known.text, HasSubstr("state: " + hub.Directory() + "/zo-anna/state\n"));
    EXPECT_THAT(ZoDesk({"Other Film"}).text, HasSubstr("-- Other Film\n"));
}

TEST_F(VerbTest, TheDeskUsesTheLoginOfZo) {
    SignInZo();
    setenv("ZOCLIENT_CONFIG_HOME", (hub.Directory() + "/zo-anna/config").c_str(), 1);
    StartDesk();
    WaitFor("the assets", [this] { return Tree().model()->rowCount() > 0; });
    EXPECT_EQ(FindTop<QDialog>("signInWindow"), nullptr);
}

}  // namespace
}  // namespace Desk
