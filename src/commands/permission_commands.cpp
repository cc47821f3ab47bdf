// The page's questions about the two grants (reading windows, reading the screen), the prompt
// that asks for the screen once, and opening the settings page where a grant is given. On X11
// nothing is granted by hand: a window manager that publishes the active window and a screen that
// can be read are the grants, and a Wayland session or no display is "not available".
#include "commands/bindings.h"
#include "commands/groups.h"
#include "commands/permissions.h"
#include "core/log.h"
#include "platform/settings_opener.h"

namespace pelto::commands {

namespace {

constexpr std::string_view accessibility_banner = "🔐 ========================================";

Result<Answer> check_accessibility(const Call& c) {
    return Answer::boolean(check_accessibility_permission(*c.state));
}

Result<Answer> check_screen_recording(const Call& c) {
    log::out("📸 Checking screen recording permission (screencapture test)...");
    const platform::ScreenProbe probe = probe_screen(*c.state);
    switch (probe.outcome) {
        case platform::ScreenProbe::Outcome::not_available:
            log::out("📸 Failed to run screencapture: {} - NOT GRANTED ❌", probe.message);
            return Answer::boolean(false);
        case platform::ScreenProbe::Outcome::failed:
            log::out("📸 screencapture failed - NOT GRANTED ❌");
            return Answer::boolean(false);
        case platform::ScreenProbe::Outcome::captured:
            break;
    }
    log::out("📸 screencapture: file_size={}KB, permission=GRANTED ✅", probe.pixel_bytes() / 1024);
    return Answer::boolean(true);
}

Result<Answer> trigger_screen_recording_prompt(const Call& c) {
    log::out("📸 Triggering screen recording permission prompt by attempting screenshot...");
    const platform::ScreenProbe probe = probe_screen(*c.state);
    if (probe.granted()) {
        log::out("📸 Screenshot attempt completed (width={}, height={})", probe.width, probe.height);
        log::out("📸 The screen can be read: nothing needs to be granted in this X11 session");
    } else {
        log::out("📸 Screenshot attempt returned None - but prompt should have triggered");
    }
    log::out(
        "📸 X11 shows no prompt: if no image came back, check that the session is X11 (not Wayland) and its "
        "display lets Pelto read the screen");
    return Answer::null();
}

Result<Answer> open_system_settings(const Call& c) {
    PELTO_TRY_STATUS(platform::open_settings_panel(c.args.text("panel")));
    return Answer::null();
}

}  // namespace

bool check_accessibility_permission(const app::AppState& state) {
    log::out(accessibility_banner);
    log::out("🔐 Checking accessibility permission...");
    // There is no application bundle to look up on Linux, so there is no "Bundle ID" line.
    const bool granted = state.check_window_access().granted();
    log::out("🔐 AXIsProcessTrustedWithOptions result: {}", granted);
    log::out("🔐 Final: {}", granted ? "GRANTED ✅" : "NOT GRANTED ❌");
    log::out(accessibility_banner);
    return granted;
}

platform::ScreenProbe probe_screen(const app::AppState& state) {
    auto source = state.make_screen_source ? state.make_screen_source() : nullptr;
    if (!source) return {platform::ScreenProbe::Outcome::not_available, "Not available: no screen source"};
    return platform::probe_screen(*source);
}

void bind_permission_commands(Bindings& b) {
    b.bind("check_accessibility_permission", check_accessibility);
    b.bind("check_screen_recording_permission", check_screen_recording);
    b.bind("trigger_screen_recording_prompt", trigger_screen_recording_prompt);
    b.bind("open_system_settings", open_system_settings);
}

}  // namespace pelto::commands
