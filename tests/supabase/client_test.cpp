#include "supabase/client.h"

#include "build_settings.h"
#include "support/fakes/fake_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pelto::supabase {
namespace {

using ::testing::ElementsAre;
using testing::FakeGeolocation;
using testing::FakeSupabase;
using ::testing::HasSubstr;
using testing::ScriptedReply;

constexpr const char* kAnonKey = "anon-key-1";

net::ClientOptions short_timeouts() {
    net::ClientOptions options;
    options.connect_timeout = std::chrono::milliseconds(500);
    options.total_timeout = std::chrono::milliseconds(1500);
    return options;
}

TEST(SupabaseClient, FromEnvironmentTakesValuesUnchangedAndFallsBackOnlyWhenUnsetOrNotUtf8) {
    struct Case {
        const char* name;
        std::optional<std::string> url;
        std::optional<std::string> key;
        std::string want_url;
        std::string want_key;
    };
    const std::string default_url = build::default_supabase_url;
    const std::string default_key = build::default_supabase_anon_key;
    const Case cases[] = {
        {"unset", std::nullopt, std::nullopt, default_url, default_key},
        {"set", "https://abc.example.co", "k.e.y", "https://abc.example.co", "k.e.y"},
        {"empty stays empty", "", "", "", ""},
        {"not trimmed", " https://abc.example.co/ ", " key ", " https://abc.example.co/ ", " key "},
        {"not UTF-8", "https://\xff.example", "\xc3", default_url, default_key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::EnvGuard env({{"SUPABASE_URL", c.url}, {"SUPABASE_ANON_KEY", c.key}});
        const auto client = SupabaseClient::from_environment();
        EXPECT_EQ(client.url(), c.want_url);
        EXPECT_EQ(client.anon_key(), c.want_key);
        EXPECT_EQ(client.access_token(), std::nullopt);
        EXPECT_EQ(client.geolocation_url(), build::geolocation_url);
    }
}

class SupabaseClientTest : public ::testing::Test {
protected:
    FakeSupabase server_;
    FakeGeolocation geolocation_;
    SupabaseClient client_{server_.url(), kAnonKey, short_timeouts(), geolocation_.url()};
};

TEST_F(SupabaseClientTest, BothGrantsSendTheirRecordWithTheAnonymousKeyAndKeepTheNewAccessToken) {
    struct Case {
        const char* name;
        std::function<Result<LoginResponse>(SupabaseClient&)> call;
        std::string query;
        std::string body;
    } cases[] = {
        {"password", [](SupabaseClient& c) { return c.login("p\"erson@example.com", "pä ss"); }, "grant_type=password",
         R"({"email":"p\"erson@example.com","password":"pä ss"})"},
        {"refresh", [](SupabaseClient& c) { return c.refresh_token("refresh-1"); }, "grant_type=refresh_token",
         R"({"refresh_token":"refresh-1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clear_requests();
        client_.set_access_token(std::nullopt);
        auto reply = c.call(client_);
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(*reply, (LoginResponse{FakeSupabase::kAccessToken,
                                         FakeSupabase::kRefreshToken,
                                         {FakeSupabase::kUserId, FakeSupabase::kEmail}}));
        EXPECT_EQ(client_.access_token(), FakeSupabase::kAccessToken);
        const auto requests = server_.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/auth/v1/token");
        EXPECT_EQ(requests[0].query, c.query);
        EXPECT_EQ(requests[0].header("apikey"), kAnonKey);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
        EXPECT_EQ(requests[0].body, c.body);
    }
}

TEST_F(SupabaseClientTest, GrantFailuresCarryTheBodyOrTheReadersTextAndKeepTheToken) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string login_error;
        std::string refresh_error;
    } cases[] = {
        {"refused",
         {400, R"({"error":"invalid_grant"})"},
         R"(Login failed: {"error":"invalid_grant"})",
         R"(Token refresh failed: {"error":"invalid_grant"})"},
        {"no refresh token",
         {200, R"({"access_token":"a","user":{"id":"u","email":"e"}})"},
         "missing field `refresh_token`",
         "missing field `refresh_token`"},
        {"user not an object",
         {200, R"({"access_token":"a","refresh_token":"r","user":"secret"})"},
         "invalid type: string, expected struct User",
         "invalid type: string, expected struct User"},
        {"reply a bare string",
         {200, R"("secret-token")"},
         "invalid type: string, expected struct LoginResponse",
         "invalid type: string, expected struct LoginResponse"},
        {"key twice",
         {200, R"({"access_token":"a","access_token":"b","refresh_token":"r","user":{"id":"u","email":"e"}})"},
         "duplicate field `access_token`",
         "duplicate field `access_token`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.on("POST", "/auth/v1/token", c.reply);
        client_.set_access_token("old");
        // Secrets of a realistic length: a reply that quotes one gets it withheld wherever it stands.
        auto login = client_.login("e", "password-1");
        ASSERT_FALSE(login);
        EXPECT_THAT(login.error().message, HasSubstr(c.login_error));
        EXPECT_THAT(login.error().message, ::testing::Not(HasSubstr("secret")));
        auto refresh = client_.refresh_token("refresh-1");
        ASSERT_FALSE(refresh);
        EXPECT_THAT(refresh.error().message, HasSubstr(c.refresh_error));
        EXPECT_EQ(client_.access_token(), "old");
    }
}

TEST_F(SupabaseClientTest, ProfileReadsTheFirstRowWithTheTokenAndAnEncodedUserId) {
    server_.on("GET", "/rest/v1/users", {200, R"([{"id":"u 1","organization_id":"org-9"},{"id":"other"}])"});
    client_.set_access_token("token-1");
    auto profile = client_.get_user_profile("u 1&x=y");
    ASSERT_TRUE(profile) << profile.error().message;
    EXPECT_EQ(json::to_text(*profile), R"({"id":"u 1","organization_id":"org-9"})");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/rest/v1/users");
    EXPECT_EQ(requests[0].query, "id=eq.u%201%26x%3Dy&select=*,organizations(name)");
    EXPECT_EQ(requests[0].header("apikey"), kAnonKey);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(SupabaseClientTest, ProfileAndDeleteFailures) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string profile_error;  // a prefix
        std::string delete_error;   // "" for success
    } cases[] = {
        {"no rows", {200, "[]"}, "User profile not found", ""},
        {"not an array", {200, R"({"id":"u"})"}, "error decoding response body: invalid type: map", ""},
        {"expired",
         {401, R"({"code":"PGRST303","message":"JWT expired"})"},
         R"(Failed to get profile: {"code":"PGRST303","message":"JWT expired"})",
         R"(Failed to delete: {"code":"PGRST303","message":"JWT expired"})"},
    };
    client_.set_access_token("token-1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.on("GET", "/rest/v1/users", c.reply);
        server_.on("DELETE", "/rest/v1/activities", c.reply.status == 200 ? ScriptedReply{204, ""} : c.reply);
        auto profile = client_.get_user_profile("u");
        ASSERT_FALSE(profile);
        EXPECT_THAT(profile.error().message, ::testing::StartsWith(c.profile_error));
        auto deleted = client_.delete_rows("activities", "synced_from_local_id=eq.5&user_id=eq.u");
        if (c.delete_error.empty()) {
            EXPECT_TRUE(deleted) << deleted.error().message;
        } else {
            ASSERT_FALSE(deleted);
            EXPECT_EQ(deleted.error().message, c.delete_error);
        }
    }
    const auto deletes = server_.requests_to("DELETE", "/rest/v1/activities");
    ASSERT_FALSE(deletes.empty());
    EXPECT_EQ(deletes[0].query, "synced_from_local_id=eq.5&user_id=eq.u");
    EXPECT_EQ(deletes[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(deletes[0].header("apikey"), kAnonKey);
}

TEST_F(SupabaseClientTest, WithoutATokenTheRestCallsFailWithoutARequest) {
    std::vector<std::string> errors;
    errors.push_back(client_.get_user_profile("u").error().message);
    errors.push_back(client_.delete_rows("activities", "x=eq.1").error().message);
    errors.push_back(client_.sync_activities({}).error().message);
    testing::LogCapture log;
    errors.push_back(client_.sync_ai_contexts({AIContextPayload{}}).error().message);
    for (const auto& e : errors) EXPECT_EQ(e, kNotAuthenticated);
    EXPECT_EQ(std::string(kNotAuthenticated).size(), 38u);
    EXPECT_THAT(log.out(), ElementsAre("🤖 Syncing 1 AI contexts to Supabase..."));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SupabaseClientTest, GeolocationTakesCityAndCountryWhateverTheStatus) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        Location want;
    } cases[] = {
        {"both", {200, R"({"city":"Oulu","country":"Finland","query":"1.2.3.4"})"}, {"Oulu", "Finland"}},
        {"city null", {200, R"({"city":null,"country":"Finland"})"}, {std::nullopt, "Finland"}},
        {"429 with keys", {429, R"({"city":"Oulu","country":"Finland"})"}, {"Oulu", "Finland"}},
        {"not JSON", {200, "<html>busy</html>", "text/html"}, {}},
        {"a number", {200, R"({"city":5,"country":["FI"]})"}, {}},
        {"an array", {200, R"([{"city":"Oulu"}])"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        geolocation_.on("GET", "/json/", c.reply);
        EXPECT_EQ(client_.get_location_from_ip(), c.want);
    }
    const auto requests = geolocation_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].header("apikey"), std::nullopt);
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);

    SupabaseClient unreachable(server_.url(), kAnonKey, short_timeouts(),
                               "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()));
    EXPECT_EQ(unreachable.get_location_from_ip(), Location{});
}

}  // namespace
}  // namespace pelto::supabase
