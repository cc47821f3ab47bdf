#include "tracker/loop.h"

#include "core/log.h"
#include "core/text.h"
#include "core/time_text.h"
#include "db/settings.h"
#include "tracker/meeting.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>

namespace pelto::tracker {

namespace {

using std::chrono::seconds;
using Kind = TrackingRuns::Kind;

int64_t whole_seconds(runtime::Duration d) {
    return std::chrono::duration_cast<seconds>(d).count();
}

int32_t clamp_i32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

template <size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Shell processes that come to the front without being what the person works in; the open stretch
// simply continues. "desktop" is the Linux tracker's answer when no window is active.
constexpr std::array<std::string_view, 4> passing_shell_apps = {"dock", "windowserver", "systemuiserver", "desktop"};
// The lock screen as the tracker reports it.
constexpr std::array<std::string_view, 2> lock_screen_apps = {"loginwindow", "screensaverengine"};
// Lock-screen stretches whose rows are capped at an hour.
constexpr std::array<std::string_view, 4> capped_lock_apps = {"loginwindow", "lockapp.exe", "logonui.exe",
                                                              "screensaverengine"};

bool is_lock_screen(std::string_view app_name) {
    return is_one_of(text::to_lower_unicode(app_name), lock_screen_apps);
}

// The limits count whole elapsed seconds, so a cycle that comes a few milliseconds late does not
// cross them.
bool is_gap(runtime::Duration since_last_tick) {
    return whole_seconds(since_last_tick) > gap_limit.count();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The loop

TrackingLoop::TrackingLoop(TrackingHandles handles, std::unique_ptr<platform::ActivityTracker> tracker,
                           RunTicket ticket)
    : handles_(std::move(handles)), tracker_(std::move(tracker)), ticket_(std::move(ticket)) {
    if (!tracker_) tracker_ = std::make_unique<platform::UnavailableTracker>("No tracker available");
    log::out("🚀 Tracking loop started");
    const Moment start = now();
    state_.stretch_start = start;
    state_.last_tick = start.monotonic;
    state_.last_heartbeat_log = start.monotonic;
}

Moment TrackingLoop::now() const {
    return Moment{handles_.clock->now_utc(), handles_.clock->monotonic()};
}

bool TrackingLoop::still_current() const {
    return handles_.runs->is_current(Kind::Loop, ticket_.generation);
}

Status TrackingLoop::write_stretch(int64_t span, int64_t active) {
    const auto meeting = detect_meeting(state_.current_app, state_.current_title);
    const auto category =
        handles_.db->with([&](db::Database& db) { return db.get_category_for_app(state_.current_app); });

    db::Activity row;
    row.timestamp = time_text::to_rfc3339(state_.stretch_start.utc);
    row.app_name = state_.current_app;
    row.window_title = state_.current_title;
    row.duration_seconds = clamp_i32(active);
    row.focus_duration_seconds = clamp_i32(span);
    row.is_active = state_.was_active;
    row.is_meeting = meeting.has_value();
    if (meeting) row.meeting_platform = meeting->platform;
    if (category) row.category = *category;

    const auto inserted = handles_.db->with([&](db::Database& db) { return db.insert_activity(row); });
    if (!inserted) return std::unexpected(inserted.error());
    return ok();
}

StepResult TrackingLoop::finish(bool superseded) {
    if (!state_.current_app.empty()) {
        // The gap rule holds for the last row too: a loop that ends after a stretch of time it did
        // not observe (a sleep, a run of failed samples, a hang) closes the stretch where it last
        // looked, and drops a lock-screen stretch it stopped processing.
        // A superseded loop without such a gap still stops at its last cycle, lock screen or not:
        // the loop that replaced it accounts for the time after that.
        const Moment end = now();
        const int64_t up_to_last_tick = whole_seconds(state_.last_tick - state_.stretch_start.monotonic);
        int64_t span = 0;
        if (is_gap(end.monotonic - state_.last_tick)) {
            if (!is_lock_screen(state_.current_app)) span = up_to_last_tick;
        } else if (superseded) {
            span = up_to_last_tick;
        } else {
            span = whole_seconds(end.monotonic - state_.stretch_start.monotonic);
        }
        // Dropped on purpose, as at a gap: a stretch closed by the loop's end or by a gap is written
        // on a best-effort basis and without a line; only the write at a change is reported.
        if (span > 0) (void)write_stretch(span, state_.active_seconds);
        state_.current_app.clear();
        state_.current_title.clear();
    }
    log::out("⏹️  Tracking loop stopped");
    return StepResult{.finished = true};
}

StepResult TrackingLoop::step() {
    const StepResult next{.wait = sample_interval};

    // 1. Stop check. A loop whose run was superseded (a restart, or a stop and a new start within
    // one sample) ends here too, so only the newest loop samples.
    if (!handles_.is_tracking->get()) {
        log::out("⏹️  Tracking loop stopped by user");
        return finish();
    }
    if (!still_current()) return finish(/*superseded=*/true);

    // 2. Heartbeat line.
    const runtime::Duration before = handles_.clock->monotonic();
    if (before - state_.last_heartbeat_log >= heartbeat_log_interval) {
        log::out("💓 Tracking loop heartbeat - Active for {} minutes, tracking: {}",
                 whole_seconds(before - state_.stretch_start.monotonic) / 60,
                 state_.current_app.empty() ? std::string_view("waiting") : std::string_view(state_.current_app));
        state_.last_heartbeat_log = before;
    }

    // 3. The machine is going to sleep or asleep: neither sample nor count.
    if (handles_.is_asleep && handles_.is_asleep->load(std::memory_order_relaxed)) return next;

    // 4. Idle threshold.
    const uint64_t threshold =
        handles_.db->with([](db::Database& db) { return db::settings::idle_threshold.stored_or_fallback(db); });

    // 5. Sample.
    std::optional<Result<platform::WindowInfo>> sampled;
    std::string thrown;
    try {
        sampled = tracker_->get_active_window();
    } catch (const std::exception& e) {
        thrown = e.what();
    } catch (...) {
        thrown = "unknown exception";
    }
    if (!sampled) {
        ++state_.consecutive_errors;
        log::err("❌ CRITICAL: Tracking loop panicked: {}", thrown);
        if (state_.consecutive_errors > 10) {
            log::err("❌ FATAL: Too many consecutive errors ({}), stopping tracking", state_.consecutive_errors);
            return finish();
        }
        return next;
    }
    if (!*sampled) {
        ++state_.consecutive_errors;
        log::err("❌ Failed to get active window (error #{} consecutive): {}", state_.consecutive_errors,
                 sampled->error().message);
        if (state_.consecutive_errors > 20) {
            log::err("❌ FATAL: Too many consecutive errors ({}), stopping tracking loop", state_.consecutive_errors);
            log::err("❌ This usually indicates a system-level issue with window tracking");
            return finish();
        }
        const uint32_t wait = std::min<uint32_t>(2 * state_.consecutive_errors, 30);
        log::err("⏳ Waiting {} seconds before retry...", wait);
        return StepResult{.wait = seconds(wait) + sample_interval};
    }
    // A sample that returns after the run was superseded belongs to no loop any more.
    if (!still_current()) return finish(/*superseded=*/true);
    const platform::WindowInfo& window = **sampled;
    state_.consecutive_errors = 0;
    const Moment now = this->now();
    handles_.last_heartbeat->set(now.utc);
    handles_.runs->record_heartbeat(*handles_.clock);

    // 6. Classify the front application.
    const std::string app = text::to_lower_unicode(window.app_name);
    bool active = false;
    if (is_one_of(app, passing_shell_apps)) return next;
    if (is_one_of(app, lock_screen_apps)) {
        if (!state_.lock_started) {
            state_.lock_started = now.monotonic;
            log::out("🔒 Lock screen detected, starting timer");
        }
        if (whole_seconds(now.monotonic - *state_.lock_started) > lock_screen_limit.count()) {
            log::out("⏸️  Lock screen for >60 min, stopping tracking for this session");
            return StepResult{.wait = lock_screen_pause};
        }
    } else {
        state_.lock_started.reset();
        try {
            const auto answer = tracker_->is_user_active_with_threshold(threshold);
            active = answer.value_or(false);
        } catch (...) {
            active = false;
        }
    }

    // 7. Gap rule: time the loop did not observe belongs to no stretch.
    if (is_gap(now.monotonic - state_.last_tick)) {
        if (!state_.current_app.empty() && !is_lock_screen(state_.current_app)) {
            const int64_t span = whole_seconds(state_.last_tick - state_.stretch_start.monotonic);
            if (span > 0) (void)write_stretch(span, state_.active_seconds);  // see finish()
        }
        state_.current_app.clear();
        state_.current_title.clear();
        state_.stretch_start = now;
        state_.active_seconds = 0;
    }

    // 8. Active time.
    if (active && state_.was_active) state_.active_seconds += whole_seconds(now.monotonic - state_.last_tick);
    state_.last_tick = now.monotonic;

    // 9. Change detection.
    const bool changed =
        window.app_name != state_.current_app || window.title != state_.current_title || active != state_.was_active;
    if (!changed) return next;
    if (!state_.current_app.empty()) {
        const int64_t span = whole_seconds(now.monotonic - state_.stretch_start.monotonic);
        Status written = ok();
        if (is_one_of(text::to_lower_unicode(state_.current_app), capped_lock_apps) &&
            span > lock_screen_limit.count()) {
            log::out("⏸️  Capping lock screen activity at 60 minutes (was {} min)", span / 60);
            written = write_stretch(lock_screen_limit.count(), 0);
        } else if (span > 0) {
            written = write_stretch(span, state_.active_seconds);
        }
        if (!written) {
            log::err("❌ Failed to insert activity: {}", written.error().message);
            log::err("   App: {}, Window: {}", state_.current_app, state_.current_title);
        }
    }
    state_.current_app = window.app_name;
    state_.current_title = window.title;
    state_.was_active = active;
    state_.stretch_start = now;
    state_.active_seconds = 0;
    return next;
}

// ---------------------------------------------------------------------------------------------
// The watchdog

TrackingWatchdog::TrackingWatchdog(TrackingHandles handles, RunTicket ticket)
    : handles_(std::move(handles)), ticket_(std::move(ticket)) {
    log::out("🐕 Tracking watchdog started");
    started_ = handles_.clock->monotonic();
}

runtime::Duration TrackingWatchdog::until_next_check() const {
    // A fixed schedule counted from the start; checks missed during a suspend are not made up.
    const runtime::Duration now = handles_.clock->monotonic();
    const auto slots = (now - started_) / watchdog_interval + 1;
    return started_ + slots * runtime::Duration(watchdog_interval) - now;
}

StepResult TrackingWatchdog::step() {
    return restart_pending_ ? restart() : check();
}

StepResult TrackingWatchdog::check() {
    const auto stopped = [] {
        log::out("🐕 Watchdog: Tracking is off, stopping watchdog");
        log::out("🐕 Tracking watchdog finished");
        return StepResult{.finished = true};
    };
    if (!handles_.is_tracking->get()) return stopped();
    if (!handles_.runs->is_current(Kind::Watchdog, ticket_.generation)) return StepResult{.finished = true};

    const int64_t age = whole_seconds(handles_.runs->heartbeat_age(*handles_.clock));
    if (age <= watchdog_silence_limit.count()) return StepResult{.wait = until_next_check()};

    log::err("❌ WATCHDOG ALERT: No tracking heartbeat for {} seconds!", age);
    log::err("❌ Tracking loop appears to have died. Attempting to restart...");
    // Cleared only while this watchdog is still the current one, so a start that came in meanwhile
    // is never undone.
    const bool cleared = handles_.is_tracking->with([&](bool& tracking) {
        if (!handles_.runs->is_current(Kind::Watchdog, ticket_.generation)) return false;
        tracking = false;
        return true;
    });
    if (!cleared) return StepResult{.finished = true};
    log::err("⏳ Watchdog: Waiting 10 seconds for tracking loop to exit...");
    restart_pending_ = true;
    return StepResult{.wait = watchdog_restart_wait};
}

StepResult TrackingWatchdog::restart() {
    restart_pending_ = false;
    // A stop (or a fresh start) during the wait ends this watchdog's run; the restart then does
    // not happen, so a stop stays a stop.
    const bool restarted = handles_.is_tracking->with([&](bool& tracking) {
        if (!handles_.runs->is_current(Kind::Watchdog, ticket_.generation)) return false;
        tracking = true;
        const runtime::TimePoint utc = handles_.clock->now_utc();
        handles_.last_heartbeat->set(utc);
        handles_.runs->record_heartbeat(*handles_.clock);
        try {
            spawn_tracking_loop(handles_);
        } catch (...) {
            tracking = false;  // no loop runs, so tracking is off again
            throw;
        }
        return true;
    });
    if (!restarted) {
        if (!handles_.is_tracking->get()) {
            log::out("🐕 Watchdog: Tracking is off, stopping watchdog");
            log::out("🐕 Tracking watchdog finished");
        }
        return StepResult{.finished = true};
    }
    log::out("🔄 Tracking loop restarted by watchdog");
    return StepResult{.wait = until_next_check()};
}

// ---------------------------------------------------------------------------------------------
// Threads

void tracking_loop(TrackingHandles handles, std::unique_ptr<platform::ActivityTracker> tracker, RunTicket ticket) {
    const auto clock = handles.clock;
    const std::stop_token stop = ticket.stop;
    TrackingLoop loop(std::move(handles), std::move(tracker), std::move(ticket));
    for (StepResult s = loop.step(); !s.finished; s = loop.step()) clock->sleep_for(s.wait, stop);
}

void tracking_watchdog(TrackingHandles handles, RunTicket ticket) {
    const auto clock = handles.clock;
    const std::stop_token stop = ticket.stop;
    TrackingWatchdog watchdog(std::move(handles), std::move(ticket));
    for (StepResult s = watchdog.step(); !s.finished; s = watchdog.step()) clock->sleep_for(s.wait, stop);
}

runtime::LoopRun spawn_tracking_loop(const TrackingHandles& handles) {
    auto tracker = std::make_shared<std::unique_ptr<platform::ActivityTracker>>(
        handles.make_tracker ? handles.make_tracker() : nullptr);
    return handles.runs->start(Kind::Loop, "tracking_loop", [handles, tracker](const RunTicket& ticket) {
        tracking_loop(handles, std::move(*tracker), ticket);
    });
}

runtime::LoopRun spawn_tracking_watchdog(const TrackingHandles& handles) {
    return handles.runs->start(Kind::Watchdog, "tracking_watchdog",
                               [handles](const RunTicket& ticket) { tracking_watchdog(handles, ticket); });
}

}  // namespace pelto::tracker
