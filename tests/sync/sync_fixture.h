// A signed-in session's surroundings for sync tests: a home folder of its own, the fake portal,
// Supabase and geolocation services on loopback, a real store file, the shared Supabase client
// with a session token, and the log captured.
#pragma once

#include "db/database.h"
#include "runtime/guarded.h"
#include "supabase/client.h"
#include "support/fakes/fake_server.h"
#include "support/store_access.h"
#include "support/test_support.h"
#include "sync/manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace pelto::testing {

inline net::ClientOptions short_timeouts() {
    net::ClientOptions options;
    options.connect_timeout = std::chrono::milliseconds(500);
    options.total_timeout = std::chrono::milliseconds(1500);
    return options;
}

class SyncFixture : public ::testing::Test {
protected:
    static constexpr const char* kUserId = "user-1";
    static constexpr const char* kOrgId = "org-1";
    static constexpr const char* kApiKey = "pk_live_key_1";
    static constexpr const char* kToken = "supabase-token-1";

    void SetUp() override {
        auto opened = db::Database::open((home_ / "pelto.db").string());
        ASSERT_TRUE(opened) << opened.error().message;
        db_ = runtime::make_shared_guarded<db::Database>(std::move(*opened));
        client_ = runtime::make_shared_async<supabase::SupabaseClient>(supabase_.url(), "anon-key", short_timeouts(),
                                                                       geolocation_.url());
        client_->with([](supabase::SupabaseClient& c) { c.set_access_token(kToken); });
    }

    // A manager of kUserId; with an API key it uploads to the portal, else to Supabase.
    std::shared_ptr<sync::SyncManager> manager(std::optional<std::string> api_key,
                                               std::optional<std::string> key = std::nullopt) {
        auto m = sync::SyncManager::create(db_, client_, kUserId, std::string(kOrgId));
        m->api_key = std::move(api_key);
        m->encryption_key = std::move(key);
        m->portal_http_options = short_timeouts();
        return m;
    }

    db::Database& store() { return db_->unsafe_value(); }

    int64_t add_activity(const std::string& timestamp, std::optional<std::string> title = "main.cpp — pelto",
                         std::optional<std::string> url = "https://example.com/a?b=c") {
        db::Activity a;
        a.timestamp = timestamp;
        a.app_name = "Code";
        a.window_title = std::move(title);
        a.url = std::move(url);
        a.duration_seconds = 42;
        a.focus_duration_seconds = 50;
        a.category = "Development";
        auto id = db_->with([&](db::Database& s) { return s.insert_activity(a); });
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(0);
    }

    void add_ai_context(const std::string& id, const std::string& period_start,
                        std::string detected_task = "Writing code", std::string extracted_text = "print hello",
                        std::string topics = R"(["c++","build"])", std::string sentiment = "neutral") {
        db::NewAIContext c;
        c.id = id;
        c.screenshot_ids = "[1]";
        c.detected_task = std::move(detected_task);
        c.category = "Development";
        c.extracted_text = std::move(extracted_text);
        c.topics = std::move(topics);
        c.sentiment = std::move(sentiment);
        c.confidence = 0.5f;
        c.ai_model = "model";
        c.period_start = period_start;
        c.period_end = period_start.substr(0, 14) + "59:00+00:00";
        auto saved = db_->with([&](db::Database& s) { return s.save_ai_context(c); });
        EXPECT_TRUE(saved) << saved.error().message;
    }

    int64_t unsynced_activities() {
        return db_->with([](db::Database& s) {
            return connection_of(s).query_i64("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0").value();
        });
    }
    int64_t unsynced_ai_contexts() {
        return db_->with([](db::Database& s) {
            return connection_of(s).query_i64("SELECT COUNT(*) FROM ai_contexts WHERE synced_to_cloud = 0").value();
        });
    }

    TempDir home_;
    FakePortal portal_;
    FakeSupabase supabase_;
    FakeGeolocation geolocation_;
    EnvGuard env_{{{"HOME", home_.path().string()},
                   {"PORTAL_URL", portal_.url()},
                   {"VITE_PORTAL_URL", std::nullopt},
                   {"TZ", "Europe/Helsinki"}}};
    runtime::Shared<db::Database> db_;
    runtime::AsyncShared<supabase::SupabaseClient> client_;
    LogCapture log_;
};

}  // namespace pelto::testing
