// Packing, URLs and the texts that are made of a response.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "ostcore/debug/Trace.h"
#include "ostnet/http/Compression.h"
#include "ostnet/utility/LocalHostIPAddress.h"
#include "Requester.h"
#include "zourl/http/URL.h"

namespace ostnet_test {
namespace {

using ostnet::http::CompressPayload;
using ostnet::http::DecompressPayload;
using ostnet::http::InflateLimits;
using ostnet::http::InflateOutcome;

PayloadRef Bytes(const std::string& inText) {
    return RecycledMemory::CreateFromBytes(inText);
}

TEST(Compression, GivesBackWhatItTook) {
    std::mt19937 random(1);
    for (const std::size_t size : {0u, 1u, 17u, 4096u, 65537u, 1000000u}) {
        std::string text(size, '\0');
        for (char& character : text) {
            character = static_cast<char>(random() % (size % 2 ? 256 : 4));
        }
        Headers headers{{ostnet::kHEADER_CONTENT_ENCODING, ImmutableString("identity")}};
        const auto packed = ostnet::http::CompressPayloadAndUpdateHeaders(Bytes(text), headers);
        EXPECT_EQ(headers.count(ostnet::kHEADER_CONTENT_ENCODING), 1u);
        PayloadRef unpacked;
        ASSERT_TRUE(DecompressPayload(packed, headers, unpacked));
        EXPECT_EQ(unpacked->view(), text);
        for (std::size_t i = 0; i < RecycledMemory::kPadding; ++i) {
            ASSERT_EQ(unpacked->data()[unpacked->size() + i], 0);
        }
    }
}

TEST(Compression, ReadsAllMembersAndMistrustsEverySize) {
    const auto one = CompressPayload(Bytes(std::string(100000, 'a'))), two = CompressPayload(Bytes("b"));
    const auto both = DecompressPayload(Bytes(std::string(one->view()) + std::string(two->view())));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->view(), std::string(100000, 'a') + "b");
    std::string broken(one->view());
    broken.back() = static_cast<char>(broken.back() ^ 1);
    EXPECT_FALSE(DecompressPayload(Bytes(broken))) << "the stated size is wrong";
    for (std::size_t size = 0; size < one->size(); ++size) {
        EXPECT_FALSE(DecompressPayload(Bytes(std::string(one->view().substr(0, size))))) << size;
    }
    EXPECT_FALSE(DecompressPayload(Bytes(std::string(one->view()) + "tail")));
    EXPECT_FALSE(DecompressPayload({}));
}

TEST(Compression, KeepsToItsLimits) {
    const auto packed = CompressPayload(Bytes(std::string(10000, 'a')));
    InflateLimits limits;
    limits.maximumSize = 10000;
    PayloadRef unpacked;
    EXPECT_EQ(InflateGzip(packed, limits, unpacked), InflateOutcome::kInflated);
    limits.maximumSize = 9999;
    unpacked.reset();
    EXPECT_EQ(InflateGzip(packed, limits, unpacked), InflateOutcome::kTooLarge);
    EXPECT_FALSE(unpacked);
    limits.maximumSize = 1ull << 40;
    limits.maximumRatio = 10;
    EXPECT_EQ(limits.MaximumSizeFor(100), InflateLimits::kRatioFreeSize);
    EXPECT_EQ(limits.MaximumSizeFor(1 << 20), 10u << 20);
    EXPECT_EQ(limits.MaximumSizeFor(~0ull), limits.maximumSize);
}

TEST(Compression, PassesOnWhatIsNotPackedAndRefusesTheUnknown) {
    const auto plain = Bytes("plain");
    PayloadRef out;
    EXPECT_TRUE(DecompressPayload(plain, Headers{}, out));
    EXPECT_EQ(out, plain);
    const auto encoded = [](std::initializer_list<const char*> inValues) {
        Headers headers;
        for (const char* value : inValues) {
            headers.emplace(ostnet::kHEADER_CONTENT_ENCODING, ImmutableString(value));
        }
        return headers;
    };
    EXPECT_TRUE(DecompressPayload(plain, encoded({"Identity"}), out));
    EXPECT_TRUE(DecompressPayload(CompressPayload(plain), encoded({"X-GZIP"}), out));
    EXPECT_FALSE(DecompressPayload(CompressPayload(plain), encoded({"gzip", "gzip"}), out));
    EXPECT_FALSE(DecompressPayload(plain, encoded({"br"}), out));
    EXPECT_FALSE(DecompressPayload(plain, encoded({"gzip, gzip"}), out));
}

TEST(URL, TakesPlainHTTPAndNothingElse) {
    const auto url = zourl::http::Create("HTTPS://Hub.Example:60137/content/a%20b?q=1&r#f");
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->IsSecure());
    EXPECT_EQ(url->GetScheme(), "https");
    EXPECT_EQ(url->GetHost(), "hub.example");
    EXPECT_TRUE(url->GetPort() == std::uint16_t(60137));
    EXPECT_EQ(url->GetPath(), "/content/a%20b");
    EXPECT_EQ(url->GetQuery(), "q=1&r");
    EXPECT_EQ(url->GetOrigin(), "https://hub.example:60137");
    for (const char* good :
         {"http://h", "http://[::1]:8080/", "http://127.0.0.1/", "http://h/?", "http://h:65535/"}) {
        EXPECT_TRUE(zourl::http::Create(good)) << good;
    }
    for (const std::string bad : {"",
                                  "h",
                                  "/p",
                                  "//h/p",
                                  "http:",
                                  "http:h",
                                  "http:/h",
                                  "http://",
                                  "http:///p",
                                  "http://:80/",
                                  "ftp://h/",
                                  "file:///p",
                                  "zomedia://m/p",
                                  "http://u@h/",
                                  "http://u:p@h/",
                                  "http://@h/",
                                  "http://h:0/",
                                  "http://h:65536/",
                                  "http://h:8a/",
                                  "http://h:-1/",
                                  "http://h /",
                                  "http://h/a b",
                                  " http://h/",
                                  "http://h/ ",
                                  "http://h/\r\nX: y",
                                  "http://h/\t",
                                  "http://h\\@e/",
                                  "http://h/\xC3\xA9",
                                  "http://h/%zz",
                                  "http://h/%",
                                  "http://[::1/",
                                  "javascript:alert(1)",
                                  "http:/content/zo/api/discovery.json"}) {
        EXPECT_FALSE(zourl::http::Create(bad)) << bad;
    }
    EXPECT_FALSE(zourl::http::Create(std::string_view("http://h/\0x", 11)));
}

TEST(URL, OriginIsSchemeHostAndPort) {
    const auto same = [](const char* inLeft, const char* inRight) {
        return zourl::http::Create(inLeft)->HasSameOrigin(*zourl::http::Create(inRight));
    };
    EXPECT_TRUE(same("http://h/a", "HTTP://H:80/b?c"));
    EXPECT_TRUE(same("https://h", "https://h:443/"));
    EXPECT_FALSE(same("http://h/", "https://h/"));
    EXPECT_FALSE(same("http://h:443/", "https://h/"));
    EXPECT_FALSE(same("http://h/", "http://h.example/"));
    EXPECT_FALSE(same("http://h:60138/", "http://h:60137/"));
}

TEST(Response, TextsAreBoundedAndFreeOfSecrets) {
    Response response(200);
    EXPECT_EQ(response.GetShortenedPayloadAsUTF8String(), "");
    response.payload = Bytes("bad \xFF\xC3 and \xE2\x82\xAC");
    EXPECT_EQ(response.GetShortenedPayloadAsUTF8String(), "bad \xEF\xBF\xBD\xEF\xBF\xBD and \xE2\x82\xAC");
    response.payload = Bytes(std::string(511, 'a') + "\xE2\x82\xAC" + std::string(5000, 'b'));
    EXPECT_EQ(response.GetShortenedPayloadAsUTF8String(), std::string(511, 'a') + "...");
    for (const char* name : {"cookie", "Set-Cookie", "AUTHORIZATION", "Proxy-Authorization"}) {
        response.headers.emplace(ImmutableString(name), ImmutableString("canary"));
    }
    response.headers.emplace(ImmutableString("ETag"), ImmutableString("\"e\""));
    EXPECT_EQ(response.GetHeadersAsUTF8String().find("canary"), std::string::npos);
    EXPECT_NE(response.GetHeadersAsUTF8String().find("ETag: \"e\"\n"), std::string::npos);
}

TEST(Traces, NameTheRequestAndNoneOfItsSecrets) {
    std::mutex mutex;
    std::string lines;
    const auto former = ostcore::debug::SetTraceSink([&](const std::string& inLine) {
        std::lock_guard<std::mutex> lock(mutex);
        lines += inLine + "\n";
    });
    ostcore::debug::SetTraceLevel("ostnet", 8);
    {
        RawServer server(RawServer::Answering([](const ReceivedRequest&) {
            return RawServer::Answer(200, "canary", "Set-Cookie: login-token=canary;\r\n");
        }));
        Requester requester;
        const Headers token{{ostnet::kHEADER_COOKIE, ImmutableString("login-token=canary;")}};
        requester.Get(server.URL("/path?key=canary"), token);
        requester.Post(server.URL("/form"), "j_password=canary", token);
        requester.Get("http://no-such-host.invalid/gone?key=canary", token);
        EXPECT_TRUE(requester.Start("ftp://user:canary@host/?canary", token).IsNull());
    }
    ostcore::debug::SetTraceLevel("ostnet", 0);
    ostcore::debug::SetTraceSink(former);
    EXPECT_NE(lines.find("/path"), std::string::npos);
    EXPECT_NE(lines.find("no-such-host.invalid/gone"), std::string::npos);
    EXPECT_EQ(lines.find("canary"), std::string::npos) << lines;
}

TEST(LocalHost, HasAnAddressAndAName) {
    EXPECT_TRUE(zourl::http::Create("http://" + ostnet::utility::LocalHostIPAddress().str() + "/") ||
                zourl::http::Create("http://[" + ostnet::utility::LocalHostIPAddress().str() + "]/"));
    EXPECT_EQ(ostnet::utility::LocalHostIPAddress(), ostnet::utility::LocalHostIPAddress());
    EXPECT_EQ(ostnet::GetProcessUniqueID(), ostnet::GetProcessUniqueID());
    EXPECT_EQ(ostnet::GetProcessUniqueID().size(), 36u);
}

}  // namespace
}  // namespace ostnet_test
