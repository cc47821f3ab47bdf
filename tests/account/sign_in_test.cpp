#include "account_fixture.h"
#include "net/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

namespace pelto::account {
namespace {

using ::testing::ElementsAreArray;
using testing::FakePortal;
using testing::FakeSupabase;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::join;
using testing::ScriptedReply;

constexpr const char* kPassword = "hunter2-secret";

// The credentials file as sign-in writes it.
std::string signed_in_file(const std::string& api_key, const std::string& email,
                           const std::optional<std::string>& organization_id,
                           const std::optional<std::string>& organization_name) {
    auto text = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("null"); };
    return "{\n  \"api_key\": \"" + api_key +
           "\",\n  \"access_token\": null,\n  \"refresh_token\": null,\n  \"user_id\": \"user-portal-1\",\n"
           "  \"user_email\": \"" +
           email + "\",\n  \"organization_id\": " + text(organization_id) +
           ",\n  \"organization_name\": " + text(organization_name) + "\n}";
}

struct WantManager {
    std::optional<std::string> organization_id;
    std::optional<std::string> key;
};

class SignInTest : public testing::AccountFixture {
public:
    // The portal line names the address PORTAL_URL gives, without its trailing "/".
    static std::string auth_line() {
        return "out: 🔐 Authenticating via portal: " + net::trim_trailing_slashes(std::getenv("PORTAL_URL")) +
               "/api/desktop/auth";
    }
};

struct SignInCase {
    const char* name;
    std::function<void(SignInTest&)> arrange;
    std::string answer;  // an error's beginning when `prefix`
    bool prefix;
    std::optional<std::string> file;
    std::vector<std::string> lines;    // "AUTH" stands for the portal line
    std::optional<std::string> token;  // `auth_token` and the client's token
    std::optional<WantManager> manager;
};

std::vector<SignInCase> sign_in_cases() {
    const std::string authenticated = "out: ✅ Authenticated: person@example.com (org: Some(\"Example Oy\"))";
    const std::string legacy =
        R"(err: ⚠️ Legacy Supabase login failed (sync will use API key): Login failed: {"error":"invalid_grant"})";
    const std::vector<std::string> fetched = {
        "out: 🔑 Fetching encryption key from server...", "out: ✅ Encryption key fetched successfully",
        "out: 💾 Encryption key cached locally (user: user-portal-1)", "out: 🔐 End-to-end encryption ENABLED",
        "out: 🔐 Encryption key set for sync manager"};
    const std::string well = signed_in_file(FakePortal::kApiKey, FakePortal::kEmail, "org-1", "Example Oy");
    auto supabase_refuses = [](SignInTest& t) {
        t.supabase_.on("POST", "/auth/v1/token", {400, R"({"error":"invalid_grant"})"});
    };

    return {
        {"all well", [](SignInTest&) {}, "Logged in as person@example.com", false, well,
         join({"AUTH", authenticated}, fetched), FakeSupabase::kAccessToken,
         WantManager{"org-1", FakePortal::kEncryptionKey}},
        {"portal 401 with empty body",
         [](SignInTest& t) {
             t.portal_.on("POST", "/api/desktop/auth", {401, ""});
         },
         "Login failed (401 Unauthorized): ",
         false,
         std::nullopt,
         {"AUTH"},
         "old-token",
         std::nullopt},
        {"portal unreachable",
         [](SignInTest& t) { setenv("PORTAL_URL", t.nobody().c_str(), 1); },
         "Failed to connect to portal: network error: ",
         true,
         std::nullopt,
         {"AUTH"},
         "old-token",
         std::nullopt},
        {"portal reply not JSON",
         [](SignInTest& t) {
             t.portal_.on("POST", "/api/desktop/auth", {200, "<html>ok</html>", "text/html"});
         },
         "Failed to parse auth response: ",
         true,
         std::nullopt,
         {"AUTH"},
         "old-token",
         std::nullopt},
        {"user id a number",
         [](SignInTest& t) {
             t.portal_.on("POST", "/api/desktop/auth",
                          {200, R"({"api_key":"k","user":{"id":7,"email":"person@example.com"}})"});
         },
         "No user ID in response",
         false,
         std::nullopt,
         {"AUTH"},
         "old-token",
         std::nullopt},
        {"no API key",
         [](SignInTest& t) {
             t.portal_.on("POST", "/api/desktop/auth", {200, R"(["api_key"])"});
         },
         "No API key in response",
         false,
         std::nullopt,
         {"AUTH"},
         "old-token",
         std::nullopt},
        {"organisation id a number",
         [](SignInTest& t) {
             t.portal_.on("POST", "/api/desktop/auth",
                          {200, R"({"api_key":"k2","user":{"id":"user-portal-1","email":"p@example.com",)"
                                R"("organization_id":5}})"});
         },
         "Logged in as p@example.com", false, signed_in_file("k2", "p@example.com", std::nullopt, std::nullopt),
         join({"AUTH", "out: ✅ Authenticated: p@example.com (org: None)"}, fetched), FakeSupabase::kAccessToken,
         WantManager{std::nullopt, FakePortal::kEncryptionKey}},
        {"Supabase refuses, no cache",
         supabase_refuses,
         "Logged in as person@example.com",
         false,
         well,
         {"AUTH", authenticated, legacy},
         "old-token",
         WantManager{"org-1", std::nullopt}},
        {"Supabase refuses, this user's cache",
         [supabase_refuses](SignInTest& t) {
             supabase_refuses(t);
             t.cache_key_for(FakePortal::kUserId);
         },
         "Logged in as person@example.com", false, well,
         join({"AUTH", authenticated, legacy}, testing::kKeyFromCacheLines), "old-token",
         WantManager{"org-1", testing::AccountFixture::kCachedKey}},
        {"Supabase refuses, another user's cache",
         [supabase_refuses](SignInTest& t) {
             supabase_refuses(t);
             t.cache_key_for("someone-else");
         },
         "Logged in as person@example.com",
         false,
         well,
         {"AUTH", authenticated, legacy,
          "out: ⚠️ Cached key belongs to different user (someone-else), fetching new key"},
         "old-token",
         WantManager{"org-1", std::nullopt}},
        {"Supabase refuses, corrupt cache",
         [supabase_refuses](SignInTest& t) {
             supabase_refuses(t);
             testing::write_file(t.home_ / ".pelto_encryption_key.json", "{not json");
         },
         "Logged in as person@example.com",
         false,
         well,
         {"AUTH", authenticated, legacy},
         "old-token",
         WantManager{"org-1", std::nullopt}},
        {"key fetch 403",
         [](SignInTest& t) {
             t.portal_.on("GET", "/api/encryption-keys", {403, "nope"});
         },
         "Logged in as person@example.com",
         false,
         well,
         {"AUTH", authenticated, "out: 🔑 Fetching encryption key from server...",
          "err: ⚠️ Encryption key unavailable: API returned 403 Forbidden: nope"},
         FakeSupabase::kAccessToken,
         WantManager{"org-1", std::nullopt}},
        {"key fetch answers a key that cannot seal",
         [](SignInTest& t) {
             t.portal_.on("GET", "/api/encryption-keys", {200, R"({"encryption_key":"abc","device_id":"d"})"});
         },
         "Logged in as person@example.com",
         false,
         well,
         {"AUTH", authenticated, "out: 🔑 Fetching encryption key from server...",
          "out: ✅ Encryption key fetched successfully", "out: 💾 Encryption key cached locally (user: user-portal-1)",
          "err: ⚠️ Encryption key unavailable: the key is not 64 hexadecimal digits",
          "err: ⚠️ No encryption key yet: activities and AI contexts wait until a sync fetches it",
          // the first run asks again
          "out: 🔑 Fetching encryption key from server...", "out: ✅ Encryption key fetched successfully",
          "out: 💾 Encryption key cached locally (user: user-portal-1)"},
         FakeSupabase::kAccessToken,
         WantManager{"org-1", std::nullopt}},
    };
}

class SignInTable : public SignInTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(SignInTable, AnswerFileLinesTokensAndManager) {
    const SignInCase& c = GetParam();
    set_tokens("old-token");
    c.arrange(*this);
    portal_.clear_requests();
    supabase_.clear_requests();
    log_.clear();

    auto answer = login_to_supabase(*state_, FakePortal::kEmail, kPassword);
    if (c.manager) {
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(*answer, c.answer);
    } else {
        ASSERT_FALSE(answer);
        if (c.prefix)
            EXPECT_THAT(answer.error().message, ::testing::StartsWith(c.answer));
        else
            EXPECT_EQ(answer.error().message, c.answer);
    }
    EXPECT_EQ(credentials_file(), c.file);
    if (c.manager) {
        ASSERT_TRUE(clock_->wait_for_sleepers(1));  // the first run's lines come in too
    }
    std::vector<std::string> want = c.lines;
    for (auto& line : want)
        if (line == "AUTH") line = auth_line();
    const auto lines = log_.all();
    EXPECT_THAT(lines, ElementsAreArray(want));
    for (const auto& line : lines) EXPECT_THAT(line, ::testing::Not(HasSubstr(kPassword)));
    EXPECT_EQ(state_->auth_token->get(), c.token);
    EXPECT_EQ(client_token(), c.token);
    const auto m = manager();
    ASSERT_EQ(m != nullptr, c.manager.has_value());
    if (m) {
        EXPECT_EQ(m->user_id, FakePortal::kUserId);
        EXPECT_EQ(m->organization_id, c.manager->organization_id);
        EXPECT_EQ(m->api_key, credentials::get_api_key().value());
        EXPECT_EQ(m->encryption_key, c.manager->key);
        EXPECT_EQ(state_->loops->alive(runtime::LoopKind::sync), 1u);
    }
    if (c.file && m && m->encryption_key && *m->encryption_key == FakePortal::kEncryptionKey) {
        EXPECT_EQ(portal_.requests_to("GET", "/api/encryption-keys").size(), 1u);
        struct stat st {};
        ASSERT_EQ(::stat((home_ / ".pelto_encryption_key.json").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SignInTable, ::testing::ValuesIn(sign_in_cases()), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST_F(SignInTest, WithoutRequiredSignInTheDemoAnswerComesAtOnce) {
    config::Config config = *state_->config;
    config.features.auth.required = false;
    state_->config = std::make_shared<const config::Config>(config);
    auto answer = login_to_supabase(*state_, "", "");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "Demo mode: No authentication required");
    EXPECT_TRUE(portal_.requests().empty());
    EXPECT_TRUE(supabase_.requests().empty());
    EXPECT_EQ(credentials_file(), std::nullopt);
    EXPECT_EQ(manager(), nullptr);
    EXPECT_THAT(log_.all(), IsEmpty());
}

TEST_F(SignInTest, TrailingSlashesOfThePortalAddressAreDropped) {
    setenv("PORTAL_URL", (portal_.url() + "///").c_str(), 1);
    ASSERT_TRUE(login_to_supabase(*state_, FakePortal::kEmail, kPassword));
    EXPECT_EQ(portal_.requests_to("POST", "/api/desktop/auth").size(), 1u);
    EXPECT_EQ(log_.all().at(0), "out: 🔐 Authenticating via portal: " + portal_.url() + "/api/desktop/auth");
}

TEST_F(SignInTest, TheTypedTextsGoToBothServicesAsTyped) {
    ASSERT_TRUE(login_to_supabase(*state_, "", ""));
    EXPECT_EQ(portal_.requests_to("POST", "/api/desktop/auth").at(0).body, R"({"email":"","password":""})");
    EXPECT_EQ(portal_.requests_to("POST", "/api/desktop/auth").at(0).header("Content-Type"), "application/json");
    EXPECT_EQ(supabase_.requests_to("POST", "/auth/v1/token").at(0).body, R"({"email":"","password":""})");
}

}  // namespace
}  // namespace pelto::account
