// Switching activity tracking on and off and reporting whether its loop is alive. Starting checks
// that windows can be read first; the loop and its watchdog are the tracker module's.
#include "commands/bindings.h"
#include "commands/groups.h"
#include "commands/loops.h"
#include "commands/permissions.h"
#include "core/log.h"
#include "tracker/tracking.h"

namespace pelto::commands {

namespace {

Result<Answer> start_tracking(const Call& c) {
    if (!check_accessibility_permission(*c.state)) {
        log::out("⚠️  Accessibility permission NOT granted - cannot start tracking");
        return fail(
            "Accessibility permission required. Please log in to an X11 session (not Wayland) with a window "
            "manager that publishes the active window");
    }
    return Answer::text(tracker::start_tracking(c.state->tracking));
}

Result<Answer> stop_tracking_command(const Call& c) {
    return Answer::text(stop_tracking(*c.state));
}

Result<Answer> get_tracking_health(const Call& c) {
    return Answer::text(tracker::to_json_text(tracker::get_tracking_health(c.state->tracking)));
}

}  // namespace

void bind_tracking_commands(Bindings& b) {
    b.bind("start_tracking", start_tracking);
    b.bind("stop_tracking", stop_tracking_command);
    b.bind("get_tracking_health", get_tracking_health);
}

}  // namespace pelto::commands
