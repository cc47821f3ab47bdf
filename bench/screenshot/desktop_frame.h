// Frames that look like a desktop for the screenshot benchmark: a gradient wallpaper, a task bar,
// overlapping windows with title bars, lines of small glyphs and a chart with gradients. Not
// noise: the encoder's cost depends on content, and real screens are mostly flat areas and text.
#pragma once

#include "platform/screen_source.h"

#include <algorithm>
#include <cstdint>

namespace pelto::bench {

class Canvas {
public:
    explicit Canvas(uint32_t w, uint32_t h) {
        img.width = w;
        img.height = h;
        img.rgb.resize(size_t(w) * h * 3);
    }
    void pixel(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= int(img.width) || y >= int(img.height)) return;
        uint8_t* p = &img.rgb[(size_t(y) * img.width + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    void rect(int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = std::max(0, y0); y < std::min<int>(img.height, y0 + h); ++y)
            for (int x = std::max(0, x0); x < std::min<int>(img.width, x0 + w); ++x) pixel(x, y, r, g, b);
    }
    // A glyph of 7 x 11 pixels whose strokes depend on `c`, close enough to text for an encoder.
    void glyph(int x0, int y0, uint32_t c, uint8_t ink) {
        const uint32_t bits = c * 2654435761u;
        for (int s = 0; s < 5; ++s) {
            if (!((bits >> (s * 3)) & 1)) continue;
            const bool vertical = (bits >> (s * 3 + 1)) & 1;
            const int offset = int((bits >> (s * 3 + 2)) % 5) + 1;
            for (int i = 1; i < (vertical ? 10 : 6); ++i) {
                if (vertical)
                    pixel(x0 + offset, y0 + i, ink, ink, ink);
                else
                    pixel(x0 + i, y0 + offset * 2, ink, ink, ink);
            }
        }
    }
    void text(int x0, int y0, int width, int lines, uint32_t seed, uint8_t ink = 30) {
        uint32_t state = seed * 747796405u + 1;
        for (int l = 0; l < lines; ++l) {
            state = state * 747796405u + 2891336453u;
            const int len = int(state % std::max(1, width / 8));
            for (int i = 0; i < len; ++i) {
                state = state * 747796405u + 2891336453u;
                if (state % 7 == 0) continue;  // a space
                glyph(x0 + i * 8, y0 + l * 16, state >> 8, ink);
            }
        }
    }
    platform::Image img;
};

inline platform::Image desktop_frame(uint32_t w, uint32_t h) {
    Canvas c(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            c.pixel(int(x), int(y), uint8_t(20 + 60 * x / w), uint8_t(40 + 90 * y / h),
                    uint8_t(120 + 100 * (x + y) / (w + h)));
    const int W = int(w), H = int(h);
    c.rect(0, H - 40, W, 40, 35, 35, 40);  // task bar
    for (int i = 0; i < 12; ++i) c.rect(10 + i * 48, H - 34, 36, 28, uint8_t(80 + i * 10), 90, 150);

    struct Win {
        double x, y, w, h;
    };
    const Win wins[] = {{0.03, 0.05, 0.55, 0.8}, {0.45, 0.12, 0.5, 0.55}, {0.25, 0.45, 0.4, 0.45}};
    uint32_t seed = 1;
    for (const auto& win : wins) {
        const int x = int(win.x * W), y = int(win.y * H), ww = int(win.w * W), wh = int(win.h * H);
        c.rect(x - 1, y - 1, ww + 2, wh + 2, 90, 90, 90);
        c.rect(x, y, ww, wh, 250, 250, 250);
        c.rect(x, y, ww, 30, 225, 228, 232);
        c.text(x + 40, y + 10, ww / 3, 1, seed++, 50);
        c.rect(x, y + 30, 180, wh - 30, 240, 242, 245);  // side bar
        c.text(x + 12, y + 44, 160, (wh - 50) / 16, seed++, 70);
        c.text(x + 196, y + 44, ww - 210, (wh - 50) / 16, seed++);
    }
    // A chart with gradient bars inside the last window.
    const Win& last = wins[2];
    const int cx = int((last.x + 0.2) * W), cy = int((last.y + 0.2) * H);
    for (int b = 0; b < 10; ++b) {
        const int bh = 20 + (b * 37) % 120;
        for (int y = 0; y < bh; ++y)
            c.rect(cx + b * 22, cy + 140 - y, 16, 1, uint8_t(40 + y), uint8_t(120 + y / 2), 200);
    }
    return c.img;
}

}  // namespace pelto::bench
