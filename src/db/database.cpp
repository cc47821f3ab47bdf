// Opening the store: connection flags, the schema (created when missing at every open), the
// column upgrades of files written by older versions, and the settings table.
#include "db/database.h"

#include "core/files.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cerrno>

namespace pelto::db {

namespace {

// Run in this order at every open. Upgrade steps add a column that older files lack; on a file
// that already has it they fail as a duplicate column, which is the one failure they may ignore.
struct SchemaStep {
    std::string_view sql;
    bool is_upgrade = false;
};

constexpr std::array<SchemaStep, 21> schema_steps = {{
    {"PRAGMA foreign_keys = ON"},
    {"CREATE TABLE IF NOT EXISTS activities ( id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, app_name "
     "TEXT NOT NULL, window_title TEXT, url TEXT, file_path TEXT, duration_seconds INTEGER NOT NULL DEFAULT 0, "
     "is_active BOOLEAN NOT NULL DEFAULT 1, is_meeting BOOLEAN NOT NULL DEFAULT 0, meeting_platform TEXT, category "
     "TEXT, project_name TEXT, synced_to_cloud BOOLEAN NOT NULL DEFAULT 0, last_synced_at TEXT, cloud_id TEXT UNIQUE, "
     "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP )"},
    {"ALTER TABLE activities ADD COLUMN is_meeting BOOLEAN NOT NULL DEFAULT 0", true},
    {"ALTER TABLE activities ADD COLUMN meeting_platform TEXT", true},
    {"ALTER TABLE activities ADD COLUMN focus_duration_seconds INTEGER", true},
    {"CREATE TABLE IF NOT EXISTS daily_summaries ( id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT UNIQUE NOT NULL, "
     "summary_text TEXT NOT NULL, metrics TEXT, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, synced_to_cloud "
     "BOOLEAN NOT NULL DEFAULT 0, last_synced_at TEXT, cloud_id TEXT UNIQUE )"},
    {"CREATE TABLE IF NOT EXISTS sync_queue ( id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, "
     "record_id INTEGER NOT NULL, operation TEXT NOT NULL, retry_count INTEGER NOT NULL DEFAULT 0, last_error TEXT, "
     "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(table_name, record_id, operation) )"},
    {"CREATE TABLE IF NOT EXISTS settings ( key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL "
     "DEFAULT CURRENT_TIMESTAMP )"},
    {"CREATE TABLE IF NOT EXISTS screenshots ( id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, "
     "compressed_image BLOB NOT NULL, image_hash TEXT NOT NULL, file_size_bytes INTEGER NOT NULL, window_title TEXT, "
     "app_name TEXT, is_duplicate BOOLEAN NOT NULL DEFAULT 0, sent_to_ai BOOLEAN NOT NULL DEFAULT 0, ai_context_id "
     "TEXT, synced_to_cloud BOOLEAN NOT NULL DEFAULT 0, last_synced_at TEXT, cloud_id TEXT UNIQUE, created_at TEXT NOT "
     "NULL DEFAULT CURRENT_TIMESTAMP )"},
    {"ALTER TABLE screenshots ADD COLUMN deleted_at TEXT", true},
    {"CREATE TABLE IF NOT EXISTS ai_contexts ( id TEXT PRIMARY KEY, screenshot_ids TEXT NOT NULL, detected_task TEXT, "
     "category TEXT, extracted_text TEXT, topics TEXT, projects TEXT, sentiment TEXT, confidence_score REAL, ai_model "
     "TEXT DEFAULT 'gemini-flash', processing_time_ms INTEGER, token_count INTEGER, cost_usd REAL, period_start TEXT "
     "NOT NULL, period_end TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, synced_to_cloud BOOLEAN "
     "NOT NULL DEFAULT 0, last_synced_at TEXT, cloud_id TEXT UNIQUE )"},
    {"CREATE INDEX IF NOT EXISTS idx_activities_timestamp ON activities(timestamp DESC)"},
    {"CREATE INDEX IF NOT EXISTS idx_activities_date ON activities(date(timestamp))"},
    {"CREATE INDEX IF NOT EXISTS idx_activities_sync ON activities(synced_to_cloud) WHERE synced_to_cloud = 0"},
    {"CREATE INDEX IF NOT EXISTS idx_summaries_date ON daily_summaries(date DESC)"},
    {"CREATE INDEX IF NOT EXISTS idx_summaries_sync ON daily_summaries(synced_to_cloud) WHERE synced_to_cloud = 0"},
    {"CREATE INDEX IF NOT EXISTS idx_screenshots_timestamp ON screenshots(timestamp)"},
    {"CREATE INDEX IF NOT EXISTS idx_screenshots_sent_to_ai ON screenshots(sent_to_ai)"},
    {"CREATE INDEX IF NOT EXISTS idx_screenshots_hash ON screenshots(image_hash)"},
    {"CREATE INDEX IF NOT EXISTS idx_ai_contexts_timestamp ON ai_contexts(period_start)"},
    {"CREATE INDEX IF NOT EXISTS idx_ai_contexts_synced ON ai_contexts(synced_to_cloud)"},
}};

// SQLite creates a missing file with the process's default mode; the store holds screenshots and
// window titles, so a new file is made owner-only first and SQLite then opens it (its journal
// files take the same mode), and an existing one with wider modes is narrowed. A "file:" URI is
// left to SQLite as it is.
void precreate_owner_only(const std::string& path) {
    if (path.starts_with("file:") || path.empty() || path == ":memory:") return;
    files::UniqueFd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!created && errno == EEXIST) (void)files::restrict_mode(path, 0600);
    // Any failure (exists already, missing folder, no permission) is SQLite's to report.
}

}  // namespace

Result<Database> Database::open(const std::string& path) {
    if (const auto nul = path.find('\0'); nul != std::string::npos)
        return fail(fmt::format("database path contains a NUL character at position {}", nul));

    precreate_owner_only(path);
    sql::Connection conn = PELTO_TRY(sql::Connection::open(
        path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
    sqlite3_extended_result_codes(conn.handle(), 1);
    sqlite3_busy_timeout(conn.handle(), 5000);

    for (const SchemaStep& step : schema_steps) {
        auto done = conn.execute(step.sql);
        if (done) continue;
        if (step.is_upgrade && done.error().kind == ErrorKind::AlreadyExists) continue;
        return std::unexpected(std::move(done.error()));  // closes the connection
    }
    return Database(std::move(conn));
}

Result<std::optional<std::string>> Database::get_setting(std::string_view key) const {
    sql::Statement stmt = PELTO_TRY(conn_.prepare_kept("SELECT value FROM settings WHERE key = ?1"));
    PELTO_TRY_STATUS(stmt.bind_all({key}));
    if (!PELTO_TRY(stmt.step())) return std::nullopt;
    return PELTO_TRY(stmt.text(0));
}

Status Database::set_setting(std::string_view key, std::string_view value) const {
    const std::string now = time_text::to_rfc3339(now_());
    PELTO_TRY(
        conn_.execute("INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO "
                      "UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                      {key, value, std::string_view(now)}));
    return ok();
}

}  // namespace pelto::db
