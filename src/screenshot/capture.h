// Screenshot capture: one image of the primary monitor on request, refused for windows that show
// secrets, compressed to lossy WebP, with a content hash, a perceptual hash and a near-duplicate
// mark against the last ten captures. The object also holds the capture state that the screenshot
// loop and the commands consult (switch, interval, time of the last capture). It is not
// thread-safe by itself: every user goes through the mutex of the shared handle, and a holder that
// also needs the database takes this lock first.
#pragma once

#include "core/result.h"
#include "platform/screen_source.h"
#include "runtime/clock.h"
#include "screenshot/hashes.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::screenshot {

// The result of one capture.
struct Screenshot {
    std::optional<int64_t> id;     // row id; always absent in a fresh capture
    runtime::TimePoint timestamp;  // UTC, taken after the duplicate check
    std::vector<uint8_t> data;     // the WebP image
    std::string window_title;
    std::string app_name;
    uint64_t hash = 0;                 // content hash of `data`
    PerceptualHash perceptual_hash{};  // eight zero bytes when computing it failed
    size_t size = 0;                   // byte length of `data`
    bool is_duplicate = false;
};

class ScreenshotCapture {
public:
    static constexpr size_t history_size = 10;

    // Switched off, empty histories, no last capture.
    ScreenshotCapture() = default;

    // Takes a screenshot from `source`. Fails with "Skipped: Sensitive content" for a title or
    // application that suggests secrets, and with the source's or the encoder's error text
    // otherwise. Only a successful call changes `last_capture` and the histories.
    Result<Screenshot> capture(std::string_view window_title, std::string_view app_name, platform::ScreenSource& source,
                               const runtime::Clock& clock);

    // The part of `capture` after the pixels have been read: compression, hashes, duplicate check
    // and the state update. Same failure rule as `capture`.
    Result<Screenshot> capture_image(const platform::Image& image, std::string_view window_title,
                                     std::string_view app_name, const runtime::Clock& clock);

    std::deque<uint64_t> recent_hashes;                   // oldest first, at most ten
    std::deque<PerceptualHash> recent_perceptual_hashes;  // oldest first, at most ten
    // A reading of Clock::monotonic(): the last capture, or the last pass the loop skipped.
    std::optional<runtime::Duration> last_capture;
    uint64_t interval_seconds = 10;
    float similarity_threshold = 0.95f;
    bool enabled = false;
    uint8_t quality = 95;  // libwebp's quality factor, 0 to 100
};

}  // namespace pelto::screenshot
