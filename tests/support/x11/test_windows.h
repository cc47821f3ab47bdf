// A test's own X client, shared by the X11 tests and the benchmarks: puts up named windows with
// the properties real programs set, plays the window manager's part of _NET_ACTIVE_WINDOW on
// servers without one, and asks a running window manager to focus a window (xdotool, started as
// an argument vector, never through a shell).
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelto::testing {

// WM_CLASS as programs write it: "instance\0class\0".
std::string wm_class(std::string_view instance, std::string_view cls);

class XTestClient {
public:
    // Connects to `display` (DISPLAY when none); throws std::runtime_error when it cannot.
    explicit XTestClient(const std::optional<std::string>& display = std::nullopt);
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    xcb_connection_t* connection() const { return conn_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_atom_t atom(const char* name);

    struct WindowShape {
        std::optional<std::string> wm_class;  // raw bytes, see wm_class() above
        std::optional<std::string> net_wm_name;
        std::optional<std::string> wm_name;
        xcb_atom_t wm_name_type = XCB_ATOM_STRING;
        std::optional<uint32_t> pid;
        xcb_window_t transient_for = XCB_WINDOW_NONE;
        std::optional<const char*> window_type;
        int16_t x = 40;
        int16_t y = 50;
        uint16_t width = 320;
        uint16_t height = 200;
        uint32_t background = 0xffffff;
    };
    // Creates and maps a window; its position and size are marked as the program's own, so a
    // window manager keeps them.
    xcb_window_t create(const WindowShape& shape);
    void destroy(xcb_window_t w);

    void set_bytes(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::string_view value);
    void set_u32(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t value);

    // Plays the window manager (servers without one).
    void set_active(xcb_window_t w);
    void announce_active_window_support();
    // The root's _NET_ACTIVE_WINDOW; XCB_WINDOW_NONE when unset.
    xcb_window_t active();

    // Asks the window manager to focus `w` until it reports it active (it may still be managing a
    // fresh window), for at most `limit`. False at the limit, or at once when xdotool is missing.
    bool activate(xcb_window_t w, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // A round trip: every request sent before has been handled.
    void sync();

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

}  // namespace pelto::testing
