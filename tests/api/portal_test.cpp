#include "api/portal.h"
#include "core/json.h"
#include "credentials/credentials.h"
#include "net/codec.h"
#include "support/fakes/fake_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace pelto::api {
namespace {

using pelto::testing::FakePortal;
using pelto::testing::ScriptedReply;
using Json = json::Json;

constexpr const char* analyze = "/api/ai/analyze-screenshot";
constexpr const char* refresh = "/api/auth/refresh-token";

Json analysis(Json overrides = Json::object()) {
    Json a = {{"detected_task", "Reviewing a pull request"},
              {"extracted_text", "diff --git"},
              {"topics", {"code review", "git"}},
              {"category", "Development"},
              {"sentiment", "focused"},
              {"confidence", 0.856}};
    for (auto& [key, value] : overrides.items()) {
        if (value.is_string() && value == "<absent>")
            a.erase(key);
        else
            a[key] = value;
    }
    return a;
}

ScriptedReply ok_reply(Json body) {
    return ScriptedReply{200, body.dump()};
}

AnalysisInput input(std::string bytes, std::string title, std::string app) {
    return AnalysisInput{std::vector<uint8_t>(bytes.begin(), bytes.end()), std::move(title), std::move(app)};
}

class PortalClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(credentials::save_credentials("access-1", "refresh-1", "user-1", "person@example.com"));
    }
    PortalClient token_client(std::optional<std::string> refresh_token = "refresh-1") {
        return PortalClient::create(portal.url(), "access-1", std::move(refresh_token));
    }
    std::filesystem::path credentials_path() const { return home.path() / ".pelto_credentials.json"; }

    testing::TempDir home;
    testing::EnvGuard env{{{"HOME", home.path().string()}}};
    FakePortal portal;
    testing::LogCapture logs;
};

TEST_F(PortalClientTest, EmptyListSendsNothing) {
    auto client = token_client();
    auto result = client.analyze_screenshots({});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "No screenshots provided");
    EXPECT_EQ(logs.out(), (std::vector<std::string>{"🌐 Initializing Portal API client: " + portal.url(),
                                                    "🤖 Sending 0 screenshots to portal for analysis..."}));
    EXPECT_TRUE(portal.requests().empty());
}

TEST_F(PortalClientTest, OnlyTheFirstInputIsSentWithItsKeysInOrder) {
    const std::string first_bytes("RIFF\0\x01\xff\xfe WEBP image", 20);
    auto client = token_client();
    auto result = client.analyze_screenshots(
        {input(first_bytes, "main.cpp — \"editor\"", "Code"), input("second", "b", "B"), input("third", "c", "C")});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->detected_task, "Writing code");

    const auto sent = portal.requests_to("POST", analyze);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
    EXPECT_FALSE(sent[0].header("X-API-Key"));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    const auto body = json::OrderedJson::parse(sent[0].body);
    std::vector<std::string> keys;
    for (auto& [key, value] : body.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"screenshot_base64", "app_name", "window_title"}));
    EXPECT_EQ(net::base64_decode(body["screenshot_base64"].get<std::string>()).value_or(""), first_bytes);
    EXPECT_EQ(body["app_name"], "Code");
    EXPECT_EQ(body["window_title"], "main.cpp — \"editor\"");
    EXPECT_EQ(logs.out().back(), "✅ Portal analysis complete: Writing code");
}

// Replies of a 2xx status and how they decode.
TEST_F(PortalClientTest, ReplyDecodingTable) {
    struct Case {
        const char* name;
        Json reply;
        std::function<void(const Result<AnalysisResult>&)> check;
    };
    const std::vector<Case> cases = {
        {"without category",
         {{"success", true}, {"analysis", analysis({{"category", "<absent>"}})}},
         [](const auto& r) {
             ASSERT_TRUE(r) << r.error().message;
             EXPECT_EQ(r->category, "Other");
         }},
        {"category null",
         {{"success", true}, {"analysis", analysis({{"category", nullptr}})}},
         [](const auto& r) {
             ASSERT_FALSE(r);
             EXPECT_EQ(r.error().message, "error decoding response body: invalid type: null, expected a string");
         }},
        {"extra keys",
         {{"success", true}, {"model", "x"}, {"analysis", analysis({{"tokens", 12}})}},
         [](const auto& r) {
             ASSERT_TRUE(r) << r.error().message;
             EXPECT_EQ(r->topics, (std::vector<std::string>{"code review", "git"}));
             EXPECT_EQ(r->confidence, 0.856f);
             EXPECT_EQ(r->sentiment, "focused");
         }},
        {"success false",
         {{"success", false}, {"analysis", analysis()}},
         [](const auto& r) {
             ASSERT_TRUE(r) << r.error().message;
             EXPECT_EQ(r->detected_task, "Reviewing a pull request");
         }},
        {"success missing",
         {{"analysis", analysis()}},
         [](const auto& r) {
             ASSERT_FALSE(r);
             EXPECT_EQ(r.error().message, "error decoding response body: missing field `success`");
         }},
        {"confidence null",
         {{"success", true}, {"analysis", analysis({{"confidence", nullptr}})}},
         [](const auto& r) { ASSERT_FALSE(r); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        portal.on("POST", analyze, ok_reply(c.reply));
        auto client = token_client();
        c.check(client.analyze_screenshots({input("img", "t", "a")}));
    }
}

TEST_F(PortalClientTest, ApiKeyModeSendsTheKeyAndNeverRefreshes) {
    ASSERT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "person@example.com", {}, {}));
    portal.on("POST", analyze, ScriptedReply{401, "Unauthorized: Invalid API key"});
    auto client = PortalClient::create(portal.url(), "", std::nullopt);
    ASSERT_EQ(client.api_key(), "pk_live_1");
    auto result = client.analyze_screenshots({input("img", "t", "a")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Portal API error (401 Unauthorized): Unauthorized: Invalid API key");
    EXPECT_EQ(result.error().kind, ErrorKind::Authentication);
    const auto sent = portal.requests_to("POST", analyze);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("X-API-Key"), "pk_live_1");
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_TRUE(portal.requests_to("POST", refresh).empty());
    for (const auto& line : logs.out()) EXPECT_EQ(line.find("Token expired"), std::string::npos) << line;
}

TEST_F(PortalClientTest, TokenModeRefreshesOnceOnAnExpiredToken) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> analyses;
        std::optional<std::string> refresh_token;
        ScriptedReply refresh_reply;
        std::string result;  // "" for a success
        size_t analyses_sent;
        size_t refreshes_sent;
        std::vector<std::string> lines;  // after the sending line
    };
    const std::string ok_body = Json{{"success", true}, {"analysis", analysis()}}.dump();
    const std::vector<Case> cases = {
        {"500 naming Unauthorized, then success",
         {{500, "upstream said Unauthorized"}, {200, ok_body}},
         "refresh-1",
         {200, R"({"access_token":"access-2","refresh_token":"refresh-2"})"},
         "",
         2,
         1,
         {"⚠️ Token expired, refreshing and retrying...", "✅ Portal analysis complete: Reviewing a pull request"}},
        {"401 without refresh token",
         {{401, "expired"}},
         std::nullopt,
         {200, "{}"},
         "Token expired and refresh failed. Please re-login.",
         1,
         0,
         {"⚠️ Token expired, refreshing and retrying...", "❌ Token refresh failed: No refresh token available"}},
        {"refresh refused",
         {{401, "expired"}},
         "refresh-1",
         {400, "bad refresh token"},
         "Token expired and refresh failed. Please re-login.",
         1,
         1,
         {"⚠️ Token expired, refreshing and retrying...",
          "❌ Token refresh failed: Token refresh failed (400 Bad Request): bad refresh token"}},
        {"401, refresh, 401 again",
         {{401, "expired"}, {401, "still expired"}},
         "refresh-1",
         {200, R"({"access_token":"access-2","refresh_token":"refresh-2"})"},
         "Portal API error (401 Unauthorized): still expired",
         2,
         1,
         {"⚠️ Token expired, refreshing and retrying..."}},
        {"500 without the words",
         {{500, "database down"}},
         "refresh-1",
         {200, "{}"},
         "Portal API error (500 Internal Server Error): database down",
         1,
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(credentials::save_credentials("access-1", "refresh-1", "user-1", "person@example.com"));
        portal.on_sequence("POST", analyze, c.analyses);
        portal.on("POST", refresh, c.refresh_reply);
        portal.clear_requests();
        auto client = token_client(c.refresh_token);
        logs.clear();
        auto result = client.analyze_screenshots({input("img", "t", "a")});
        if (c.result.empty()) {
            EXPECT_TRUE(result) << result.error().message;
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.result);
            // Only the failed refresh refuses the session; an expired token never leaves the client.
            const bool refused = c.result.find("re-login") != std::string::npos;
            EXPECT_EQ(result.error().kind, refused ? ErrorKind::Authentication : ErrorKind::Other);
        }
        const auto analyses = portal.requests_to("POST", analyze);
        EXPECT_EQ(analyses.size(), c.analyses_sent);
        EXPECT_EQ(portal.requests_to("POST", refresh).size(), c.refreshes_sent);
        if (c.refreshes_sent == 1 && c.refresh_reply.status == 200) {
            EXPECT_EQ(portal.requests_to("POST", refresh)[0].body, R"({"refresh_token":"refresh-1"})");
            EXPECT_FALSE(portal.requests_to("POST", refresh)[0].header("Authorization"));
            EXPECT_EQ(analyses.back().header("Authorization"), "Bearer access-2");
            EXPECT_EQ(client.access_token(), "access-2");
        }
        std::vector<std::string> lines = logs.out();
        lines.erase(lines.begin());  // the sending line
        std::erase(lines, "💾 Refreshed tokens saved to disk");
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(PortalClientTest, RefreshedTokensReplaceOnlyTheTokensInTheFile) {
    const std::string before = testing::read_file(credentials_path());
    portal.on("POST", analyze, ScriptedReply{401, "expired"});
    auto client = token_client();
    ASSERT_FALSE(client.analyze_screenshots({input("img", "t", "a")}));

    std::string expected = before;
    expected.replace(expected.find("access-1"), 8, FakePortal::kAccessToken);
    expected.replace(expected.find("refresh-1"), 9, FakePortal::kRefreshToken);
    EXPECT_EQ(testing::read_file(credentials_path()), expected);
    EXPECT_TRUE(logs.err().empty());
}

TEST_F(PortalClientTest, RefreshAfterSignOutCreatesNoFile) {
    portal.on("POST", analyze, ScriptedReply{401, "expired"});
    auto client = token_client();
    ASSERT_TRUE(credentials::clear_credentials());
    ASSERT_FALSE(client.analyze_screenshots({input("img", "t", "a")}));
    EXPECT_FALSE(std::filesystem::exists(credentials_path()));
    ASSERT_EQ(logs.err().size(), 1u);
    EXPECT_TRUE(logs.err()[0].starts_with("⚠️ Failed to persist refreshed tokens: ")) << logs.err()[0];
    // The client keeps what it got for the rest of its one use.
    EXPECT_EQ(client.access_token(), FakePortal::kAccessToken);
    EXPECT_EQ(client.refresh_token(), FakePortal::kRefreshToken);
}

TEST_F(PortalClientTest, RefreshAfterSignInAsSomeoneElseLeavesTheirFileAlone) {
    portal.on("POST", analyze, ScriptedReply{401, "expired"});
    auto client = token_client();
    ASSERT_TRUE(credentials::clear_credentials());
    ASSERT_TRUE(credentials::save_credentials("other-access", "other-refresh", "user-2", "other@example.com"));
    const std::string theirs = testing::read_file(credentials_path());
    ASSERT_FALSE(client.analyze_screenshots({input("img", "t", "a")}));
    EXPECT_EQ(testing::read_file(credentials_path()), theirs);
    EXPECT_EQ(logs.err(), (std::vector<std::string>{
                              "⚠️ Failed to persist refreshed tokens: Credentials now belong to another account"}));
}

TEST_F(PortalClientTest, TransportFailureIsTheClientsError) {
    PortalOptions quick;
    quick.analysis.total_timeout = std::chrono::milliseconds(200);
    portal.on("POST", analyze, ScriptedReply{.status = 200, .body = "{}", .delay = std::chrono::hours(1)});
    auto client = PortalClient::create(portal.url(), "access-1", "refresh-1", quick);
    auto result = client.analyze_screenshots({input("img", "t", "a")});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("network error: ")) << result.error().message;
    EXPECT_TRUE(portal.requests_to("POST", refresh).empty());
}

TEST_F(PortalClientTest, ARepliedValueThatFailsToDecodeIsQuotedWithoutTheRequestsSecrets) {
    ASSERT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "person@example.com", {}, {}));
    portal.on("POST", analyze, ok_reply({{"success", "key pk_live_1 seen"}, {"analysis", analysis()}}));
    auto client = PortalClient::create(portal.url(), "", std::nullopt);
    auto result = client.analyze_screenshots({input("img", "t", "a")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              R"(error decoding response body: invalid type: string "key [secret] seen", expected a boolean)");

    // A refresh reply that is a bare string may be a token: its type is named, its text is not.
    EXPECT_EQ(parse_refresh_response(R"("access-9")").error().message,
              "invalid type: string, expected struct RefreshResponse");
}

TEST(PortalBody, BaseUrlIsUsedAsGiven) {
    testing::TempDir home;
    testing::EnvGuard env{{{"HOME", home.path().string()}}};
    FakePortal portal;
    testing::LogCapture logs;
    auto client = PortalClient::create(portal.url() + "/", "access-1", std::nullopt);
    (void)client.analyze_screenshots({input("img", "t", "a")});
    ASSERT_EQ(portal.requests().size(), 1u);
    EXPECT_EQ(portal.requests()[0].path, "//api/ai/analyze-screenshot");
}

TEST(PortalBody, RequestBodyEscapesTextAndMatchesAJsonWriter) {
    const std::string image("\x00\xff\x10 webp", 8);
    const AnalyzeScreenshotRequest request{image, "App \"x\"\n", "bad \xff title"};
    json::OrderedJson expected = json::OrderedJson::object();
    expected["screenshot_base64"] = net::base64_encode(image);
    expected["app_name"] = "App \"x\"\n";
    expected["window_title"] = "bad \xef\xbf\xbd title";
    EXPECT_EQ(request.to_body(), json::to_text(expected));
}

}  // namespace
}  // namespace pelto::api
