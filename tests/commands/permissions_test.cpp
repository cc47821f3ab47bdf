// The grant questions, the prompt, the settings opener, the diagnostics report and launch at login
// through the dispatcher, on the fakes (stub programs first on PATH where a program is started).
#include "command_fixture.h"
#include "diagnostics_report.h"
#include "platform/tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace pelto::commands::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

using PermissionCommands = CommandTest;

constexpr std::string_view no_prompt_line =
    "📸 X11 shows no prompt: if no image came back, check that the session is X11 (not Wayland) and its display "
    "lets Pelto read the screen";

TEST_F(PermissionCommands, WindowAccessIsTheAccessibilityAnswer) {
    EXPECT_EQ(call("check_accessibility_permission"), answer("true"));
    EXPECT_THAT(log_.all(), ElementsAre("out: 🔐 ========================================",
                                        "out: 🔐 Checking accessibility permission...",
                                        "out: 🔐 AXIsProcessTrustedWithOptions result: true", "out: 🔐 Final: GRANTED ✅",
                                        "out: 🔐 ========================================"));
    log_.clear();
    for (auto access : {platform::Access::not_granted, platform::Access::not_available}) {
        window_access_ = {access, "no"};
        EXPECT_EQ(call("check_accessibility_permission"), answer("false"));
    }
    EXPECT_THAT(log_.out(), ::testing::Contains("🔐 Final: NOT GRANTED ❌").Times(2));
}

TEST_F(PermissionCommands, ThePromptTakesOneCaptureAndLogsItsSize) {
    screen_.set_solid_image(1280, 800, 1, 2, 3);
    EXPECT_EQ(call("trigger_screen_recording_prompt"), answer("null"));
    EXPECT_THAT(
        log_.out(),
        ElementsAre("📸 Triggering screen recording permission prompt by attempting screenshot...",
                    "📸 Screenshot attempt completed (width=1280, height=800)",
                    "📸 The screen can be read: nothing needs to be granted in this X11 session", no_prompt_line));
    EXPECT_EQ(screen_.capture_calls(), 1u);
    for (bool available : {false, true}) {
        log_.clear();
        if (available) {
            screen_.set_not_available(std::nullopt);
            screen_.set_error("X error: BadDrawable");
        } else {
            screen_.set_not_available("Not available: no X11 display (DISPLAY is not set)");
        }
        EXPECT_EQ(call("trigger_screen_recording_prompt"), answer("null"));
        EXPECT_THAT(
            log_.out(),
            ElementsAre("📸 Triggering screen recording permission prompt by attempting screenshot...",
                        "📸 Screenshot attempt returned None - but prompt should have triggered", no_prompt_line));
    }
}

class SettingsPages : public CommandTest {
protected:
    pelto::testing::TempDir bin_;
    fs::path record_ = bin_ / "record";
    pelto::testing::EnvGuard path_{{{"PATH", bin_.path().string() + ":" + std::getenv("PATH")}}};

    void SetUp() override {
        const fs::path stub = bin_ / "gnome-control-center";
        pelto::testing::write_file(stub, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record_.string() + "'\n");
        fs::permissions(stub, fs::perms::owner_all);
    }
};

TEST_F(SettingsPages, EachKnownPanelOpensItsPageAndOthersStartNothing) {
    EXPECT_EQ(call("open_system_settings", R"({"panel":"accessibility"})"), answer("null"));
    EXPECT_EQ(call("open_system_settings", R"({"panel":"screen_recording"})"), answer("null"));
    EXPECT_EQ(call("open_system_settings", R"({"panel":"screen-recording"})"), answer("null"));
    for (const char* panel : {R"({"panel":"Accessibility"})", R"({"panel":""})", R"({"panel":"screen recording"})"})
        EXPECT_EQ(call("open_system_settings", panel), error("Unknown settings panel")) << panel;
    ASSERT_TRUE(platform::wait_for_launched_tools(20s));
    std::vector<std::string> lines;
    std::istringstream in(pelto::testing::read_file(record_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ranges::sort(lines);
    EXPECT_THAT(lines, ElementsAre("screen", "screen", "universal-access"));
}

TEST_F(SettingsPages, ASettingsProgramThatCannotStartGivesTheSystemsText) {
    pelto::testing::EnvGuard no_path({{"PATH", std::optional<std::string>("/nonexistent-pelto-path")}});
    EXPECT_EQ(call("open_system_settings", R"({"panel":"accessibility"})"),
              error("Failed to open settings: No such file or directory (os error 2)"));
}

struct ReportCase {
    std::string name;
    platform::AccessCheck window;
    std::function<void(platform::FakeScreenSource&)> screen;
    std::map<std::string, std::optional<std::string>> env;
    std::string report;
};

class DiagnosticsReport : public CommandTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(DiagnosticsReport, IsWrittenWholeWhateverTheChecksFind) {
    pelto::testing::EnvGuard env(GetParam().env);
    window_access_ = GetParam().window;
    GetParam().screen(screen_);
    EXPECT_EQ(call("get_app_diagnostics"), text_answer(GetParam().report));
}

const std::string wayland =
    "Not available on Wayland: Pelto reads windows and the screen through X11; log in to an X11 session";

INSTANTIATE_TEST_SUITE_P(
    Sessions, DiagnosticsReport,
    ::testing::Values(
        ReportCase{"granted",
                   {platform::Access::granted, "The window manager publishes the active window"},
                   [](platform::FakeScreenSource& s) { s.set_solid_image(1280, 800, 0, 0, 0); },
                   {{"DISPLAY", ":7"}, {"XDG_SESSION_TYPE", "x11"}},
                   granted_report(":7")},
        ReportCase{"not_granted",
                   {platform::Access::not_granted, "The window manager does not publish the active window"},
                   [](platform::FakeScreenSource& s) { s.set_error("X error: BadMatch"); },
                   {{"DISPLAY", ":7"}, {"XDG_SESSION_TYPE", std::nullopt}},
                   "=== PELTO PERMISSIONS DIAGNOSTICS ===\n\n"
                   "Bundle ID: com.pelto.desktop\n"
                   "Display: :7 (unknown)\n\n"
                   "--- ACCESSIBILITY ---\n"
                   "Status: NOT GRANTED\n"
                   "\n--- SCREEN RECORDING ---\n"
                   "Status: NOT GRANTED\n"
                   "\n--- ACCESSIBILITY API CHECK (for comparison) ---\n"
                   "AX API Result: NOT TRUSTED ❌\n"
                   "\n=== END DIAGNOSTICS ===\n"},
        ReportCase{"no_display",
                   {platform::Access::not_available, "Not available: no X11 display (DISPLAY is not set)"},
                   [](platform::FakeScreenSource& s) {
                       s.set_not_available("Not available: no X11 display (DISPLAY is not set)");
                   },
                   {{"DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "tty"}},
                   "=== PELTO PERMISSIONS DIAGNOSTICS ===\n\n"
                   "Bundle ID: com.pelto.desktop\n"
                   "Display: none (tty)\n\n"
                   "--- ACCESSIBILITY ---\n"
                   "Status: NOT AVAILABLE (Not available: no X11 display (DISPLAY is not set))\n"
                   "\n--- SCREEN RECORDING ---\n"
                   "Status: NOT AVAILABLE (Not available: no X11 display (DISPLAY is not set))\n"
                   "\n--- ACCESSIBILITY API CHECK (for comparison) ---\n"
                   "AX API Result: NOT TRUSTED ❌\n"
                   "\n=== END DIAGNOSTICS ===\n"},
        ReportCase{"wayland",
                   {platform::Access::not_available, wayland},
                   [](platform::FakeScreenSource& s) { s.set_not_available(wayland); },
                   {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
                   "=== PELTO PERMISSIONS DIAGNOSTICS ===\n\n"
                   "Bundle ID: com.pelto.desktop\n"
                   "Display: none (wayland)\n\n"
                   "--- ACCESSIBILITY ---\n"
                   "Status: NOT AVAILABLE (" +
                       wayland +
                       ")\n"
                       "\n--- SCREEN RECORDING ---\n"
                       "Status: NOT AVAILABLE (" +
                       wayland +
                       ")\n"
                       "\n--- ACCESSIBILITY API CHECK (for comparison) ---\n"
                       "AX API Result: NOT TRUSTED ❌\n"
                       "\n=== END DIAGNOSTICS ===\n"}),
    [](const auto& info) { return info.param.name; });

class AutostartCommands : public CommandTest {
protected:
    pelto::testing::TempDir config_home_;
    pelto::testing::EnvGuard xdg_{{{"XDG_CONFIG_HOME", config_home_.path().string()}}};
};

TEST_F(AutostartCommands, SwitchLaunchAtLoginThroughTheLoginItem) {
    const fs::path entry = config_home_ / "autostart" / "pelto.desktop";
    EXPECT_EQ(call("is_autostart_enabled"), answer("false"));
    EXPECT_EQ(call("enable_autostart"), answer("null"));
    EXPECT_TRUE(fs::is_regular_file(entry));
    EXPECT_NE(pelto::testing::read_file(entry).find(" --hidden\n"), std::string::npos);
    EXPECT_EQ(call("is_autostart_enabled"), answer("true"));
    EXPECT_EQ(call("disable_autostart"), answer("null"));
    EXPECT_EQ(call("is_autostart_enabled"), answer("false"));
    EXPECT_EQ(call("disable_autostart"), answer("null"));
    EXPECT_THAT(log_.all(), ::testing::IsEmpty());
}

// Each command's text in front of the login item's; none of these stops only ordinary users, so
// they fail under root as well.
TEST_F(AutostartCommands, FailuresCarryTheLoginItemsText) {
    const fs::path folder = config_home_ / "autostart";
    pelto::testing::write_file(folder, "");
    EXPECT_EQ(call("enable_autostart"), error("Failed to enable autostart: Cannot create " + folder.string() +
                                              ": Not a directory (os error 20)"));

    fs::remove(folder);
    fs::create_directories(folder / "pelto.desktop");
    EXPECT_EQ(call("disable_autostart"), error("Failed to disable autostart: Cannot remove " +
                                               (folder / "pelto.desktop").string() + ": Is a directory (os error 21)"));

    const fs::path too_long = config_home_ / std::string(300, 'x');
    pelto::testing::EnvGuard xdg({{"XDG_CONFIG_HOME", too_long.string()}});
    EXPECT_EQ(call("is_autostart_enabled"),
              error("Failed to check autostart status: Cannot read " +
                    (too_long / "autostart" / "pelto.desktop").string() + ": File name too long (os error 36)"));
    EXPECT_THAT(log_.all(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace pelto::commands::testing
