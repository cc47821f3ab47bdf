// The window-reading and screen-capture checks; see permissions.h.
#include "platform/permissions.h"

#include "platform/x11/display.h"
#include "platform/x11/screen_source.h"

#include <fmt/format.h>

#include <algorithm>

namespace pelto::platform {
namespace {

AccessCheck from_error(std::string message) {
    const bool unavailable = message.starts_with(x11::not_available_prefix);
    return AccessCheck{unavailable ? Access::not_available : Access::not_granted, std::move(message)};
}

}  // namespace

AccessCheck check_window_access(const std::optional<std::string>& display) {
    auto conn = x11::Connection::open(display);
    if (!conn) return from_error(std::move(conn.error().message));
    const x11::Connection& c = **conn;
    // Published as supported, or already set on the root window.
    x11::PendingProperty supported(c, c.root(), c.atom(x11::Atom::net_supported));
    x11::PendingProperty active(c, c.root(), c.atom(x11::Atom::net_active_window));
    auto supported_list = supported.take();
    auto active_value = active.take();
    if (!supported_list) return from_error(std::move(supported_list.error().message));
    if (!active_value) return from_error(std::move(active_value.error().message));
    const auto atoms = *supported_list ? (*supported_list)->items32() : std::vector<uint32_t>{};
    const bool published = active_value->has_value() ||
                           std::find(atoms.begin(), atoms.end(), c.atom(x11::Atom::net_active_window)) != atoms.end();
    if (!published) {
        return AccessCheck{Access::not_granted,
                           "The window manager does not publish the active window "
                           "(_NET_ACTIVE_WINDOW)"};
    }
    return AccessCheck{Access::granted, "The window manager publishes the active window"};
}

AccessCheck check_screen_capture(const std::optional<std::string>& display) {
    auto image = make_x11_screen_source({.display = display})->capture();
    if (!image) return from_error(std::move(image.error().message));
    return AccessCheck{Access::granted, fmt::format("Read a {}x{} screen image", image->width, image->height)};
}

}  // namespace pelto::platform
