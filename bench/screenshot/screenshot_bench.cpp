// The screenshot pipeline on desktop-like 1920x1080 and 2560x1440 frames:
//  (a) pixels to stored row (WebP encode, content and perceptual hash, duplicate check, save)
//      beside the bare libwebp encode of the same frame with the same settings;
//  (b) the perceptual hash alone beside that encode, for our own Lanczos3 reduction and for
//      libvips' (the reason the hash uses its own resampler);
//  (c) the encoder's effort settings at quality 95: CPU time and size of each on the same frames,
//      the effort to keep (least CPU with files at most 15 % larger than libwebp's default effort)
//      and the CPU of the effort captures use against the default's;
//  (d) reading the screen from an X server: a plain GetImage request beside the MIT-SHM one,
//      and the agent's own screen source. Without a display the program runs itself under a
//      private Xvfb (tests/support/x11/with-xvfb) when Xvfb is installed.
#include "core/log.h"
#include "db/database.h"
#include "desktop_frame.h"
#include "screenshot/capture.h"
#include "screenshot/compression.h"
#include "screenshot/hashes.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <vips/vips.h>
#include <webp/encode.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include "support/bench_support.h"

#include "platform/x11/screen_source.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using pelto::platform::Image;

struct Size {
    uint32_t w, h;
    std::string name() const { return fmt::format("{}x{}", w, h); }
};
const Size sizes[] = {{1920, 1080}, {2560, 1440}};

// A clock that only answers; the pipeline never sleeps.
class FixedClock final : public pelto::runtime::Clock {
public:
    pelto::runtime::TimePoint now_utc() const override { return pelto::time_text::now_utc(); }
    pelto::runtime::Duration monotonic() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    bool sleep_for(pelto::runtime::Duration, std::stop_token) override { return true; }
};

// libwebp's own encode with the settings captures use.
size_t bare_encode(const Image& frame, int effort = pelto::screenshot::capture_effort) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 95.0f) || !WebPPictureInit(&picture)) std::abort();
    config.method = effort;
    picture.width = int(frame.width);
    picture.height = int(frame.height);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPPictureImportRGB(&picture, frame.rgb.data(), int(frame.width * 3)) || !WebPEncode(&config, &picture))
        std::abort();
    const size_t n = writer.size;
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return n;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU time (median of five encodes, on this thread's CPU clock, so load from other processes
// counts less than in wall time) and total size of one encode of every frame, for each effort.
// The efforts take turns in every round, so a change in load hits them alike.
struct EffortRun {
    double cpu_ms = 0;
    size_t bytes = 0;
};
constexpr int default_effort = 4;  // WEBP_PRESET_DEFAULT's method

std::array<EffortRun, 7> measure_efforts(const std::vector<Image>& frames) {
    constexpr int rounds = 5;
    std::array<std::vector<double>, 7> cpu;
    std::array<EffortRun, 7> runs{};
    for (int round = 0; round < rounds; ++round) {
        for (int effort = 0; effort <= 6; ++effort) {
            const double start = thread_cpu_seconds();
            size_t bytes = 0;
            for (const Image& frame : frames) bytes += bare_encode(frame, effort);
            cpu[effort].push_back(thread_cpu_seconds() - start);
            runs[effort].bytes = bytes;
        }
    }
    for (int effort = 0; effort <= 6; ++effort) {
        std::sort(cpu[effort].begin(), cpu[effort].end());
        runs[effort].cpu_ms = cpu[effort][rounds / 2] * 1e3;
    }
    return runs;
}

void report_efforts(const std::array<EffortRun, 7>& runs) {
    const EffortRun& base = runs[default_effort];
    int kept = default_effort;
    for (int effort = 0; effort <= 6; ++effort) {
        const EffortRun& run = runs[effort];
        fmt::print("effort {}: {:7.1f} ms CPU, {:8} bytes ({:+.1f} % size, {:.2f}x CPU of effort {})\n", effort,
                   run.cpu_ms, run.bytes, (double(run.bytes) / double(base.bytes) - 1) * 100, run.cpu_ms / base.cpu_ms,
                   default_effort);
        if (double(run.bytes) <= 1.15 * double(base.bytes) && run.cpu_ms < runs[kept].cpu_ms) kept = effort;
    }
    const int used = pelto::screenshot::capture_effort;
    fmt::print("effort to keep: {} (captures use {}{})\n", kept, used,
               kept == used ? "" : "; change capture_effort in src/screenshot/compression.h");
    std::printf("RATIO capture_cpu_vs_default_effort %.2f\n", runs[used].cpu_ms / base.cpu_ms);
    std::fflush(stdout);
}

// The pipeline and the bare encode of the same frame, alternately in every iteration, so that a
// change in machine load hits both sides of the ratio alike. The iteration time is the
// pipeline's; the encode's mean is the counter "webp_encode_ms".
void pipeline(benchmark::State& state, const Image* frame, pelto::db::Database* db) {
    using clock = std::chrono::steady_clock;
    FixedClock fixed;
    pelto::screenshot::ScreenshotCapture cap;
    cap.enabled = true;
    // Full histories of unrelated pictures, so the duplicate check compares all ten.
    for (uint8_t i = 0; i < 10; ++i) {
        cap.recent_hashes.push_back(i);
        cap.recent_perceptual_hashes.push_back({i, uint8_t(~i), i, uint8_t(~i), i, uint8_t(~i), i, uint8_t(~i)});
    }
    const auto histories = std::pair(cap.recent_hashes, cap.recent_perceptual_hashes);
    double encode_seconds = 0;
    double save_seconds = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(bare_encode(*frame));
        const auto t1 = clock::now();
        auto shot = cap.capture_image(*frame, "report.odt - LibreOffice Writer", "LibreOffice", fixed);
        if (!shot) {
            state.SkipWithError(shot.error().message.c_str());
            break;
        }
        const auto t_saving = clock::now();
        auto id = db->save_screenshot(pelto::time_text::to_rfc3339(shot->timestamp), shot->data, shot->hash,
                                      shot->window_title, shot->app_name, shot->is_duplicate);
        if (!id) {
            state.SkipWithError(id.error().message.c_str());
            break;
        }
        const auto t2 = clock::now();
        encode_seconds += std::chrono::duration<double>(t1 - t0).count();
        save_seconds += std::chrono::duration<double>(t2 - t_saving).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        std::tie(cap.recent_hashes, cap.recent_perceptual_hashes) = histories;  // same work every time
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["webp_encode_ms"] = benchmark::Counter(encode_seconds * 1e3 / n);
    state.counters["save_ms"] = benchmark::Counter(save_seconds * 1e3 / n);
}

void own_hash(benchmark::State& state, const Image* frame) {
    for (auto _ : state) benchmark::DoNotOptimize(pelto::screenshot::perceptual_hash(*frame));
}

// The same average hash with libvips doing the Lanczos3 reduction.
void vips_hash(benchmark::State& state, const Image* frame) {
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(frame->rgb.data(), frame->rgb.size(), int(frame->width),
                                                   int(frame->height), 3, VIPS_FORMAT_UCHAR);
        VipsImage* small = nullptr;
        if (vips_resize(in, &small, 8.0 / frame->width, "vscale", 8.0 / frame->height, "kernel", VIPS_KERNEL_LANCZOS3,
                        nullptr) != 0) {
            state.SkipWithError(vips_error_buffer());
            g_object_unref(in);
            break;
        }
        size_t len = 0;
        auto* px = static_cast<uint8_t*>(vips_image_write_to_memory(small, &len));
        uint32_t sum = 0;
        uint8_t grey[64] = {};
        for (size_t i = 0; i < 64 && i * 3 + 2 < len; ++i) {
            grey[i] = uint8_t((px[i * 3] * 299 + px[i * 3 + 1] * 587 + px[i * 3 + 2] * 114 + 500) / 1000);
            sum += grey[i];
        }
        uint64_t bits = 0;
        for (int i = 0; i < 64; ++i) bits |= uint64_t(grey[i] >= sum / 64) << i;
        benchmark::DoNotOptimize(bits);
        g_free(px);
        g_object_unref(small);
        g_object_unref(in);
    }
}

struct XConnection {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    uint32_t width = 0, height = 0;
    ~XConnection() {
        if (conn) xcb_disconnect(conn);
    }
};

void x_plain(benchmark::State& state, XConnection* x, Size size) {
    for (auto _ : state) {
        auto cookie =
            xcb_get_image(x->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, x->root, 0, 0, uint16_t(size.w), uint16_t(size.h), ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(x->conn, cookie, nullptr);
        if (!reply) {
            state.SkipWithError("GetImage failed");
            break;
        }
        benchmark::DoNotOptimize(xcb_get_image_data(reply)[0]);
        free(reply);
    }
}

void x_shm(benchmark::State& state, XConnection* x, Size size) {
    const size_t bytes = size_t(size.w) * size.h * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        state.SkipWithError("shmget failed");
        return;
    }
    auto* mem = static_cast<uint8_t*>(shmat(id, nullptr, 0));
    shmctl(id, IPC_RMID, nullptr);  // goes away with the last detach
    const xcb_shm_seg_t seg = xcb_generate_id(x->conn);
    xcb_generic_error_t* error = xcb_request_check(x->conn, xcb_shm_attach_checked(x->conn, seg, uint32_t(id), 0));
    if (error) {
        free(error);
        shmdt(mem);
        state.SkipWithError("ShmAttach failed");
        return;
    }
    for (auto _ : state) {
        auto cookie = xcb_shm_get_image(x->conn, x->root, 0, 0, uint16_t(size.w), uint16_t(size.h), ~0u,
                                        XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0);
        xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(x->conn, cookie, nullptr);
        if (!reply) {
            state.SkipWithError("ShmGetImage failed");
            break;
        }
        benchmark::DoNotOptimize(mem[0]);
        free(reply);
    }
    xcb_shm_detach(x->conn, seg);
    xcb_flush(x->conn);
    shmdt(mem);
}

void screen_source(benchmark::State& state, bool use_shm) {
    auto source = pelto::platform::make_x11_screen_source({.use_shm = use_shm});
    for (auto _ : state) {
        auto image = source->capture();
        if (!image) {
            state.SkipWithError(image.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(image->rgb.data());
    }
}

// Paints the root window with a desktop frame so the X requests move real content.
void paint_root(XConnection& x, const Image& frame) {
    const xcb_gcontext_t gc = xcb_generate_id(x.conn);
    xcb_create_gc(x.conn, gc, x.root, 0, nullptr);
    const uint32_t rows_per_request = 32;  // stays under the request size limit
    std::vector<uint8_t> bgrx(size_t(frame.width) * rows_per_request * 4);
    for (uint32_t y0 = 0; y0 < std::min(frame.height, x.height); y0 += rows_per_request) {
        const uint32_t rows = std::min(rows_per_request, frame.height - y0);
        const uint32_t w = std::min(frame.width, x.width);
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t i = 0; i < w; ++i) {
                const uint8_t* p = &frame.rgb[((size_t(y0) + y) * frame.width + i) * 3];
                uint8_t* q = &bgrx[(size_t(y) * w + i) * 4];
                q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 0;
            }
        xcb_put_image(x.conn, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, gc, uint16_t(w), uint16_t(rows), 0, int16_t(y0), 0, 24,
                      uint32_t(size_t(w) * rows * 4), bgrx.data());
    }
    xcb_free_gc(x.conn, gc);
    free(xcb_get_input_focus_reply(x.conn, xcb_get_input_focus(x.conn), nullptr));  // round trip
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = pelto::bench::rerun_under_xvfb(argc, argv, {"--no-wm", "--screen", "2560x1440x24"}))
        return *code;
    if (VIPS_INIT(argv[0]) != 0) return 1;
    vips_cache_set_max(0);  // every call does the work
    benchmark::Initialize(&argc, argv);
    pelto::log::set_sink([](pelto::log::Stream, std::string_view) {});

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("pelto-bench-{}", getpid());
    std::filesystem::create_directories(dir);
    auto db = pelto::db::Database::open((dir / "bench.db").string());
    if (!db) {
        fmt::print(stderr, "cannot open the store: {}\n", db.error().message);
        return 1;
    }

    std::vector<Image> frames;
    for (const Size& s : sizes) frames.push_back(pelto::bench::desktop_frame(s.w, s.h));
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string n = sizes[i].name();
        benchmark::RegisterBenchmark(("pipeline/" + n).c_str(), pipeline, &frames[i], &*db)
            ->UseManualTime()
            ->MinTime(1.0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("phash_own/" + n).c_str(), own_hash, &frames[i])
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("phash_vips/" + n).c_str(), vips_hash, &frames[i])
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);
    }

    XConnection x;
    x.conn = xcb_connect(nullptr, nullptr);
    const bool have_x = xcb_connection_has_error(x.conn) == 0;
    if (have_x) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.conn)).data;
        x.root = screen->root;
        x.width = screen->width_in_pixels;
        x.height = screen->height_in_pixels;
        paint_root(x, frames.back());
        for (const Size& s : sizes) {
            if (s.w > x.width || s.h > x.height) continue;
            benchmark::RegisterBenchmark(("x11_get_image/" + s.name()).c_str(), x_plain, &x, s)
                ->MinTime(0.3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("x11_shm_get_image/" + s.name()).c_str(), x_shm, &x, s)
                ->MinTime(0.3)
                ->Unit(benchmark::kMillisecond);
        }
        // The agent's own screen source, whole frame to packed RGB, both ways.
        benchmark::RegisterBenchmark("screen_source_shm", screen_source, true)
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("screen_source_plain", screen_source, false)
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);
    } else {
        fmt::print("no X display: the capture comparison is left out\n");
    }

    pelto::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    const auto efforts = measure_efforts(frames);

    auto ratio = [&](const std::string& what, const std::string& ours, const std::string& base) {
        reporter.print_ratio(what, ours, base, 3);
    };
    for (const Size& s : sizes) {
        const std::string n = s.name();
        ratio("screenshot_pipeline_vs_webp_encode_" + n, "pipeline/" + n, "pipeline/" + n + ".webp_encode_ms");
        ratio("perceptual_hash_vs_webp_encode_" + n, "phash_own/" + n, "pipeline/" + n + ".webp_encode_ms");
        ratio("perceptual_hash_own_vs_vips_" + n, "phash_own/" + n, "phash_vips/" + n);
        ratio("x11_shm_vs_plain_get_image_" + n, "x11_shm_get_image/" + n, "x11_get_image/" + n);
    }
    ratio(fmt::format("screen_source_shm_vs_plain_{}x{}", x.width, x.height), "screen_source_shm",
          "screen_source_plain");
    report_efforts(efforts);
    vips_shutdown();
    return 0;
}
