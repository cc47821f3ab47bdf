// The stored screenshots as the screenshots view reads them: the two lists (no image bytes), one
// image as a data URL, and the screenshot and analysis counters. Nothing here writes.
#include "commands/bindings.h"
#include "commands/groups.h"
#include "net/codec.h"

#include <fmt/format.h>

namespace pelto::commands {

namespace {

json::Json summary(const db::ScreenshotInfo& info) {
    return json::Json{
        {"analyzed", info.sent_to_ai},
        {"app_name", info.app_name},
        {"id", info.id},
        {"is_duplicate", info.is_duplicate},
        {"size_kb", info.file_size_bytes >> 10},  // whole KiB, the remainder dropped
        {"timestamp", info.timestamp},
        {"window_title", info.window_title},
    };
}

Result<Answer> summaries(const Result<std::vector<db::ScreenshotInfo>>& rows) {
    if (!rows) return fail("Failed to get screenshots: " + rows.error().message);
    json::Json list = json::Json::array();
    for (const auto& info : *rows) list.push_back(summary(info));
    return Answer::text(compact(list));
}

Result<Answer> get_recent_screenshots(const Call& c) {
    const int32_t limit = c.args.i32("limit");
    return summaries(c.state->db->with([limit](db::Database& db) { return db.get_recent_screenshots(limit); }));
}

Result<Answer> get_screenshots_for_date(const Call& c) {
    const std::string& date = c.args.text("date");
    return summaries(c.state->db->with([&date](db::Database& db) { return db.get_screenshots_for_date(date); }));
}

// The lock is kept until the data URL is built: the image is read and encoded in one hold.
Result<Answer> get_screenshot_image(const Call& c) {
    const int64_t id = c.args.i64("screenshotId");
    auto url = c.state->db->with([id](db::Database& db) -> Result<std::string> {
        const auto image = PELTO_TRY(db.get_screenshot_image(id));
        return "data:image/webp;base64," + net::base64_encode(image);
    });
    if (!url) return fail("Failed to get screenshot image: " + url.error().message);
    return Answer::text(*url);
}

// Never fails: a failed half shows as zeros, and the two halves are read under two holds.
Result<Answer> get_screenshot_stats(const Call& c) {
    const auto shots = c.state->db->with([](db::Database& db) { return db.get_screenshot_analysis_stats(); })
                           .value_or(db::ScreenshotAnalysisStats{});
    const auto contexts =
        c.state->db->with([](db::Database& db) { return db.get_ai_context_stats(); }).value_or(db::AIContextStats{});
    const json::Json stats{
        {"ai_contexts_total", contexts.total},
        {"ai_contexts_unsynced", contexts.unsynced},
        {"analyzed", shots.analyzed},
        {"count", shots.total},
        {"deleted", shots.deleted},
        {"duplicates", shots.duplicates},
        {"pending_analysis", shots.pending},
        {"total_screenshots", shots.total},
    };
    return Answer::text(compact(stats));
}

Result<Answer> get_deleted_screenshot_count(const Call& c) {
    const std::string& date = c.args.text("date");
    auto count =
        c.state->db->with([&date](db::Database& db) { return db.get_deleted_screenshot_count_for_date(date); });
    if (!count) return fail("Failed to get deleted count: " + count.error().message);
    return Answer::number(*count);
}

}  // namespace

void bind_screenshot_query_commands(Bindings& b) {
    b.bind("get_recent_screenshots", get_recent_screenshots);
    b.bind("get_screenshots_for_date", get_screenshots_for_date);
    b.bind("get_screenshot_image", get_screenshot_image);
    b.bind("get_screenshot_stats", get_screenshot_stats);
    b.bind("get_deleted_screenshot_count", get_deleted_screenshot_count);
}

}  // namespace pelto::commands
