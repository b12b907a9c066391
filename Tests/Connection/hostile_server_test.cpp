// What a bad hub can send in the login sequence: each connect ends once, with an honest failure, and nothing
// goes to another host.
#include "Connection/LoginToken.h"
#include "ConnectSupport.h"

namespace ZOCL {
namespace {

using testing::Each;
using testing::StartsWith;

const std::string kRelation = "{\"rel\":\"http://ns.meridane.example/zo/rel";

std::string DocumentWithLink(const std::string& inRelation, const std::string& inHRef) {
    return "{\"server\":{\"id\":\"x\",\"configuration\":{\"syslog.port\":514,\"renderProtocolVersions\":[1,2]"
           "}},"
           "\"properties\":{\"majorVersion\":1,\"minorVersion\":2},\"links\":[" +
           kRelation + inRelation + "\",\"href\":\"" + inHRef + "\"}]}";
}

class HostileTest : public ConnectTest {
protected:
    /// Connects to a server that answers a path with a given answer and else as it should.
    int ConnectWith(const std::string& inPath, const ScriptedAnswer& inAnswer) {
        net->ClearRequests();
        net->SetHandler([this, inPath, inAnswer](const RecordedRequest& inRequest) {
            return inRequest.Path() == inPath ? inAnswer : hub.Answer(inRequest);
        });
        ConnectOutcome outcome;
        Connect(outcome, AnnasCredentials(), false, false);
        const int result = outcome.Wait();
        net->WaitUntilIdle();
        EXPECT_EQ(outcome.Calls(), 1);
        mHadServer = static_cast<bool>(outcome.Server());
        return result;
    }
    bool mHadServer = false;
    const std::string mDiscoveryPath = "/content/zo/api/discovery.json";
};

TEST_F(HostileTest, DocumentsCutAtEveryOffset) {
    for (const std::string& path : {mDiscoveryPath, std::string("/zo/links")}) {
        const std::string whole = path == mDiscoveryPath ? DocumentWithLink("/discovery/v1", kLinks)
                                                         : DocumentWithLink("/system/login", kLogin);
        for (std::size_t size = 0; size < whole.size(); ++size) {
            ASSERT_EQ(ConnectWith(path, ScriptedAnswer::JSON(whole.substr(0, size))), kResultFailure)
                << path << size;
            ASSERT_FALSE(mHadServer);
        }
        EXPECT_EQ(ConnectWith(path, ScriptedAnswer::JSON(whole)),
                  path == mDiscoveryPath ? kResultSuccess : kResultFailure);
    }
}

TEST_F(HostileTest, DocumentsThatAreNoServiceDocuments) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& body :
         {std::string("[]"), std::string("null"), std::string("17"), std::string("\"text\""),
          std::string("{}"), deep, std::string("{\"links\":17}"), std::string("{\"links\":[null]}"),
          std::string("{\"links\":[{\"rel\":1}]}"), std::string("{\"links\":[{\"rel\":\"a\",\"href\":{}}]}"),
          std::string("{\"server\":[1]}"), std::string("{\"server\":{\"name\":{}}}"),
          std::string("{\"server\":{\"configuration\":{\"syslog.port\":-1}}}"),
          std::string("{\"server\":{\"configuration\":{\"syslog.port\":1e999}}}"),
          std::string("{\"server\":{\"configuration\":{\"renderProtocolVersions\":[\"1\"]}}}"),
          std::string("{\"properties\":{\"majorVersion\":18446744073709551616}}"),
          std::string("{\"a\":\"\xff\xfe\"}"), std::string("{\"a\":\"\\ud800\"}"),
          std::string("\0\0\0", 3)}) {
        EXPECT_LT(ConnectWith(mDiscoveryPath, ScriptedAnswer::JSON(body)), 0) << body.substr(0, 60);
        EXPECT_FALSE(mHadServer);
        EXPECT_LT(ConnectWith("/zo/links", ScriptedAnswer::JSON(body)), 0) << body.substr(0, 60);
        EXPECT_FALSE(mHadServer);
    }
}

TEST_F(HostileTest, AnswersThatAreNone) {
    for (const std::string& path : {mDiscoveryPath, std::string("/zo/links"), std::string("/zo/login")}) {
        EXPECT_EQ(ConnectWith(path, ScriptedAnswer::NullResponse()), kResultNoResponseObject);
        EXPECT_EQ(ConnectWith(path, ScriptedAnswer::NoResponse()), kResultNoHTTPResponse);
        EXPECT_EQ(ConnectWith(path, ScriptedAnswer::FailStart()), kResultNotStarted);
        EXPECT_EQ(ConnectWith(path, ScriptedAnswer::Status(503)), kResultHTTPServiceUnavailable);
        EXPECT_EQ(ConnectWith(path, ScriptedAnswer::Status(418)), kResultFailure);
        EXPECT_FALSE(mHadServer);
    }
    EXPECT_EQ(ConnectWith(mDiscoveryPath, ScriptedAnswer::Status(200)), kResultFailure);
}

TEST_F(HostileTest, RedirectsAreNotFollowed) {
    for (const std::string& path : {mDiscoveryPath, std::string("/zo/links"), std::string("/zo/login")}) {
        for (const int status : {301, 302, 307}) {
            const auto result =
                ConnectWith(path, ScriptedAnswer::Status(status).With("Location", "http://evil.test/steal"));
            EXPECT_EQ(result, static_cast<int>(0xA0450000u) | status);
            EXPECT_FALSE(mHadServer);
            EXPECT_THAT(net->Lines(), Each(testing::HasSubstr(" http://hub.test:60138/")));
        }
    }
}

TEST_F(HostileTest, LinksToOtherHostsNeverGetPasswordOrToken) {
    for (const std::string& href :
         {std::string("http://evil.test:1/zo/login"), std::string("https://evil.test/zo/login"),
          std::string("http://evil.test"), std::string("http://evil.test?x=/y"),
          std::string("//evil.test/zo/login"), std::string("http://hub.test:60138@evil.test/zo/login"),
          std::string("HTTP://EVIL.TEST/zo/login"), std::string("http://hub.test:60138.evil.test/zo/login"),
          std::string("javascript:alert(1)"), std::string("http:evil.test/zo/login"),
          std::string("/zo/login"), std::string("http://hub.test:60139"), std::string("http://evil.test/a b"),
          std::string("http://evil.test/a\\r\\nX: y")}) {
        ConnectWith("/zo/links", ScriptedAnswer::JSON(DocumentWithLink("/system/login", href)));
        EXPECT_THAT(net->Lines(), Each(testing::HasSubstr(" http://hub.test:60138/"))) << href;
        EXPECT_FALSE(mHadServer);
        ConnectWith(mDiscoveryPath, ScriptedAnswer::JSON(DocumentWithLink("/discovery/v1", href)));
        EXPECT_THAT(net->Lines(), Each(testing::HasSubstr(" http://hub.test:60138/"))) << href;
    }
}

TEST_F(HostileTest, TheTokenGoesToTheHubAloneAfterSigningIn) {
    const auto server = SignIn();
    EXPECT_TRUE(
        server->BlockingGET(ImmutableString("http://evil.test:1/assets/1"), {}, ostnet::http::kWaitForever));
    EXPECT_FALSE(server->BlockingGET(ImmutableString("http://evil.test"), {}, ostnet::http::kWaitForever));
    EXPECT_FALSE(server->BlockingGET(ImmutableString("evil.test/x"), {}, ostnet::http::kWaitForever));
    ASSERT_THAT(net->Lines(), testing::ElementsAre("GET http://hub.test:60138/assets/1"));
    EXPECT_EQ(net->Requests()[0].Header("Cookie"), "login-token=scripted-1;");
}

TEST_F(HostileTest, CookiesThatAreNoTokenAreNoLogin) {
    for (const std::string& cookie :
         {std::string("session=1"), std::string("login-token="), std::string("login-token=; Max-Age=0"),
          std::string("login-token=a\r\nX-Evil: 1"), std::string("login-token=a\n b"),
          std::string("login-token=a\0b", 15), "login-token=" + std::string(1 << 20, 'a'), std::string()}) {
        EXPECT_EQ(ConnectWith("/zo/login", ScriptedAnswer::Status(200).With("Set-Cookie", cookie)),
                  kResultSuccess);
        EXPECT_FALSE(mHadServer);
        EXPECT_EQ(net->RequestCount(), 3u);
    }
}

TEST(LoginToken, IsTakenFromACookie) {
    const std::vector<std::pair<std::string, std::string>> table{
        {"login-token=abc; Path=/", "login-token=abc;"},
        {"login-token=abc", "login-token=abc"},
        {"a=b; login-token=abc;", "login-token=abc;"},
        {"login-token=a=b;c", "login-token=a=b;"},
        {"Login-Token=abc", ""},
        {"", ""},
        {"login-token=" + std::string(kMaximumSetCookieSize - 12, 'a'),
         "login-token=" + std::string(kMaximumSetCookieSize - 12, 'a')},
        {"login-token=" + std::string(kMaximumSetCookieSize - 11, 'a'), ""},
    };
    for (const auto& row : table) {
        EXPECT_EQ(ExtractLoginToken(row.first).str(), row.second) << row.first.substr(0, 40);
    }
}

}  // namespace
}  // namespace ZOCL
