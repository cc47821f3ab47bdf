// The grant questions, screenshots and the report against real X servers: the test program runs
// under tests/support/x11/with-xvfb (Xvfb 1280x800 with openbox); one test starts a server of its
// own without a window manager.
#include "command_fixture.h"
#include "diagnostics_report.h"
#include "platform/permissions.h"
#include "platform/screen_source.h"
#include "support/x11/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace pelto::commands::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The state over the real checks and screen source of this platform (the tracker stays the fake,
// so the loop's privacy gate sees a window that is not the agent's own).
class RealDesktop : public CommandTest {
protected:
    RealDesktop() {
        adjust_parts_ = [](app::AppParts& parts) {
            parts.make_screen_source = [] { return platform::make_screen_source(); };
            parts.check_window_access = [] { return platform::check_window_access(); };
            parts.check_screen_capture = [] { return platform::check_screen_capture(); };
        };
        use_config(config_);
    }
    void TearDown() override {
        call("disable_screenshots");
        clock_->advance(5s);
        EXPECT_TRUE(clock_->wait_for_sleepers(0));
        CommandTest::TearDown();
    }
};

TEST_F(RealDesktop, AWindowManagerThatPublishesTheActiveWindowGrantsAccessibility) {
    EXPECT_EQ(call("check_accessibility_permission"), answer("true"));
    EXPECT_EQ(call("start_tracking"), text_answer("Tracking started"));
    EXPECT_EQ(call("stop_tracking"), text_answer("Tracking stopped"));
    EXPECT_TRUE(state().tracking_runs->wait_for_alive(0, 0, 20s));
}

TEST_F(RealDesktop, AServerWithoutWindowManagerDoesNot) {
    pelto::testing::ChildProcess server(
        {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, 3,
        /*quiet=*/true);
    const auto number = server.read_line(10000);
    ASSERT_TRUE(number.has_value()) << "Xvfb did not start";
    pelto::testing::EnvGuard display({{"DISPLAY", ":" + *number}});
    EXPECT_EQ(call("check_accessibility_permission"), answer("false"));
    EXPECT_THAT(log_.out(), ::testing::Contains("🔐 AXIsProcessTrustedWithOptions result: false"));
    EXPECT_FALSE(call("start_tracking").ok);
    EXPECT_FALSE(state().is_tracking->get());
    // The screen of that server can still be read.
    EXPECT_EQ(call("check_screen_recording_permission"), answer("true")) << ::testing::PrintToString(log_.out());
}

TEST_F(RealDesktop, TheScreenIsReadWithoutWritingAnyFile) {
    pelto::testing::TempDir tmp;
    pelto::testing::EnvGuard tmpdir({{"TMPDIR", tmp.path().string()}});
    EXPECT_EQ(call("check_screen_recording_permission"), answer("true"));
    EXPECT_THAT(log_.out(), ElementsAre("📸 Checking screen recording permission (screencapture test)...",
                                        "📸 screencapture: file_size=3000KB, permission=GRANTED ✅"));
    EXPECT_EQ(call("trigger_screen_recording_prompt"), answer("null"));
    EXPECT_THAT(log_.out(), ::testing::Contains("📸 Screenshot attempt completed (width=1280, height=800)"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST_F(RealDesktop, EnablingScreenshotsStoresAWebPImageOfTheScreen) {
    EXPECT_EQ(call("enable_screenshots"), text_answer("Screenshots enabled"));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots WHERE substr(compressed_image, 1, 4) = CAST('RIFF' AS BLOB) "
                    "AND substr(compressed_image, 9, 4) = CAST('WEBP' AS BLOB)"),
              1);
    EXPECT_EQ(setting("screenshots_enabled"), "true");
}

TEST_F(RealDesktop, WithoutAnX11SessionNothingIsAvailable) {
    const std::string wayland =
        "Not available on Wayland: Pelto reads windows and the screen through X11; log in to an X11 session";
    struct Case {
        std::map<std::string, std::optional<std::string>> env;
        std::string reason;
    };
    const Case cases[] = {
        {{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", std::nullopt}},
         "Not available: no X11 display (DISPLAY is not set)"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, wayland},
        {{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-0"}}, wayland},
    };
    for (const auto& c : cases) {
        pelto::testing::EnvGuard env(c.env);
        log_.clear();
        EXPECT_EQ(call("check_screen_recording_permission"), answer("false"));
        EXPECT_THAT(log_.out(),
                    ::testing::Contains("📸 Failed to run screencapture: " + c.reason + " - NOT GRANTED ❌"));
        EXPECT_EQ(call("enable_screenshots"), error("Failed to test screenshot: " + c.reason));
        EXPECT_EQ(call("check_accessibility_permission"), answer("false"));
        EXPECT_EQ(call("is_screenshots_enabled"), answer("false"));
    }
}

TEST_F(RealDesktop, TheReportUnderXvfb) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(call("get_app_diagnostics"), text_answer(granted_report(display)));
}

}  // namespace
}  // namespace pelto::commands::testing
