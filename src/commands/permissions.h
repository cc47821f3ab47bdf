// The two grants the agent needs, checked the way the page and the loop commands ask for them:
// reading windows (the window manager's active window) and reading the screen (one capture
// through the platform's screen source, nothing written anywhere). Each check prints its lines.
#pragma once

#include "app/app_state.h"
#include "platform/permissions.h"
#include "platform/screen_probe.h"

#include <optional>
#include <string>

namespace pelto::commands {

// The window-reading check with its lines; start_tracking runs it first.
bool check_accessibility_permission(const app::AppState& state);

// One capture through a fresh screen source of the state.
platform::ScreenProbe probe_screen(const app::AppState& state);

// The plain-text report of both grants. `display` and `session_type` are DISPLAY and
// XDG_SESSION_TYPE (absent when unset or empty).
std::string permissions_report(const platform::AccessCheck& window, const platform::ScreenProbe& screen,
                               const std::optional<std::string>& display,
                               const std::optional<std::string>& session_type);

}  // namespace pelto::commands
