// The X11 connection shared by the tracker, the screen source and the permission checks: whether
// an X view of the desktop exists at all (not on Wayland, not without DISPLAY), one RAII XCB
// connection with the atoms we read, and property reads that turn X errors into values.
// XCB never ends the process on an error: a closed window is an error reply, a server that went
// away is a connection in error state, and both come back here as Result errors.
#pragma once

#include "core/result.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::platform::x11 {

// Checks the session before any connection attempt: a Wayland session (WAYLAND_DISPLAY set, or
// XDG_SESSION_TYPE "wayland") has no X view of its windows, even where DISPLAY names a live
// XWayland server, and without DISPLAY there is nothing to connect to. `display` overrides DISPLAY.
// Its failures, like those of Connection::open when no display answers, are of kind NotAvailable,
// so callers can tell a missing X view from a failure.
Status check_session(const std::optional<std::string>& display);

enum class Atom : std::size_t {
    net_active_window,
    net_supported,
    net_wm_name,
    net_wm_pid,
    net_wm_window_type,
    net_wm_window_type_desktop,
    net_wm_window_type_dock,
    utf8_string,
    compound_text,
    count_
};

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

class CompoundTextDecoder;

class Connection {
public:
    // Connects to `display` (DISPLAY when absent) after check_session; interns the atoms.
    static Result<std::unique_ptr<Connection>> open(const std::optional<std::string>& display);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return conn_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    xcb_atom_t atom(Atom a) const { return atoms_[static_cast<std::size_t>(a)]; }
    // True once the server went away (or the stream broke); such a connection is never usable
    // again and must be replaced.
    bool broken() const { return xcb_connection_has_error(conn_) != 0; }

    // COMPOUND_TEXT as UTF-8 (x11/compound_text.h); nullopt when it cannot be converted. The
    // converter opens its own display on first use and goes with this connection.
    std::optional<std::string> compound_text_to_utf8(std::string_view bytes) const;

private:
    Connection(xcb_connection_t* conn, xcb_screen_t* screen, std::optional<std::string> display);
    xcb_connection_t* conn_;
    xcb_screen_t* screen_;
    std::array<xcb_atom_t, static_cast<std::size_t>(Atom::count_)> atoms_{};
    std::unique_ptr<CompoundTextDecoder> compound_text_;
};

// The text for a lost server connection.
inline constexpr std::string_view connection_lost_text = "Lost the connection to the X11 display";

// A property as the server holds it: its type, format (8, 16 or 32) and raw value bytes.
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    std::string bytes;

    // The 32-bit items of a format-32 property; empty for any other format.
    std::vector<uint32_t> items32() const;
};

// A property request in flight; several can be sent before the first answer is awaited, which
// saves a round trip to the server for each.
class PendingProperty {
public:
    PendingProperty(const Connection& conn, xcb_window_t window, xcb_atom_t property);
    // The property, nullopt when the window does not have it, an error when the window is gone
    // or the connection broke.
    Result<std::optional<Property>> take();

private:
    const Connection* conn_;
    xcb_get_property_cookie_t cookie_;
};

// What the window manager is asked about the front window, and the text when it does not answer.
inline constexpr std::string_view no_active_window_text =
    "The window manager does not publish the active window (_NET_ACTIVE_WINDOW)";

// The window the window manager calls active; nullopt when there is none right now (not set yet
// since the window manager started, none, or the root window). Fails with no_active_window_text
// when the window manager neither sets nor announces _NET_ACTIVE_WINDOW.
Result<std::optional<xcb_window_t>> active_window(const Connection& conn);

// The error text of a failed request, or the lost-connection text when the connection broke.
std::string request_error_text(const Connection& conn, const xcb_generic_error_t* error, std::string_view what);

}  // namespace pelto::platform::x11
