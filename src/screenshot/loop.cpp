#include "screenshot/loop.h"

#include "core/log.h"
#include "core/time_text.h"
#include "db/settings.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace pelto::screenshot {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t effective_interval_seconds = 60;
constexpr auto pass_period = 5s;

// Stands in for a platform service that could not be set up, so that every pass reports the
// failure in its usual place instead of the loop dying.
class UnavailableScreenSource final : public platform::ScreenSource {
public:
    Result<platform::Image> capture() override { return fail("screen source not available"); }
};

// Screenshots keep a lower bound of their own: a threshold under a minute would skip nearly every
// capture as idle.
uint64_t idle_threshold(const ScreenshotLoopHandles& h) {
    const auto& setting = db::settings::idle_threshold;
    const uint64_t value = h.db->with([&](db::Database& db) { return setting.stored_or_fallback(db); });
    if (!setting.within_bounds(value)) {
        log::err("⚠️ Invalid idle threshold {}s in screenshot loop, using {}s", value, setting.fallback);
        return setting.fallback;
    }
    return value;
}

void log_capture_failure(const std::string& message) {
    log::err("❌ Screenshot capture failed: {}", message);
    log::err("⚠️  HINT: If screenshots are failing, you may need to:");
    log::err("    1. Check that the session is X11 (not Wayland) and its screen can be read");
    log::err("    2. Quit Pelto from the tray menu and restart");
    log::err("    On Wayland, log out and choose an X11 session at the login screen");
}

// Steps of a pass that run under the capture lock.
void pass_locked(const ScreenshotLoopHandles& h, ScreenshotCapture& cap, platform::ActivityTracker& tracker,
                 platform::ScreenSource& source) {
    const runtime::Clock& clock = *h.clock;
    cap.interval_seconds = effective_interval_seconds;
    if (!cap.enabled) return;
    if (cap.last_capture && clock.monotonic() - *cap.last_capture < std::chrono::seconds(cap.interval_seconds)) return;

    const uint64_t threshold = idle_threshold(h);
    const auto active = tracker.is_user_active_with_threshold(threshold);
    if (!active || !*active) {
        log::out("⏸️  User is idle (threshold: {}s), skipping screenshot", threshold);
        cap.last_capture = clock.monotonic();
        return;
    }
    log::out("📸 Screenshot capture triggered (user is active)!");

    const auto window = tracker.get_active_window();
    if (!window) {
        log::err("❌ Failed to get active window for screenshot");
        return;
    }
    const GateDecision gate = check_front_window(*window, h.own_pid);
    switch (gate.verdict) {
        case GateVerdict::OwnWindow:
            log::out("🚫 Pelto app is focused, skipping screenshot (don't capture our own UI)");
            cap.last_capture = clock.monotonic();
            return;
        case GateVerdict::LockScreen:
            log::out("🔒 Lock screen/screensaver detected, skipping screenshot");
            cap.last_capture = clock.monotonic();
            return;
        case GateVerdict::PrivateContent:
            log::out("🔐 Sensitive content detected: {} - App: '{}', Window: '{}'", gate.reason, window->app_name,
                     window->title);
            log::out("   Skipping screenshot for privacy");
            cap.last_capture = clock.monotonic();
            return;
        case GateVerdict::Capture:
            break;
    }

    log::out("📸 Focused app: {} - {}", window->app_name, window->title);
    auto shot = cap.capture(window->title, window->app_name, source, clock);
    if (!shot) {
        log_capture_failure(shot.error().message);
        return;
    }
    const auto saved = h.db->with([&](db::Database& db) {
        return db.save_screenshot(time_text::to_rfc3339(shot->timestamp), shot->data, shot->hash, shot->window_title,
                                  shot->app_name, shot->is_duplicate);
    });
    if (!saved) {
        log::err("❌ Failed to save screenshot: {}", saved.error().message);
    } else if (!shot->is_duplicate) {
        log::out("✅ Screenshot saved to database ({}KB)", shot->size / 1024);
    }
}

}  // namespace

PassResult screenshot_pass(const ScreenshotLoopHandles& h, uint64_t generation, platform::ActivityTracker& tracker,
                           platform::ScreenSource& source) {
    const bool current = !h.loops || h.loops->is_current(runtime::LoopKind::screenshot, generation);
    if (!current || !h.running->get()) {
        log::out("📸 Screenshot loop stopped");
        return PassResult::Stopped;
    }
    h.capture->with([&](ScreenshotCapture& cap) { pass_locked(h, cap, tracker, source); });
    return PassResult::Continue;
}

void screenshot_loop(const ScreenshotLoopHandles& h, const runtime::RunTicket& ticket) {
    log::out("📸 Screenshot loop started (independent of tracking)");
    std::unique_ptr<platform::ActivityTracker> tracker;
    std::unique_ptr<platform::ScreenSource> source;
    try {
        if (h.make_tracker) tracker = h.make_tracker();
        if (h.make_screen_source) source = h.make_screen_source();
    } catch (const std::exception& e) {
        log::err("❌ Screenshot loop could not set up the screen services: {}", e.what());
    } catch (...) {
        log::err("❌ Screenshot loop could not set up the screen services");
    }
    if (!tracker) tracker = std::make_unique<platform::UnavailableTracker>("tracker not available");
    if (!source) source = std::make_unique<UnavailableScreenSource>();
    const uint64_t generation = ticket.generation;
    const std::stop_token& stop = ticket.stop;

    for (;;) {
        PassResult result = PassResult::Continue;
        try {
            result = screenshot_pass(h, generation, *tracker, *source);
        } catch (const std::exception& e) {
            log::err("❌ Screenshot pass failed: {}", e.what());
        } catch (...) {
            log::err("❌ Screenshot pass failed");
        }
        if (result == PassResult::Stopped) return;
        h.clock->sleep_for(pass_period, stop);  // a stop shows at the next pass
    }
}

runtime::LoopRun start_screenshot_loop(ScreenshotLoopHandles handles) {
    auto loops = handles.loops;
    return loops->start(runtime::LoopKind::screenshot, "screenshot_loop",
                        [h = std::move(handles)](const runtime::RunTicket& ticket) { screenshot_loop(h, ticket); });
}

}  // namespace pelto::screenshot
