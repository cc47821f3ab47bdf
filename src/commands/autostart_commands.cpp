// Starting the agent at login: thin commands over the shell's login item, which keeps the
// desktop's autostart entry. Nothing is printed or retried.
#include "commands/bindings.h"
#include "commands/groups.h"

namespace pelto::commands {

namespace {

// The login item the shell registered, through the application's state.
std::shared_ptr<const shell::LoginItemPlugin> login_item(const Call& c) {
    return c.app ? c.app->state().get<shell::LoginItemPlugin>() : nullptr;
}

constexpr std::string_view not_registered = "The login item is not registered";

Result<Answer> enable_autostart(const Call& c) {
    const auto item = login_item(c);
    const Status enabled = item ? item->enable() : fail(std::string(not_registered));
    if (!enabled) return fail("Failed to enable autostart: " + enabled.error().message);
    return Answer::null();
}

Result<Answer> disable_autostart(const Call& c) {
    const auto item = login_item(c);
    const Status disabled = item ? item->disable() : fail(std::string(not_registered));
    if (!disabled) return fail("Failed to disable autostart: " + disabled.error().message);
    return Answer::null();
}

Result<Answer> is_autostart_enabled(const Call& c) {
    const auto item = login_item(c);
    const Result<bool> enabled = item ? item->is_enabled() : fail(std::string(not_registered));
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
