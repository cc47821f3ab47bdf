// The loop with the real X11 tracker and a real store: two windows on a private Xvfb with
// openbox, switched by the test, become one row each.
#include "core/time_text.h"
#include "db/database.h"
#include "platform/x11/tracker.h"
#include "support/manual_clock.h"
#include "support/test_support.h"
#include "support/x11/child_process.h"
#include "tracker/loop.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace pelto::tracker {
namespace {

// Just enough of an X client to put up a named window and ask the window manager to focus it.
class Windows {
public:
    Windows() {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_) != 0) throw std::runtime_error("cannot connect to the X display");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    }
    ~Windows() { xcb_disconnect(conn_); }

    xcb_window_t open(const std::string& instance, const std::string& cls, const std::string& title) {
        const xcb_window_t w = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, screen_->root, 20, 20, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
        const std::string wm_class = instance + '\0' + cls + '\0';
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(wm_class.size()), wm_class.data());
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            static_cast<uint32_t>(title.size()), title.data());
        xcb_map_window(conn_, w);
        xcb_flush(conn_);
        return w;
    }

    // Asks the window manager to focus `w` until it reports it active (it may still be managing
    // a fresh window); bounded, since it waits on another process.
    bool activate(xcb_window_t w) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            pelto::testing::run_command({"xdotool", "windowactivate", std::to_string(w)});
            if (active() == w) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }
    xcb_window_t active() {
        auto* reply = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, screen_->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        xcb_window_t w = XCB_WINDOW_NONE;
        if (reply && xcb_get_property_value_length(reply) >= 4) {
            std::memcpy(&w, xcb_get_property_value(reply), sizeof w);
        }
        std::free(reply);
        return w;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

TEST(X11Tracking, TwoWindowsSwitchedByTheTestGiveARowEach) {
    pelto::testing::TempDir dir;
    pelto::testing::LogCapture logs;
    auto db = db::Database::open((dir.path() / "pelto.db").string());
    ASSERT_TRUE(db) << db.error().message;
    auto clock = std::make_shared<pelto::testing::ManualClock>();
    std::atomic<bool> asleep{false};
    TrackingHandles handles{
        .db = app::make_shared_guarded<db::Database>(std::move(*db)),
        .is_tracking = app::make_shared_guarded<bool>(true),
        .last_heartbeat = app::make_shared_guarded<app::TimePoint>(clock->now_utc()),
        .runs = std::make_shared<TrackingRuns>(),
        .clock = clock,
        .make_tracker = [] { return platform::make_x11_tracker({}); },
        .is_asleep = &asleep,
    };
    // The X server's idle time is real; a threshold of a day keeps the person active throughout.
    ASSERT_TRUE(handles.db->with([](db::Database& d) { return d.set_setting("idle_threshold_seconds", "86400"); }));

    Windows windows;
    // Each window is put up just before it is needed: the window manager may focus a window of
    // its own accord once it has managed it.
    const xcb_window_t first = windows.open("notes", "Notes", "plan.txt — Notes");
    ASSERT_TRUE(windows.activate(first));

    TrackingLoop loop(handles, handles.make_tracker(), handles.runs->begin(TrackingRuns::Kind::Loop));
    for (int i = 0; i < 4; ++i) clock->advance(loop.step().wait);  // 0 .. 15 on the first window
    const xcb_window_t second = windows.open("shell", "Shell", "~/src");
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
