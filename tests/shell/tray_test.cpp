// The set-up step and the tray and window handlers, over a recording application: which window
// operations run in which order, what is printed and on which stream.
#include "shell/recording_app.h"
#include "shell/setup.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace pelto::shell {
namespace {

using testing::LogCapture;

const Calls bring_back = {"get_window main", "show main", "focus main"};

TEST(TrayMenu, EachIdRunsItsStepsAndPrintsItsLinesOnTheirStreams) {
    struct Case {
        const char* name;
        std::string id;
        std::function<void(RecordingApp&)> arrange;
        Calls calls;
        std::vector<std::string> lines;
    };
    const auto none = [](RecordingApp&) {};
    const Case cases[] = {
        {"quit", "quit", none, {"exit 0"}, {}},
        {"settings",
         "settings",
         none,
         testing::join(bring_back, {"emit show-settings null"}),
         {"out: ⚙️ Settings menu item clicked", "out: ✅ Got main window", "out: ✅ Emitted show-settings event"}},
        {"settings without main",
         "settings",
         [](RecordingApp& a) { a.has_main = false; },
         {"get_window main"},
         {"out: ⚙️ Settings menu item clicked"}},
        {"settings with a failing emit",
         "settings",
         [](RecordingApp& a) { a.emit_error = "page gone"; },
         testing::join(bring_back, {"emit show-settings null"}),
         {"out: ⚙️ Settings menu item clicked", "out: ✅ Got main window",
          "err: ❌ Failed to emit event: page gone"}},
        {"settings when show and focus fail",
         "settings",
         [](RecordingApp& a) { a.show_fails = a.focus_fails = true; },
         testing::join(bring_back, {"emit show-settings null"}),
         {"out: ⚙️ Settings menu item clicked", "out: ✅ Got main window", "out: ✅ Emitted show-settings event"}},
        {"dashboard", "dashboard", none, bring_back, {}},
        {"dashboard when show fails", "dashboard", [](RecordingApp& a) { a.show_fails = true; }, bring_back, {}},
        {"dashboard without main", "dashboard", [](RecordingApp& a) { a.has_main = false; }, {"get_window main"}, {}},
        {"the disabled line", "sep", none, {}, {}},
        {"an unknown id", "about", none, {}, {}},
        {"ids compare whole", "quit ", none, {}, {}},
        {"ids compare case", "Settings", none, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingApp app;
        c.arrange(app);
        LogCapture log;
        handle_tray_menu_event(app, MenuEvent{c.id});
        EXPECT_EQ(app.calls, c.calls);
        EXPECT_EQ(log.all(), c.lines);
    }
}

TEST(TrayIcon, OnlyADoubleClickBringsTheWindowBack) {
    using K = TrayIconEvent::Kind;
    struct Case {
        TrayIconEvent event;
        bool has_main;
        Calls calls;
    };
    const Case cases[] = {
        {{K::DoubleClick, MouseButton::Left}, true, bring_back},
        {{K::DoubleClick, MouseButton::Left}, false, {"get_window main"}},
        {{K::Press, MouseButton::Left}, true, {}},
        {{K::Press, MouseButton::Right}, true, {}},
        {{K::Release, MouseButton::Left}, true, {}},
        {{K::Enter}, true, {}},
        {{K::Move}, true, {}},
        {{K::Leave}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event.kind));
        RecordingApp app;
        app.has_main = c.has_main;
        LogCapture log;
        handle_tray_icon_event(app, c.event);
        EXPECT_EQ(app.calls, c.calls);
        EXPECT_TRUE(log.all().empty());
    }
}

TEST(MainWindow, EveryCloseRequestHidesInsteadAndOtherEventsDoNothing) {
    RecordingApp app;
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        WindowEvent close{WindowEvent::Kind::CloseRequested};
        handle_main_window_event(*app.main, close);
        EXPECT_TRUE(close.close_prevented);
    }
    app.hide_fails = true;  // still prevented, still printed
    WindowEvent close{WindowEvent::Kind::CloseRequested};
    handle_main_window_event(*app.main, close);
    EXPECT_TRUE(close.close_prevented);
    EXPECT_EQ(app.calls, (Calls{"hide main", "hide main", "hide main"}));
    EXPECT_EQ(log.all(), Calls(3, "out: 🔽 Window hidden (app still running in tray)"));

    app.calls.clear();
    log.clear();
    using K = WindowEvent::Kind;
    for (const K kind : {K::Focused, K::Unfocused, K::Moved, K::Resized, K::Destroyed}) {
        WindowEvent event{kind};
        handle_main_window_event(*app.main, event);
        EXPECT_FALSE(event.close_prevented);
    }
    EXPECT_TRUE(app.calls.empty());
    EXPECT_TRUE(log.all().empty());
}

TEST(SetupApp, BuildsTheTrayThenRegistersCloseToTrayOnMain) {
    struct Case {
        const char* name;
        bool has_main;
        Calls calls;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"with main",
         true,
         {"build_tray", "get_window main", "on_window_event main"},
         {"out: ✅ Registered close-to-tray handler for window 'main'"}},
        {"without main",
         false,
         {"build_tray", "get_window main"},
         {"err: ⚠️ Could not find window 'main' — close-to-tray won't work!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingApp app;
        app.has_main = c.has_main;
        LogCapture log;
        ASSERT_TRUE(setup_app(app));
        EXPECT_EQ(app.calls, c.calls);
        EXPECT_EQ(log.all(), c.lines);

        ASSERT_TRUE(app.tray);
        EXPECT_EQ(app.tray->menu, (std::vector<MenuItem>{
                                      {"dashboard", "🖥️  Open Dashboard", true},
                                      {"settings", "⚙️  Settings...", true},
                                      {"sep", "─────────────────────", false},
                                      {"quit", "❌ Quit Pelto", true},
                                  }));
        EXPECT_EQ(app.tray->icon, app.context().default_window_icon);
        EXPECT_EQ(app.tray->icon.width, 32u);
        EXPECT_EQ(app.tray->icon.height, 32u);
        EXPECT_EQ(app.tray->icon.rgba.size(), 4096u);

        // The tray's handlers and the window's are the plain handlers above.
        app.calls.clear();
        app.tray->on_menu_event(app, MenuEvent{"quit"});
        app.tray->on_icon_event(app, TrayIconEvent{TrayIconEvent::Kind::DoubleClick});
        EXPECT_EQ(app.calls, testing::join({"exit 0"}, c.has_main ? bring_back : Calls{"get_window main"}));
        if (c.has_main) {
            WindowEvent close{WindowEvent::Kind::CloseRequested};
            app.main->handler_(*app.main, close);
            EXPECT_TRUE(close.close_prevented);
        }
    }
}

TEST(SetupApp, ATrayFailureEndsTheStepWithThatError) {
    RecordingApp app;
    app.tray_error = "no status notifier";
    LogCapture log;
    const Status set_up = setup_app(app);
    ASSERT_FALSE(set_up);
    EXPECT_EQ(set_up.error().message, "no status notifier");
    EXPECT_EQ(app.calls, Calls{"build_tray"});
    EXPECT_TRUE(log.all().empty());
}

}  // namespace
}  // namespace pelto::shell
