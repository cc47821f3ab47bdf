// The X11 tracker; see x11/tracker.h. Requests for one window are sent together and their
// answers collected afterwards, so a sample costs a few round trips to the server, not one per
// property. Every X error becomes an error value; none may end the process.
#include "platform/x11/tracker.h"

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/app_names.h"
#include "platform/x11/display.h"

#include <xcb/screensaver.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace pelto::platform {
namespace {

using x11::Atom;
using x11::Connection;
using x11::PendingProperty;
using x11::Property;

// How far a WM_TRANSIENT_FOR chain is followed; real chains are one or two long, a longer one
// is a loop or a hostile client.
constexpr int max_transient_hops = 8;

std::string strip_trailing_nuls(std::string s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// ICCCM STRING is Latin-1, but many clients store UTF-8 there; bytes that form valid UTF-8 are
// almost never meant as Latin-1, so those are taken as they are.
std::string decode_string_type(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    return latin1_to_utf8(bytes);
}

std::string decode_text(const Connection& conn, const Property& p) {
    std::string bytes = strip_trailing_nuls(p.bytes);
    if (p.type == XCB_ATOM_STRING) return decode_string_type(bytes);
    if (p.type == conn.atom(Atom::utf8_string)) return text::to_valid_utf8(bytes);
    if (p.type == conn.atom(Atom::compound_text)) {
        if (auto converted = conn.compound_text_to_utf8(bytes)) return *converted;
    }
    // Anything else (or text Xlib could not convert): its ASCII part reads right, the rest is
    // replaced.
    return text::to_valid_utf8(bytes);
}

// The answers about one window, collected from requests sent together.
struct WindowFacts {
    std::optional<Property> net_wm_name;
    std::optional<Property> wm_name;
    std::optional<Property> wm_class;
    std::optional<Property> net_wm_pid;
    std::optional<Property> transient_for;
    std::optional<Property> window_type;
    std::optional<WindowBounds> bounds;

    // _NET_WM_NAME, else WM_NAME; nullopt when the window has neither.
    std::optional<std::string> title(const Connection& conn) const {
        std::optional<std::string> net;
        std::optional<std::string> legacy;
        if (net_wm_name && net_wm_name->format == 8) {
            net = text::to_valid_utf8(strip_trailing_nuls(net_wm_name->bytes));
        }
        if (wm_name && wm_name->format == 8) legacy = decode_text(conn, *wm_name);
        if (net && !net->empty()) return net;
        if (legacy && !legacy->empty()) return legacy;
        return net ? net : legacy;
    }

    // The class of WM_CLASS ("instance\0class\0"), else its instance; empty when neither.
    std::string window_class() const {
        if (!wm_class || wm_class->format != 8) return {};
        const std::string& b = wm_class->bytes;
        const std::size_t nul = b.find('\0');
        const std::string instance = b.substr(0, nul);
        std::string cls = nul == std::string::npos ? std::string() : b.substr(nul + 1);
        cls = cls.substr(0, cls.find('\0'));
        return decode_string_type(cls.empty() ? instance : cls);
    }

    std::optional<int32_t> pid() const {
        if (!net_wm_pid) return std::nullopt;
        const auto items = net_wm_pid->items32();
        if (items.empty() || items[0] == 0 || items[0] > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int32_t>(items[0]);
    }

    xcb_window_t transient_parent() const {
        if (!transient_for) return XCB_WINDOW_NONE;
        const auto items = transient_for->items32();
        return items.empty() ? xcb_window_t{XCB_WINDOW_NONE} : xcb_window_t{items[0]};
    }

    bool is_desktop_or_dock(const Connection& conn) const {
        if (!window_type) return false;
        for (const uint32_t t : window_type->items32()) {
            if (t == conn.atom(Atom::net_wm_window_type_desktop) || t == conn.atom(Atom::net_wm_window_type_dock)) {
                return true;
            }
        }
        return false;
    }
};

struct FactRequests {
    bool with_bounds = false;
    bool with_type = false;
};

Result<WindowFacts> read_window(const Connection& conn, xcb_window_t window, FactRequests what) {
    xcb_connection_t* c = conn.get();
    PendingProperty net_wm_name(conn, window, conn.atom(Atom::net_wm_name));
    PendingProperty wm_name(conn, window, XCB_ATOM_WM_NAME);
    PendingProperty wm_class(conn, window, XCB_ATOM_WM_CLASS);
    PendingProperty net_wm_pid(conn, window, conn.atom(Atom::net_wm_pid));
    PendingProperty transient_for(conn, window, XCB_ATOM_WM_TRANSIENT_FOR);
    std::optional<PendingProperty> window_type;
    if (what.with_type) window_type.emplace(conn, window, conn.atom(Atom::net_wm_window_type));
    std::optional<xcb_get_geometry_cookie_t> geometry;
    std::optional<xcb_translate_coordinates_cookie_t> origin;
    if (what.with_bounds) {
        geometry = xcb_get_geometry(c, window);
        origin = xcb_translate_coordinates(c, window, conn.root(), 0, 0);
    }

    // Every answer is collected, also after a failure, so that no reply is left behind.
    auto r_net_wm_name = net_wm_name.take();
    auto r_wm_name = wm_name.take();
    auto r_wm_class = wm_class.take();
    auto r_net_wm_pid = net_wm_pid.take();
    auto r_transient_for = transient_for.take();
    Result<std::optional<Property>> r_window_type = std::optional<Property>();
    if (window_type) r_window_type = window_type->take();
    std::optional<WindowBounds> bounds;
    if (what.with_bounds) {
        x11::XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, *geometry, nullptr));
        x11::XcbReply<xcb_translate_coordinates_reply_t> o(xcb_translate_coordinates_reply(c, *origin, nullptr));
        if (g && o) {
            bounds = WindowBounds{.x = o->dst_x, .y = o->dst_y, .width = g->width, .height = g->height};
        }
    }
    for (const auto* r : {&r_net_wm_name, &r_wm_name, &r_wm_class, &r_net_wm_pid, &r_transient_for, &r_window_type}) {
        if (!*r) return std::unexpected(r->error());
    }
    return WindowFacts{.net_wm_name = std::move(*r_net_wm_name),
                       .wm_name = std::move(*r_wm_name),
                       .wm_class = std::move(*r_wm_class),
                       .net_wm_pid = std::move(*r_net_wm_pid),
                       .transient_for = std::move(*r_transient_for),
                       .window_type = std::move(*r_window_type),
                       .bounds = bounds};
}

WindowInfo desktop() {
    return WindowInfo{.app_name = desktop_name, .title = desktop_name};
}

WindowInfo lock_screen() {
    return WindowInfo{.app_name = lock_screen_app, .title = lock_screen_title};
}

std::string process_name(int32_t pid) {
    auto comm = files::read_bytes(fmt::format("/proc/{}/comm", pid));
    if (!comm) return {};
    return text::to_valid_utf8(text::trim(*comm));
}

bool window_gone(const Connection& conn, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    x11::XcbReply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(conn.get(), xcb_get_window_attributes(conn.get(), window), &error));
    x11::XcbReply<xcb_generic_error_t> error_owner(error);
    return !reply && error != nullptr && error->error_code == XCB_WINDOW;
}

Result<WindowInfo> read_front(const Connection& conn) {
    const auto active = PELTO_TRY(x11::active_window(conn));
    if (!active) return desktop();
    auto read = read_window(conn, *active, {.with_bounds = true, .with_type = true});
    if (!read) {
        // A window that closed before or while we read it is a focus change in flight (some
        // window managers even leave _NET_ACTIVE_WINDOW naming a window long gone): nothing is
        // in front right now.
        if (!conn.broken() && window_gone(conn, *active)) return desktop();
        return std::unexpected(std::move(read.error()));
    }
    const WindowFacts& focused = *read;
    if (focused.is_desktop_or_dock(conn)) return desktop();

    // The main window is the top of the WM_TRANSIENT_FOR chain: a dialog reports its owner's
    // title. An owner that closed in the meantime ends the chain where it is.
    std::optional<WindowFacts> main;
    xcb_window_t current = *active;
    xcb_window_t parent = focused.transient_parent();
    std::vector<xcb_window_t> seen{current};
    for (int hop = 0; hop < max_transient_hops; ++hop) {
        if (parent == XCB_WINDOW_NONE || parent == conn.root() ||
            std::find(seen.begin(), seen.end(), parent) != seen.end()) {
            break;
        }
        auto facts = read_window(conn, parent, {});
        if (!facts) {
            if (conn.broken()) return fail(std::string(x11::connection_lost_text));
            break;
        }
        seen.push_back(parent);
        current = parent;
        parent = facts->transient_parent();
        main = std::move(*facts);
    }
    const WindowFacts& top = main ? *main : focused;

    WindowInfo info;
    std::string cls = focused.window_class();
    if (cls.empty()) cls = top.window_class();
    info.process_id = focused.pid();
    if (!info.process_id) info.process_id = top.pid();
    if (!cls.empty()) {
        info.app_name = app_name_for_class(cls);
        info.bundle_id = cls;
    } else if (info.process_id) {
        info.app_name = app_name_for_class(process_name(*info.process_id));
    }

    const auto main_title = top.title(conn);
    if (main_title && !main_title->empty()) {
        info.title = *main_title;
    } else if (const auto focused_title = focused.title(conn)) {
        info.title = *focused_title;
        log::out("ℹ️  Got focused window title: {}", info.title);
    } else {
        info.title = info.app_name;
    }
    info.bounds = focused.bounds;
    return info;
}

class X11Tracker : public ActivityTracker {
public:
    explicit X11Tracker(X11TrackerOptions options) : options_(std::move(options)) {}

    Result<WindowInfo> get_active_window() override {
        PELTO_TRY_STATUS(x11::check_session(options_.display));
        if (options_.session_lock && options_.session_lock->is_locked()) return lock_screen();
        std::lock_guard lock(mutex_);
        return with_connection<WindowInfo>(read_front);
    }

    Result<ActiveApp> get_active_app() override {
        const WindowInfo info = PELTO_TRY(get_active_window());
        return ActiveApp{.name = info.app_name, .bundle_id = info.bundle_id, .process_id = info.process_id.value_or(0)};
    }

    // Never fails: a failed read is logged and counts as no idle time, so the person is taken
    // to be active rather than losing their time.
    Result<uint64_t> get_idle_time_seconds() override {
        std::lock_guard lock(mutex_);
        auto idle = with_connection<uint64_t>(read_idle_seconds);
        if (!idle) {
            log::err("Failed to get idle time: {}", idle.error().message);
            return 0;
        }
        return *idle;
    }

    std::string platform_name() const override { return "Linux"; }

private:
    static Result<uint64_t> read_idle_seconds(const Connection& conn) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.get(), &xcb_screensaver_id);
        if (ext == nullptr || ext->present == 0) {
            if (conn.broken()) return fail(std::string(x11::connection_lost_text));
            return fail("the X server has no MIT-SCREEN-SAVER extension");
        }
        xcb_generic_error_t* error = nullptr;
        x11::XcbReply<xcb_screensaver_query_info_reply_t> reply(
            xcb_screensaver_query_info_reply(conn.get(), xcb_screensaver_query_info(conn.get(), conn.root()), &error));
        x11::XcbReply<xcb_generic_error_t> error_owner(error);
        if (!reply) return fail(x11::request_error_text(conn, error, "query idle time"));
        return uint64_t{reply->ms_since_user_input} / 1000;
    }

    // Runs `read` on the connection, opening it first when needed; a connection the read found
    // broken is dropped, so the next call connects afresh.
    template <class T, class F>
    Result<T> with_connection(F read) {
        if (conn_ && conn_->broken()) conn_.reset();
        if (!conn_) conn_ = PELTO_TRY(Connection::open(options_.display));
        Result<T> result = read(*conn_);
        if (conn_->broken()) {
            conn_.reset();
            if (result) return fail(std::string(x11::connection_lost_text));
        }
        return result;
    }

    X11TrackerOptions options_;
    std::mutex mutex_;
    std::unique_ptr<Connection> conn_;
};

}  // namespace

std::unique_ptr<ActivityTracker> make_x11_tracker(X11TrackerOptions options) {
    return std::make_unique<X11Tracker>(std::move(options));
}

std::unique_ptr<ActivityTracker> make_tracker() {
    return make_x11_tracker({.session_lock = make_session_lock()});
}

}  // namespace pelto::platform
