// The plain-text report of both grants for support: nothing in the page calls it. Linux keeps no
// database of privacy grants, so each section says what the platform layer finds now.
#include "commands/bindings.h"
#include "commands/groups.h"
#include "commands/permissions.h"
#include "core/env.h"

#include <fmt/format.h>

namespace pelto::commands {

namespace {

constexpr std::string_view bundle_id = "com.pelto.desktop";

std::string status_line(platform::Access access, const std::string& detail) {
    switch (access) {
        case platform::Access::granted:
            return "Status: GRANTED ✅\n";
        case platform::Access::not_granted:
            return "Status: NOT GRANTED\n";
        case platform::Access::not_available:
            break;
    }
    return fmt::format("Status: NOT AVAILABLE ({})\n", detail);
}

platform::Access screen_access(const platform::ScreenProbe& probe) {
    switch (probe.outcome) {
        case platform::ScreenProbe::Outcome::captured:
            return platform::Access::granted;
        case platform::ScreenProbe::Outcome::failed:
            return platform::Access::not_granted;
        case platform::ScreenProbe::Outcome::not_available:
            break;
    }
    return platform::Access::not_available;
}

Result<Answer> get_app_diagnostics(const Call& c) {
    const platform::AccessCheck window = c.state->check_window_access();
    const platform::ScreenProbe screen = probe_screen(*c.state);
    return Answer::text(permissions_report(window, screen, env::read("DISPLAY", env::Absent::unset_or_empty),
                                           env::read("XDG_SESSION_TYPE", env::Absent::unset_or_empty)));
}

}  // namespace

std::string permissions_report(const platform::AccessCheck& window, const platform::ScreenProbe& screen,
                               const std::optional<std::string>& display,
                               const std::optional<std::string>& session_type) {
    std::string report = "=== PELTO PERMISSIONS DIAGNOSTICS ===\n\n";
    report += fmt::format("Bundle ID: {}\n", bundle_id);
    report += fmt::format("Display: {} ({})\n\n", display.value_or("none"), session_type.value_or("unknown"));
    report += "--- ACCESSIBILITY ---\n";
    report += status_line(window.access, window.detail);
    report += "\n--- SCREEN RECORDING ---\n";
    report += status_line(screen_access(screen), screen.message);
    report += "\n--- ACCESSIBILITY API CHECK (for comparison) ---\n";
    report += fmt::format("AX API Result: {}\n", window.granted() ? "TRUSTED ✅" : "NOT TRUSTED ❌");
    report += "\n=== END DIAGNOSTICS ===\n";
    return report;
}

void bind_diagnostics_commands(Bindings& b) {
    b.bind("get_app_diagnostics", get_app_diagnostics);
}

}  // namespace pelto::commands
