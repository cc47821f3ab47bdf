#include "tracker/tracking.h"

#include "core/json.h"
#include "core/time_text.h"
#include "tracker/loop.h"

namespace pelto::tracker {

std::string start_tracking(const TrackingHandles& handles) {
    // The flag stays locked from the test to the start of both tasks, so of two starts at the same
    // moment exactly one starts anything. Lock order: is_tracking, then last_heartbeat.
    return handles.is_tracking->with([&](bool& tracking) -> std::string {
        if (tracking) return "Already tracking";
        tracking = true;
        handles.last_heartbeat->set(handles.clock->now_utc());
        handles.runs->record_heartbeat(*handles.clock);
        try {
            spawn_tracking_loop(handles);
            spawn_tracking_watchdog(handles);
        } catch (...) {
            // Without both threads nothing tracks: the flag and both runs roll back, so a later
            // start can succeed; the error is this start's answer.
            tracking = false;
            handles.runs->end_all();
            throw;
        }
        return "Tracking started";
    });
}

std::string stop_tracking(const TrackingHandles& handles) {
    handles.is_tracking->with([&](bool& tracking) {
        tracking = false;
        handles.runs->end_all();
    });
    return "Tracking stopped";
}

TrackingHealth get_tracking_health(const TrackingHandles& handles) {
    TrackingHealth health;
    health.is_tracking = handles.is_tracking->get();
    health.last_heartbeat = handles.last_heartbeat->get();
    health.seconds_since_heartbeat =
        std::chrono::duration_cast<std::chrono::seconds>(handles.clock->now_utc() - health.last_heartbeat).count();
    const int64_t age = health.seconds_since_heartbeat;
    health.is_healthy = health.is_tracking && age < 300;
    health.status = !health.is_tracking ? "stopped" : age < 300 ? "healthy" : age < 600 ? "warning" : "error";
    return health;
}

std::string to_json_text(const TrackingHealth& health) {
    json::Json object;
    object["is_healthy"] = health.is_healthy;
    object["is_tracking"] = health.is_tracking;
    object["last_heartbeat"] = time_text::to_rfc3339(health.last_heartbeat);
    object["seconds_since_heartbeat"] = health.seconds_since_heartbeat;
    object["status"] = health.status;
    return json::to_text(object);
}

}  // namespace pelto::tracker
