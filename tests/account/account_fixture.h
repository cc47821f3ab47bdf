// A signed-out agent for sign-in and restore tests: a home folder of its own (credentials file and
// key cache), the fake portal, Supabase and geolocation services on loopback with one person under
// the same user id at both, a real store file, and the state's clock a manual one, so background
// sync tasks never run on real time. Every test ends with no task left.
#pragma once

#include "account/account.h"
#include "api/encryption_key.h"
#include "app/app_state.h"
#include "core/json.h"
#include "credentials/credentials.h"
#include "support/fakes/fake_server.h"
#include "support/manual_clock.h"
#include "support/platform/fake_tracker.h"
#include "support/test_support.h"
#include "sync/manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelto::testing {

// The lines of a sign-in or restore that takes the key from this device's cache.
inline const std::vector<std::string> kKeyFromCacheLines = {"out: ✅ Loaded encryption key from cache",
                                                            "out: 🔐 End-to-end encryption ENABLED",
                                                            "out: 🔐 Encryption key set for sync manager"};

class AccountFixture : public ::testing::Test {
public:
    static constexpr const char* kUserId = FakePortal::kUserId;  // the same at both services
    static constexpr auto kLimit = std::chrono::seconds(20);
    // A key left in this device's cache by an earlier sign-in, unlike the one the portal answers.
    static constexpr const char* kCachedKey = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

    void SetUp() override {
        supabase_.on("POST", "/auth/v1/token", grant_reply(FakeSupabase::kAccessToken, FakeSupabase::kRefreshToken));
        supabase_.on("GET", "/rest/v1/users",
                     {200, json::to_text(json::Json::array({{{"id", kUserId}, {"organization_id", "org-1"}}}))});
        auto db = db::Database::open((home_ / "pelto.db").string());
        ASSERT_TRUE(db) << db.error().message;
        config::Config config = config::Config::defaults();
        config.features.auth.required = true;
        net::ClientOptions http;
        http.connect_timeout = std::chrono::milliseconds(500);
        http.total_timeout = std::chrono::milliseconds(2000);
        state_ = app::make_app_state(app::AppParts{
            .db = std::move(*db),
            .config = config,
            .supabase = supabase::SupabaseClient(supabase_.url(), "anon-key", http, geolocation_.url()),
            .clock = clock_,
            .tracker = std::make_unique<platform::FakeTracker>(),
            .http = http,
        });
    }

    void TearDown() override {
        account::clear_sync_manager(*state_);
        EXPECT_TRUE(state_->loops->wait_for_alive(runtime::LoopKind::sync, 0, kLimit));
    }

    static ScriptedReply grant_reply(const std::string& access, const std::string& refresh,
                                     const std::string& user_id = kUserId) {
        return {200, json::to_text(json::Json{{"access_token", access},
                                              {"refresh_token", refresh},
                                              {"user", {{"id", user_id}, {"email", FakePortal::kEmail}}}})};
    }

    std::shared_ptr<sync::SyncManager> manager() { return state_->sync_manager->get(); }
    std::optional<std::string> client_token() {
        return state_->supabase->with([](supabase::SupabaseClient& c) { return c.access_token(); });
    }
    void set_tokens(const std::string& token) {
        state_->auth_token->set(token);
        state_->supabase->with([&](supabase::SupabaseClient& c) { c.set_access_token(token); });
    }
    std::optional<std::string> credentials_file() {
        const auto path = home_ / ".pelto_credentials.json";
        if (!std::filesystem::exists(path)) return std::nullopt;
        return read_file(path);
    }
    // Requests the code under test made itself, the portal's before Supabase's; the background
    // task's uploads are left out.
    std::vector<std::string> own_requests() {
        std::vector<std::string> seen;
        for (const auto* server : {static_cast<FakeServer*>(&portal_), static_cast<FakeServer*>(&supabase_)})
            for (const auto& r : server->requests())
                if (r.path != "/api/desktop/sync" && r.path.rfind("/rest/v1/activities", 0) != 0 &&
                    r.path.rfind("/rest/v1/ai_contexts", 0) != 0)
                    seen.push_back(r.method + " " + r.path);
        return seen;
    }
    void cache_key_for(const std::string& user_id) {
        ASSERT_TRUE(api::cache_encryption_key(kCachedKey, api::get_device_uuid().value(), user_id));
    }
    std::string nobody() const { return "http://127.0.0.1:" + std::to_string(unused_loopback_port()); }

    TempDir home_;
    FakePortal portal_;
    FakeSupabase supabase_;
    FakeGeolocation geolocation_;
    EnvGuard env_{{{"HOME", home_.path().string()}, {"PORTAL_URL", portal_.url()}, {"VITE_PORTAL_URL", std::nullopt}}};
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<app::AppState> state_;
    LogCapture log_;
};

}  // namespace pelto::testing
