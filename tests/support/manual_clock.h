// A clock that moves only when the test says so. Loops running on their own threads park in
// sleep_for(); advance() moves time and wakes every sleeper whose deadline has come;
// wait_for_sleepers() lets the test wait (on a condition, not on time) until the loops are parked
// again, so a scenario of hours runs in milliseconds and in a fixed order.
#pragma once

#include "runtime/clock.h"

#include <condition_variable>
#include <list>
#include <mutex>

namespace pelto::testing {

class ManualClock final : public runtime::Clock {
public:
    explicit ManualClock(runtime::TimePoint utc_start = runtime::TimePoint{} + std::chrono::hours(24 * 20000),
                         runtime::Duration monotonic_start = std::chrono::hours(1));

    runtime::TimePoint now_utc() const override;
    runtime::Duration monotonic() const override;
    runtime::Duration time_suspended() const override;
    runtime::Duration monotonic_awake() const override;
    bool sleep_for(runtime::Duration d, std::stop_token stop = {}) override;

    // Moves both clocks forward and wakes the sleepers that are due.
    void advance(runtime::Duration d);
    // Moves only the wall clock (a clock change by the person or NTP); may go backwards.
    void set_utc(runtime::TimePoint utc);
    // A suspend: the wall clock and the boot-time clock jump, the clock that stops during suspend
    // does not; the sleepers that fell due meanwhile wake, as at a real wake.
    void suspend(runtime::Duration d);

    // Blocks until exactly `count` threads sleep with a deadline in the future. Answers false
    // after a generous real-time limit (a test failure, never a pacing device).
    bool wait_for_sleepers(size_t count);
    size_t sleepers() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    runtime::TimePoint utc_;
    runtime::Duration mono_;
    runtime::Duration suspended_{};
    struct Sleeper {
        runtime::Duration deadline;
        bool due = false;
    };
    std::list<Sleeper*> sleepers_;  // parked sleepers whose deadline is still ahead
    void wake_due_locked();
    // Moves the wall and boot-time clocks by `d`, of which `asleep` passed suspended.
    void move(runtime::Duration d, runtime::Duration asleep);
};

}  // namespace pelto::testing
