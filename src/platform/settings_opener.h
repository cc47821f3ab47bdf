// Opening the desktop's settings at the page where the person grants what the agent needs. The
// page is chosen from one fixed table by name; the name itself never reaches the program's
// arguments.
#pragma once

#include "core/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::platform {

// A program with its arguments; the first element is the program.
using Command = std::vector<std::string>;

// The settings program and page for `panel`: "accessibility", or "screen_recording" /
// "screen-recording", compared exactly. None for any other name.
std::optional<Command> settings_command(std::string_view panel);

// Starts the settings program for `panel` without waiting for it (launch_tool: it is the window the
// person goes on using). Errors: "Unknown settings panel" (nothing started), "Failed to open
// settings: {}" with the system's text when the program cannot be started.
Status open_settings_panel(std::string_view panel);

}  // namespace pelto::platform
