#include "screenshot/compression.h"
#include "screenshot/test_images.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <string>

namespace pelto::screenshot {
namespace {

TEST(Compression, ProducesLossyWebpOfTheSameSize) {
    const auto img = testing::desktop_scene(640, 400);
    auto webp = compress_rgb_to_webp(img, 95);
    ASSERT_TRUE(webp.has_value()) << webp.error().message;
    const std::string head(webp->begin(), webp->begin() + 16);
    EXPECT_EQ(head.substr(0, 4), "RIFF");
    EXPECT_EQ(head.substr(8, 8), "WEBPVP8 ");  // lossy bitstream

    int w = 0, h = 0;
    ASSERT_TRUE(WebPGetInfo(webp->data(), webp->size(), &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
    EXPECT_LT(webp->size(), img.rgb.size() / 4);
}

TEST(Compression, QualityFactorReachesTheEncoder) {
    const auto img = testing::desktop_scene(640, 400);
    EXPECT_GT(compress_rgb_to_webp(img, 95)->size(), compress_rgb_to_webp(img, 10)->size());
}

TEST(Compression, EffortReachesTheEncoder) {
    const auto img = testing::desktop_scene(640, 400);
    const auto fastest = compress_rgb_to_webp(img, 95, 0);
    const auto smallest = compress_rgb_to_webp(img, 95, 6);
    ASSERT_TRUE(fastest && smallest);
    EXPECT_NE(*fastest, *smallest);
    EXPECT_EQ(compress_rgb_to_webp(img, 95, 7).error().message, "Failed to encode WebP: effort 7 is out of range");
}

TEST(Compression, RefusesBadImagesWithAnError) {
    const platform::Image cases[] = {
        {0, 0, {}},
        {10, 10, std::vector<uint8_t>(299)},  // a short buffer would be read past its end
        {10, 10, std::vector<uint8_t>(301)},
        {20000, 1, std::vector<uint8_t>(60000)},  // wider than WebP allows
    };
    for (const auto& img : cases) {
        auto r = compress_rgb_to_webp(img, 95);
        ASSERT_FALSE(r.has_value()) << img.width << "x" << img.height;
        EXPECT_TRUE(r.error().message.starts_with("Failed to encode WebP: ")) << r.error().message;
    }
}

}  // namespace
}  // namespace pelto::screenshot
