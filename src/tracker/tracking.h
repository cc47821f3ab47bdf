// Switching tracking on and off and reporting whether it is alive, over the shared handles. The
// command surface calls these (after its own permission check for starting).
#pragma once

#include "runtime/clock.h"
#include "tracker/handles.h"

#include <cstdint>
#include <string>

namespace pelto::tracker {

// Sets the run flag and the heartbeat, then starts one loop (with a fresh tracker from the
// factory) and one watchdog. Answers "Tracking started", or "Already tracking" when the flag was
// set, starting nothing.
std::string start_tracking(const TrackingHandles& handles);

// Clears the run flag and ends the current loop and watchdog runs: the loop writes its open stretch
// up to now and ends at once, the watchdog ends without restarting. Answers "Tracking stopped".
std::string stop_tracking(const TrackingHandles& handles);

struct TrackingHealth {
    bool is_healthy = false;
    bool is_tracking = false;
    runtime::TimePoint last_heartbeat;
    int64_t seconds_since_heartbeat = 0;  // negative when the wall clock has gone back
    std::string status;                   // "stopped", "healthy", "warning" or "error"
};

TrackingHealth get_tracking_health(const TrackingHandles& handles);
// Compact JSON, keys in sorted order.
std::string to_json_text(const TrackingHealth& health);

}  // namespace pelto::tracker
