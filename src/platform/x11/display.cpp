// X11 session checks, the XCB connection and property reads; see x11/display.h.
#include "platform/x11/display.h"

#include "core/env.h"
#include "platform/x11/compound_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pelto::platform::x11 {
namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(Atom::count_)> atom_names = {
    "_NET_ACTIVE_WINDOW",          "_NET_SUPPORTED",           "_NET_WM_NAME", "_NET_WM_PID",   "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "UTF8_STRING",  "COMPOUND_TEXT",
};

constexpr std::string_view wayland_text =
    "Not available on Wayland: Pelto reads windows and the screen through X11; log in to an X11 "
    "session";

// Longest property value we accept (in 32-bit units): titles and class names are short, and a
// hostile client must not make us allocate without bound.
constexpr uint32_t max_property_units = 64 * 1024;

}  // namespace

Status check_session(const std::optional<std::string>& display) {
    // Under Wayland a DISPLAY names XWayland, which shows only the X11 clients: the front window
    // and the screen it reports would be the wrong ones, so XWayland counts as no X view at all.
    const auto session_type = env::read("XDG_SESSION_TYPE", env::Absent::unset_or_empty);
    if ((session_type && *session_type == "wayland") || env::read("WAYLAND_DISPLAY", env::Absent::unset_or_empty))
        return fail(std::string(wayland_text), ErrorKind::NotAvailable);
    if (!display && !env::read("DISPLAY", env::Absent::unset_or_empty))
        return fail("Not available: no X11 display (DISPLAY is not set)", ErrorKind::NotAvailable);
    return ok();
}

Result<std::unique_ptr<Connection>> Connection::open(const std::optional<std::string>& display) {
    PELTO_TRY_STATUS(check_session(display));
    int screen_number = 0;
    xcb_connection_t* conn = xcb_connect(display ? display->c_str() : nullptr, &screen_number);
    if (xcb_connection_has_error(conn) != 0) {
        xcb_disconnect(conn);
        const std::string name = display ? *display : env::read("DISPLAY", env::Absent::unset_or_empty).value_or("");
        return fail(fmt::format("Not available: cannot open the X11 display \"{}\"", name), ErrorKind::NotAvailable);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0 || it.data == nullptr) {
        xcb_disconnect(conn);
        return fail(fmt::format("Not available: the X11 display has no screen {}", screen_number),
                    ErrorKind::NotAvailable);
    }
    std::unique_ptr<Connection> result(new Connection(conn, it.data, display));

    std::array<xcb_intern_atom_cookie_t, atom_names.size()> cookies{};
    for (std::size_t i = 0; i < atom_names.size(); ++i) {
        cookies[i] = xcb_intern_atom(conn, 0, static_cast<uint16_t>(atom_names[i].size()), atom_names[i].data());
    }
    for (std::size_t i = 0; i < atom_names.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn, cookies[i], &error));
        XcbReply<xcb_generic_error_t> error_owner(error);
        if (!reply) return fail(request_error_text(*result, error, "intern an atom"));
        result->atoms_[i] = reply->atom;
    }
    return result;
}

Connection::Connection(xcb_connection_t* conn, xcb_screen_t* screen, std::optional<std::string> display)
    : conn_(conn), screen_(screen), compound_text_(std::make_unique<CompoundTextDecoder>(std::move(display))) {}

Connection::~Connection() {
    compound_text_.reset();
    xcb_disconnect(conn_);
}

std::optional<std::string> Connection::compound_text_to_utf8(std::string_view bytes) const {
    return compound_text_->to_utf8(bytes);
}

std::vector<uint32_t> Property::items32() const {
    std::vector<uint32_t> items;
    if (format != 32) return items;
    items.resize(bytes.size() / 4);
    std::memcpy(items.data(), bytes.data(), items.size() * 4);
    return items;
}

PendingProperty::PendingProperty(const Connection& conn, xcb_window_t window, xcb_atom_t property)
    : conn_(&conn),
      cookie_(xcb_get_property(conn.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, max_property_units)) {}

Result<std::optional<Property>> PendingProperty::take() {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn_->get(), cookie_, &error));
    XcbReply<xcb_generic_error_t> error_owner(error);
    if (!reply) return fail(request_error_text(*conn_, error, "read a window property"));
    if (reply->type == XCB_ATOM_NONE) return std::optional<Property>();
    const int length = xcb_get_property_value_length(reply.get());
    if (reply->format != 8 && reply->format != 16 && reply->format != 32) {
        return std::optional<Property>();  // malformed: treated as absent
    }
    Property property{.type = reply->type, .format = reply->format};
    if (length > 0) {
        property.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                              static_cast<std::size_t>(length));
    }
    return std::optional<Property>(std::move(property));
}

Result<std::optional<xcb_window_t>> active_window(const Connection& conn) {
    PendingProperty active(conn, conn.root(), conn.atom(Atom::net_active_window));
    PendingProperty supported(conn, conn.root(), conn.atom(Atom::net_supported));
    auto property = active.take();
    auto list = supported.take();
    if (!property) return std::unexpected(std::move(property.error()));
    if (!list) return std::unexpected(std::move(list.error()));
    if (!*property) {
        const auto atoms = *list ? (*list)->items32() : std::vector<uint32_t>{};
        if (std::find(atoms.begin(), atoms.end(), conn.atom(Atom::net_active_window)) == atoms.end())
            return fail(std::string(no_active_window_text));
        return std::optional<xcb_window_t>();
    }
    const auto items = (*property)->items32();
    if (items.empty() || items[0] == XCB_WINDOW_NONE || items[0] == conn.root()) return std::optional<xcb_window_t>();
    return std::optional<xcb_window_t>(items[0]);
}

std::string request_error_text(const Connection& conn, const xcb_generic_error_t* error, std::string_view what) {
    if (conn.broken() || error == nullptr) return std::string(connection_lost_text);
    if (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE)
        return "The window closed while it was being read";
    return fmt::format("X11 request failed ({}): error code {}", what, error->error_code);
}

}  // namespace pelto::platform::x11
