#include "tracker/handles.h"

#include <algorithm>

namespace pelto::tracker {

void TrackingRuns::end_all() {
    loops_->end(runtime::LoopKind::tracking, runtime::LoopRegistry::Wake::yes);
    loops_->end(runtime::LoopKind::watchdog, runtime::LoopRegistry::Wake::yes);
}

bool TrackingRuns::wait_for_alive(size_t loops, size_t watchdogs, std::chrono::milliseconds limit) const {
    // Both counts at once: a watchdog restart may change the loops' count after the watchdogs'
    // was seen.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const bool seen =
            loops_->wait_for_alive(runtime::LoopKind::tracking, loops, std::max(left, std::chrono::milliseconds(0))) &&
            loops_->wait_for_alive(runtime::LoopKind::watchdog, watchdogs,
                                   std::max(left, std::chrono::milliseconds(0)));
        if (seen && alive(Kind::Loop) == loops && alive(Kind::Watchdog) == watchdogs) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

}  // namespace pelto::tracker
