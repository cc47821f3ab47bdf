// The tracking loop and its watchdog. Every five seconds the loop asks the tracker for the front
// window and whether the person is active, and closes a stretch of unchanged application, window
// title and active state as one activity row whenever one of the three changes. The watchdog
// watches the loop's heartbeat and restarts a loop that has fallen silent.
//
// Both are step machines over an injected clock: step() does one cycle and says how long to wait
// before the next, and the threads only alternate step() and Clock::sleep_for(). Durations are
// measured on the monotonic clock (which counts suspend), so a wall-clock change never makes a
// row longer or negative; UTC is only read for the timestamps that are written down. The
// watchdog alone counts the loop's silence on the awake clock: the loop gives no sign while the
// machine is asleep.
#pragma once

#include "platform/activity_tracker.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "tracker/handles.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelto::tracker {

inline constexpr std::chrono::seconds sample_interval{5};
inline constexpr std::chrono::seconds gap_limit{300};
inline constexpr std::chrono::seconds heartbeat_log_interval{300};
inline constexpr std::chrono::seconds lock_screen_limit{3600};
inline constexpr std::chrono::seconds lock_screen_pause{30};
inline constexpr std::chrono::seconds watchdog_interval{60};
inline constexpr std::chrono::seconds watchdog_silence_limit{120};
inline constexpr std::chrono::seconds watchdog_restart_wait{10};

// A moment as both clocks saw it.
struct Moment {
    runtime::TimePoint utc;
    runtime::Duration monotonic{};
};

// The open stretch and the loop's counters.
struct TrackingState {
    std::string current_app;  // empty: no open stretch
    std::string current_title;
    Moment stretch_start;
    int64_t active_seconds = 0;
    bool was_active = true;
    runtime::Duration last_tick{};  // monotonic time of the last fully processed cycle
    std::optional<runtime::Duration> lock_started;
    uint32_t consecutive_errors = 0;
    runtime::Duration last_heartbeat_log{};
};

// What a step asks of the thread that runs it.
struct StepResult {
    bool finished = false;
    runtime::Duration wait{};
};

class TrackingLoop {
public:
    // Starts the loop's state at the clock's current time and prints the start line. A null
    // tracker is replaced by one that fails every sample, so the loop ends the way it does when
    // the tracker breaks.
    TrackingLoop(TrackingHandles handles, std::unique_ptr<platform::ActivityTracker> tracker, RunTicket ticket);

    // One cycle. On the last one the open stretch has been written and the end line printed.
    StepResult step();
    const TrackingState& state() const { return state_; }

private:
    Moment now() const;
    bool still_current() const;
    // Writes the open stretch and prints the end line. A superseded loop closes its stretch at its
    // last processed cycle: the loop that replaced it accounts for the time after that.
    StepResult finish(bool superseded = false);
    // Writes the open stretch as one row; `span` and `active` in whole seconds.
    Status write_stretch(int64_t span, int64_t active);

    TrackingHandles handles_;
    std::unique_ptr<platform::ActivityTracker> tracker_;
    RunTicket ticket_;
    TrackingState state_;
};

class TrackingWatchdog {
public:
    // Prints the start line; the first check is due at once.
    TrackingWatchdog(TrackingHandles handles, RunTicket ticket);

    // One check, or the second half of a restart (after its 10-second wait).
    StepResult step();

private:
    StepResult check();
    StepResult restart();
    runtime::Duration until_next_check() const;

    TrackingHandles handles_;
    RunTicket ticket_;
    runtime::Duration started_{};
    bool restart_pending_ = false;
};

// The thread bodies: step, then sleep, until the step says finished.
void tracking_loop(TrackingHandles handles, std::unique_ptr<platform::ActivityTracker> tracker, RunTicket ticket);
void tracking_watchdog(TrackingHandles handles, RunTicket ticket);

// Start a new run of the loop or the watchdog on a thread of the loop registry; the thread counts
// as alive in `handles.runs` from before this returns until it has ended. Throws, with the run
// ended again, when no thread can be made.
runtime::LoopRun spawn_tracking_loop(const TrackingHandles& handles);
runtime::LoopRun spawn_tracking_watchdog(const TrackingHandles& handles);

}  // namespace pelto::tracker
