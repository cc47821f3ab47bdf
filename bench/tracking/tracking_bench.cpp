// One tracking sample (the X11 tracker's read plus the loop's step, settings read included) beside
// the bare X round trips that such a sample needs: the active window, that window's properties,
// geometry and position in one pipelined batch, and the screen saver's idle time.
//
// Without a display it runs itself under tests/support/x11/with-xvfb; when no Xvfb can be started
// it says so and exits 0.
#include "core/log.h"
#include "db/database.h"
#include "platform/x11/tracker.h"
#include "support/x11/test_windows.h"
#include "tracker/loop.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include "support/bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pelto;

// A clock that moves only when told: each step is one 5-second cycle of virtual time.
class StepClock final : public runtime::Clock {
public:
    runtime::TimePoint now_utc() const override {
        return runtime::TimePoint{} + std::chrono::hours(24 * 20000) + mono_;
    }
    runtime::Duration monotonic() const override { return mono_; }
    bool sleep_for(runtime::Duration d, std::stop_token) override {
        mono_ += d;
        return true;
    }

private:
    runtime::Duration mono_{std::chrono::hours(1)};
};

testing::XTestClient* x_session = nullptr;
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
        .db = runtime::make_shared_guarded<db::Database>(std::move(*db)),
        .is_tracking = runtime::make_shared_guarded<bool>(true),
        .last_heartbeat = runtime::make_shared_guarded<runtime::TimePoint>(clock->now_utc()),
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
    xcb_connection_t* c = x_session->connection();
    const xcb_window_t root = x_session->screen().root;
    const xcb_atom_t net_active = x_session->atom("_NET_ACTIVE_WINDOW");
    const xcb_atom_t props[] = {
        x_session->atom("_NET_WM_NAME"), XCB_ATOM_WM_NAME,          XCB_ATOM_WM_CLASS,
        x_session->atom("_NET_WM_PID"),  XCB_ATOM_WM_TRANSIENT_FOR, x_session->atom("_NET_WM_WINDOW_TYPE")};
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
    std::optional<testing::XTestClient> session;
    try {
        session.emplace();
    } catch (const std::exception&) {
        std::printf("tracking_bench: cannot connect to the X display %s; nothing measured\n", display ? display : "");
        return 0;
    }
    // A window in front, named as an editor would name it, so the sample reads real properties.
    const xcb_window_t window = session->create({.wm_class = testing::wm_class("editor", "Editor"),
                                                 .net_wm_name = "main.cpp - project - Editor",
                                                 .x = 10,
                                                 .y = 10,
                                                 .width = 400,
                                                 .height = 300});
    // Without xdotool or a window manager the sample measures whatever is in front.
    session->activate(window, std::chrono::seconds(1));
    x_session = &*session;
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
