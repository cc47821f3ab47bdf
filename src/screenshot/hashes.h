// The two fingerprints of a screenshot. The content hash identifies the stored bytes; the
// perceptual hash (an average hash of an 8 x 8 grey reduction) stays nearly the same when the
// picture changes little, which is how near-duplicates are found. Perceptual hashes never leave
// the process, so they need only agree with each other within one run.
#pragma once

#include "core/result.h"
#include "platform/screen_source.h"

#include <array>
#include <cstdint>
#include <span>

namespace pelto::screenshot {

using PerceptualHash = std::array<uint8_t, 8>;

// 64-bit FNV-1a over the first 1000 bytes of `data` (all of it when shorter).
uint64_t content_hash(std::span<const uint8_t> data);

// Average hash of packed RGB pixels: grey, reduced to 8 x 8 with Lanczos3 ignoring the aspect
// ratio; bit i (row by row) is set when pixel i is at least the integer mean, and bit i is bit
// i mod 8 of byte i / 8, least significant first.
Result<PerceptualHash> perceptual_hash(const platform::Image& image);

// The same hash of an encoded image (WebP); fails with "Failed to decode image: {}".
Result<PerceptualHash> calculate_perceptual_hash(std::span<const uint8_t> encoded);

// 1 - d / 64, d being the number of differing bits.
float similarity(const PerceptualHash& a, const PerceptualHash& b);

}  // namespace pelto::screenshot
