#include "api/encryption_key.h"

#include "core/json.h"
#include "core/system.h"
#include "core/time_text.h"
#include "credentials/credentials.h"
#include "net/codec.h"
#include "net/url.h"
#include "support/fakes/fake_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pelto::api {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakePortal;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedReply;

constexpr const char* kCachedKey = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";
constexpr const char* kToken = "supabase-access-token";

const char* const kFetching = "🔑 Fetching encryption key from server...";
const char* const kFetched = "✅ Encryption key fetched successfully";
const char* const kLoaded = "✅ Loaded encryption key from cache";
const char* const kUsingCached = "🔑 Using cached encryption key";

// A home folder of its own, a portal on loopback, and the log captured.
class KeyCacheTest : public ::testing::Test {
protected:
    KeyCacheTest()
        : env_({{"HOME", home_.path().string()}, {"PORTAL_URL", portal_.url()}, {"VITE_PORTAL_URL", std::nullopt}}) {}

    fs::path cache_path() const { return home_ / ".pelto_encryption_key.json"; }
    std::string device() const { return get_device_uuid().value(); }

    void sign_in(const std::optional<std::string>& user_id) {
        if (user_id)
            ASSERT_TRUE(credentials::save_credentials("access", "refresh", *user_id, "person@example.com"));
        else
            ASSERT_TRUE(credentials::clear_credentials());
    }

    // A cache record as the agent writes it, with any field overridden.
    std::string cache_record(const std::string& device_id, const std::optional<std::string>& user_id,
                             const std::string& key) const {
        json::OrderedJson r;
        r["device_id"] = device_id;
        r["user_id"] = user_id ? json::OrderedJson(*user_id) : json::OrderedJson(nullptr);
        r["encrypted_key"] = simple_encrypt(key, device_id);
        r["created_at"] = "2025-01-01T00:00:00+00:00";
        return json::to_text(r);
    }

    json::Json read_cache() const { return json::Json::parse(testing::read_file(cache_path())); }

    testing::TempDir home_;
    FakePortal portal_;
    testing::EnvGuard env_;
    testing::LogCapture log_;
};

TEST_F(KeyCacheTest, UsesTheCacheOnlyForThisDeviceAndTheSignedInUser) {
    const std::string portal_key = FakePortal::kEncryptionKey;
    auto fetch_lines = [](const std::string& user) {
        return std::vector<std::string>{kFetching, kFetched, "💾 Encryption key cached locally (user: " + user + ")"};
    };
    auto then = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    using Opt = std::optional<std::string>;
    const std::string dev = device();
    const struct {
        const char* name;
        Opt signed_in_user;
        Opt cache_file;  // none: no file
        std::string expected_key;
        std::vector<std::string> expected_lines;
    } cases[] = {
        {"miss", "u1", std::nullopt, portal_key, fetch_lines("u1")},
        {"hit", "u1", cache_record(dev, "u1", kCachedKey), kCachedKey, {kLoaded, kUsingCached}},
        {"other user", "u1", cache_record(dev, "u2", kCachedKey), portal_key,
         then({"⚠️ Cached key belongs to different user (u2), fetching new key"}, fetch_lines("u1"))},
        {"other device", "u1", cache_record("device-renamed-host", "u1", kCachedKey), portal_key,
         then({"⚠️ Cached key is for different device, ignoring"}, fetch_lines("u1"))},
        {"cache without user", "u1", cache_record(dev, std::nullopt, kCachedKey), portal_key, fetch_lines("u1")},
        {"nobody signed in", std::nullopt, cache_record(dev, "u1", kCachedKey), portal_key, fetch_lines("unknown")},
        {"not JSON", "u1", "{\"device_id\":", portal_key, fetch_lines("u1")},
        {"not an object", "u1", "\"" + std::string(kCachedKey) + "\"", portal_key, fetch_lines("u1")},
        {"missing created_at", "u1",
         R"({"device_id":")" + dev + R"(","user_id":"u1","encrypted_key":")" + simple_encrypt(kCachedKey, dev) + "\"}",
         portal_key, fetch_lines("u1")},
        {"user id of wrong type", "u1",
         R"({"device_id":")" + dev + R"(","user_id":7,"encrypted_key":")" + simple_encrypt(kCachedKey, dev) +
             R"(","created_at":"x"})",
         portal_key, fetch_lines("u1")},
        {"key not Base64", "u1",
         R"({"device_id":")" + dev + R"(","user_id":"u1","encrypted_key":"%%%","created_at":"x"})", portal_key,
         fetch_lines("u1")},
        {"key too short", "u1", cache_record(dev, "u1", "abcdef"), portal_key, fetch_lines("u1")},
        {"key not hex", "u1", cache_record(dev, "u1", std::string(64, 'x')), portal_key, fetch_lines("u1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sign_in(c.signed_in_user);
        fs::remove(cache_path());
        if (c.cache_file) testing::write_file(cache_path(), *c.cache_file);
        portal_.clear_requests();
        log_.clear();

        auto key = fetch_user_encryption_key(kToken);

        ASSERT_TRUE(key) << key.error().message;
        EXPECT_EQ(*key, c.expected_key);
        EXPECT_EQ(log_.all().size(), c.expected_lines.size());
        EXPECT_EQ(log_.out(), c.expected_lines);
        const bool fetched = c.expected_key == portal_key;
        EXPECT_EQ(portal_.requests().size(), fetched ? 1u : 0u);
        if (fetched) {
            // A fetch always leaves a cache for this device and the signed-in user (null: unknown).
            const json::Json cache = read_cache();
            EXPECT_EQ(cache["device_id"], dev);
            EXPECT_EQ(cache["user_id"], c.signed_in_user ? json::Json(*c.signed_in_user) : json::Json(nullptr));
            EXPECT_EQ(simple_decrypt(cache["encrypted_key"].get<std::string>(), dev), portal_key);
        } else {
            EXPECT_EQ(testing::read_file(cache_path()), *c.cache_file);
        }
    }
}

TEST_F(KeyCacheTest, FirstCallFetchesAndWritesTheCacheTheSecondReadsIt) {
    sign_in("user-7");
    // An older, wider-open file must not pass its mode on.
    testing::write_file(cache_path(), "old");
    ::chmod(cache_path().c_str(), 0644);

    ASSERT_EQ(fetch_user_encryption_key(kToken).value(), FakePortal::kEncryptionKey);

    struct stat st {};
    ASSERT_EQ(::stat(cache_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One compact line, keys in the written order, the key obscured and never in the clear.
    const std::string text = testing::read_file(cache_path());
    const std::string dev = device();
    EXPECT_THAT(
        text,
        ::testing::MatchesRegex(
            R"(\{"device_id":"[^"]+","user_id":"user-7","encrypted_key":"[A-Za-z0-9+/=]+","created_at":"[^"]+"\})"));
    EXPECT_THAT(text, Not(HasSubstr(FakePortal::kEncryptionKey)));
    const json::Json cache = read_cache();
    EXPECT_EQ(cache["device_id"], dev);
    EXPECT_EQ(cache["encrypted_key"], net::base64_encode([&] {
                  std::string x = FakePortal::kEncryptionKey;
                  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<char>(x[i] ^ dev[i % dev.size()]);
                  return x;
              }()));
    EXPECT_TRUE(time_text::parse_rfc3339(cache["created_at"].get<std::string>()));

    log_.clear();
    ASSERT_EQ(fetch_user_encryption_key(kToken).value(), FakePortal::kEncryptionKey);
    EXPECT_THAT(log_.out(), ElementsAre(kLoaded, kUsingCached));
    EXPECT_EQ(portal_.requests().size(), 1u);
}

TEST_F(KeyCacheTest, AsksThePortalForThisDeviceWithTheBearerToken) {
    sign_in("u1");
    ASSERT_TRUE(fetch_user_encryption_key(kToken));
    const auto requests = portal_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/encryption-keys");
    EXPECT_EQ(requests[0].query, "device_id=" + net::percent_encode(device()));
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_FALSE(requests[0].header("X-API-Key"));
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(KeyCacheTest, BaseAddressIsUsedAsGivenAndVitePortalUrlIsTheFallback) {
    sign_in("u1");
    portal_.on("GET", "//api/encryption-keys", {200, R"({"encryption_key":"ab","device_id":"d"})"});
    {
        testing::EnvGuard slash({{"PORTAL_URL", portal_.url() + "/"}});
        ASSERT_TRUE(fetch_user_encryption_key(kToken));
    }
    fs::remove(cache_path());
    {
        testing::EnvGuard vite({{"PORTAL_URL", std::nullopt}, {"VITE_PORTAL_URL", portal_.url()}});
        ASSERT_TRUE(fetch_user_encryption_key(kToken));
    }
    const auto requests = portal_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "//api/encryption-keys");
    EXPECT_EQ(requests[1].path, "/api/encryption-keys");
}

TEST_F(KeyCacheTest, FailedFetchReportsWithoutTheKeyAndLeavesTheCacheAlone) {
    const std::string key = FakePortal::kEncryptionKey;
    const struct {
        const char* name;
        ScriptedReply reply;
        std::string error;  // exact, or a prefix when it ends with "*"
    } cases[] = {
        {"forbidden", {403, R"({"error":"no access"})"}, R"(API returned 403 Forbidden: {"error":"no access"})"},
        {"empty success", {200, ""}, "Failed to parse response: *"},
        {"missing device_id",
         {200, R"({"encryption_key":")" + key + "\"}"},
         "Failed to parse response: missing field `device_id` - Body: [withheld, 85 bytes]"},
        {"bare string",
         {200, "\"" + key + "\""},
         "Failed to parse response: invalid type: string, expected struct KeyResponse - Body: [withheld, 66 bytes]"},
        {"key of wrong type",
         {200, R"({"encryption_key":12,"device_id":"d"})"},
         "Failed to parse response: invalid type: integer `12`, expected a string - Body: [withheld, 37 bytes]"},
    };
    sign_in("u1");
    testing::write_file(cache_path(), cache_record(device(), "someone-else", kCachedKey));
    const std::string before = testing::read_file(cache_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        portal_.on("GET", "/api/encryption-keys", c.reply);
        auto result = fetch_user_encryption_key(kToken);
        ASSERT_FALSE(result);
        if (c.error.ends_with("*"))
            EXPECT_THAT(result.error().message, ::testing::StartsWith(c.error.substr(0, c.error.size() - 1)));
        else
            EXPECT_EQ(result.error().message, c.error);
        EXPECT_THAT(result.error().message, Not(HasSubstr(key)));
        EXPECT_EQ(testing::read_file(cache_path()), before);
    }
    // With nothing to withhold, the text ends in an empty body part.
    portal_.on("GET", "/api/encryption-keys", {200, ""});
    EXPECT_THAT(fetch_user_encryption_key(kToken).error().message, ::testing::EndsWith(" - Body: "));
}

TEST_F(KeyCacheTest, UnreachablePortalIsANetworkErrorAndNoCacheIsWritten) {
    const int closed_port = testing::unused_loopback_port();
    sign_in("u1");
    testing::EnvGuard env({{"PORTAL_URL", "http://127.0.0.1:" + std::to_string(closed_port)}});
    auto result = fetch_user_encryption_key(kToken);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().message, HasSubstr("network error"));
    EXPECT_FALSE(fs::exists(cache_path()));
}

TEST_F(KeyCacheTest, KeyIsReturnedEvenWhenTheCacheCannotBeWritten) {
    sign_in("u1");
    fs::create_directory(cache_path());  // a folder in the way: reading and writing both fail
    auto key = fetch_user_encryption_key(kToken);
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(*key, FakePortal::kEncryptionKey);
    const auto lines = log_.out();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], kFetching);
    EXPECT_EQ(lines[1], kFetched);
    EXPECT_THAT(lines[2], ::testing::StartsWith("⚠️ Failed to cache encryption key: "));
}

TEST(DeviceIdTest, IsDevicePrefixAndHostName) {
    EXPECT_EQ(get_device_uuid().value(), "device-" + sys::host_name().value());
}

TEST(ObscuringTest, RevealsWhatWasObscuredAndNothingFromBadInput) {
    const std::string dev = "device-host";
    for (const std::string& key : {std::string(kCachedKey), std::string(""), std::string("ääkkö")})
        EXPECT_EQ(simple_decrypt(simple_encrypt(key, dev), dev), key);
    EXPECT_EQ(simple_encrypt("abc", "\x01\x02"), net::base64_encode(std::string("\x60\x60\x62")));
    EXPECT_EQ(simple_decrypt("not base64!", dev), "");
    EXPECT_EQ(simple_decrypt("YWJj", "\x80"), "");  // reveals bytes that are not UTF-8
    EXPECT_NE(simple_decrypt(simple_encrypt(kCachedKey, dev), "device-other"), kCachedKey);
}

}  // namespace
}  // namespace pelto::api
