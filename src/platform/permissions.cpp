// The window-reading and screen-capture checks; see permissions.h.
#include "platform/permissions.h"

#include "platform/x11/display.h"
#include "platform/x11/screen_source.h"

#include <fmt/format.h>

namespace pelto::platform {
namespace {

AccessCheck from_error(Error error) {
    const bool unavailable = error.kind == ErrorKind::NotAvailable;
    return AccessCheck{unavailable ? Access::not_available : Access::not_granted, std::move(error.message)};
}

}  // namespace

AccessCheck check_window_access(const std::optional<std::string>& display) {
    auto conn = x11::Connection::open(display);
    if (!conn) return from_error(std::move(conn.error()));
    // Not granted when the window manager does not tell which window is in front.
    if (auto active = x11::active_window(**conn); !active) return from_error(std::move(active.error()));
    return AccessCheck{Access::granted, "The window manager publishes the active window"};
}

AccessCheck check_screen_capture(const std::optional<std::string>& display) {
    auto image = make_x11_screen_source({.display = display})->capture();
    if (!image) return from_error(std::move(image.error()));
    return AccessCheck{Access::granted, fmt::format("Read a {}x{} screen image", image->width, image->height)};
}

}  // namespace pelto::platform
