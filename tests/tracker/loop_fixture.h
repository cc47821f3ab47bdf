// A tracking loop on a manual clock, a scriptable tracker and a real store in a temporary folder.
#pragma once

#include "db/database.h"
#include "support/manual_clock.h"
#include "support/platform/fake_tracker.h"
#include "support/store_access.h"
#include "support/test_support.h"
#include "tracker/handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace pelto::tracker::testing {

using namespace std::chrono_literals;

class TrackerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::Database::open((dir.path() / "pelto.db").string());
        ASSERT_TRUE(opened) << opened.error().message;
        handles.db = runtime::make_shared_guarded<db::Database>(std::move(*opened));
        handles.is_tracking = runtime::make_shared_guarded<bool>(true);
        handles.last_heartbeat = runtime::make_shared_guarded<runtime::TimePoint>(clock->now_utc());
        handles.runs = std::make_shared<TrackingRuns>();
        handles.clock = clock;
        handles.make_tracker = [fake = fake] { return std::unique_ptr<platform::ActivityTracker>(fake->share()); };
        handles.is_asleep = asleep.get();
    }

    void exec(const std::string& sql) {
        const auto done = handles.db->with([&](db::Database& d) { return connection_of(d).execute(sql); });
        ASSERT_TRUE(done) << done.error().message;
    }

    // Rows in the order they were written.
    std::vector<db::Activity> rows() {
        auto all = handles.db->with([](db::Database& d) { return d.get_unsynced_activities(-1); });
        EXPECT_TRUE(all) << all.error().message;
        if (!all) return {};
        std::sort(all->begin(), all->end(), [](const auto& a, const auto& b) { return *a.id < *b.id; });
        return *all;
    }

    runtime::TimePoint t0 = runtime::TimePoint{} + std::chrono::hours(24 * 20000);
    std::shared_ptr<pelto::testing::ManualClock> clock = std::make_shared<pelto::testing::ManualClock>(t0);
    std::shared_ptr<platform::FakeTracker> fake = std::make_shared<platform::FakeTracker>();
    std::shared_ptr<std::atomic<bool>> asleep = std::make_shared<std::atomic<bool>>(false);
    pelto::testing::TempDir dir;
    pelto::testing::LogCapture logs;
    TrackingHandles handles;
};

}  // namespace pelto::tracker::testing
