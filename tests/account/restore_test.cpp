#include "account_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace pelto::account {
namespace {

using ::testing::ElementsAreArray;
using testing::FakePortal;
using testing::FakeSupabase;
using ::testing::IsEmpty;
using testing::join;
using testing::ScriptedReply;

constexpr const char* kExpired = R"({"code":"PGRST303","message":"JWT expired"})";

class RestoreTest : public testing::AccountFixture {
public:
    void file_as_sign_in_writes_it() {
        ASSERT_TRUE(credentials::save_credentials_with_api_key(FakePortal::kApiKey, kUserId, FakePortal::kEmail,
                                                               std::string("org-1"), std::string("Example Oy")));
    }
    void legacy_file() {
        ASSERT_TRUE(credentials::save_credentials("stored-access", "stored-refresh", kUserId, FakePortal::kEmail));
    }
};

struct WantManager {
    std::optional<std::string> organization_id;
    std::optional<std::string> api_key;
    std::optional<std::string> key;
};

struct RestoreCase {
    const char* name;
    std::function<void(RestoreTest&)> arrange;
    std::string answer;  // an error's beginning when `prefix`
    bool prefix;
    std::vector<std::string> lines;
    std::vector<std::string> requests;  // the restore's own
    std::optional<std::string> token;   // `auth_token` and the client's token
    std::optional<WantManager> manager;
    std::optional<std::string> file;  // the credentials file afterwards, when it is checked
};

const std::vector<std::string> kFetched = {"out: 🔑 Fetching encryption key from server...",
                                           "out: ✅ Encryption key fetched successfully",
                                           "out: 💾 Encryption key cached locally (user: user-portal-1)"};
const std::string kApiKeyLine = "out: 🔑 Restoring session with API key...";

std::vector<RestoreCase> restore_cases() {
    return {
        {"file as sign-in writes it, no cache",
         [](RestoreTest& t) { t.file_as_sign_in_writes_it(); },
         "Session restored (API key)",
         false,
         {kApiKeyLine},
         {},
         std::nullopt,
         WantManager{"org-1", FakePortal::kApiKey, std::nullopt}},
        {"file as sign-in writes it, this user's cache",
         [](RestoreTest& t) {
             t.file_as_sign_in_writes_it();
             t.cache_key_for(FakePortal::kUserId);
         },
         "Session restored (API key)",
         false,
         join({kApiKeyLine}, testing::kKeyFromCacheLines),
         {},
         std::nullopt,
         WantManager{"org-1", FakePortal::kApiKey, testing::AccountFixture::kCachedKey}},
        {"file as sign-in writes it, another user's cache",
         [](RestoreTest& t) {
             t.file_as_sign_in_writes_it();
             t.cache_key_for("someone-else");
         },
         "Session restored (API key)",
         false,
         {kApiKeyLine, "out: ⚠️ Cached key belongs to different user (someone-else), fetching new key"},
         {},
         std::nullopt,
         WantManager{"org-1", FakePortal::kApiKey, std::nullopt}},
        {"API key and access token, portal down",
         [](RestoreTest& t) {
             t.file_as_sign_in_writes_it();
             ASSERT_TRUE(credentials::update_tokens("stored-access", "stored-refresh"));
             t.portal_.on("GET", "/api/encryption-keys", {503, "down"});
         },
         "Session restored successfully",
         false,
         {kApiKeyLine, "out: 🔑 Fetching encryption key from server...",
          "err: ⚠️ No encryption key yet: activities and AI contexts wait until a sync fetches it",
          "out: 🔑 Fetching encryption key from server..."},  // the first run asks again
         {"GET /api/encryption-keys", "GET /api/encryption-keys"},
         "stored-access",
         WantManager{"org-1", FakePortal::kApiKey, std::nullopt}},
        {"API key and access token, key fetched",
         [](RestoreTest& t) {
             t.file_as_sign_in_writes_it();
             ASSERT_TRUE(credentials::update_tokens("stored-access", "stored-refresh"));
         },
         "Session restored successfully",
         false,
         join(join({kApiKeyLine}, kFetched),
              {"out: 🔐 End-to-end encryption ENABLED", "out: 🔐 Encryption key set for sync manager"}),
         {"GET /api/encryption-keys"},
         "stored-access",
         WantManager{"org-1", FakePortal::kApiKey, FakePortal::kEncryptionKey}},
        {"legacy file, expired token",
         [](RestoreTest& t) {
             t.legacy_file();
             t.supabase_.on_sequence("GET", "/rest/v1/users",
                                     {{401, kExpired}, {200, R"([{"id":"user-portal-1","organization_id":"org-7"}])"}});
         },
         "Session restored successfully",
         false,
         join({"out: 🔄 Access token expired, refreshing..."},
              join(kFetched, {"out: 🔐 Encryption key set for sync manager"})),
         {"GET /api/encryption-keys", "GET /rest/v1/users", "POST /auth/v1/token", "GET /rest/v1/users"},
         FakeSupabase::kAccessToken,
         WantManager{"org-7", std::nullopt, FakePortal::kEncryptionKey},
         "{\n  \"api_key\": null,\n  \"access_token\": \"supabase-access-token\",\n"
         "  \"refresh_token\": \"supabase-refresh-token\",\n  \"user_id\": \"user-portal-1\",\n"
         "  \"user_email\": \"person@example.com\",\n  \"organization_id\": null,\n  \"organization_name\": null\n}"},
        {"legacy file, profile fails by transport",
         [](RestoreTest& t) {
             t.legacy_file();
             t.state_->supabase->with([&](supabase::SupabaseClient& c) {
                 c = supabase::SupabaseClient(t.nobody(), "anon-key", t.state_->http, t.geolocation_.url());
             });
         },
         "Failed to get user profile: network error: ",
         true,
         {},
         {},
         "stored-access",
         std::nullopt},
        {"legacy file, refresh refused",
         [](RestoreTest& t) {
             t.legacy_file();
             t.supabase_.on("GET", "/rest/v1/users", {401, kExpired});
             t.supabase_.on("POST", "/auth/v1/token", {400, "bad refresh"});
         },
         "Failed to refresh token: Token refresh failed: bad refresh",
         false,
         {"out: 🔄 Access token expired, refreshing..."},
         {"GET /rest/v1/users", "POST /auth/v1/token"},
         "stored-access",
         std::nullopt},
        {"legacy file, organisation null",
         [](RestoreTest& t) {
             t.legacy_file();
             t.supabase_.on("GET", "/rest/v1/users", {200, R"([{"id":"user-portal-1","organization_id":null}])"});
         },
         "Session restored successfully",
         false,
         join(kFetched, {"out: 🔐 Encryption key set for sync manager"}),
         {"GET /api/encryption-keys", "GET /rest/v1/users"},
         "stored-access",
         WantManager{std::nullopt, std::nullopt, FakePortal::kEncryptionKey}},
    };
}

class RestoreTable : public RestoreTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTable, AnswerLinesRequestsTokensAndManager) {
    const RestoreCase& c = GetParam();
    c.arrange(*this);
    portal_.clear_requests();
    supabase_.clear_requests();
    log_.clear();

    auto answer = restore_session(*state_);
    if (c.manager) {
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(*answer, c.answer);
        ASSERT_TRUE(clock_->wait_for_sleepers(1));  // the first run's lines and requests come in too
    } else {
        ASSERT_FALSE(answer);
        if (c.prefix)
            EXPECT_THAT(answer.error().message, ::testing::StartsWith(c.answer));
        else
            EXPECT_EQ(answer.error().message, c.answer);
    }
    EXPECT_THAT(log_.all(), ElementsAreArray(c.lines));
    EXPECT_THAT(own_requests(), ElementsAreArray(c.requests));
    EXPECT_EQ(state_->auth_token->get(), c.token);
    if (!c.prefix) {
        EXPECT_EQ(client_token(), c.token);
    }
    if (c.file) {
        EXPECT_EQ(credentials_file(), c.file);
    }
    const auto m = manager();
    ASSERT_EQ(m != nullptr, c.manager.has_value());
    if (m) {
        EXPECT_EQ(m->user_id, kUserId);
        EXPECT_EQ(m->organization_id, c.manager->organization_id);
        EXPECT_EQ(m->api_key, c.manager->api_key);
        EXPECT_EQ(m->encryption_key, c.manager->key);
        EXPECT_EQ(state_->loops->alive(runtime::LoopKind::sync), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RestoreTable, ::testing::ValuesIn(restore_cases()), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST_F(RestoreTest, WithoutAFileNothingIsReadOrSent) {
    auto answer = restore_session(*state_);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "No stored session: " + credentials::get_user_id().error().message);
    EXPECT_TRUE(portal_.requests().empty());
    EXPECT_TRUE(supabase_.requests().empty());
    EXPECT_EQ(manager(), nullptr);
    EXPECT_THAT(log_.all(), IsEmpty());
}

TEST_F(RestoreTest, ASecondRestoreKeepsTheSessionAndSendsNothing) {
    legacy_file();
    ASSERT_EQ(restore_session(*state_).value_or(""), "Session restored successfully");
    const auto first = manager();
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    portal_.clear_requests();
    supabase_.clear_requests();
    log_.clear();
    EXPECT_EQ(restore_session(*state_).value_or(""), "Session restored");
    EXPECT_EQ(manager(), first);
    EXPECT_TRUE(portal_.requests().empty());
    EXPECT_TRUE(supabase_.requests().empty());
    EXPECT_THAT(log_.all(), IsEmpty());
    EXPECT_EQ(state_->loops->alive(runtime::LoopKind::sync), 1u);
}

}  // namespace
}  // namespace pelto::account
