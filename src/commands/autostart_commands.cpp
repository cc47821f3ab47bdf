// Starting the agent at login: thin commands over the state's login item, which keeps the
// desktop's autostart entry. Nothing is printed or retried.
#include "commands/bindings.h"
#include "commands/groups.h"

namespace pelto::commands {

namespace {

Result<Answer> enable_autostart(const Call& c) {
    const Status enabled = c.state->login_item.enable();
    if (!enabled) return fail("Failed to enable autostart: " + enabled.error().message);
    return Answer::null();
}

Result<Answer> disable_autostart(const Call& c) {
    const Status disabled = c.state->login_item.disable();
    if (!disabled) return fail("Failed to disable autostart: " + disabled.error().message);
    return Answer::null();
}

Result<Answer> is_autostart_enabled(const Call& c) {
    const Result<bool> enabled = c.state->login_item.is_enabled();
    if (!enabled) return fail("Failed to check autostart status: " + enabled.error().message);
    return Answer::boolean(*enabled);
}

}  // namespace

void bind_autostart_commands(Bindings& b) {
    b.bind("enable_autostart", enable_autostart);
    b.bind("disable_autostart", disable_autostart);
    b.bind("is_autostart_enabled", is_autostart_enabled);
}

}  // namespace pelto::commands
