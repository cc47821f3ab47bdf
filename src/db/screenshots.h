// Screenshot records of the store: gallery rows (no image), screenshots waiting for analysis (with
// their image) and the screenshot counters. The operations live on db::Database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelto::db {

struct ScreenshotInfo {
    int64_t id = 0;
    std::string timestamp;
    std::string window_title;
    std::string app_name;
    uint64_t file_size_bytes = 0;
    bool is_duplicate = false;
    bool sent_to_ai = false;

    bool operator==(const ScreenshotInfo&) const = default;
};

struct PendingScreenshot {
    int64_t id = 0;
    std::string timestamp;
    std::vector<uint8_t> compressed_image;
    std::string window_title;
    std::string app_name;

    bool operator==(const PendingScreenshot&) const = default;
};

struct ScreenshotAnalysisStats {
    int32_t total = 0;       // not soft-deleted
    int32_t analyzed = 0;    // not soft-deleted, sent to AI
    int32_t pending = 0;     // not soft-deleted, not sent, not a near-duplicate
    int32_t duplicates = 0;  // not soft-deleted, near-duplicate
    int32_t deleted = 0;     // soft-deleted, every day

    bool operator==(const ScreenshotAnalysisStats&) const = default;
};

}  // namespace pelto::db
