// Activities in the store: insert with the "System" naming rule, categories per application, the
// three lists the UI and the sync read, the sync marking, and the clean-up, pattern delete,
// duplicate report and statistics.
#include "db/activities.h"

#include "core/log.h"
#include "core/text.h"
#include "db/cutoff.h"
#include "db/database.h"
#include "db/queries.h"

#include <fmt/format.h>

namespace pelto::db {

namespace {

constexpr std::string_view insert_sql =
    "INSERT INTO activities ( timestamp, app_name, window_title, url, file_path, duration_seconds, "
    "focus_duration_seconds, is_active, is_meeting, meeting_platform, category, project_name ) VALUES (?1, ?2, ?3, "
    "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr std::string_view duplicates_sql =
    "SELECT timestamp, app_name, window_title, COUNT(*) AS count FROM activities WHERE datetime(timestamp) >= "
    "datetime('now', '-24 hours') GROUP BY timestamp, app_name, window_title HAVING COUNT(*) > 1 ORDER BY count "
    "DESC LIMIT 20";

Status read_activity(const sql::Statement& row, Activity& a) {
    a.id = PELTO_TRY(row.i64(0));
    PELTO_TRY_STATUS(row.read_text(1, a.timestamp));
    PELTO_TRY_STATUS(row.read_text(2, a.app_name));
    PELTO_TRY_STATUS(row.read_optional_text(3, a.window_title));
    PELTO_TRY_STATUS(row.read_optional_text(4, a.url));
    PELTO_TRY_STATUS(row.read_optional_text(5, a.file_path));
    a.duration_seconds = PELTO_TRY(row.i32(6));
    a.focus_duration_seconds = PELTO_TRY(row.optional_i32(7));
    a.is_active = PELTO_TRY(row.flag(8));
    a.is_meeting = PELTO_TRY(row.flag(9));
    PELTO_TRY_STATUS(row.read_optional_text(10, a.meeting_platform));
    PELTO_TRY_STATUS(row.read_optional_text(11, a.category));
    PELTO_TRY_STATUS(row.read_optional_text(12, a.project_name));
    a.synced_to_cloud = PELTO_TRY(row.flag(13));
    PELTO_TRY_STATUS(row.read_optional_text(14, a.last_synced_at));
    PELTO_TRY_STATUS(row.read_optional_text(15, a.cloud_id));
    return ok();
}

sql::Value optional_value(const std::optional<std::string>& v) {
    if (!v) return std::monostate{};
    return std::string_view(*v);
}

sql::Value optional_value(const std::optional<int32_t>& v) {
    if (!v) return std::monostate{};
    return static_cast<int64_t>(*v);
}

// Full Unicode lower-casing, as far as a match against ASCII fragments can tell: besides A to Z,
// only U+0130 (to "i" and a combining dot) and U+212A KELVIN SIGN (to "k") lower-case to text
// that contains ASCII letters; every other character stays outside ASCII.
std::string lower_for_matching(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == 0xC4 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0xB0) {
            out += "i\xCC\x87";
            ++i;
        } else if (c == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x84 &&
                   static_cast<unsigned char>(name[i + 2]) == 0xAA) {
            out += 'k';
            i += 2;
        } else {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string stored_app_name(std::string_view app_name) {
    const std::string valid = text::to_valid_utf8(app_name);
    const std::string lower = lower_for_matching(valid);
    for (std::string_view fragment : system_app_names)
        if (lower.find(fragment) != std::string::npos) return "System";
    return valid;
}

Result<int64_t> Database::insert_activity(const Activity& a) const {
    const std::string app_name = stored_app_name(a.app_name);
    PELTO_TRY(conn_.execute(insert_sql, {
                                            std::string_view(a.timestamp),
                                            std::string_view(app_name),
                                            optional_value(a.window_title),
                                            optional_value(a.url),
                                            optional_value(a.file_path),
                                            static_cast<int64_t>(a.duration_seconds),
                                            optional_value(a.focus_duration_seconds),
                                            int64_t{a.is_active ? 1 : 0},
                                            int64_t{a.is_meeting ? 1 : 0},
                                            optional_value(a.meeting_platform),
                                            optional_value(a.category),
                                            optional_value(a.project_name),
                                        }));
    return conn_.last_insert_rowid();
}

Result<std::optional<std::string>> Database::get_category_for_app(std::string_view app_name) const {
    sql::Statement stmt = PELTO_TRY(conn_.prepare(
        "SELECT category FROM activities WHERE LOWER(app_name) = LOWER(?1) AND category IS NOT NULL ORDER BY id DESC "
        "LIMIT 1"));
    PELTO_TRY_STATUS(stmt.bind_all({app_name}));
    if (!PELTO_TRY(stmt.step())) return std::nullopt;
    return PELTO_TRY(stmt.text(0));
}

Result<int64_t> Database::update_category_for_app(std::string_view app_name, std::string_view category) const {
    return conn_.execute("UPDATE activities SET category = ?1, synced_to_cloud = 0 WHERE LOWER(app_name) = LOWER(?2)",
                         {category, app_name});
}

Result<std::vector<Activity>> Database::get_recent_activities(int32_t limit) const {
    sql::Statement stmt = PELTO_TRY(conn_.prepare_kept(queries::recent_activities));
    PELTO_TRY_STATUS(stmt.bind_all({int64_t{limit}}));
    return sql::collect<Activity>(stmt, read_activity, sql::rows_hint(limit));
}

Result<std::vector<Activity>> Database::get_activities_for_date(std::string_view date) const {
    sql::Statement stmt = PELTO_TRY(conn_.prepare_kept(queries::activities_for_date));
    PELTO_TRY_STATUS(stmt.bind_all({date}));
    // A day holds at most 17,280 five-second samples and usually a few hundred to a few thousand
    // stretches; starting at this capacity spares most days the regrowth of a large vector.
    return sql::collect<Activity>(stmt, read_activity, 2048);
}

Result<std::vector<Activity>> Database::get_unsynced_activities(int32_t limit, InvalidText invalid) const {
    sql::Statement stmt = PELTO_TRY(conn_.prepare_kept(queries::unsynced_activities));
    if (invalid == InvalidText::Replace) stmt.replace_invalid_utf8();
    PELTO_TRY_STATUS(stmt.bind_all({int64_t{limit}}));
    return sql::collect<Activity>(stmt, read_activity, sql::rows_hint(limit));
}

Status Database::mark_activities_synced(std::span<const int64_t> ids, std::span<const std::string> cloud_ids) const {
    const std::string now = time_text::to_rfc3339(now_());
    const size_t pairs = std::min(ids.size(), cloud_ids.size());
    return sql::update_each(
        conn_, "UPDATE activities SET synced_to_cloud = 1, last_synced_at = ?1, cloud_id = ?2 WHERE id = ?3", pairs,
        [&](sql::Statement& stmt, size_t i) {
            return stmt.bind_all({std::string_view(now), std::string_view(cloud_ids[i]), ids[i]});
        });
}

Result<int64_t> Database::cleanup_old_activities(int64_t days) const {
    const detail::CutOff cutoff = PELTO_TRY(detail::days_before(now_(), days));
    const std::string cutoff_text = detail::to_store_text(cutoff);
    const int64_t deleted = PELTO_TRY(conn_.execute(
        "DELETE FROM activities WHERE timestamp < ?1 AND synced_to_cloud = 1", {std::string_view(cutoff_text)}));
    log::out("🧹 Cleaned up {} old activities (older than {} days)", deleted, days);
    return deleted;
}

Status Database::delete_activity(int64_t id) const {
    PELTO_TRY(conn_.execute("DELETE FROM activities WHERE id = ?1", {id}));
    return ok();
}

Result<std::vector<int64_t>> Database::delete_activities_by_pattern(std::string_view pattern) const {
    sql::Statement stmt = PELTO_TRY(conn_.prepare("DELETE FROM activities WHERE window_title LIKE ?1 RETURNING id"));
    PELTO_TRY_STATUS(stmt.bind_all({pattern}));
    return sql::collect<int64_t>(stmt, [](const sql::Statement& row, int64_t& id) -> Status {
        id = PELTO_TRY(row.i64(0));
        return ok();
    });
}

Result<std::string> Database::check_duplicates() const {
    sql::Statement stmt = PELTO_TRY(conn_.prepare(duplicates_sql));
    std::vector<std::string> lines;
    // A failure while stepping ends the reading; the report is made from the groups read so far.
    while (stmt.step().value_or(false)) {
        auto timestamp = stmt.text(0);
        auto app_name = stmt.text(1);
        auto title = stmt.optional_text(2);
        auto count = stmt.i64(3);
        if (!timestamp || !app_name || !title || !count) continue;
        lines.push_back(fmt::format("{}x - {} - {} ({})", *count, *timestamp, *app_name, title->value_or("No title")));
    }
    if (lines.empty()) return std::string("No duplicates found in last 24 hours");
    return fmt::format("Found {} duplicate groups:\n{}", lines.size(), fmt::join(lines, "\n"));
}

Result<DatabaseStats> Database::get_stats() const {
    DatabaseStats stats;
    stats.total = PELTO_TRY(conn_.query_i64("SELECT COUNT(*) FROM activities"));
    stats.unsynced = PELTO_TRY(conn_.query_i64("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0"));
    const int64_t page_count = PELTO_TRY(conn_.query_i64("PRAGMA page_count"));
    const int64_t page_size = PELTO_TRY(conn_.query_i64("PRAGMA page_size"));
    stats.size_kb = page_count * page_size / 1024;
    return stats;
}

}  // namespace pelto::db
