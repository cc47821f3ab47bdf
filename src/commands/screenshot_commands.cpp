// Switching screenshots on and off and the capture interval. Switching on proves first, with one
// capture, that the screen can be read at all; the loop itself is the screenshot module's.
#include "commands/bindings.h"
#include "commands/groups.h"
#include "commands/loops.h"
#include "commands/permissions.h"
#include "core/log.h"
#include "db/settings.h"

#include <fmt/format.h>

namespace pelto::commands {

namespace {

constexpr std::string_view banner = "📸 ========================================";
constexpr const auto& enabled_setting = db::settings::screenshots_enabled;
constexpr const auto& interval = db::settings::screenshot_interval;

constexpr std::string_view permission_text =
    "Screen recording permission is required.\n"
    "\n"
    "Please check that:\n"
    "the X11 display Pelto runs on lets it read the screen image\n"
    "\n"
    "Then quit Pelto from the tray menu and restart.";

// The probe before switching on: its lines, and the failure that ends the command.
Status probe_before_enabling(const app::AppState& state) {
    const platform::ScreenProbe probe = probe_screen(state);
    switch (probe.outcome) {
        case platform::ScreenProbe::Outcome::not_available:
            log::out("📸 ❌ Failed to run screencapture: {}", probe.message);
            log::out(banner);
            return fail("Failed to test screenshot: " + probe.message);
        case platform::ScreenProbe::Outcome::failed:
            log::out("📸 ❌ screencapture failed: exit_code=1, stderr={}", probe.message);
            log::out(banner);
            return fail(std::string(permission_text));
        case platform::ScreenProbe::Outcome::captured:
            break;
    }
    const uint64_t kb = probe.pixel_bytes() / 1024;
    log::out("📸 screencapture result: exit_code=0, file_size={}KB", kb);
    log::out("📸 ✅ Test screenshot succeeded ({}KB) - permission granted!", kb);
    log::out("📸 Permission check passed, enabling screenshots...");
    log::out(banner);
    return ok();
}

Result<Answer> enable_screenshots(const Call& c) {
    app::AppState& state = *c.state;
    if (!state.config->features.screenshots.enabled) return fail("Screenshots are disabled in config (demo mode)");
    log::out(banner);
    log::out("📸 Attempting to enable screenshots...");
    log::out("📸 Testing screen recording permission with actual screencapture command...");
    PELTO_TRY_STATUS(probe_before_enabling(state));

    const auto started = start_screenshot_loop(state, [&](screenshot::ScreenshotCapture& capture) -> Status {
        capture.enabled = true;
        const Status stored = state.db->with([](db::Database& db) { return enabled_setting.store(db, true); });
        if (!stored) {
            // Left on, the flag would answer "already running" to every retry while nothing captures.
            capture.enabled = false;
            return fail("Failed to save setting: " + stored.error().message);
        }
        capture.last_capture.reset();
        return ok();
    });
    if (!started) return std::unexpected(started.error());
    if (*started == LoopStart::already_running) return Answer::text("Screenshot loop already running");
    log::out("📸📸📸 Screenshots ENABLED 📸📸📸");
    return Answer::text("Screenshots enabled");
}

Result<Answer> disable_screenshots(const Call& c) {
    app::AppState& state = *c.state;
    stop_screenshot_loop(state, CaptureSwitch::off);
    const Status stored = state.db->with([](db::Database& db) { return enabled_setting.store(db, false); });
    if (!stored) return fail("Failed to save setting: " + stored.error().message);
    log::out("⭕⭕⭕ Screenshots DISABLED ⭕⭕⭕");
    return Answer::text("Screenshots disabled");
}

Result<Answer> is_screenshots_enabled(const Call& c) {
    return Answer::boolean(
        c.state->screenshot_capture->with([](screenshot::ScreenshotCapture& cap) { return cap.enabled; }));
}

Result<Answer> get_screenshot_interval(const Call& c) {
    const auto stored = c.state->db->with([](db::Database& db) { return db.get_setting(interval.key); });
    if (!stored) return fail("Database error: " + stored.error().message);
    if (!*stored) return Answer::number(interval.fallback);
    const auto seconds = interval.parse(**stored);
    if (!seconds) return fail("Invalid interval value: " + seconds.error().message);
    return Answer::number(*seconds);
}

Result<Answer> set_screenshot_interval(const Call& c) {
    const uint64_t seconds = c.args.u64("seconds");
    if (!interval.within_bounds(seconds))
        return fail(
            fmt::format("Screenshot interval must be between {} and {} seconds", interval.minimum, interval.maximum));
    // Capture first, then the store: the order every holder of both keeps.
    const Status stored = c.state->screenshot_capture->with([&](screenshot::ScreenshotCapture& capture) -> Status {
        const Status written = c.state->db->with([&](db::Database& db) { return interval.store(db, seconds); });
        if (!written) return fail("Database error: " + written.error().message);
        capture.interval_seconds = seconds;
        return ok();
    });
    PELTO_TRY_STATUS(stored);
    return Answer::text(fmt::format("Screenshot interval set to {} seconds", seconds));
}

}  // namespace

void bind_screenshot_commands(Bindings& b) {
    b.bind("enable_screenshots", enable_screenshots);
    b.bind("disable_screenshots", disable_screenshots);
    b.bind("is_screenshots_enabled", is_screenshots_enabled);
    b.bind("get_screenshot_interval", get_screenshot_interval);
    b.bind("set_screenshot_interval", set_screenshot_interval);
}

}  // namespace pelto::commands
