#include "screenshot/hashes.h"

#include <webp/decode.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace pelto::screenshot {
namespace {

constexpr size_t content_hash_prefix = 1000;
constexpr uint32_t hash_side = 8;

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The input samples that feed one output sample, and their normalised weights.
struct Taps {
    uint32_t first = 0;
    std::vector<float> weights;
};

// Lanczos3 weights for resampling `in` samples to `out`. When reducing, the kernel is widened by
// the reduction factor so that every input sample contributes (no aliasing from skipped pixels).
std::vector<Taps> lanczos3_taps(uint32_t in, uint32_t out) {
    const double scale = double(in) / double(out);
    const double stretch = std::max(1.0, scale);
    const double support = 3.0 * stretch;
    std::vector<Taps> taps(out);
    for (uint32_t i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * scale;  // pixel j covers [j, j + 1)
        const auto first = static_cast<int64_t>(std::max(0.0, std::floor(centre - support)));
        const auto last = static_cast<int64_t>(std::min(double(in) - 1, std::ceil(centre + support)));
        std::vector<double> w;
        double sum = 0;
        for (int64_t j = first; j <= last; ++j) {
            const double v = lanczos3((double(j) + 0.5 - centre) / stretch);
            w.push_back(v);
            sum += v;
        }
        taps[i].first = static_cast<uint32_t>(first);
        taps[i].weights.reserve(w.size());
        for (const double v : w) taps[i].weights.push_back(static_cast<float>(sum != 0 ? v / sum : 0));
    }
    return taps;
}

std::string_view decode_status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_STATUS_INVALID_PARAM:
            return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "not a WebP image or a corrupt one";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "unsupported feature";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "truncated image data";
        default:
            return "invalid WebP data";
    }
}

// The two inner loops of the reduction, written in fixed-size chunks: at -O2 the compiler turns
// a chunk into vector instructions only when it needs no remainder loop, and these loops are
// nearly all of the hash's time. An AVX2 copy is picked at load time where the CPU has it.
constexpr size_t chunk = 16;

// The resampling loops get an AVX2 copy chosen at load time. ThreadSanitizer's runtime is not yet
// set up when that choice (an IFUNC resolver) runs, so a TSan build gets plain functions.
#if defined(__SANITIZE_THREAD__)
#define PELTO_CLONES
#else
#define PELTO_CLONES __attribute__((target_clones("avx2", "default")))
#endif

PELTO_CLONES void convert_row(const uint8_t* __restrict src, float* __restrict dst, size_t n) {
    size_t x = 0;
    for (; x + chunk <= n; x += chunk)
        for (size_t k = 0; k < chunk; ++k) dst[x + k] = src[x + k];
    for (; x < n; ++x) dst[x] = src[x];
}

PELTO_CLONES void multiply_add(float* __restrict dst, const float* __restrict src, float w, size_t n) {
    size_t x = 0;
    for (; x + chunk <= n; x += chunk)
        for (size_t k = 0; k < chunk; ++k) dst[x + k] += w * src[x + k];
    for (; x < n; ++x) dst[x] += w * src[x];
}

uint8_t to_byte(float v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

uint64_t content_hash(std::span<const uint8_t> data) {
    uint64_t h = 14695981039346656037ULL;
    for (const uint8_t byte : data.first(std::min(data.size(), content_hash_prefix))) {
        h ^= byte;
        h *= 1099511628211ULL;
    }
    return h;
}

Result<PerceptualHash> perceptual_hash(const platform::Image& image) {
    const size_t w = image.width;
    const size_t h = image.height;
    if (w == 0 || h == 0 || image.rgb.size() != w * h * 3)
        return fail(fmt::format("invalid image: {}x{} with {} bytes", w, h, image.rgb.size()));

    // Rows first: the eight output rows are weighted sums of whole input rows, which keeps the
    // inner loop a contiguous multiply-add over the interleaved samples. The grey mix then runs
    // on the 64 reduced pixels only.
    const auto row_taps = lanczos3_taps(image.height, hash_side);
    const auto col_taps = lanczos3_taps(image.width, hash_side);
    const size_t row_len = w * 3;
    std::vector<float> rows(hash_side * row_len, 0.0f);
    std::vector<float> line(row_len);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* src = image.rgb.data() + y * row_len;
        bool converted = false;
        for (uint32_t i = 0; i < hash_side; ++i) {
            const Taps& t = row_taps[i];
            if (y < t.first || y >= t.first + t.weights.size()) continue;
            if (!converted) {
                convert_row(src, line.data(), row_len);
                converted = true;
            }
            const float wgt = t.weights[y - t.first];
            float* dst = rows.data() + i * row_len;
            multiply_add(dst, line.data(), wgt, row_len);
        }
    }

    std::array<uint8_t, hash_side * hash_side> grey{};
    for (uint32_t i = 0; i < hash_side; ++i) {
        const float* r = rows.data() + i * row_len;
        for (uint32_t j = 0; j < hash_side; ++j) {
            const Taps& t = col_taps[j];
            float rgb[3] = {0, 0, 0};
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const float* px = r + (t.first + k) * 3;
                for (int c = 0; c < 3; ++c) rgb[c] += t.weights[k] * px[c];
            }
            // ITU-R BT.601 luma on the clamped 8-bit channels.
            const uint32_t red = to_byte(rgb[0]), green = to_byte(rgb[1]), blue = to_byte(rgb[2]);
            grey[i * hash_side + j] = static_cast<uint8_t>((red * 299 + green * 587 + blue * 114 + 500) / 1000);
        }
    }

    uint32_t sum = 0;
    for (const uint8_t g : grey) sum += g;
    const uint32_t mean = sum / (hash_side * hash_side);
    PerceptualHash bits{};
    for (size_t i = 0; i < grey.size(); ++i)
        if (grey[i] >= mean) bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return bits;
}

Result<PerceptualHash> calculate_perceptual_hash(std::span<const uint8_t> encoded) {
    WebPBitstreamFeatures features;
    if (const VP8StatusCode status = WebPGetFeatures(encoded.data(), encoded.size(), &features);
        status != VP8_STATUS_OK)
        return fail(fmt::format("Failed to decode image: {}", decode_status_text(status)));
    int width = 0;
    int height = 0;
    uint8_t* pixels = WebPDecodeRGB(encoded.data(), encoded.size(), &width, &height);
    if (pixels == nullptr) return fail("Failed to decode image: invalid WebP data");
    platform::Image image;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.rgb.assign(pixels, pixels + size_t(width) * size_t(height) * 3);
    WebPFree(pixels);
    return perceptual_hash(image);
}

float similarity(const PerceptualHash& a, const PerceptualHash& b) {
    int differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += std::popcount(static_cast<uint8_t>(a[i] ^ b[i]));
    return 1.0f - static_cast<float>(differing) / 64.0f;
}

}  // namespace pelto::screenshot
