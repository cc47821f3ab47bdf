// The X11 tracker, screen source and permission checks against real X servers: the one that
// with-xvfb starts with openbox (windows are created here with XCB and focused with xdotool),
// and private servers without a window manager that a test kills and starts again, where the test
// itself plays the window manager by setting _NET_ACTIVE_WINDOW.
#include "platform/permissions.h"
#include "platform/x11/screen_source.h"
#include "platform/x11/tracker.h"
#include "support/test_support.h"
#include "support/x11/child_process.h"
#include "support/x11/test_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace pelto::platform {
namespace {

using testing::ChildProcess;
using ::testing::HasSubstr;
using testing::run_command;
using testing::XTestClient;

// Waits for another process (the window manager, the X server) to act, up to `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Where xwininfo (an independent reader) says the window is on the root window.
WindowBounds xwininfo_bounds(xcb_window_t w) {
    ChildProcess info({"xwininfo", "-id", std::to_string(w)}, 1);
    WindowBounds b;
    while (auto line = info.read_line(5000)) {
        const auto value = [&](const char* key) {
            return std::stoll(line->substr(line->find(key) + std::strlen(key)));
        };
        if (line->find("Absolute upper-left X:") != std::string::npos) b.x = static_cast<int32_t>(value("X:"));
        if (line->find("Absolute upper-left Y:") != std::string::npos) b.y = static_cast<int32_t>(value("Y:"));
        if (line->find("Width:") != std::string::npos) b.width = static_cast<uint32_t>(value("Width:"));
        if (line->find("Height:") != std::string::npos) b.height = static_cast<uint32_t>(value("Height:"));
    }
    return b;
}

// The window manager may still be placing a window it just focused: the tracker's bounds must
// match xwininfo's once it has settled.
bool bounds_settle_to(ActivityTracker& tracker, xcb_window_t w) {
    return eventually([&] {
        const auto info = tracker.get_active_window();
        return info.has_value() && info->bounds == xwininfo_bounds(w);
    });
}

std::string own_process_name() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

class WithWindowManager : public ::testing::Test {
protected:
    void TearDown() override {
        for (const xcb_window_t w : windows_) client_.destroy(w);
    }
    xcb_window_t create(const XTestClient::WindowShape& shape) {
        windows_.push_back(client_.create(shape));
        return windows_.back();
    }
    XTestClient client_;
    std::unique_ptr<ActivityTracker> tracker_ = make_x11_tracker({});
    std::vector<xcb_window_t> windows_;
};

TEST_F(WithWindowManager, ReportsTheFrontWindowsFacts) {
    const std::string comm = own_process_name();
    struct Case {
        const char* what;
        XTestClient::WindowShape shape;
        std::string app;
        std::string title;
        std::optional<std::string> bundle_id;
    };
    const std::vector<Case> cases = {
        {"utf-8 name wins over legacy name",
         {.wm_class = std::string("code\0Code", 9),
          .net_wm_name = "main.cpp — Editor",
          .wm_name = "legacy",
          .pid = 4321},
         "Code",
         "main.cpp — Editor",
         "Code"},
        {"legacy name only",
         {.wm_class = std::string("xterm\0XTerm", 11), .wm_name = "Plain title", .pid = 4321},
         "XTerm",
         "Plain title",
         "XTerm"},
        {"latin-1 legacy name",
         {.wm_class = std::string("x\0X", 3), .wm_name = "Caf\xe9 cr\xe8me", .pid = 4321},
         "X",
         "Café crème",
         "X"},
        {"invalid utf-8 name",
         {.wm_class = std::string("x\0X", 3), .net_wm_name = "bad \xff\xfe end", .pid = 4321},
         "X",
         "bad \uFFFD\uFFFD end",
         "X"},
        {"mapped class",
         {.wm_class = std::string("telegram-desktop\0TelegramDesktop", 32), .net_wm_name = "Chats", .pid = 4321},
         "Telegram",
         "Chats",
         "TelegramDesktop"},
        {"instance only",
         {.wm_class = std::string("zoom\0", 5), .net_wm_name = "Meeting", .pid = 4321},
         "zoom.us",
         "Meeting",
         "zoom"},
        {"no class: the process name",
         {.net_wm_name = "Untitled", .pid = static_cast<uint32_t>(getpid())},
         comm,
         "Untitled",
         std::nullopt},
        {"no title: the application name",
         {.wm_class = std::string("x\0Quiet", 7), .pid = 4321},
         "Quiet",
         "Quiet",
         "Quiet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const xcb_window_t w = create(c.shape);
        ASSERT_TRUE(client_.activate(w));
        const auto info = tracker_->get_active_window();
        ASSERT_TRUE(info.has_value()) << info.error().message;
        EXPECT_EQ(info->app_name, c.app);
        EXPECT_EQ(info->title, c.title);
        EXPECT_EQ(info->bundle_id, c.bundle_id);
        EXPECT_EQ(info->process_id, static_cast<int32_t>(*c.shape.pid));
        ASSERT_TRUE(info->bounds.has_value());
        EXPECT_EQ(info->bounds->width, c.shape.width);
        EXPECT_EQ(info->bounds->height, c.shape.height);
        EXPECT_TRUE(bounds_settle_to(*tracker_, w));
        const auto app = tracker_->get_active_app();
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(app->name, c.app);
        EXPECT_EQ(app->process_id, static_cast<int32_t>(*c.shape.pid));
    }
}

TEST_F(WithWindowManager, FollowsAFocusChangeMadeWithXdotool) {
    const xcb_window_t a = create({.wm_class = std::string("a\0Alpha", 7), .net_wm_name = "first", .x = 10, .y = 20});
    const xcb_window_t b = create({.wm_class = std::string("b\0Beta", 6), .net_wm_name = "second", .x = 500, .y = 300});
    for (const auto& [w, app] : {std::pair{a, "Alpha"}, std::pair{b, "Beta"}, std::pair{a, "Alpha"}}) {
        ASSERT_TRUE(client_.activate(w));
        // The window manager may still be finishing an earlier focus request (it can pass through
        // "no active window" on the way), so wait for the tracker to settle on the new window.
        std::string seen;
        EXPECT_TRUE(eventually([&] {
            const auto info = tracker_->get_active_window();
            seen = info ? info->app_name : info.error().message;
            return seen == app;
        })) << "last seen: "
            << seen;
    }
}

TEST_F(WithWindowManager, ADialogReportsItsMainWindowsTitle) {
    const xcb_window_t main =
        create({.wm_class = std::string("ed\0Editor", 9), .net_wm_name = "report.odt", .pid = 100});
    const xcb_window_t dialog = create({.wm_class = std::string("ed\0Editor", 9),
                                        .net_wm_name = "Save As",
                                        .transient_for = main,
                                        .x = 200,
                                        .y = 200,
                                        .width = 150,
                                        .height = 90});
    ASSERT_TRUE(client_.activate(dialog));
    const auto info = tracker_->get_active_window();
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->title, "report.odt");
    EXPECT_EQ(info->app_name, "Editor");
    EXPECT_EQ(info->process_id, 100);                  // from the main window: the dialog has none
    EXPECT_TRUE(bounds_settle_to(*tracker_, dialog));  // bounds are the focused window's

    // A main window without a title: the dialog's title, with the focused-window line.
    client_.set_bytes(main, client_.atom("_NET_WM_NAME"), client_.atom("UTF8_STRING"), "");
    client_.sync();
    testing::LogCapture logs;
    EXPECT_EQ(tracker_->get_active_window()->title, "Save As");
    EXPECT_THAT(logs.out(), ::testing::ElementsAre("ℹ️  Got focused window title: Save As"));
}

TEST_F(WithWindowManager, NoActiveWindowIsTheDesktop) {
    const xcb_window_t w = create({.net_wm_name = "soon gone"});
    ASSERT_TRUE(client_.activate(w));
    client_.destroy(w);
    windows_.clear();
    // Whether the window manager names no window or still the closed one: nothing is in front.
    const auto info = tracker_->get_active_window();
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(*info, (WindowInfo{.app_name = "Desktop", .title = "Desktop"}));
    EXPECT_EQ(tracker_->get_active_app()->process_id, 0);
}

TEST_F(WithWindowManager, ALockedSessionIsTheLockScreen) {
    struct Locked : SessionLock {
        bool is_locked() override { return true; }
    };
    const xcb_window_t w = create({.net_wm_name = "private"});
    ASSERT_TRUE(client_.activate(w));
    auto tracker = make_x11_tracker({.session_lock = std::make_shared<Locked>()});
    EXPECT_EQ(*tracker->get_active_window(), (WindowInfo{.app_name = "loginwindow", .title = "Lock Screen"}));
}

TEST_F(WithWindowManager, IdleTimeGrowsAndResetsAfterInput) {
    ASSERT_EQ(run_command({"xdotool", "mousemove", "10", "10"}), 0);
    // The server's idle counter has to tick a whole second; bounded.
    ASSERT_TRUE(eventually([&] { return tracker_->get_idle_time_seconds().value_or(0) >= 1; },
                           std::chrono::milliseconds(2500)));
    EXPECT_EQ(tracker_->is_user_active_with_threshold(1), false);
    ASSERT_EQ(run_command({"xdotool", "mousemove_relative", "5", "5"}), 0);
    EXPECT_EQ(tracker_->get_idle_time_seconds(), 0u);
    EXPECT_EQ(tracker_->is_user_active(), true);
}

TEST_F(WithWindowManager, TheScreenImageShowsAPaintedWindow) {
    const xcb_window_t w =
        create({.net_wm_name = "paint", .x = 300, .y = 200, .width = 120, .height = 80, .background = 0xff3366});
    ASSERT_TRUE(client_.activate(w));
    const std::vector<uint8_t> colour{0xff, 0x33, 0x66};
    const auto pixel = [](const Image& image, int32_t x, int32_t y) {
        const std::size_t i = (std::size_t(y) * image.width + std::size_t(x)) * 3;
        return std::vector<uint8_t>(image.rgb.begin() + i, image.rgb.begin() + i + 3);
    };
    // The window manager frames, places and maps the window in its own time; once the screen
    // shows it, both ways of reading the screen must agree.
    WindowBounds at;
    ASSERT_TRUE(eventually([&] {
        at = xwininfo_bounds(w);
        const auto image = make_x11_screen_source({})->capture();
        return image.has_value() && pixel(*image, at.x + 60, at.y + 40) == colour;
    })) << "the window never showed on the screen";
    for (const bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "shared memory" : "plain GetImage");
        const auto image = make_x11_screen_source({.use_shm = shm})->capture();
        ASSERT_TRUE(image.has_value()) << image.error().message;
        ASSERT_EQ(image->width, 1280u);
        ASSERT_EQ(image->height, 800u);
        ASSERT_EQ(image->rgb.size(), 1280u * 800u * 3u);
        EXPECT_EQ(pixel(*image, at.x + 60, at.y + 40), colour);
        EXPECT_EQ(pixel(*image, at.x, at.y), colour);
        EXPECT_NE(pixel(*image, at.x + 130, at.y + 40), colour);
    }
}

TEST_F(WithWindowManager, BothPermissionsAreGranted) {
    const AccessCheck window = check_window_access();
    EXPECT_EQ(window.access, Access::granted) << window.detail;
    const AccessCheck screen = check_screen_capture();
    EXPECT_EQ(screen.access, Access::granted) << screen.detail;
    EXPECT_EQ(screen.detail, "Read a 1280x800 screen image");
}

// An X server of the test's own, without a window manager, that the test can kill and restart.
class OwnServer : public ::testing::Test {
protected:
    void SetUp() override {
        start({"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        auto number = server_->read_line(10000);
        ASSERT_TRUE(number.has_value()) << "Xvfb did not start";
        display_ = ":" + *number;
        client_ = std::make_unique<XTestClient>(display_);
    }

    void start(std::vector<std::string> argv) {
        server_ = std::make_unique<ChildProcess>(std::move(argv), 3, /*quiet=*/true);
    }

    void kill_server() {
        client_.reset();
        server_->stop(SIGKILL);
    }

    void restart_server() {
        start({"Xvfb", display_, "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        // Xvfb has no readiness signal when given a display number: wait until it answers.
        ASSERT_TRUE(eventually([&] {
            try {
                client_ = std::make_unique<XTestClient>(display_);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        }));
    }

    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    std::unique_ptr<XTestClient> client_;
};

TEST_F(OwnServer, DesktopAndDockWindowsAreTheDesktop) {
    auto tracker = make_x11_tracker({.display = display_});
    // Nothing published at all: no window manager to ask.
    EXPECT_EQ(tracker->get_active_window().error().message,
              "The window manager does not publish the active window (_NET_ACTIVE_WINDOW)");
    EXPECT_EQ(check_window_access(display_).access, Access::not_granted);

    client_->announce_active_window_support();
    EXPECT_EQ(check_window_access(display_).access, Access::granted);
    EXPECT_EQ(tracker->get_active_window()->app_name, "Desktop");  // supported, not yet set

    for (const char* type : {"_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK"}) {
        client_->set_active(
            client_->create({.wm_class = std::string("p\0Panel", 7), .net_wm_name = "panel", .window_type = type}));
        EXPECT_EQ(*tracker->get_active_window(), (WindowInfo{.app_name = "Desktop", .title = "Desktop"})) << type;
    }
}

TEST_F(OwnServer, AnActiveWindowThatClosedIsTheDesktop) {
    // The active window named by the window manager is gone by the time it is read (a focus
    // change in flight, or a window manager that leaves a closed window named).
    auto tracker = make_x11_tracker({.display = display_});
    client_->announce_active_window_support();
    const xcb_window_t gone = client_->create({.net_wm_name = "gone"});
    client_->destroy(gone);
    client_->set_active(gone);
    EXPECT_EQ(*tracker->get_active_window(), (WindowInfo{.app_name = "Desktop", .title = "Desktop"}));
    const xcb_window_t alive = client_->create({.wm_class = std::string("a\0Alive", 7)});
    client_->set_active(alive);
    EXPECT_EQ(tracker->get_active_window()->app_name, "Alive");
}

// Old toolkits write the title only as COMPOUND_TEXT in WM_NAME: escape sequences switch between
// character sets, which must come back as the text that was written, not as replacement
// characters. Xlib converts in the process's locale, a UTF-8 one here.
TEST_F(OwnServer, ACompoundTextTitleReadsAsWritten) {
    const char* saved = std::setlocale(LC_ALL, nullptr);
    const std::string saved_locale = saved ? saved : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
    } restore{saved_locale};
    ASSERT_TRUE(XSupportsLocale()) << "Xlib does not support C.UTF-8";

    const std::string title = "Zwei – äöü ✓";
    Display* xlib = XOpenDisplay(display_.c_str());
    ASSERT_NE(xlib, nullptr);
    std::string bytes;
    {
        char* items[] = {const_cast<char*>(title.c_str())};
        XTextProperty property{};
        ASSERT_EQ(Xutf8TextListToTextProperty(xlib, items, 1, XCompoundTextStyle, &property), Success);
        EXPECT_EQ(property.encoding, XInternAtom(xlib, "COMPOUND_TEXT", False));
        bytes.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    XCloseDisplay(xlib);
    ASSERT_NE(bytes.find('\x1b'), std::string::npos) << "no character set switch in the written title";

    auto tracker = make_x11_tracker({.display = display_});
    client_->announce_active_window_support();
    client_->set_active(client_->create({.wm_class = testing::wm_class("old", "Old"),
                                         .wm_name = bytes,
                                         .wm_name_type = client_->atom("COMPOUND_TEXT")}));
    const auto info = tracker->get_active_window();
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->title, title);
}

TEST_F(OwnServer, RecoversAfterTheServerWentAwayAndCameBack) {
    auto tracker = make_x11_tracker({.display = display_});
    auto screen = make_x11_screen_source({.display = display_});
    client_->set_active(client_->create({.wm_class = std::string("a\0Before", 8)}));
    ASSERT_EQ(tracker->get_active_window()->app_name, "Before");
    ASSERT_TRUE(screen->capture().has_value());

    kill_server();
    const auto lost = tracker->get_active_window();
    ASSERT_FALSE(lost.has_value());
    EXPECT_THAT(lost.error().message, HasSubstr("X11 display"));
    EXPECT_FALSE(screen->capture().has_value());
    // Still gone: reconnecting fails cleanly, again and again.
    EXPECT_THAT(tracker->get_active_window().error().message, HasSubstr("cannot open the X11 display"));
    testing::LogCapture logs;
    EXPECT_EQ(tracker->get_idle_time_seconds(), 0u);
    EXPECT_THAT(logs.err(), ::testing::ElementsAre(HasSubstr("Failed to get idle time: ")));

    restart_server();
    client_->set_active(client_->create({.wm_class = std::string("a\0After", 7)}));
    const auto back = tracker->get_active_window();
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->app_name, "After");
    const auto image = screen->capture();
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(image->width, 640u);
}

}  // namespace
}  // namespace pelto::platform
