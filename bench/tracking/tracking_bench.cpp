// One tracking sample (the X11 tracker's read plus the loop's step, settings read included) beside
// the bare X round trips that such a sample needs: the active window, that window's properties,
// geometry and position in one pipelined batch, and the screen saver's idle time.
//
// Without a display it runs itself under tests/support/x11/with-xvfb; when no Xvfb can be started
// it says so and exits 0.
#include "core/log.h"
#include "db/database.h"
#include "platform/x11/tracker.h"
#include "tracker/loop.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include "support/bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pelto;

// A clock that moves only when told: each step is one 5-second cycle of virtual time.
class StepClock final : public app::Clock {
public:
    app::TimePoint now_utc() const override { return app::TimePoint{} + std::chrono::hours(24 * 20000) + mono_; }
    app::Duration monotonic() const override { return mono_; }
    bool sleep_for(app::Duration d, std::stop_token) override {
        mono_ += d;
        return true;
    }

private:
    app::Duration mono_{std::chrono::hours(1)};
};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

struct XSession {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;

    bool open() {
        conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn) != 0) return false;
        screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        // A window in front, named as an editor would name it, so the sample reads real properties.
        window = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const std::string wm_class = std::string("editor") + '\0' + "Editor" + '\0';
        const std::string title = "main.cpp - project - Editor";
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(wm_class.size()), wm_class.data());
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, intern(conn, "_NET_WM_NAME"),
                            intern(conn, "UTF8_STRING"), 8, static_cast<uint32_t>(title.size()), title.data());
        xcb_map_window(conn, window);
        xcb_flush(conn);
        const std::string command = "xdotool windowactivate " + std::to_string(window) + " >/dev/null 2>&1";
        for (int i = 0; i < 50 && active() != window; ++i) {
            if (std::system(command.c_str()) != 0) break;  // no xdotool: measure whatever is in front
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    xcb_window_t active() const {
        auto* reply = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, screen->root, intern(conn, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        xcb_window_t w = XCB_WINDOW_NONE;
        if (reply && xcb_get_property_value_length(reply) >= 4) std::memcpy(&w, xcb_get_property_value(reply), 4);
        std::free(reply);
        return w;
    }
    ~XSession() {
        if (conn) xcb_disconnect(conn);
    }
};

XSession* x_session = nullptr;
std::filesystem::path store_dir;

void BM_tracking_sample(benchmark::State& state) {
    auto db = db::Database::open((store_dir / "pelto.db").string());
    if (!db) {
        state.SkipWithError(db.error().message.c_str());
        return;
    }
    auto clock = std::make_shared<StepClock>();
    static const std::atomic<bool> awake{false};
    tracker::TrackingHandles handles{
        .db = app::make_shared_guarded<db::Database>(std::move(*db)),
        .is_tracking = app::make_shared_guarded<bool>(true),
        .last_heartbeat = app::make_shared_guarded<app::TimePoint>(clock->now_utc()),
        .runs = std::make_shared<tracker::TrackingRuns>(),
        .clock = clock,
        .make_tracker = [] { return platform::make_x11_tracker({}); },
        .is_asleep = &awake,
    };
    tracker::TrackingLoop loop(handles, handles.make_tracker(), handles.runs->begin(tracker::TrackingRuns::Kind::Loop));
    for (auto _ : state) {
        const tracker::StepResult r = loop.step();
        clock->sleep_for(r.wait, {});
    }
}

void BM_x_round_trips(benchmark::State& state) {
    xcb_connection_t* c = x_session->conn;
    const xcb_window_t root = x_session->screen->root;
    const xcb_atom_t net_active = intern(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t props[] = {intern(c, "_NET_WM_NAME"), XCB_ATOM_WM_NAME,          XCB_ATOM_WM_CLASS,
                                intern(c, "_NET_WM_PID"),  XCB_ATOM_WM_TRANSIENT_FOR, intern(c, "_NET_WM_WINDOW_TYPE")};
    for (auto _ : state) {
        auto* active =
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, net_active, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t w = root;
        if (active && xcb_get_property_value_length(active) >= 4) std::memcpy(&w, xcb_get_property_value(active), 4);
        std::free(active);

        xcb_get_property_cookie_t cookies[std::size(props)];
        for (size_t i = 0; i < std::size(props); ++i) {
            cookies[i] = xcb_get_property(c, 0, w, props[i], XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        }
        const auto geometry = xcb_get_geometry(c, w);
        const auto origin = xcb_translate_coordinates(c, w, root, 0, 0);
        for (auto cookie : cookies) std::free(xcb_get_property_reply(c, cookie, nullptr));
        std::free(xcb_get_geometry_reply(c, geometry, nullptr));
        std::free(xcb_translate_coordinates_reply(c, origin, nullptr));

        std::free(xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr));
    }
}

BENCHMARK(BM_tracking_sample);
BENCHMARK(BM_x_round_trips);

}  // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if ((display == nullptr || *display == '\0') && std::getenv("PELTO_WITH_XVFB") == nullptr) {
        if (const auto code = pelto::bench::rerun_under_xvfb(argc, argv)) return *code;
        std::printf("tracking_bench: no DISPLAY and no Xvfb could be started; nothing measured\n");
        return 0;
    }
    XSession session;
    if (!session.open()) {
        std::printf("tracking_bench: cannot connect to the X display %s; nothing measured\n", display ? display : "");
        return 0;
    }
    x_session = &session;
    char dir_template[] = "/tmp/pelto-tracking-bench.XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        std::printf("tracking_bench: cannot make a temporary folder\n");
        return 1;
    }
    store_dir = dir_template;
    log::set_sink([](log::Stream, std::string_view) {});  // the loop's heartbeat lines

    benchmark::Initialize(&argc, argv);
    pelto::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    log::set_sink({});
    std::error_code ignored;
    std::filesystem::remove_all(store_dir, ignored);

    reporter.print_ratio("tracking_sample", "BM_tracking_sample", "BM_x_round_trips");
    return 0;
}
