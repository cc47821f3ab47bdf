// The schedule of a loop that runs something every period, on a Clock's monotonic reading.
// A tick that falls due while a run is still going is kept: the ticks that a long run overran
// follow it back to back, so the loop still does its work once a period on average. Periods that
// pass while the machine is suspended are not work left undone: they collapse into one tick at
// wake, and the next tick comes one period after that one.
#pragma once

#include "runtime/clock.h"

#include <stop_token>

namespace pelto::runtime {

class IntervalTimer {
public:
    // The first tick is due at once.
    IntervalTimer(Clock& clock, Duration period);

    // Sleeps until the next tick is due and takes it. Answers false, taking nothing, once `stop`
    // is requested.
    bool wait_for_tick(std::stop_token stop);

private:
    Clock& clock_;
    Duration period_;
    Duration next_tick_;
    Duration suspended_at_last_tick_;
};

}  // namespace pelto::runtime
