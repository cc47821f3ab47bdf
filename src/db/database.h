// The local store: the one connection to the agent's SQLite file and every operation on it
// (schema and upgrades, settings, activities, screenshots, AI contexts).
//
// A Database is not safe for two threads at once; the application keeps it behind one mutex and
// callers hold that mutex around each call. The frequent reads (the lists, the settings read) keep
// their statements prepared for the connection's lifetime; every other operation prepares its
// statement when called and finalizes it before returning. Failures inside SQLite come back as
// SQLite's own message text.
#pragma once

#include "core/result.h"
#include "core/time_text.h"
#include "db/activities.h"
#include "db/ai_contexts.h"
#include "db/screenshots.h"
#include "db/sqlite.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::db {

// Where the store takes "now" from for the times it writes and the clean-up cut-offs.
using NowSource = std::function<time_text::TimePoint()>;

// What a read does with a stored text that is not valid UTF-8.
enum class InvalidText {
    Fail,     // the read fails with a conversion error naming the column
    Replace,  // the bad bytes read as U+FFFD
};

class Database {
public:
    // Opens (creating owner-only when missing) the file at `path`, which may also be an SQLite
    // "file:" URI, and brings its schema up to date. Fails with SQLite's message when the file
    // cannot be opened or a schema statement fails; nothing is left open then.
    static Result<Database> open(const std::string& path);

    Database(Database&&) noexcept = default;
    Database& operator=(Database&&) noexcept = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Tests replace the wall clock; the default is the system's UTC time.
    void set_now_source(NowSource now) { now_ = std::move(now); }

    // ---- settings ----
    // The stored text, or none when the key was never written.
    Result<std::optional<std::string>> get_setting(std::string_view key) const;
    Status set_setting(std::string_view key, std::string_view value) const;

    // ---- activities ----
    Result<int64_t> insert_activity(const Activity& activity) const;
    Result<std::optional<std::string>> get_category_for_app(std::string_view app_name) const;
    Result<int64_t> update_category_for_app(std::string_view app_name, std::string_view category) const;
    Result<std::vector<Activity>> get_recent_activities(int32_t limit) const;
    // `date` is a UTC day written YYYY-MM-DD.
    Result<std::vector<Activity>> get_activities_for_date(std::string_view date) const;
    // Oldest first. `invalid` says what a stored text that is not UTF-8 does: fail the read (the
    // lists shown to the person), or read as U+FFFD (the upload, which one bad row must not stall).
    Result<std::vector<Activity>> get_unsynced_activities(int32_t limit, InvalidText invalid = InvalidText::Fail) const;
    // Pairs ids and cloud ids by position; the longer list's tail is ignored. One transaction;
    // when a pair fails, the pairs before it stay marked and the failure is returned.
    Status mark_activities_synced(std::span<const int64_t> ids, std::span<const std::string> cloud_ids) const;

    // Deletes synced activities that started more than `days` days ago; prints the count.
    Result<int64_t> cleanup_old_activities(int64_t days) const;
    // Deleting an id that is not there is no failure.
    Status delete_activity(int64_t id) const;
    // `pattern` is an SQL LIKE pattern used as given. Answers the ids of exactly the rows it
    // removed (one statement), so a cloud delete can follow those rows and no others.
    Result<std::vector<int64_t>> delete_activities_by_pattern(std::string_view pattern) const;
    Result<std::string> check_duplicates() const;
    Result<DatabaseStats> get_stats() const;

    // ---- screenshots ----
    Result<int64_t> save_screenshot(std::string_view timestamp, std::span<const uint8_t> image, uint64_t content_hash,
                                    std::string_view window_title, std::string_view app_name, bool is_duplicate) const;
    Result<std::vector<ScreenshotInfo>> get_recent_screenshots(int32_t limit) const;
    // `date` names a UTC day as YYYY-MM-DD; at most the newest 100.
    Result<std::vector<ScreenshotInfo>> get_screenshots_for_date(std::string_view date) const;
    // Soft-deleted screenshots stay readable here.
    Result<std::vector<uint8_t>> get_screenshot_image(int64_t id) const;
    Result<std::vector<PendingScreenshot>> get_screenshots_for_ai(int32_t limit) const;
    // One update per id, each committed by itself; stops at the first failure.
    Status mark_screenshots_sent_to_ai(std::span<const int64_t> ids, std::string_view ai_context_id) const;
    Result<int32_t> get_deleted_screenshot_count_for_date(std::string_view date) const;
    Result<ScreenshotAnalysisStats> get_screenshot_analysis_stats() const;
    // The row keeps its image and stays readable by id; the lists and counters leave it out.
    // Marking an id that is not there is no failure.
    Status soft_delete_screenshot(int64_t id) const;
    // Answers how many rows it removed.
    Result<int64_t> delete_all_screenshots() const;
    Result<uint64_t> delete_screenshots_older_than(int32_t days) const;

    // ---- AI contexts ----
    Status save_ai_context(const NewAIContext& context) const;
    // Stores the context and marks `screenshot_ids` analysed under it in one transaction: either
    // both happen or neither does.
    Status save_ai_context_and_mark_analysed(const NewAIContext& context,
                                             std::span<const int64_t> screenshot_ids) const;
    Result<std::vector<AIContextRow>> get_ai_contexts(int32_t limit) const;
    // Contexts whose period overlaps [start, end], latest start first, at most 100.
    Result<std::vector<AIContextRangeRow>> get_ai_contexts_for_date_range(std::string_view start,
                                                                          std::string_view end) const;
    // Oldest period first, at most 100.
    Result<std::vector<UnsyncedAIContext>> get_unsynced_ai_contexts() const;
    // Marks the contexts of these ids uploaded at `synced_at` (RFC 3339); as mark_activities_synced.
    Status mark_ai_contexts_synced(std::span<const std::string> ids, std::string_view synced_at) const;
    Result<AIContextStats> get_ai_context_stats() const;

private:
    // Tests and benches reach the connection through tests/support/store_access.h (seeding rows,
    // reading back what a call stored, stepping a kept statement as a baseline); nothing in src does.
    friend struct StoreAccess;

    explicit Database(sql::Connection conn) : conn_(std::move(conn)), now_(time_text::now_utc) {}

    sql::Connection conn_;
    NowSource now_;
};

}  // namespace pelto::db
