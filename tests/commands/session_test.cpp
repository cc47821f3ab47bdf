#include "account/account.h"
#include "command_fixture.h"
#include "core/files.h"
#include "credentials/credentials.h"
#include "support/fakes/fake_server.h"
#include "sync/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace pelto::commands::testing {
namespace {

using pelto::testing::FakeGeolocation;
using pelto::testing::FakePortal;
using pelto::testing::FakeSupabase;
using pelto::testing::ScriptedReply;
using namespace std::chrono_literals;

class SessionTest : public CommandTest {
protected:
    SessionTest() { use_supabase(supabase.url(), geolocation.url(), 2s); }
    // A background sync started by a test ends with it (its task ends once its manager is dropped).
    ~SessionTest() override { account::clear_sync_manager(state()); }

    // A session held in memory, as sign-in leaves it (its background task is not started here).
    std::shared_ptr<sync::SyncManager> hold_session() {
        auto manager = sync::SyncManager::create(state().db, state().supabase, "user-1", std::nullopt);
        manager->portal_http_options = state().http;
        state().sync_manager->set(manager);
        return manager;
    }
    void add_activities(int n) {
        for (int i = 0; i < n; ++i) {
            db::Activity a;
            a.timestamp = fmt::format("2025-03-04T09:00:0{}+00:00", i);
            a.app_name = "Notes";
            a.window_title = fmt::format("Page {}", i);
            ASSERT_TRUE(store().insert_activity(a));
        }
    }

    void add_ai_context(const std::string& id) {
        ASSERT_TRUE(store().save_ai_context({.id = id,
                                             .screenshot_ids = "[1]",
                                             .detected_task = "Writing notes",
                                             .category = "Documentation",
                                             .topics = "[]",
                                             .period_start = "2025-03-04T09:00:00+00:00",
                                             .period_end = "2025-03-04T09:59:00+00:00"}));
    }

    static std::filesystem::path credentials_file() { return credentials::get_credentials_path().value(); }
    static std::string file_text() { return files::read_text(credentials_file()).value_or("<no file>"); }
    std::optional<std::string> client_token() {
        return state().supabase->with([](supabase::SupabaseClient& c) { return c.access_token(); });
    }
    size_t token_grants(std::string_view grant) const {
        size_t n = 0;
        for (const auto& r : supabase.requests_to("POST", "/auth/v1/token"))
            n += r.query == "grant_type=" + std::string(grant);
        return n;
    }
    // A file as a session restored from Supabase tokens leaves it.
    static void store_token_session(const std::string& user, const std::string& refresh) {
        ASSERT_TRUE(credentials::save_credentials("old-access", refresh, user, user + "@example.com"));
    }
    static std::string token_reply(const std::string& access, const std::string& refresh, const std::string& user) {
        return json::Json{{"access_token", access},
                          {"token_type", "bearer"},
                          {"expires_in", 3600},
                          {"refresh_token", refresh},
                          {"user", {{"id", user}, {"email", user + "@example.com"}}}}
            .dump();
    }
    std::string sign_in_answer() { return fmt::format("Logged in as {}", FakePortal::kEmail); }

    FakePortal portal;
    FakeSupabase supabase;
    FakeGeolocation geolocation;
    pelto::testing::EnvGuard portal_env{{{"PORTAL_URL", portal.url()}}};
};

TEST_F(SessionTest, ForceSyncAnswersWhatWentUp) {
    EXPECT_EQ(call("force_sync"), error("Not logged in"));

    ASSERT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, {}));
    hold_session();
    EXPECT_EQ(call("force_sync"), text_answer("Everything up to date"));
    EXPECT_EQ(log_.out().back(), "🎉 Force sync complete: 0 activities, 0 AI contexts");

    add_activities(3);
    EXPECT_EQ(call("force_sync"), text_answer("Synced 3 activities, 0 AI contexts"));
    // Counters of the first run, then the activities and the counters of this one.
    EXPECT_EQ(portal.requests_to("POST", "/api/desktop/sync").size(), 3u);
    EXPECT_EQ(call("force_sync"), text_answer("Everything up to date"));

    // A refused key ends the run with its text.
    add_activities(1);
    portal.on("POST", "/api/desktop/sync", ScriptedReply{401, R"({"error":"Invalid API key"})"});
    const Outcome refused = call("force_sync");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with("Sync failed: ")) << refused.text;
    EXPECT_NE(refused.text.find("Invalid API key"), std::string::npos) << refused.text;
}

// A run that left records waiting answers which step and why, with the text of that step's
// warning line; the rows of the steps that went are marked all the same.
TEST_F(SessionTest, ForceSyncAnswersTheFirstStepThatLeftRecordsWaiting) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> sync_replies;  // to the portal's sync posts, in turn
        std::optional<ScriptedReply> key_reply;   // when set, the session owes its key and fetches it
        bool unreachable = false;                 // nobody listens at the sync address
        Outcome answer;
        // The step the answer "Sync failed: {step}: {reason}" names (none when no records step
        // failed); its warning line is `warning` followed by that reason.
        const char* step = nullptr;
        std::string warning;
        // The reason ends with connection details (a port, a time): `answer` is its fixed beginning.
        bool answer_varies = false;
        int64_t waiting_activities = 0;
        int64_t waiting_ai_contexts = 0;
    };
    const std::string synced = "Synced 2 activities, 1 AI contexts";
    const ScriptedReply accepted{200, R"({"success":true})"};
    const ScriptedReply dropped{.drop_connection = true};
    // The activities did not go: every row waits, and the answer names the step and its error.
    const auto activities_failed = [](const char* name, const ScriptedReply& reply, const std::string& reason) {
        return Case{.name = name,
                    .sync_replies = {reply},
                    .answer = error("Sync failed: activities: " + reason),
                    .step = "activities",
                    .warning = "⚠️ Activity sync failed (continuing with AI contexts): ",
                    .waiting_activities = 2,
                    .waiting_ai_contexts = 1};
    };
    Case unreachable = activities_failed("unreachable portal", accepted, "network error: Couldn't connect to server");
    unreachable.unreachable = true;
    unreachable.answer_varies = true;
    const std::vector<Case> cases = {
        {.name = "all accepted", .sync_replies = {accepted}, .answer = text_answer(synced)},
        activities_failed("500", {500, "boom"}, "Portal sync failed (500 Internal Server Error): boom"),
        activities_failed("207 with errors", {207, R"({"errors":[{"row":1,"message":"rejected"}]})"},
                          R"(Portal sync partial failure: [{"message":"rejected","row":1}])"),
        activities_failed("dropped connection", dropped,
                          "network error: Transferred a partial file (transfer closed with 1 bytes remaining to read)"),
        unreachable,
        {.name = "refused API key",
         .sync_replies = {{401, R"({"error":"Invalid API key"})"}},
         .answer = error(R"(Sync failed: Portal sync failed (401 Unauthorized): {"error":"Invalid API key"})"),
         .waiting_activities = 2,
         .waiting_ai_contexts = 1},
        {.name = "owed key whose fetch fails",
         .sync_replies = {accepted},
         .key_reply = ScriptedReply{503, "key service down"},
         .answer = error("Sync failed: encryption key: API returned 503 Service Unavailable: key service down"),
         .waiting_activities = 2,
         .waiting_ai_contexts = 1},
        // A refused key is an answer: the session goes on without sealing, as one that never had a key.
        {.name = "owed key refused",
         .sync_replies = {accepted},
         .key_reply = ScriptedReply{404, R"({"error":"no key"})"},
         .answer = text_answer(synced)},
        {.name = "activities went, AI contexts failed",
         .sync_replies = {accepted, {500, "busy"}, accepted},
         .answer = error("Sync failed: AI contexts: Portal sync failed (500 Internal Server Error): busy"),
         .step = "AI contexts",
         .warning = "⚠️ AI context sync failed: ",
         .waiting_ai_contexts = 1},
        // The screenshot counters are not the person's records.
        {.name = "counters dropped", .sync_replies = {accepted, accepted, dropped}, .answer = text_answer(synced)},
    };
    const std::string nobody = fmt::format("http://127.0.0.1:{}", pelto::testing::unused_loopback_port());
    ASSERT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, {}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM activities");
        exec("DELETE FROM ai_contexts");
        add_activities(2);
        add_ai_context("ctx-1");
        portal.on_sequence("POST", "/api/desktop/sync", c.sync_replies);
        const auto manager = hold_session();
        if (c.key_reply) {
            portal.on("GET", "/api/encryption-keys", *c.key_reply);
            manager->key_fetch_token = "access-1";
        }
        if (c.unreachable) manager->portal_url = nobody;
        log_.clear();

        const Outcome got = call("force_sync");
        if (c.answer_varies) {
            EXPECT_EQ(got.ok, c.answer.ok) << got;
            EXPECT_TRUE(got.text.starts_with(c.answer.text)) << got;
        } else {
            EXPECT_EQ(got, c.answer);
        }
        if (c.step) {
            const std::string lead = fmt::format("Sync failed: {}: ", c.step);
            const std::string reason = got.text.starts_with(lead) ? got.text.substr(lead.size()) : "<none answered>";
            EXPECT_THAT(log_.err(), ::testing::Contains(c.warning + reason));
        }
        const bool completed = std::ranges::any_of(
            log_.out(), [](const std::string& line) { return line.starts_with("🎉 Force sync complete: "); });
        EXPECT_EQ(completed, c.answer.ok);
        EXPECT_EQ(count("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0"), c.waiting_activities);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ai_contexts WHERE synced_to_cloud = 0"), c.waiting_ai_contexts);
    }
}

TEST_F(SessionTest, ForceSyncIsGatedByTheConfiguration) {
    config::Config off = config::Config::defaults();
    off.features.sync.enabled = false;
    use_config(off);
    hold_session();
    EXPECT_EQ(call("force_sync"), error("Sync is disabled in config (demo mode)"));
    EXPECT_TRUE(portal.requests().empty());
}

TEST_F(SessionTest, StoredAccountQueries) {
    EXPECT_EQ(call("is_logged_in"), answer("false"));
    EXPECT_EQ(call("get_user_info"), error("Not logged in"));
    EXPECT_EQ(call("clear_credentials"), text_answer("Credentials cleared"));
    EXPECT_EQ(log_.out().back(), "🗑️ Credentials cleared (user unchecked Remember me)");

    ASSERT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, {}));
    hold_session();
    EXPECT_EQ(call("is_logged_in"), answer("true"));
    EXPECT_EQ(call("get_user_info"), text_answer("a@b.c"));
    EXPECT_EQ(call("clear_credentials"), text_answer("Credentials cleared"));
    EXPECT_EQ(call("is_logged_in"), answer("false"));
    EXPECT_EQ(call("get_user_info"), error("Not logged in"));
    EXPECT_TRUE(state().sync_manager->get()) << "the session in memory stays";

    config::Config demo = config::Config::defaults();
    demo.app.environment = "demo";
    use_config(demo);
    EXPECT_EQ(call("is_logged_in"), answer("true"));
    EXPECT_EQ(call("get_user_info"), error("Not logged in"));
}

std::string missing_key(std::string_view key) {
    return fmt::format(
        "invalid args `{}` for command `login_to_supabase`: command login_to_supabase missing required key {}", key,
        key);
}

TEST_F(SessionTest, SignInClearRestoreAndSignOut) {
    const json::Json person = {{"email", FakePortal::kEmail}, {"password", "secret pw"}};
    EXPECT_EQ(call_json("login_to_supabase", person), text_answer(sign_in_answer()));
    EXPECT_TRUE(state().sync_manager->get());
    EXPECT_EQ(state().auth_token->get(), FakeSupabase::kAccessToken);
    EXPECT_EQ(call("is_logged_in"), answer("true"));
    EXPECT_EQ(call("get_user_info"), text_answer(FakePortal::kEmail));
    // A session is held: restoring twice changes nothing.
    EXPECT_EQ(call("restore_session"), text_answer("Session restored"));
    EXPECT_EQ(call("restore_session"), text_answer("Session restored"));

    // Remember me off: the file goes, the session in memory stays until sign-out.
    EXPECT_EQ(call("clear_credentials"), text_answer("Credentials cleared"));
    EXPECT_EQ(call("is_logged_in"), answer("false"));
    EXPECT_EQ(call("get_user_info"), error("Not logged in"));
    const auto missing = credentials::get_user_id();
    ASSERT_FALSE(missing);
    EXPECT_EQ(call("restore_session"), error("No stored session: " + missing.error().message));
    EXPECT_TRUE(state().sync_manager->get());

    EXPECT_EQ(call("logout_from_supabase"), text_answer("Logged out successfully"));
    EXPECT_FALSE(state().sync_manager->get());
    EXPECT_EQ(call("logout_from_supabase"), text_answer("Logged out successfully"));
    EXPECT_EQ(log_.out().back(), "🔒 Logged out - all tracking/screenshots/AI stopped");
    for (const auto& line : log_.all()) EXPECT_EQ(line.find("secret pw"), std::string::npos) << line;
}

TEST_F(SessionTest, SignInAnswersAreThoseOfTheSignIn) {
    EXPECT_EQ(call_json("login_to_supabase", {{"email", "a@b.c"}}), error(missing_key("password")));
    EXPECT_EQ(call_json("login_to_supabase", json::Json::object()), error(missing_key("email")));
    EXPECT_TRUE(portal.requests().empty());

    portal.on("POST", "/api/desktop/auth", ScriptedReply{401, R"({"error":"invalid_credentials"})"});
    EXPECT_EQ(call_json("login_to_supabase", {{"email", "a@b.c"}, {"password", "x"}}),
              error(R"(Login failed (401 Unauthorized): {"error":"invalid_credentials"})"));
    EXPECT_FALSE(state().sync_manager->get());
    EXPECT_FALSE(std::filesystem::exists(credentials_file()));

    config::Config open = config::Config::defaults();
    open.features.auth.required = false;
    use_config(open);
    portal.clear_requests();
    EXPECT_EQ(call_json("login_to_supabase", {{"email", "a@b.c"}, {"password", "x"}}),
              text_answer("Demo mode: No authentication required"));
    EXPECT_FALSE(state().sync_manager->get());
    EXPECT_FALSE(std::filesystem::exists(credentials_file()));
    EXPECT_TRUE(portal.requests().empty());
}

TEST_F(SessionTest, SignOutClearsTheSessionAndTheLoopFlagsOnly) {
    ASSERT_EQ(call_json("login_to_supabase", {{"email", FakePortal::kEmail}, {"password", "pw"}}),
              text_answer(sign_in_answer()));
    ASSERT_TRUE(clock_->wait_for_sleepers(1)) << "the background sync's first run is over";
    state().is_tracking->set(true);
    state().screenshot_loop_running->set(true);
    state().ai_processing_enabled->set(true);
    state().screenshot_capture->with([](screenshot::ScreenshotCapture& c) { c.enabled = true; });
    log_.clear();

    EXPECT_EQ(call("logout_from_supabase"), text_answer("Logged out successfully"));
    EXPECT_FALSE(state().is_tracking->get());
    EXPECT_FALSE(state().screenshot_loop_running->get());
    EXPECT_FALSE(state().ai_processing_enabled->get());
    EXPECT_EQ(state().auth_token->get(), std::nullopt);
    EXPECT_FALSE(state().sync_manager->get());
    EXPECT_EQ(client_token(), FakeSupabase::kAccessToken) << "the client keeps its last token";
    EXPECT_TRUE(state().screenshot_capture->with([](screenshot::ScreenshotCapture& c) { return c.enabled; }));
    EXPECT_FALSE(std::filesystem::exists(credentials_file()));
    // Stopped without the stop commands' own lines.
    EXPECT_EQ(log_.out(), (std::vector<std::string>{"🔒 Logged out - all tracking/screenshots/AI stopped"}));
}

TEST_F(SessionTest, SignOutEndsTheBackgroundSyncAndSignInStartsExactlyOne) {
    const json::Json person = {{"email", FakePortal::kEmail}, {"password", "pw"}};
    ASSERT_EQ(call_json("login_to_supabase", person), text_answer(sign_in_answer()));
    ASSERT_TRUE(clock_->wait_for_sleepers(1)) << "the first run is made at once";
    ASSERT_EQ(call("logout_from_supabase"), text_answer("Logged out successfully"));
    ASSERT_TRUE(clock_->wait_for_sleepers(0)) << "the dropped manager's task ends";
    add_activities(2);
    portal.clear_requests();
    clock_->advance(std::chrono::minutes(10));
    EXPECT_TRUE(portal.requests_to("POST", "/api/desktop/sync").empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0"), 2);

    // Signed in again: one task uploads, once per period.
    ASSERT_EQ(call_json("login_to_supabase", person), text_answer(sign_in_answer()));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0"), 0);
    portal.clear_requests();
    clock_->advance(std::chrono::seconds(120));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(portal.requests_to("POST", "/api/desktop/sync").size(), 1u) << "the counters only, once";
}

TEST_F(SessionTest, ForceRefreshNeedsAStoredRefreshToken) {
    config::Config demo = config::Config::defaults();
    demo.app.environment = "demo";
    use_config(demo);
    EXPECT_EQ(call("force_refresh_session"), text_answer("Demo mode"));
    use_config(config::Config::defaults());

    const auto no_file = credentials::get_refresh_token();
    ASSERT_FALSE(no_file);
    EXPECT_EQ(call("force_refresh_session"), error("No refresh token: " + no_file.error().message));

    ASSERT_EQ(call_json("login_to_supabase", {{"email", FakePortal::kEmail}, {"password", "pw"}}),
              text_answer(sign_in_answer()));
    EXPECT_EQ(call("force_refresh_session"), error("No refresh token: No refresh token found"));
    EXPECT_EQ(token_grants("refresh_token"), 0u);
    EXPECT_TRUE(portal.requests_to("POST", "/api/client-errors").empty());
}

TEST_F(SessionTest, AFailedRefreshIsReportedOnceAndChangesNothing) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string error_start;  // of the refresh's error text
    };
    const std::string refused = R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})";
    const std::vector<Case> cases = {
        {"refused", {400, refused}, "Token refresh failed: " + refused},
        {"silent", {.status = 200, .body = "{}", .delay = std::chrono::hours(1)}, "network error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, "Org"));
        store_token_session("user-1", "refresh-1");
        state().auth_token->set(std::nullopt);
        const std::string before = file_text();
        supabase.on("POST", "/auth/v1/token", c.reply);
        auto gate = std::make_shared<pelto::testing::Gate>();
        portal.on("POST", "/api/client-errors", ScriptedReply{.status = 200, .body = "{}", .gate = gate});
        portal.clear_requests();

        const Outcome got = call("force_refresh_session");
        ASSERT_FALSE(got.ok);
        ASSERT_TRUE(got.text.starts_with("Refresh failed: " + c.error_start)) << got.text;
        ASSERT_TRUE(got.text.ends_with(". Please log in again.")) << got.text;
        const std::string error_text =
            got.text.substr(16, got.text.size() - 16 - std::string_view(". Please log in again.").size());

        ASSERT_TRUE(gate->wait_for_arrivals(1));
        gate->open();
        const auto reports = portal.requests_to("POST", "/api/client-errors");
        ASSERT_EQ(reports.size(), 1u);
        const auto report = json::Json::parse(reports[0].body);
        EXPECT_EQ(report["endpoint"], "desktop_force_refresh");
        EXPECT_EQ(report["error_type"], "token_refresh_failed");
        EXPECT_EQ(report["user_id"], "user-1");
        EXPECT_TRUE(report["error_message"].get<std::string>().ends_with(error_text));
        EXPECT_EQ(file_text(), before);
        EXPECT_EQ(state().auth_token->get(), std::nullopt);
        // The lock was released: the next command that needs it runs.
        supabase.on("POST", "/auth/v1/token", {200, token_reply("access-2", "refresh-2", "user-1")});
        EXPECT_EQ(call("force_refresh_session"), text_answer("Session refreshed"));
    }
}

TEST_F(SessionTest, RefreshesChainTheirRefreshTokens) {
    ASSERT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", "org-1", "Org"));
    store_token_session("user-1", "refresh-1");
    supabase.on_sequence(
        "POST", "/auth/v1/token",
        {{200, token_reply("access-2", "refresh-2", "user-1")}, {200, token_reply("access-3", "refresh-3", "user-1")}});
    EXPECT_EQ(call("force_refresh_session"), text_answer("Session refreshed"));
    EXPECT_EQ(call("force_refresh_session"), text_answer("Session refreshed"));

    const auto grants = supabase.requests_to("POST", "/auth/v1/token");
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(json::Json::parse(grants[0].body)["refresh_token"], "refresh-1");
    EXPECT_EQ(json::Json::parse(grants[1].body)["refresh_token"], "refresh-2");
    const auto stored = credentials::read_credentials().value();
    EXPECT_EQ(stored.access_token, "access-3");
    EXPECT_EQ(stored.refresh_token, "refresh-3");
    EXPECT_EQ(stored.api_key, "pk_live_1");
    EXPECT_EQ(stored.organization_id, "org-1");
    EXPECT_EQ(state().auth_token->get(), "access-3");
    EXPECT_EQ(client_token(), "access-3");
}

// A refresh in flight while the person signs out (and perhaps in as someone else) never writes
// the old account's tokens: no file is created, and another account's file stays byte-identical.
TEST_F(SessionTest, ARefreshFinishingAfterASignOutWritesNothing) {
    for (const bool signs_in_again : {false, true}) {
        SCOPED_TRACE(signs_in_again ? "signed in as another user" : "signed out");
        store_token_session("user-1", "refresh-1");
        auto gate = std::make_shared<pelto::testing::Gate>();
        supabase.on("POST", "/auth/v1/token",
                    ScriptedReply{.status = 200, .body = token_reply("access-2", "refresh-2", "user-1"), .gate = gate});
        auto refreshing = std::async(std::launch::async, [this] { return call("force_refresh_session"); });
        // Expectations only until the gate opens: the pending call must be answered either way.
        EXPECT_TRUE(gate->wait_for_arrivals(1));
        EXPECT_TRUE(credentials::clear_credentials());
        if (signs_in_again) {
            EXPECT_TRUE(credentials::save_credentials_with_api_key("pk_other", "user-2", "b@c.d", {}, {}));
        }
        const std::string after_sign_out = file_text();
        gate->open();
        const Outcome got = refreshing.get();
        EXPECT_FALSE(got.ok);
        EXPECT_TRUE(got.text.starts_with("Refreshed but failed to save: ")) << got.text;
        EXPECT_EQ(file_text(), after_sign_out);
        EXPECT_EQ(state().auth_token->get(), std::nullopt);
        ASSERT_TRUE(credentials::clear_credentials());
    }
}

}  // namespace
}  // namespace pelto::commands::testing
