#include "net/codec.h"
#include "net/url.h"

#include "build_settings.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace pelto::net {
namespace {

using ::testing::HasSubstr;

TEST(Base64Test, EncodesAndDecodesTheStandardForm) {
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\x00", 3), "+/8A"},
        {std::string("\x00\x00", 2), "AAA="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        auto decoded = base64_decode(c.text);
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, c.bytes) << c.text;
    }
}

TEST(Base64Test, RejectsEverythingButTheCanonicalForm) {
    for (const char* text : {
             "Zg",        // fill missing
             "Zg=",       // fill short
             "Zh==",      // stray bits in the last symbol
             "Zm9=",      // stray bits with one "="
             "Zm9v====",  // a whole group of fill
             "Zm=v",      // fill inside
             "Zm9v\n",    // white space
             " Zm9v",
             "-_8A",  // URL-safe alphabet
             "Zm9*",
         })
        EXPECT_FALSE(base64_decode(text)) << text;
}

TEST(HexTest, DecodesBothCasesAndNamesTheFault) {
    EXPECT_EQ(hex_decode("00ff7A").value(), std::string("\x00\xff\x7a", 3));
    EXPECT_EQ(hex_decode("00FF7a").value(), std::string("\x00\xff\x7a", 3));
    EXPECT_EQ(hex_decode("").value(), "");
    EXPECT_EQ(hex_encode(std::string("\x00\xff\x7a", 3)), "00ff7a");

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"abc", "odd number of digits"},
        {"0g", "invalid character 'g' at position 1"},
        {"zz00", "invalid character 'z' at position 0"},
        {"00 1", "invalid character ' ' at position 2"},
        {"0\n", "invalid character 0x0a at position 1"},
    };
    for (const auto& c : bad) {
        auto r = hex_decode(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.error);
    }
}

TEST(UuidTest, IsRandomVersionFour) {
    std::set<std::string> seen;
    std::vector<std::string> ids = uuid_v4s(50).value();
    for (int i = 0; i < 50; ++i) ids.push_back(uuid_v4().value());
    for (const std::string& id : ids) {
        EXPECT_THAT(id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_TRUE(uuid_v4s(0).value().empty());
}

TEST(PercentEncodeTest, LeavesOnlyUnreservedBytes) {
    const struct {
        std::string value;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"device-my.host_1~", "device-my.host_1~"},
        {"a b", "a%20b"},
        {"x&user_id=eq.other", "x%26user_id%3Deq.other"},
        {"50%", "50%25"},
        {"a/b?c#d", "a%2Fb%3Fc%23d"},
        {"*Slack*", "%2ASlack%2A"},
        {"ä", "%C3%A4"},
        {std::string("\x00\xff", 2), "%00%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.value), c.encoded) << c.value;
}

TEST(PortalUrlTest, FollowsTheEnvironmentPerKindOfCall) {
    const std::string dev = build::dev_portal_url;
    const std::string prod = build::prod_portal_url;
    using Env = std::optional<std::string>;
    const struct {
        Env portal;
        Env vite;
        std::string key_fetch;
        std::string other;
    } cases[] = {
        {std::nullopt, std::nullopt, prod, dev},
        {"http://127.0.0.1:4000/", std::nullopt, "http://127.0.0.1:4000/", "http://127.0.0.1:4000/"},
        {"https://a.example", "https://b.example", "https://a.example", "https://a.example"},
        {std::nullopt, "https://b.example", "https://b.example", dev},
        {"", std::nullopt, "", ""},
        {"https://a.\xff.example", "https://b.example", "https://b.example", dev},
        {"https://a.\xff.example", "\xc3", prod, dev},
    };
    for (const auto& c : cases) {
        testing::EnvGuard env({{"PORTAL_URL", c.portal}, {"VITE_PORTAL_URL", c.vite}});
        EXPECT_EQ(portal_base_url(PortalCall::KeyFetchOrErrorReport), c.key_fetch);
        EXPECT_EQ(portal_base_url(PortalCall::Other), c.other);
    }
    EXPECT_THAT(prod, ::testing::StartsWith("https://"));
}

TEST(PortalUrlTest, TrailingSlashesAreAllRemoved) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:3000", "http://127.0.0.1:3000"},
        {"http://127.0.0.1:3000/", "http://127.0.0.1:3000"},
        {"http://127.0.0.1:3000///", "http://127.0.0.1:3000"},
        {"https://a.example/base//", "https://a.example/base"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [given, trimmed] : cases) EXPECT_EQ(trim_trailing_slashes(given), trimmed) << given;
}

}  // namespace
}  // namespace pelto::net
