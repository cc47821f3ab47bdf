// Opening the settings pages; see settings_opener.h.
#include "platform/settings_opener.h"

#include "platform/tool_runner.h"

#include <array>

namespace pelto::platform {
namespace {

struct Page {
    std::string_view panel;
    std::array<std::string_view, 2> command;
};

// GNOME Settings has no page of its own for either grant on X11: reading windows is closest to
// the accessibility page, and recording the screen to the privacy group, which the "screen" page
// (screen lock and privacy screen) opens. Debian 12's version has no "privacy" page name.
constexpr std::array pages{
    Page{"accessibility", {"gnome-control-center", "universal-access"}},
    Page{"screen_recording", {"gnome-control-center", "screen"}},
    Page{"screen-recording", {"gnome-control-center", "screen"}},
};

}  // namespace

std::optional<Command> settings_command(std::string_view panel) {
    for (const auto& page : pages) {
        if (page.panel == panel) return Command(page.command.begin(), page.command.end());
    }
    return std::nullopt;
}

Status open_settings_panel(std::string_view panel) {
    auto command = settings_command(panel);
    if (!command) return fail("Unknown settings panel");
    const std::string program = command->front();
    const std::vector<std::string> args(command->begin() + 1, command->end());
    auto started = launch_tool(program, args);
    if (!started) return fail("Failed to open settings: " + started.error().message);
    return ok();
}

}  // namespace pelto::platform
