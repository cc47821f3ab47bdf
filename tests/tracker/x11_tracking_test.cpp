// The loop with the real X11 tracker and a real store: two windows on a private Xvfb with
// openbox, switched by the test, become one row each.
#include "core/time_text.h"
#include "db/database.h"
#include "platform/x11/tracker.h"
#include "support/manual_clock.h"
#include "support/test_support.h"
#include "support/x11/test_windows.h"
#include "tracker/loop.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <string>
#include <string_view>

namespace pelto::tracker {
namespace {

// A named window as the test's programs put it up.
xcb_window_t open_window(pelto::testing::XTestClient& x, std::string_view instance, std::string_view cls,
                         const std::string& title) {
    return x.create({.wm_class = pelto::testing::wm_class(instance, cls),
                     .net_wm_name = title,
                     .x = 20,
                     .y = 20,
                     .width = 300,
                     .height = 200});
}

TEST(X11Tracking, TwoWindowsSwitchedByTheTestGiveARowEach) {
    pelto::testing::TempDir dir;
    pelto::testing::LogCapture logs;
    auto db = db::Database::open((dir.path() / "pelto.db").string());
    ASSERT_TRUE(db) << db.error().message;
    auto clock = std::make_shared<pelto::testing::ManualClock>();
    std::atomic<bool> asleep{false};
    TrackingHandles handles{
        .db = runtime::make_shared_guarded<db::Database>(std::move(*db)),
        .is_tracking = runtime::make_shared_guarded<bool>(true),
        .last_heartbeat = runtime::make_shared_guarded<runtime::TimePoint>(clock->now_utc()),
        .runs = std::make_shared<TrackingRuns>(),
        .clock = clock,
        .make_tracker = [] { return platform::make_x11_tracker({}); },
        .is_asleep = &asleep,
    };
    // The X server's idle time is real; a threshold of a day keeps the person active throughout.
    ASSERT_TRUE(handles.db->with([](db::Database& d) { return d.set_setting("idle_threshold_seconds", "86400"); }));

    pelto::testing::XTestClient windows;
    // Each window is put up just before it is needed: the window manager may focus a window of
    // its own accord once it has managed it.
    const xcb_window_t first = open_window(windows, "notes", "Notes", "plan.txt — Notes");
    ASSERT_TRUE(windows.activate(first));

    TrackingLoop loop(handles, handles.make_tracker(), handles.runs->begin(TrackingRuns::Kind::Loop));
    for (int i = 0; i < 4; ++i) clock->advance(loop.step().wait);  // 0 .. 15 on the first window
    const xcb_window_t second = open_window(windows, "shell", "Shell", "~/src");
    ASSERT_TRUE(windows.activate(second));
    for (int i = 0; i < 2; ++i) clock->advance(loop.step().wait);  // 20, 25 on the second
    handles.is_tracking->set(false);
    ASSERT_TRUE(loop.step().finished);

    auto rows = handles.db->with([](db::Database& d) { return d.get_unsynced_activities(-1); });
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].app_name, "Notes");
    EXPECT_EQ((*rows)[0].window_title, "plan.txt — Notes");
    EXPECT_EQ((*rows)[0].focus_duration_seconds, 20);
    EXPECT_EQ((*rows)[0].duration_seconds, 20);
    EXPECT_EQ((*rows)[1].app_name, "Shell");
    EXPECT_EQ((*rows)[1].window_title, "~/src");
    EXPECT_EQ((*rows)[1].focus_duration_seconds, 10);
    EXPECT_TRUE(logs.err().empty());
}

}  // namespace
}  // namespace pelto::tracker
