// The screen source's image handling without a server: fitting large screens into what the
// encoder takes, and turning the X server's ZPixmap answer into packed RGB.
#include "platform/x11/screen_source.h"
#include "support/platform/fake_screen_source.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelto::platform {
namespace {

Image gradient(uint32_t width, uint32_t height) {
    // Left half black, right half white.
    Image image = FakeScreenSource::solid(width, height, 0, 0, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = width / 2; x < width; ++x) {
            std::fill_n(image.rgb.begin() + (std::size_t{y} * width + x) * 3, 3, 255);
        }
    }
    return image;
}

TEST(FitWithin, ScalesOnlyImagesWithASideAboveTheLimit) {
    struct Case {
        uint32_t width, height, want_width, want_height;
    };
    for (const Case c :
         {Case{16383, 4, 16383, 4}, Case{20000, 10, 16383, 8}, Case{10, 20000, 8, 16383}, Case{40000, 1, 16383, 1}}) {
        const Image out = fit_within(gradient(c.width, c.height), max_image_side);
        EXPECT_EQ(out.width, c.want_width) << c.width << "x" << c.height;
        EXPECT_EQ(out.height, c.want_height) << c.width << "x" << c.height;
        ASSERT_EQ(out.rgb.size(), std::size_t{out.width} * out.height * 3);
        if (out.width > 1) {
            EXPECT_EQ(out.rgb.front(), 0);   // the black half stays black
            EXPECT_EQ(out.rgb.back(), 255);  // the white half stays white
        }
    }
}

TEST(FitWithin, AveragesTheCoveredPixels) {
    // Alternating black and white columns halve to mid grey.
    Image image = FakeScreenSource::solid(4, 1, 0, 0, 0);
    std::fill_n(image.rgb.begin() + 3, 3, 255);
    std::fill_n(image.rgb.begin() + 9, 3, 255);
    const Image out = fit_within(image, 2);
    ASSERT_EQ(out.width, 2u);
    EXPECT_EQ(out.rgb, std::vector<uint8_t>(6, 128));
}

TEST(ZPixmap, AShortAnswerIsACaptureErrorNotABlackImage) {
    const PixelFormat bgrx{
        .bits_per_pixel = 32, .scanline_pad = 32, .red_mask = 0xff0000, .green_mask = 0xff00, .blue_mask = 0xff};
    // Two pixels a row, two rows: blue-green-red-pad bytes.
    const std::vector<uint8_t> full = {3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 0};
    const auto image = image_from_zpixmap(full.data(), full.size(), 2, 2, bgrx);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(image->rgb, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    for (const std::size_t size : {std::size_t{0}, std::size_t{8}, full.size() - 1}) {
        const auto short_image = image_from_zpixmap(full.data(), size, 2, 2, bgrx);
        ASSERT_FALSE(short_image.has_value()) << size;
        EXPECT_EQ(short_image.error().message,
                  "The X server sent a short screen image (" + std::to_string(size) + " of 16 bytes)");
    }
    EXPECT_FALSE(image_from_zpixmap(nullptr, 16, 2, 2, bgrx).has_value());
}

}  // namespace
}  // namespace pelto::platform
