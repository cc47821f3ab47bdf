#include "runtime/interval_timer.h"

#include <chrono>

namespace pelto::runtime {

namespace {

// Two clocks read a moment apart disagree by a little; a suspend shorter than this could not
// have made a loop miss a period anyway.
constexpr Duration suspend_noise = std::chrono::seconds(1);

}  // namespace

IntervalTimer::IntervalTimer(Clock& clock, Duration period)
    : clock_(clock), period_(period), next_tick_(clock.monotonic()), suspended_at_last_tick_(clock.time_suspended()) {}

bool IntervalTimer::wait_for_tick(std::stop_token stop) {
    for (;;) {
        if (stop.stop_requested()) return false;
        const Duration now = clock_.monotonic();
        if (now < next_tick_) {
            clock_.sleep_for(next_tick_ - now, stop);
            continue;
        }
        const Duration suspended = clock_.time_suspended();
        if (suspended - suspended_at_last_tick_ >= suspend_noise) next_tick_ = now;
        suspended_at_last_tick_ = suspended;
        next_tick_ += period_;
        return true;
    }
}

}  // namespace pelto::runtime
