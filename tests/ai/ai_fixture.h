// A signed-in person with a real store of pending screenshots and the fake portal: what every
// analysis test starts from. HOME is a temporary folder holding the credentials file, PORTAL_URL
// names the fake portal, and the loops run on a manual clock.
#pragma once

#include "ai/loop.h"
#include "ai/pending_screenshots.h"
#include "core/json.h"
#include "core/time_text.h"
#include "credentials/credentials.h"
#include "db/database.h"
#include "runtime/guarded.h"
#include "support/fakes/fake_server.h"
#include "support/manual_clock.h"
#include "support/store_access.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pelto::testing {

class AnalysisFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::Database::open((dir / "pelto.db").string());
        ASSERT_TRUE(opened) << opened.error().message;
        db = runtime::make_shared_guarded<db::Database>(std::move(*opened));
        handles = ai::AiLoopHandles{db, enabled, loops, clock, {}};
        sign_in_with_token();
    }

    void sign_in_with_token(std::optional<std::string> refresh = std::nullopt) {
        ASSERT_TRUE(credentials::clear_credentials());
        ASSERT_TRUE(credentials::save_credentials("access-1", refresh.value_or(""), "user-1", "person@example.com"));
        if (!refresh) {
            // A file without a refresh token: the field is null.
            json::OrderedJson j = json::OrderedJson::parse(read_file(credentials_file()));
            j["refresh_token"] = nullptr;
            write_file(credentials_file(), j.dump(2));
        }
    }
    void sign_in_with_api_key(const std::string& key = "pk_live_1") {
        ASSERT_TRUE(credentials::save_credentials_with_api_key(key, "user-1", "person@example.com", {}, {}));
    }
    std::filesystem::path credentials_file() const { return home.path() / ".pelto_credentials.json"; }

    std::vector<int64_t> add_screenshots(const std::vector<int>& minutes, bool duplicate = false,
                                         const std::string& title = "main.cpp - editor") {
        return db->with([&](db::Database& d) { return testing::add_screenshots(d, minutes, duplicate, title); });
    }
    std::vector<int64_t> add_pending(int count, int first_minute = 0) {
        std::vector<int> minutes;
        for (int i = 0; i < count; ++i) minutes.push_back(first_minute + i);
        return add_screenshots(minutes);
    }
    int32_t pending() {
        auto stats = db->with([](db::Database& d) { return d.get_screenshot_analysis_stats(); });
        return stats ? stats->pending : -1;
    }
    int64_t count(std::string_view sql) {
        auto n = db->with([&](db::Database& d) { return connection_of(d).query_i64(sql); });
        EXPECT_TRUE(n) << n.error().message;
        return n.value_or(-1);
    }
    // Every column of every row as text (NULL as "NULL").
    std::vector<std::vector<std::string>> rows(std::string_view sql) {
        std::vector<std::vector<std::string>> out;
        db->with([&](db::Database& d) {
            auto stmt = connection_of(d).prepare(sql);
            EXPECT_TRUE(stmt) << stmt.error().message;
            if (!stmt) return;
            while (stmt->step().value_or(false)) {
                std::vector<std::string> row;
                for (int c = 0; c < stmt->column_count(); ++c)
                    row.push_back(stmt->column_type(c) == 5 ? "NULL" : std::string(stmt->raw_text(c)));
                out.push_back(std::move(row));
            }
        });
        return out;
    }
    void exec(std::string_view sql) {
        auto done = db->with([&](db::Database& d) { return connection_of(d).execute(sql, {}); });
        ASSERT_TRUE(done) << done.error().message;
    }
    void set_setting(std::string_view key, std::string_view value) {
        ASSERT_TRUE(db->with([&](db::Database& d) { return d.set_setting(key, value); }));
    }
    std::vector<std::string> sent_images() const {
        return testing::sent_images(portal.requests_to("POST", "/api/ai/analyze-screenshot"));
    }

    TempDir home;
    TempDir dir;
    FakePortal portal;
    EnvGuard env{{{"HOME", home.path().string()}, {"PORTAL_URL", portal.url()}}};
    LogCapture logs;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    runtime::Shared<db::Database> db;
    runtime::Shared<bool> enabled = runtime::make_shared_guarded<bool>(false);
    std::shared_ptr<runtime::LoopRegistry> loops = std::make_shared<runtime::LoopRegistry>();
    ai::AiLoopHandles handles;
};

}  // namespace pelto::testing
