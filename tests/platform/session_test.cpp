// The session around the platform layer: without an X view of the desktop (no DISPLAY, Wayland,
// XWayland) every check answers "not available"; the session-lock probe against a fake logind;
// the session bus lookup that never starts a bus.
#include "platform/dbus.h"
#include "platform/permissions.h"
#include "platform/screen_probe.h"
#include "platform/session_lock.h"
#include "platform/x11/screen_source.h"
#include "platform/x11/tracker.h"
#include "support/test_support.h"
#include "support/x11/child_process.h"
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

// Every check, the tracker and the screen source answer "not available" with `phrase`.
void expect_not_available(const std::string& phrase) {
    testing::LogCapture logs;

    const AccessCheck window = check_window_access();
    const AccessCheck screen = check_screen_capture();
    for (const AccessCheck& check : {window, screen}) {
        EXPECT_EQ(check.access, Access::not_available);
        EXPECT_FALSE(check.granted());
        EXPECT_THAT(check.detail, StartsWith("Not available"));
        EXPECT_THAT(check.detail, HasSubstr(phrase));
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

    // The source says so as an answer of its own, and the probe passes it on as "not available".
    EXPECT_EQ(make_screen_source()->not_available(), screen.detail);
    auto source = make_screen_source();
    const ScreenProbe probe = probe_screen(*source);
    EXPECT_EQ(probe.outcome, ScreenProbe::Outcome::not_available);
    EXPECT_EQ(probe.message, screen.detail);
}

TEST_P(WithoutX11, EveryCheckAndCaptureAnswersNotAvailable) {
    testing::EnvGuard env(GetParam().env);
    expect_not_available(GetParam().expected_phrase);
}

TEST(XWayland, ALiveXServerUnderWaylandIsNotAvailable) {
    // Xvfb stands in for XWayland: a server that answers, reached through DISPLAY.
    testing::ChildProcess server(
        {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "320x200x24"}, 3, true);
    const auto number = server.read_line(10000);
    ASSERT_TRUE(number && !number->empty()) << "Xvfb did not start";
    const std::string display = ":" + *number;
    {
        testing::EnvGuard x11({{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "x11"}});
        ASSERT_TRUE(check_screen_capture().granted()) << check_screen_capture().detail;  // the server is live
    }
    testing::EnvGuard wayland(
        {{"DISPLAY", display}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", std::nullopt}});
    expect_not_available("Wayland");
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

class SessionLockTest : public ::testing::Test {
protected:
    testing::PrivateBus system_bus;
    testing::PrivateBus session_bus;
};

TEST_F(SessionLockTest, FollowsLogindLockedHint) {
    testing::FakeLogind logind(system_bus.address(), true);
    // With a session id its path comes from GetSession; without one it is logind's "auto" session.
    for (const auto& id : {std::optional<std::string>(testing::FakeLogind::session_id), std::optional<std::string>()}) {
        SCOPED_TRACE(id.value_or("<no session id>"));
        testing::EnvGuard env({{"XDG_SESSION_ID", std::nullopt}});
        testing::LogCapture logs;
        auto lock = make_session_lock({.system_bus_address = system_bus.address(),
                                       .session_bus_address = session_bus.address(),
                                       .session_id = id});
        logind.set_locked(false);
        EXPECT_FALSE(lock->is_locked());
        logind.set_locked(true);
        EXPECT_TRUE(lock->is_locked());
        logind.set_locked(false);
        EXPECT_FALSE(lock->is_locked());
        EXPECT_TRUE(logs.err().empty());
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

TEST_F(SessionLockTest, ABusThatRefusesEveryQueryIsReportedOnce) {
    testing::FakeLogind logind(system_bus.address(), true);
    logind.set_refusing(true);
    auto lock = make_session_lock({.system_bus_address = system_bus.address(),
                                   .session_bus_address = session_bus.address(),
                                   .session_id = testing::FakeLogind::session_id});
    testing::LogCapture logs;
    for (int cycle = 0; cycle < 10; ++cycle) EXPECT_FALSE(lock->is_locked());
    EXPECT_THAT(logs.err(), ::testing::ElementsAre(StartsWith(
                                "⚠️  Cannot tell whether the session is locked (taken as not locked): ")));
    EXPECT_TRUE(logs.out().empty());
}

TEST(SessionBus, WithoutAnAddressThereIsNoSessionBusAndNothingIsStarted) {
    testing::TempDir runtime;
    const std::string marker = "PELTO_TEST_MARKER=" + runtime.path().filename().string();
    testing::EnvGuard env({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                           {"XDG_RUNTIME_DIR", runtime.path().string()},
                           {"PELTO_TEST_MARKER", runtime.path().filename().string()}});
    const auto address = dbus::bus_address(dbus::Bus::session);
    ASSERT_FALSE(address.has_value());
    EXPECT_THAT(address.error().message, StartsWith("No D-Bus session bus"));
    auto lock = make_session_lock({.system_bus_address = "unix:path=/nonexistent/bus"});
    EXPECT_FALSE(lock->is_locked());
    // No bus daemon was launched in its place (it would inherit the marked environment).
    EXPECT_THAT(testing::processes_with_environment(marker), ::testing::IsEmpty());

    // A socket at $XDG_RUNTIME_DIR/bus is this login's session bus.
    testing::PrivateBus bus("unix:path=" + (runtime / "bus").string());
    EXPECT_EQ(dbus::bus_address(dbus::Bus::session), bus.address());
    testing::EnvGuard set({{"DBUS_SESSION_BUS_ADDRESS", std::optional<std::string>("unix:path=/elsewhere")}});
    EXPECT_EQ(dbus::bus_address(dbus::Bus::session), "unix:path=/elsewhere");
}

}  // namespace
}  // namespace pelto::platform
