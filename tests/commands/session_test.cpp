#include "command_fixture.h"
#include "credentials/credentials.h"
#include "support/fakes/fake_server.h"
#include "sync/manager.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <chrono>

namespace pelto::commands::testing {
namespace {

using pelto::testing::FakeGeolocation;
using pelto::testing::FakePortal;
using pelto::testing::FakeSupabase;
using pelto::testing::ScriptedReply;
using namespace std::chrono_literals;

class SessionTest : public CommandTest {
protected:
    SessionTest() {
        adjust_parts_ = [this](app::AppParts& parts) {
            parts.http.connect_timeout = 2s;
            parts.http.total_timeout = 2s;
            parts.supabase = supabase::SupabaseClient(supabase.url(), "anon", parts.http, geolocation.url());
        };
        use_config(config_);
    }

    // A session held in memory, as sign-in leaves it (its background task is not started here).
    void hold_session() {
        auto manager = sync::SyncManager::create(state().db, state().supabase, "user-1", std::nullopt);
        manager->portal_http_options = state().http;
        state().sync_manager->set(manager);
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

TEST_F(SessionTest, ForceSyncWithAnUnreachablePortalCountsNothing) {
    pelto::testing::EnvGuard gone{
        {{"PORTAL_URL", fmt::format("http://127.0.0.1:{}", pelto::testing::unused_loopback_port())}}};
    ASSERT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, {}));
    hold_session();
    add_activities(2);
    EXPECT_EQ(call("force_sync"), text_answer("Everything up to date"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0"), 2);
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

}  // namespace
}  // namespace pelto::commands::testing
