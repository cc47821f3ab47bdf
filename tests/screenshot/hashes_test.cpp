#include "screenshot/hashes.h"
#include "screenshot/compression.h"
#include "screenshot/test_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelto::screenshot {
namespace {

using testing::block_pattern;
using testing::desktop_scene;

std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(ContentHash, MatchesFnv1aVectors) {
    struct Case {
        std::string input;
        uint64_t expected;
    };
    const Case cases[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"foobar", 0x85944171f73967e8ULL},
    };
    for (const auto& c : cases) EXPECT_EQ(content_hash(bytes(c.input)), c.expected) << c.input;
}

TEST(ContentHash, ReadsOnlyTheFirstThousandBytes) {
    std::vector<uint8_t> base(1500);
    for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(i * 7);

    auto late = base;
    late[1000] ^= 0xff;
    EXPECT_EQ(content_hash(late), content_hash(base));

    auto last_counted = base;
    last_counted[999] ^= 0xff;
    EXPECT_NE(content_hash(last_counted), content_hash(base));

    const std::vector<uint8_t> prefix(base.begin(), base.begin() + 1000);
    EXPECT_EQ(content_hash(prefix), content_hash(base));
    const std::vector<uint8_t> shorter(base.begin(), base.begin() + 999);
    EXPECT_NE(content_hash(shorter), content_hash(base));
}

TEST(PerceptualHash, BitLayoutOnExactGrids) {
    // At 8 x 8 the reduction is the identity, so each pixel is one bit: bit i of byte i / 8, least
    // significant first, set when the pixel is at least the mean.
    struct Case {
        uint64_t pattern;
        PerceptualHash expected;
    };
    const Case cases[] = {
        {1ULL << 0, {0x01, 0, 0, 0, 0, 0, 0, 0}},
        {1ULL << 9, {0, 0x02, 0, 0, 0, 0, 0, 0}},
        {1ULL << 63, {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {0x00000000ffffffffULL, {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}},
        {0xaa55aa55aa55aa55ULL, {0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa}},
        // One colour everywhere: every pixel equals the mean, so every bit is set.
        {0, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
    };
    for (const auto& c : cases) {
        auto h = perceptual_hash(block_pattern(c.pattern));
        ASSERT_TRUE(h.has_value()) << h.error().message;
        EXPECT_EQ(*h, c.expected) << std::hex << c.pattern;
    }
}

TEST(PerceptualHash, MeanIsTruncatedAndPixelsAtTheMeanCount) {
    // Grey levels 0..63 in raster order: sum 2016, mean 31 (truncated from 31.5), so pixels
    // 31..63 are set.
    platform::Image img;
    img.width = img.height = 8;
    for (int i = 0; i < 64; ++i) img.rgb.insert(img.rgb.end(), 3, static_cast<uint8_t>(i));
    auto h = perceptual_hash(img);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(*h, (PerceptualHash{0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff}));
}

TEST(PerceptualHash, BlockPatternsSurviveEnlargement) {
    const uint64_t pattern = 0x3c7e18ff00a5c381ULL;
    for (const uint32_t block : {2u, 3u, 16u, 60u}) {
        auto h = perceptual_hash(block_pattern(pattern, block));
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(*h, *perceptual_hash(block_pattern(pattern))) << "block " << block;
    }
}

TEST(PerceptualHash, SamePictureAtOtherSizesIsANearDuplicate) {
    const auto reference = perceptual_hash(desktop_scene(1920, 1080));
    ASSERT_TRUE(reference.has_value());
    for (const auto& [w, h] :
         std::vector<std::pair<uint32_t, uint32_t>>{{2560, 1440}, {1280, 720}, {640, 360}, {333, 201}}) {
        auto scaled = perceptual_hash(desktop_scene(w, h));
        ASSERT_TRUE(scaled.has_value());
        EXPECT_GE(similarity(*reference, *scaled), 0.95f) << w << "x" << h;
    }
    // A different picture is not.
    EXPECT_LT(similarity(*reference, *perceptual_hash(block_pattern(0x0f0f0f0f0f0f0f0fULL, 100))), 0.95f);
}

TEST(PerceptualHash, RejectsImagesWhosePixelsDoNotMatchTheirSize) {
    const platform::Image cases[] = {
        {0, 0, {}},
        {4, 4, std::vector<uint8_t>(47)},
        {4, 4, std::vector<uint8_t>(49)},
    };
    for (const auto& img : cases) EXPECT_FALSE(perceptual_hash(img).has_value()) << img.width << " " << img.rgb.size();
}

TEST(PerceptualHash, OfEncodedWebpAgreesWithThePixels) {
    const auto img = desktop_scene(320, 200);
    auto webp = compress_rgb_to_webp(img, 95);
    ASSERT_TRUE(webp.has_value());
    auto decoded = calculate_perceptual_hash(*webp);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_GE(similarity(*decoded, *perceptual_hash(img)), 0.95f);

    auto garbage = calculate_perceptual_hash(bytes("\x89PNG not really"));
    ASSERT_FALSE(garbage.has_value());
    EXPECT_TRUE(garbage.error().message.starts_with("Failed to decode image: ")) << garbage.error().message;
}

TEST(Similarity, FollowsTheBitDistance) {
    const PerceptualHash base{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    struct Case {
        int differing_bits;
        float expected;
        bool near_duplicate;  // at the 0.95 threshold
    };
    const Case cases[] = {
        {0, 1.0f, true}, {1, 0.984375f, true}, {2, 0.96875f, true}, {3, 0.953125f, true}, {4, 0.9375f, false},
    };
    for (const auto& c : cases) {
        PerceptualHash other = base;
        for (int i = 0; i < c.differing_bits; ++i) other[i * 2] ^= static_cast<uint8_t>(1u << i);  // spread out
        EXPECT_FLOAT_EQ(similarity(base, other), c.expected) << c.differing_bits;
        EXPECT_EQ(similarity(base, other) >= 0.95f, c.near_duplicate) << c.differing_bits;
    }
}

}  // namespace
}  // namespace pelto::screenshot
