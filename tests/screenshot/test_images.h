// Synthetic pictures for the screenshot tests: exact bit patterns on an 8 x 8 grid, and a small
// desktop-like scene that can be drawn at any resolution.
#pragma once

#include "platform/screen_source.h"

#include <cmath>
#include <cstdint>

namespace pelto::testing {

// An image of 8 x 8 blocks of `block` pixels each; block i (row by row) is white when bit i of
// `pattern` is set, black otherwise.
inline platform::Image block_pattern(uint64_t pattern, uint32_t block = 1) {
    platform::Image img;
    img.width = img.height = 8 * block;
    img.rgb.resize(size_t(img.width) * img.height * 3);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const uint32_t bit = (y / block) * 8 + x / block;
            const uint8_t v = (pattern >> bit) & 1 ? 255 : 0;
            uint8_t* px = &img.rgb[(size_t(y) * img.width + x) * 3];
            px[0] = px[1] = px[2] = v;
        }
    return img;
}

// A desktop: a gradient background, a light window with a dark title bar and lines of "text",
// a coloured panel. Drawn from relative coordinates, so every size shows the same picture.
inline platform::Image desktop_scene(uint32_t width, uint32_t height, int shift_text = 0) {
    platform::Image img;
    img.width = width;
    img.height = height;
    img.rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            const double v = (y + 0.5) / height;
            double r = 40 + 60 * u, g = 70 + 80 * v, b = 140 + 90 * u * v;
            if (u > 0.1 && u < 0.6 && v > 0.15 && v < 0.85) {  // window
                r = g = b = 235;
                if (v < 0.22) r = g = b = 60;  // title bar
                const double line = (v - 0.3) * 20 + shift_text;
                if (v > 0.3 && std::fmod(line, 2.0) < 0.6 && u < 0.5) r = g = b = 30;  // text lines
            }
            if (u > 0.68 && u < 0.95 && v > 0.5 && v < 0.9) {
                r = 220;
                g = 120;
                b = 40;
            }  // panel
            uint8_t* px = &img.rgb[(size_t(y) * width + x) * 3];
            px[0] = static_cast<uint8_t>(r);
            px[1] = static_cast<uint8_t>(g);
            px[2] = static_cast<uint8_t>(b);
        }
    return img;
}

}  // namespace pelto::testing
