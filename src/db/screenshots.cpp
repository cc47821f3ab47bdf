// Screenshots in the store: saving captures with their image inline, the gallery lists (never
// loading images), one image by id, the pending list for analysis and its marking, the counters
// and the clean-up. Soft-deleted rows (`deleted_at` set) stay readable by id only.
#include "db/screenshots.h"

#include "core/text.h"
#include "db/cutoff.h"
#include "db/database.h"
#include "db/queries.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace pelto::db {

namespace {

constexpr std::string_view insert_sql =
    "INSERT INTO screenshots (timestamp, compressed_image, image_hash, file_size_bytes, window_title, app_name, "
    "is_duplicate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view image_sql = "SELECT compressed_image FROM screenshots WHERE id = ?1";
constexpr std::string_view mark_sql = "UPDATE screenshots SET sent_to_ai = 1, ai_context_id = ?1 WHERE id = ?2";
constexpr std::string_view deleted_for_date_sql =
    "SELECT COUNT(*) FROM screenshots WHERE deleted_at IS NOT NULL AND timestamp >= ?1 AND timestamp <= ?2";
constexpr std::string_view cleanup_sql = "DELETE FROM screenshots WHERE timestamp < ?1";

Status read_info(const sql::Statement& row, ScreenshotInfo& info) {
    info.id = PELTO_TRY(row.i64(0));
    info.timestamp = PELTO_TRY(row.text(1));
    info.window_title = PELTO_TRY(row.text(2));
    info.app_name = PELTO_TRY(row.text(3));
    info.file_size_bytes = PELTO_TRY(row.u64(4));
    info.is_duplicate = PELTO_TRY(row.flag(5));
    info.sent_to_ai = PELTO_TRY(row.flag(6));
    return ok();
}

// Titles and names come from other programs' windows; one that is not valid UTF-8 must not stop
// every later batch from being read, so it is repaired here (U+FFFD) instead of failing the read.
Result<std::string> repaired_text(const sql::Statement& row, int col) {
    if (row.column_type(col) != SQLITE_TEXT) return row.text(col);
    return text::to_valid_utf8(row.raw_text(col));
}

Status read_pending(const sql::Statement& row, PendingScreenshot& p) {
    p.id = PELTO_TRY(row.i64(0));
    p.timestamp = PELTO_TRY(row.text(1));
    p.compressed_image = PELTO_TRY(row.blob(2));
    p.window_title = PELTO_TRY(repaired_text(row, 3));
    p.app_name = PELTO_TRY(repaired_text(row, 4));
    return ok();
}

}  // namespace

queries::DayBounds queries::day_bounds(std::string_view date) {
    return {fmt::format("{}T00:00:00", date), fmt::format("{}T23:59:59Z", date)};
}

Result<int64_t> Database::save_screenshot(std::string_view timestamp, std::span<const uint8_t> image,
                                          uint64_t content_hash, std::string_view window_title,
                                          std::string_view app_name, bool is_duplicate) const {
    const std::string hash_text = std::to_string(content_hash);
    PELTO_TRY(conn_.execute(
        insert_sql, {timestamp, sql::Blob(image), std::string_view(hash_text), static_cast<int64_t>(image.size()),
                     window_title, app_name, int64_t{is_duplicate ? 1 : 0}}));
    return conn_.last_insert_rowid();
}

Result<std::vector<ScreenshotInfo>> Database::get_recent_screenshots(int32_t limit) const {
    sql::Statement stmt = PELTO_TRY(conn_.prepare_kept(queries::recent_screenshots));
    PELTO_TRY_STATUS(stmt.bind_all({int64_t{limit}}));
    return sql::collect<ScreenshotInfo>(stmt, read_info, sql::rows_hint(limit));
}

Result<std::vector<ScreenshotInfo>> Database::get_screenshots_for_date(std::string_view date) const {
    const queries::DayBounds day = queries::day_bounds(date);
    sql::Statement stmt = PELTO_TRY(conn_.prepare_kept(queries::screenshots_for_date));
    PELTO_TRY_STATUS(stmt.bind_all({std::string_view(day.first), std::string_view(day.last)}));
    return sql::collect<ScreenshotInfo>(stmt, read_info, 100);
}

Result<std::vector<uint8_t>> Database::get_screenshot_image(int64_t id) const {
    sql::Statement stmt = PELTO_TRY(conn_.prepare_kept(image_sql));
    PELTO_TRY_STATUS(stmt.bind_all({id}));
    if (!PELTO_TRY(stmt.step())) return fail(std::string(sql::no_rows_text));
    return stmt.blob(0);
}

Result<std::vector<PendingScreenshot>> Database::get_screenshots_for_ai(int32_t limit) const {
    sql::Statement stmt = PELTO_TRY(conn_.prepare_kept(queries::screenshots_for_ai));
    PELTO_TRY_STATUS(stmt.bind_all({int64_t{limit}}));
    return sql::collect<PendingScreenshot>(stmt, read_pending, sql::rows_hint(limit));
}

Status Database::mark_screenshots_sent_to_ai(std::span<const int64_t> ids, std::string_view ai_context_id) const {
    for (const int64_t id : ids) PELTO_TRY(conn_.execute(mark_sql, {ai_context_id, id}));
    return ok();
}

Result<int32_t> Database::get_deleted_screenshot_count_for_date(std::string_view date) const {
    const queries::DayBounds day = queries::day_bounds(date);
    return conn_.query_i32(deleted_for_date_sql, {std::string_view(day.first), std::string_view(day.last)});
}

Result<ScreenshotAnalysisStats> Database::get_screenshot_analysis_stats() const {
    ScreenshotAnalysisStats s;
    s.total = PELTO_TRY(conn_.query_i32("SELECT COUNT(*) FROM screenshots WHERE deleted_at IS NULL"));
    s.analyzed =
        PELTO_TRY(conn_.query_i32("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 1 AND deleted_at IS NULL"));
    s.pending = PELTO_TRY(conn_.query_i32(
        "SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 0 AND is_duplicate = 0 AND deleted_at IS NULL"));
    s.duplicates =
        PELTO_TRY(conn_.query_i32("SELECT COUNT(*) FROM screenshots WHERE is_duplicate = 1 AND deleted_at IS NULL"));
    s.deleted = PELTO_TRY(conn_.query_i32("SELECT COUNT(*) FROM screenshots WHERE deleted_at IS NOT NULL"));
    return s;
}

Status Database::soft_delete_screenshot(int64_t id) const {
    PELTO_TRY(conn_.execute("UPDATE screenshots SET deleted_at = CURRENT_TIMESTAMP WHERE id = ?1", {id}));
    return ok();
}

Result<int64_t> Database::delete_all_screenshots() const {
    return conn_.execute("DELETE FROM screenshots");
}

Result<uint64_t> Database::delete_screenshots_older_than(int32_t days) const {
    const detail::CutOff cutoff = PELTO_TRY(detail::days_before(now_(), days));
    const std::string cutoff_text = detail::to_millisecond_z_text(cutoff);
    const int64_t deleted = PELTO_TRY(conn_.execute(cleanup_sql, {std::string_view(cutoff_text)}));
    return static_cast<uint64_t>(deleted);
}

}  // namespace pelto::db
