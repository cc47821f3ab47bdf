#include "commands/bindings.h"

#include "commands/groups.h"

#include <fmt/format.h>

#include <stdexcept>

namespace pelto::commands {

Bindings::Bindings() : handlers_(command_table().size()) {}

void Bindings::bind(std::string_view name, Handler handler) {
    const CommandRow* row = find_command(name);
    if (!row) throw std::logic_error(fmt::format("no command `{}` in the table", name));
    Handler& slot = handlers_.at(row_index(*row));
    if (slot) throw std::logic_error(fmt::format("command `{}` is bound twice", name));
    slot = std::move(handler);
}

const Handler* Bindings::find(const CommandRow& row) const {
    const Handler& slot = handlers_.at(row_index(row));
    return slot ? &slot : nullptr;
}

const Bindings& bound_commands() {
    static const Bindings bindings = [] {
        Bindings b;
        bind_activity_commands(b);
        bind_screenshot_query_commands(b);
        bind_ai_context_query_commands(b);
        bind_maintenance_commands(b);
        bind_settings_commands(b);
        bind_ai_commands(b);
        bind_cloud_settings_commands(b);
        bind_tracking_commands(b);
        bind_screenshot_commands(b);
        bind_permission_commands(b);
        bind_diagnostics_commands(b);
        bind_autostart_commands(b);
        bind_deletion_commands(b);
        bind_session_commands(b);
        bind_account_commands(b);
        return b;
    }();
    return bindings;
}

}  // namespace pelto::commands
