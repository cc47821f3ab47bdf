#include "screenshot/capture.h"
#include "screenshot/test_images.h"

#include "support/manual_clock.h"
#include "support/platform/fake_screen_source.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <random>

namespace pelto::screenshot {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

class CaptureTest : public ::testing::Test {
protected:
    // A capture that has already taken one picture, so "unchanged" is a meaningful check.
    void SetUp() override {
        source.set_image(testing::block_pattern(0x00ff00ff00ff00ffULL, 4));
        ASSERT_TRUE(cap.capture("first", "app", source, clock).has_value());
        clock.advance(90s);
    }
    void expect_unchanged(const ScreenshotCapture& before) const {
        EXPECT_EQ(cap.last_capture, before.last_capture);
        EXPECT_EQ(cap.recent_hashes, before.recent_hashes);
        EXPECT_EQ(cap.recent_perceptual_hashes, before.recent_perceptual_hashes);
    }

    testing::ManualClock clock;
    platform::FakeScreenSource source;
    ScreenshotCapture cap;
    testing::LogCapture logs;
};

TEST(CaptureDefaults, NewCaptureIsSwitchedOff) {
    const ScreenshotCapture cap;
    EXPECT_FALSE(cap.enabled);
    EXPECT_EQ(cap.interval_seconds, 10u);
    EXPECT_FLOAT_EQ(cap.similarity_threshold, 0.95f);
    EXPECT_EQ(cap.quality, 95);
    EXPECT_FALSE(cap.last_capture.has_value());
    EXPECT_TRUE(cap.recent_hashes.empty());
    EXPECT_TRUE(cap.recent_perceptual_hashes.empty());
}

TEST_F(CaptureTest, SuccessfulCaptureFillsEveryField) {
    const auto image = testing::desktop_scene(320, 200);
    source.set_image(image);
    logs.clear();
    auto shot = cap.capture("main.cpp - Code", "Code", source, clock);
    ASSERT_TRUE(shot.has_value()) << shot.error().message;

    EXPECT_FALSE(shot->id.has_value());
    EXPECT_EQ(shot->timestamp, clock.now_utc());
    EXPECT_EQ(shot->window_title, "main.cpp - Code");
    EXPECT_EQ(shot->app_name, "Code");
    EXPECT_EQ(shot->size, shot->data.size());
    int w = 0, h = 0;
    ASSERT_TRUE(WebPGetInfo(shot->data.data(), shot->data.size(), &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(shot->hash, content_hash(shot->data));
    EXPECT_EQ(shot->perceptual_hash, *perceptual_hash(image));
    EXPECT_FALSE(shot->is_duplicate);

    EXPECT_EQ(cap.last_capture, clock.monotonic());
    EXPECT_EQ(cap.recent_hashes.back(), shot->hash);
    EXPECT_EQ(cap.recent_perceptual_hashes.back(), shot->perceptual_hash);
    EXPECT_EQ(logs.out().front(), "📸 Capturing full screen screenshot...");
    EXPECT_THAT(logs.out(), Contains(HasSubstr("🗜️  WebP size: ")));
}

TEST_F(CaptureTest, RefusedOrFailedCaptureChangesNothing) {
    struct Case {
        const char* title;
        const char* app;
        std::optional<std::string> source_error;
        std::string error;
        std::string line;  // on standard output
    };
    const Case cases[] = {
        {"config/.env - Editor",
         "Code",
         {},
         "Skipped: Sensitive content",
         "⚠️ Skipping screenshot: .env file detected"},
        {"Settings - API Key",
         "Firefox",
         {},
         "Skipped: Sensitive content",
         "⚠️ Skipping screenshot: API key detected"},
        {"Passwords",
         "Keychain Access",
         {},
         "Skipped: Sensitive content",
         "⚠️ Skipping screenshot: Password manager"},
        {"main.cpp", "Code", "display gone", "Failed to capture screen: display gone",
         "📸 Capturing full screen screenshot..."},
    };
    for (const auto& c : cases) {
        const ScreenshotCapture before = cap;
        source.set_error(c.source_error);
        logs.clear();
        auto shot = cap.capture(c.title, c.app, source, clock);
        ASSERT_FALSE(shot.has_value()) << c.title;
        EXPECT_EQ(shot.error().message, c.error);
        EXPECT_THAT(logs.out(), Contains(c.line));
        expect_unchanged(before);
    }
    EXPECT_EQ(source.capture_calls(), 2u) << "refusals never touch the screen";
}

TEST_F(CaptureTest, EncoderFailureChangesNothing) {
    const ScreenshotCapture before = cap;
    source.set_image(platform::Image{16, 16, std::vector<uint8_t>(10)});
    auto shot = cap.capture("main.cpp", "Code", source, clock);
    ASSERT_FALSE(shot.has_value());
    EXPECT_THAT(shot.error().message, HasSubstr("Failed to encode WebP: "));
    expect_unchanged(before);
}

TEST_F(CaptureTest, UnchangedScreenIsMarkedAsNearDuplicateAndStillReturned) {
    logs.clear();
    auto again = cap.capture("first", "app", source, clock);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->is_duplicate);
    EXPECT_FALSE(again->data.empty());
    EXPECT_THAT(logs.out(), Contains("🔄 Found similar screenshot (similarity: 100.0%)"));
    EXPECT_THAT(logs.out(), Contains("🔄 Screenshot is visually similar to recent capture, marking as duplicate"));
    EXPECT_EQ(cap.recent_hashes.size(), 2u);
}

TEST_F(CaptureTest, ThreeDifferingBitsAreANearDuplicateFourAreNot) {
    const uint64_t base = 0x00ff00ff00ff00ffULL;
    source.set_image(testing::block_pattern(base ^ 0b111, 4));
    logs.clear();
    auto three = cap.capture("t", "a", source, clock);
    ASSERT_TRUE(three.has_value());
    EXPECT_TRUE(three->is_duplicate);
    EXPECT_THAT(logs.out(), Contains("🔄 Found similar screenshot (similarity: 95.3%)"));

    cap.recent_perceptual_hashes.pop_back();  // compare against the first capture alone
    source.set_image(testing::block_pattern(base ^ 0b1111, 4));
    auto four = cap.capture("t", "a", source, clock);
    ASSERT_TRUE(four.has_value());
    EXPECT_FALSE(four->is_duplicate);
}

TEST_F(CaptureTest, EleventhCaptureDropsTheOldestOfEachHistory) {
    // Eleven patterns far apart from each other; the first one is already in the histories.
    std::mt19937_64 random(42);
    std::vector<uint64_t> patterns{0x00ff00ff00ff00ffULL};
    while (patterns.size() < 11) {
        const uint64_t p = random();
        bool far = true;
        for (const uint64_t q : patterns) far = far && std::popcount(p ^ q) > 8;
        if (far) patterns.push_back(p);
    }
    const uint64_t first_hash = cap.recent_hashes.front();
    for (size_t i = 1; i < patterns.size(); ++i) {
        source.set_image(testing::block_pattern(patterns[i], 4));
        auto shot = cap.capture("t", "a", source, clock);
        ASSERT_TRUE(shot.has_value());
        EXPECT_FALSE(shot->is_duplicate) << i;
    }
    ASSERT_EQ(cap.recent_hashes.size(), 10u);
    ASSERT_EQ(cap.recent_perceptual_hashes.size(), 10u);
    EXPECT_NE(cap.recent_hashes.front(), first_hash);
    EXPECT_EQ(cap.recent_perceptual_hashes.front(), *perceptual_hash(testing::block_pattern(patterns[1], 4)));

    // Similar only to the dropped entry: not a near-duplicate. Similar to a kept one: it is.
    source.set_image(testing::block_pattern(patterns[0], 4));
    EXPECT_FALSE(cap.capture("t", "a", source, clock)->is_duplicate);
    source.set_image(testing::block_pattern(patterns[3], 4));
    EXPECT_TRUE(cap.capture("t", "a", source, clock)->is_duplicate);
    EXPECT_EQ(cap.recent_hashes.size(), 10u);
}

}  // namespace
}  // namespace pelto::screenshot
