// The analysis request body for a realistic 1920x1080 WebP screenshot, beside the bare Base64
// encoding of the same image (the work the body cannot avoid). The image dominates the body, so
// the body builder should cost little more than the encoding itself.
#include "api/portal.h"
#include "net/codec.h"
#include "screenshot/compression.h"
#include "screenshot/desktop_frame.h"
#include "support/bench_support.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<uint8_t> webp_screenshot() {
    const auto frame = pelto::bench::desktop_frame(1920, 1080);
    auto webp = pelto::screenshot::compress_rgb_to_webp(frame, 95.0f);
    return webp ? std::move(*webp) : std::vector<uint8_t>{};
}

void request_body(benchmark::State& state, const std::vector<uint8_t>* image) {
    const std::string_view bytes(reinterpret_cast<const char*>(image->data()), image->size());
    for (auto _ : state) {
        const pelto::api::AnalyzeScreenshotRequest request{bytes, "Code", "main.cpp — pelto — \"Visual\" editor"};
        std::string body = request.to_body();
        benchmark::DoNotOptimize(body);
    }
}

void bare_base64(benchmark::State& state, const std::vector<uint8_t>* image) {
    const std::string_view bytes(reinterpret_cast<const char*>(image->data()), image->size());
    for (auto _ : state) {
        std::string encoded = pelto::net::base64_encode(bytes);
        benchmark::DoNotOptimize(encoded);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<uint8_t> image = webp_screenshot();
    if (image.empty()) {
        fmt::print(stderr, "cannot encode the test screenshot\n");
        return 1;
    }
    fmt::print("WebP screenshot: {} bytes\n", image.size());
    benchmark::RegisterBenchmark("ai_request_body", request_body, &image)->MinTime(0.5)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("base64_only", bare_base64, &image)->MinTime(0.5)->Unit(benchmark::kMicrosecond);

    pelto::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_ratio("ai_request_body", "ai_request_body", "base64_only");
    return 0;
}
