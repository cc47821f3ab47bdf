// Screenshots waiting for analysis, written into a test's store: each has an image and a time of
// its own (minutes after 08:00 on one day), so a test can tell which one was sent.
#pragma once

#include "core/json.h"
#include "core/time_text.h"
#include "db/database.h"
#include "net/codec.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <chrono>
#include <string>
#include <vector>

namespace pelto::testing {

inline std::string image_of(int minute) {
    return fmt::format("RIFF-webp-image-{:04}", minute);
}

inline std::string timestamp_of(int minute) {
    using namespace std::chrono;
    return time_text::to_rfc3339(sys_days{2025y / March / 4} + 8h + minutes(minute));
}

// Stores screenshots taken at the given minutes, in the order given; answers their ids in that order.
inline std::vector<int64_t> add_screenshots(const db::Database& db, const std::vector<int>& minutes,
                                            bool duplicate = false, const std::string& title = "main.cpp - editor") {
    std::vector<int64_t> ids;
    for (const int m : minutes) {
        const std::string bytes = image_of(m);
        auto id = db.save_screenshot(timestamp_of(m), std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                     static_cast<uint64_t>(m), title, "Code", duplicate);
        EXPECT_TRUE(id) << id.error().message;
        ids.push_back(id.value_or(-1));
    }
    return ids;
}

// The image each analysis request carried, decoded.
template <class Requests>
std::vector<std::string> sent_images(const Requests& requests) {
    std::vector<std::string> images;
    for (const auto& r : requests) {
        const auto body = nlohmann::json::parse(r.body);
        images.push_back(net::base64_decode(body["screenshot_base64"].template get<std::string>()).value_or("?"));
    }
    return images;
}

}  // namespace pelto::testing
