#include "shell/icon.h"

#include <algorithm>
#include <cmath>

namespace pelto::shell {

namespace {

// How much of the pixel at (x, y) lies inside a disc, as 0..1, from the distance of its centre
// to the edge: one pixel of soft edge keeps the small image from looking jagged.
double disc_coverage(double x, double y, double cx, double cy, double r) {
    const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    return std::clamp(r - d + 0.5, 0.0, 1.0);
}

}  // namespace

IconImage default_window_icon() {
    constexpr uint32_t size = 32;
    IconImage icon{.width = size, .height = size, .rgba = std::vector<uint8_t>(size * size * 4)};
    // An indigo-to-violet disc with a light ring and centre: a watch face, readable at 16 px too.
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const double disc = disc_coverage(x, y, 16, 16, 15);
            const double ring = disc_coverage(x, y, 16, 16, 10.5) - disc_coverage(x, y, 16, 16, 7.5);
            const double dot = disc_coverage(x, y, 16, 16, 3.5);
            const double light = std::clamp(ring + dot, 0.0, 1.0);
            const double t = (x + y) / (2.0 * (size - 1));
            const double r = 99 + t * (139 - 99), g = 102 + t * (92 - 102), b = 241 + t * (246 - 241);
            uint8_t* px = &icon.rgba[(y * size + x) * 4];
            px[0] = static_cast<uint8_t>(std::lround(r + (255 - r) * light));
            px[1] = static_cast<uint8_t>(std::lround(g + (255 - g) * light));
            px[2] = static_cast<uint8_t>(std::lround(b + (255 - b) * light));
            px[3] = static_cast<uint8_t>(std::lround(255 * disc));
        }
    }
    return icon;
}

}  // namespace pelto::shell
