// Whether the agent may read windows and the screen. On X11 nothing has to be granted: reading
// windows works when the display answers and the window manager publishes the active window, and
// screen capture works when an image can be read. A Wayland session, or no display at all,
// answers "not available" with a text that says why.
#pragma once

#include <optional>
#include <string>

namespace pelto::platform {

enum class Access { granted, not_granted, not_available };

struct AccessCheck {
    Access access = Access::not_available;
    // Why, in words fit for the log and the person ("Not available on Wayland: ...").
    std::string detail;
    bool granted() const { return access == Access::granted; }
};

// `display` overrides DISPLAY (tests).
AccessCheck check_window_access(const std::optional<std::string>& display = std::nullopt);
AccessCheck check_screen_capture(const std::optional<std::string>& display = std::nullopt);

}  // namespace pelto::platform
