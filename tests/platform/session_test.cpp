// The platform layer without an X view of the desktop (no DISPLAY, Wayland), the class-name
// table, image fitting, the session-lock probe against a fake logind, and the fakes' contract.
#include "platform/app_names.h"
#include "platform/fake_screen_source.h"
#include "platform/fake_tracker.h"
#include "platform/permissions.h"
#include "platform/session_lock.h"
#include "platform/x11/screen_source.h"
#include "platform/x11/tracker.h"
#include "support/test_support.h"
#include "support/x11/private_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pelto::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct SessionCase {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    const char* expected_phrase;
};

class WithoutX11 : public ::testing::TestWithParam<SessionCase> {};

TEST_P(WithoutX11, EveryCheckAndCaptureAnswersNotAvailable) {
    testing::EnvGuard env(GetParam().env);
    testing::LogCapture logs;

    const AccessCheck window = check_window_access();
    const AccessCheck screen = check_screen_capture();
    for (const AccessCheck& check : {window, screen}) {
        EXPECT_EQ(check.access, Access::not_available);
        EXPECT_FALSE(check.granted());
        EXPECT_THAT(check.detail, StartsWith("Not available"));
        EXPECT_THAT(check.detail, HasSubstr(GetParam().expected_phrase));
    }

    auto tracker = make_x11_tracker({});
    const auto active = tracker->get_active_window();
    ASSERT_FALSE(active.has_value());
    EXPECT_EQ(active.error().message, window.detail);
    const auto app = tracker->get_active_app();
    ASSERT_FALSE(app.has_value());
    EXPECT_EQ(app.error().message, window.detail);

    // Idle time never fails: the failure is logged and the person counts as active.
    EXPECT_EQ(tracker->get_idle_time_seconds(), 0u);
    EXPECT_EQ(tracker->is_user_active(), true);
    EXPECT_THAT(logs.err(), ::testing::ElementsAre("Failed to get idle time: " + window.detail,
                                                   "Failed to get idle time: " + window.detail));

    const auto image = make_screen_source()->capture();
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message, screen.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, WithoutX11,
    ::testing::Values(
        SessionCase{"NoDisplay",
                    {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", std::nullopt}},
                    "DISPLAY is not set"},
        SessionCase{"WaylandWithoutXwayland",
                    {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", std::nullopt}},
                    "Wayland"},
        SessionCase{"WaylandSessionWithXwayland",
                    {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
                    "Wayland"},
        SessionCase{"WaylandWithDeadXDisplay",
                    {{"DISPLAY", ":987"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", std::nullopt}},
                    "Wayland"},
        SessionCase{"UnreachableDisplay",
                    {{"DISPLAY", ":987"}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "x11"}},
                    "cannot open the X11 display \":987\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppNames, MapsListedClassesAndKeepsOthers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"TelegramDesktop", "Telegram"},
        {"telegramdesktop", "Telegram"},
        {"zoom", "zoom.us"},
        {"Zoom", "zoom.us"},
        {"Slack", "Slack"},
        {"zoom-helper", "zoom-helper"},
        {"", ""},
    };
    for (const auto& [cls, name] : cases) EXPECT_EQ(app_name_for_class(cls), name) << cls;
}

Image gradient(uint32_t width, uint32_t height) {
    // Left half black, right half white.
    Image image = FakeScreenSource::solid(width, height, 0, 0, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = width / 2; x < width; ++x) {
            std::fill_n(image.rgb.begin() + (std::size_t{y} * width + x) * 3, 3, 255);
        }
    }
    return image;
}

TEST(FitWithin, ScalesOnlyImagesWithASideAboveTheLimit) {
    struct Case {
        uint32_t width, height, want_width, want_height;
    };
    for (const Case c :
         {Case{16383, 4, 16383, 4}, Case{20000, 10, 16383, 8}, Case{10, 20000, 8, 16383}, Case{40000, 1, 16383, 1}}) {
        const Image out = fit_within(gradient(c.width, c.height), max_image_side);
        EXPECT_EQ(out.width, c.want_width) << c.width << "x" << c.height;
        EXPECT_EQ(out.height, c.want_height) << c.width << "x" << c.height;
        ASSERT_EQ(out.rgb.size(), std::size_t{out.width} * out.height * 3);
        if (out.width > 1) {
            EXPECT_EQ(out.rgb.front(), 0);   // the black half stays black
            EXPECT_EQ(out.rgb.back(), 255);  // the white half stays white
        }
    }
}

TEST(FitWithin, AveragesTheCoveredPixels) {
    // Alternating black and white columns halve to mid grey.
    Image image = FakeScreenSource::solid(4, 1, 0, 0, 0);
    std::fill_n(image.rgb.begin() + 3, 3, 255);
    std::fill_n(image.rgb.begin() + 9, 3, 255);
    const Image out = fit_within(image, 2);
    ASSERT_EQ(out.width, 2u);
    EXPECT_EQ(out.rgb, std::vector<uint8_t>(6, 128));
}

class SessionLockTest : public ::testing::Test {
protected:
    testing::PrivateBus system_bus;
    testing::PrivateBus session_bus;
};

TEST_F(SessionLockTest, FollowsLogindLockedHint) {
    testing::FakeLogind logind(system_bus.address(), true);
    for (const auto& id : {std::optional<std::string>(testing::FakeLogind::session_id), std::optional<std::string>()}) {
        auto lock = make_session_lock({.system_bus_address = system_bus.address(),
                                       .session_bus_address = session_bus.address(),
                                       .session_id = id});
        logind.set_locked(false);
        if (id) {
            EXPECT_FALSE(lock->is_locked());
            logind.set_locked(true);
            EXPECT_TRUE(lock->is_locked());
        } else {
            // Without a session id the path is logind's own "auto" session, which this fake
            // does not serve: no answer means not locked.
            logind.set_locked(true);
            EXPECT_FALSE(lock->is_locked());
        }
    }
}

TEST_F(SessionLockTest, NoLogindOrNoBusMeansNotLocked) {
    auto without_logind = make_session_lock(
        {.system_bus_address = system_bus.address(), .session_bus_address = session_bus.address(), .session_id = "1"});
    EXPECT_FALSE(without_logind->is_locked());
    auto without_bus = make_session_lock({.system_bus_address = "unix:path=/nonexistent/bus",
                                          .session_bus_address = "unix:path=/nonexistent/bus",
                                          .session_id = "1"});
    EXPECT_FALSE(without_bus->is_locked());
}

TEST(FakeTracker, SharedCopiesAnswerFromOneScriptAndCountCalls) {
    FakeTracker fake;
    std::unique_ptr<ActivityTracker> loop_tracker = fake.share();
    fake.set_window({.app_name = "Editor", .title = "notes.txt", .process_id = 7});
    fake.set_idle_seconds(30);

    EXPECT_EQ(loop_tracker->get_active_window()->title, "notes.txt");
    const auto app = loop_tracker->get_active_app();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->name, "Editor");
    EXPECT_EQ(app->process_id, 7);
    EXPECT_EQ(loop_tracker->is_user_active(), false);  // 30 s is idle
    EXPECT_EQ(loop_tracker->is_user_active_with_threshold(31), true);

    fake.set_window_error("No frontmost application");
    fake.set_idle_error("idle broke");
    EXPECT_EQ(loop_tracker->get_active_window().error().message, "No frontmost application");
    EXPECT_EQ(loop_tracker->get_active_app().error().message, "No frontmost application");
    EXPECT_EQ(loop_tracker->is_user_active().error().message, "idle broke");

    EXPECT_EQ(fake.window_calls(), 2u);
    EXPECT_EQ(fake.app_calls(), 2u);
    EXPECT_EQ(fake.idle_calls(), 3u);
    EXPECT_EQ(loop_tracker->platform_name(), "Linux");
}

TEST(FakeTracker, HandlerMayCallBackIntoTheFake) {
    FakeTracker fake;
    int n = 0;
    fake.set_window_handler([&]() -> Result<WindowInfo> {
        fake.set_idle_seconds(99);  // would deadlock if the handler ran under the fake's lock
        return WindowInfo{.app_name = "App", .title = std::to_string(++n)};
    });
    EXPECT_EQ(fake.get_active_window()->title, "1");
    EXPECT_EQ(fake.get_active_window()->title, "2");
    EXPECT_EQ(fake.get_idle_time_seconds(), 99u);
}

TEST(FakeScreenSource, ReturnsTheScriptedImageOrError) {
    FakeScreenSource fake;
    auto shared = fake.share();
    fake.set_solid_image(2, 1, 1, 2, 3);
    EXPECT_EQ(shared->capture()->rgb, (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
    fake.set_error("no screen");
    EXPECT_EQ(shared->capture().error().message, "no screen");
    EXPECT_EQ(fake.capture_calls(), 2u);
}

}  // namespace
}  // namespace pelto::platform
