#include "support/x11/test_windows.h"

#include "platform/tool_runner.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace pelto::testing {

std::string wm_class(std::string_view instance, std::string_view cls) {
    std::string bytes(instance);
    bytes += '\0';
    bytes += cls;
    bytes += '\0';
    return bytes;
}

XTestClient::XTestClient(const std::optional<std::string>& display) {
    conn_ = xcb_connect(display ? display->c_str() : nullptr, nullptr);
    if (xcb_connection_has_error(conn_) != 0) {
        xcb_disconnect(conn_);
        throw std::runtime_error("test client cannot connect to the X display");
    }
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
}

XTestClient::~XTestClient() {
    xcb_disconnect(conn_);
}

xcb_atom_t XTestClient::atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

xcb_window_t XTestClient::create(const WindowShape& shape) {
    const xcb_window_t w = xcb_generate_id(conn_);
    const uint32_t values[] = {shape.background};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, screen_->root, shape.x, shape.y, shape.width, shape.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
    if (shape.wm_class) set_bytes(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, *shape.wm_class);
    if (shape.net_wm_name) set_bytes(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), *shape.net_wm_name);
    if (shape.wm_name) set_bytes(w, XCB_ATOM_WM_NAME, shape.wm_name_type, *shape.wm_name);
    if (shape.pid) set_u32(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, *shape.pid);
    if (shape.transient_for != XCB_WINDOW_NONE)
        set_u32(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, shape.transient_for);
    if (shape.window_type) set_u32(w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, atom(*shape.window_type));
    uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 4 | 8;  // USPosition | USSize | PPosition | PSize
    hints[1] = static_cast<uint32_t>(shape.x);
    hints[2] = static_cast<uint32_t>(shape.y);
    hints[3] = shape.width;
    hints[4] = shape.height;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    xcb_map_window(conn_, w);
    sync();
    return w;
}

void XTestClient::destroy(xcb_window_t w) {
    xcb_destroy_window(conn_, w);
    sync();
}

void XTestClient::set_bytes(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::string_view value) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<uint32_t>(value.size()),
                        value.data());
}

void XTestClient::set_u32(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t value) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, property, type, 32, 1, &value);
}

void XTestClient::set_active(xcb_window_t w) {
    set_u32(screen_->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, w);
    sync();
}

void XTestClient::announce_active_window_support() {
    set_u32(screen_->root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, atom("_NET_ACTIVE_WINDOW"));
    sync();
}

xcb_window_t XTestClient::active() {
    auto* reply = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, screen_->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t w = XCB_WINDOW_NONE;
    if (reply != nullptr && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&w, xcb_get_property_value(reply), 4);
    std::free(reply);
    return w;
}

bool XTestClient::activate(xcb_window_t w, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (active() != w) {
        if (std::chrono::steady_clock::now() > end) return false;
        const auto run = platform::run_tool("xdotool", {"windowactivate", std::to_string(w)}, {.limit = limit});
        if (!run) return false;  // not installed
        if (active() == w) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void XTestClient::sync() {
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

}  // namespace pelto::testing
