#include "store_fixture.h"
#include "support/store_access.h"

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace pelto::db::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Column {
    std::string name;
    std::string type;
    bool not_null;
    std::optional<std::string> default_value;
    bool primary_key;
    bool operator==(const Column&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Column& c) {
    return os << c.name << " " << c.type << (c.not_null ? " NOT NULL" : "")
              << (c.default_value ? " DEFAULT " + *c.default_value : "") << (c.primary_key ? " PK" : "");
}

const std::optional<std::string> none;
const std::optional<std::string> zero = "0";
const std::optional<std::string> one = "1";
const std::optional<std::string> now_default = "CURRENT_TIMESTAMP";

// The schema every opened file must end up with, column by column, in order.
const std::map<std::string, std::vector<Column>> expected_tables = {
    {"activities",
     {{"id", "INTEGER", false, none, true},
      {"timestamp", "TEXT", true, none, false},
      {"app_name", "TEXT", true, none, false},
      {"window_title", "TEXT", false, none, false},
      {"url", "TEXT", false, none, false},
      {"file_path", "TEXT", false, none, false},
      {"duration_seconds", "INTEGER", true, zero, false},
      {"is_active", "BOOLEAN", true, one, false},
      {"is_meeting", "BOOLEAN", true, zero, false},
      {"meeting_platform", "TEXT", false, none, false},
      {"category", "TEXT", false, none, false},
      {"project_name", "TEXT", false, none, false},
      {"synced_to_cloud", "BOOLEAN", true, zero, false},
      {"last_synced_at", "TEXT", false, none, false},
      {"cloud_id", "TEXT", false, none, false},
      {"created_at", "TEXT", true, now_default, false},
      {"focus_duration_seconds", "INTEGER", false, none, false}}},
    {"daily_summaries",
     {{"id", "INTEGER", false, none, true},
      {"date", "TEXT", true, none, false},
      {"summary_text", "TEXT", true, none, false},
      {"metrics", "TEXT", false, none, false},
      {"created_at", "TEXT", true, now_default, false},
      {"synced_to_cloud", "BOOLEAN", true, zero, false},
      {"last_synced_at", "TEXT", false, none, false},
      {"cloud_id", "TEXT", false, none, false}}},
    {"sync_queue",
     {{"id", "INTEGER", false, none, true},
      {"table_name", "TEXT", true, none, false},
      {"record_id", "INTEGER", true, none, false},
      {"operation", "TEXT", true, none, false},
      {"retry_count", "INTEGER", true, zero, false},
      {"last_error", "TEXT", false, none, false},
      {"created_at", "TEXT", true, now_default, false}}},
    {"settings",
     {{"key", "TEXT", false, none, true},
      {"value", "TEXT", true, none, false},
      {"updated_at", "TEXT", true, now_default, false}}},
    {"screenshots",
     {{"id", "INTEGER", false, none, true},
      {"timestamp", "TEXT", true, none, false},
      {"compressed_image", "BLOB", true, none, false},
      {"image_hash", "TEXT", true, none, false},
      {"file_size_bytes", "INTEGER", true, none, false},
      {"window_title", "TEXT", false, none, false},
      {"app_name", "TEXT", false, none, false},
      {"is_duplicate", "BOOLEAN", true, zero, false},
      {"sent_to_ai", "BOOLEAN", true, zero, false},
      {"ai_context_id", "TEXT", false, none, false},
      {"synced_to_cloud", "BOOLEAN", true, zero, false},
      {"last_synced_at", "TEXT", false, none, false},
      {"cloud_id", "TEXT", false, none, false},
      {"created_at", "TEXT", true, now_default, false},
      {"deleted_at", "TEXT", false, none, false}}},
    {"ai_contexts",
     {{"id", "TEXT", false, none, true},
      {"screenshot_ids", "TEXT", true, none, false},
      {"detected_task", "TEXT", false, none, false},
      {"category", "TEXT", false, none, false},
      {"extracted_text", "TEXT", false, none, false},
      {"topics", "TEXT", false, none, false},
      {"projects", "TEXT", false, none, false},
      {"sentiment", "TEXT", false, none, false},
      {"confidence_score", "REAL", false, none, false},
      {"ai_model", "TEXT", false, "'gemini-flash'", false},
      {"processing_time_ms", "INTEGER", false, none, false},
      {"token_count", "INTEGER", false, none, false},
      {"cost_usd", "REAL", false, none, false},
      {"period_start", "TEXT", true, none, false},
      {"period_end", "TEXT", true, none, false},
      {"created_at", "TEXT", true, now_default, false},
      {"synced_to_cloud", "BOOLEAN", true, zero, false},
      {"last_synced_at", "TEXT", false, none, false},
      {"cloud_id", "TEXT", false, none, false}}},
};

// Column sets that carry a UNIQUE constraint, per table.
const std::map<std::string, std::set<std::vector<std::string>>> expected_unique = {
    {"activities", {{"cloud_id"}}},
    {"daily_summaries", {{"date"}, {"cloud_id"}}},
    {"sync_queue", {{"table_name", "record_id", "operation"}}},
    {"settings", {}},
    {"screenshots", {{"cloud_id"}}},
    {"ai_contexts", {{"cloud_id"}}},
};

struct ExpectedIndex {
    std::string name;
    std::string table;
    std::string column;  // "" for an index on an expression
    bool descending;
    std::string where;  // "" for a full index
    std::string expression = {};
};

const std::vector<ExpectedIndex> expected_indexes = {
    {"idx_activities_timestamp", "activities", "timestamp", true, ""},
    {"idx_activities_date", "activities", "", false, "", "date(timestamp)"},
    {"idx_activities_sync", "activities", "synced_to_cloud", false, "synced_to_cloud = 0"},
    {"idx_summaries_date", "daily_summaries", "date", true, ""},
    {"idx_summaries_sync", "daily_summaries", "synced_to_cloud", false, "synced_to_cloud = 0"},
    {"idx_screenshots_timestamp", "screenshots", "timestamp", false, ""},
    {"idx_screenshots_sent_to_ai", "screenshots", "sent_to_ai", false, ""},
    {"idx_screenshots_hash", "screenshots", "image_hash", false, ""},
    {"idx_ai_contexts_timestamp", "ai_contexts", "period_start", false, ""},
    {"idx_ai_contexts_synced", "ai_contexts", "synced_to_cloud", false, ""},
};

std::vector<Column> table_columns(const Database& db, const std::string& table) {
    auto stmt =
        connection_of(db).prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)").value();
    EXPECT_TRUE(stmt.bind_all({std::string_view(table)}));
    return sql::collect<Column>(stmt,
                                [](const sql::Statement& r) -> Result<Column> {
                                    return Column{r.text(0).value(), r.text(1).value(), r.i64(2).value() != 0,
                                                  r.optional_text(3).value(), r.i64(4).value() != 0};
                                })
        .value();
}

std::set<std::vector<std::string>> unique_column_sets(const Database& db, const std::string& table) {
    auto lists = connection_of(db)
                     .prepare("SELECT name FROM pragma_index_list(?1) WHERE \"unique\" = 1 AND origin = 'u'")
                     .value();
    EXPECT_TRUE(lists.bind_all({std::string_view(table)}));
    auto names = sql::collect<std::string>(lists, [](const sql::Statement& r) { return r.text(0); }).value();
    std::set<std::vector<std::string>> sets;
    for (const std::string& index : names) {
        auto cols = connection_of(db).prepare("SELECT name FROM pragma_index_info(?1) ORDER BY seqno").value();
        EXPECT_TRUE(cols.bind_all({std::string_view(index)}));
        sets.insert(sql::collect<std::string>(cols, [](const sql::Statement& r) { return r.text(0); }).value());
    }
    return sets;
}

std::set<std::string> names_of(const Database& db, std::string_view type) {
    auto stmt = connection_of(db)
                    .prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'")
                    .value();
    EXPECT_TRUE(stmt.bind_all({type}));
    auto names = sql::collect<std::string>(stmt, [](const sql::Statement& r) { return r.text(0); }).value();
    return {names.begin(), names.end()};
}

// The whole schema text plus the row counts, to see that a second open changes nothing.
std::string schema_dump(const Database& db) {
    auto stmt = connection_of(db)
                    .prepare("SELECT type || ' ' || name || ': ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name")
                    .value();
    auto rows = sql::collect<std::string>(stmt, [](const sql::Statement& r) { return r.text(0); }).value();
    std::string out;
    for (auto& r : rows) out += r + "\n";
    return out;
}

// An upgraded file has the added columns at the end of its tables, so its column order is only
// compared when `same_order` is set.
void expect_current_schema(const Database& db, bool same_order = true) {
    std::set<std::string> tables;
    for (auto& [name, _] : expected_tables) tables.insert(name);
    EXPECT_EQ(names_of(db, "table"), tables);
    for (auto& [table, columns] : expected_tables) {
        auto got = table_columns(db, table);
        auto want = columns;
        if (!same_order) {
            const auto by_name = [](const Column& a, const Column& b) { return a.name < b.name; };
            std::sort(got.begin(), got.end(), by_name);
            std::sort(want.begin(), want.end(), by_name);
        }
        EXPECT_EQ(got, want) << table;
        EXPECT_EQ(unique_column_sets(db, table), expected_unique.at(table)) << table;
    }

    std::set<std::string> index_names;
    for (const ExpectedIndex& want : expected_indexes) index_names.insert(want.name);
    EXPECT_EQ(names_of(db, "index"), index_names);
    EXPECT_EQ(names_of(db, "trigger"), std::set<std::string>{});
    for (const ExpectedIndex& want : expected_indexes) {
        SCOPED_TRACE(want.name);
        auto info = connection_of(db).prepare(
            "SELECT x.name, x.\"desc\", l.partial, m.tbl_name, m.sql FROM pragma_index_xinfo(?1) AS x, "
            "pragma_index_list(m.tbl_name) AS l, sqlite_master AS m WHERE x.key = 1 AND l.name = ?1 AND m.name = ?1");
        ASSERT_TRUE(info) << info.error().message;
        ASSERT_TRUE(info->bind_all({std::string_view(want.name)}));
        ASSERT_TRUE(info->step().value());
        EXPECT_EQ(info->optional_text(0).value().value_or(""), want.column);
        EXPECT_EQ(info->i64(1).value() != 0, want.descending);
        EXPECT_EQ(info->i64(2).value() != 0, !want.where.empty());
        EXPECT_EQ(info->text(3).value(), want.table);
        const std::string sql = info->text(4).value();
        if (!want.where.empty()) {
            EXPECT_THAT(sql, HasSubstr("WHERE " + want.where));
        }
        if (!want.expression.empty()) {
            EXPECT_THAT(sql, HasSubstr(want.expression));
        }
        EXPECT_FALSE(info->step().value()) << "index on more than one key";
    }
}

using DatabaseTest = StoreTest;

TEST_F(DatabaseTest, NewFileGetsEveryTableColumnAndIndex) {
    expect_current_schema(db());
}

TEST_F(DatabaseTest, NewFileIsOwnerOnly) {
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DatabaseTest, SecondOpenSucceedsAndChangesNothing) {
    db().insert_activity({.timestamp = "2025-03-04T09:00:00+00:00", .app_name = "Notes"}).value();
    ASSERT_TRUE(db().set_setting("idle_threshold_seconds", "300"));
    const std::string before = schema_dump(db());
    db_.reset();

    auto again = Database::open(path());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(schema_dump(*again), before);
    EXPECT_EQ(again->get_recent_activities(-1).value().size(), 1u);
    EXPECT_EQ(again->get_setting("idle_threshold_seconds").value(), "300");
}

TEST(DatabaseOpen, UpgradesAnOlderFileAndKeepsItsRows) {
    pelto::testing::TempDir dir;
    const fs::path copy = dir / "pelto.db";
    fs::copy_file(fs::path(PELTO_DB_FIXTURES) / "old_schema.db", copy);

    auto db = Database::open(copy.string());
    ASSERT_TRUE(db) << db.error().message;
    expect_current_schema(*db, /*same_order=*/false);

    const auto rows = db->get_recent_activities(-1).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (Activity{.id = 1,
                                 .timestamp = "2024-11-02T08:00:00+00:00",
                                 .app_name = "Terminal",
                                 .window_title = "make test",
                                 .duration_seconds = 120,
                                 .is_active = true,
                                 .category = "Development",
                                 .synced_to_cloud = true,
                                 .last_synced_at = "2024-11-02T08:05:00+00:00",
                                 .cloud_id = "cloud-1"}));
    EXPECT_EQ(rows[0].app_name, "Safari");
    EXPECT_FALSE(rows[0].is_meeting);
    EXPECT_EQ(rows[0].meeting_platform, std::nullopt);
    EXPECT_EQ(rows[0].focus_duration_seconds, std::nullopt);
    EXPECT_EQ(rows[0].window_title, std::nullopt);

    EXPECT_EQ(db->get_setting("idle_threshold_seconds").value(), "240");
    const auto shots = db->get_screenshots_for_date("2024-11-02").value();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].app_name, "Terminal");
    EXPECT_EQ(db->get_screenshot_analysis_stats().value().deleted, 0);

    // New rows use the added columns.
    const int64_t id = db->insert_activity({.timestamp = "2024-11-03T08:00:00+00:00",
                                            .app_name = "Zoom",
                                            .focus_duration_seconds = 60,
                                            .is_meeting = true,
                                            .meeting_platform = "Zoom"})
                           .value();
    EXPECT_EQ(id, 3);
}

TEST(DatabaseOpen, UpgradeFailureOtherThanDuplicateColumnEndsTheOpen) {
    // A file that lacks one column, opened read-only: adding the column cannot be written, and the
    // open must say so instead of handing out a store without the column.
    pelto::testing::TempDir dir;
    const std::string path = (dir / "pelto.db").string();
    {
        auto db = Database::open(path).value();
        ASSERT_TRUE(connection_of(db).execute("ALTER TABLE activities DROP COLUMN focus_duration_seconds"));
    }
    auto opened = Database::open("file:" + path + "?mode=ro");
    ASSERT_FALSE(opened);
    EXPECT_THAT(opened.error().message, HasSubstr("readonly"));
    EXPECT_EQ(opened.error().kind, ErrorKind::Database);

    // A current file opened read-only is fine: every upgrade step is a duplicate column there.
    auto again =
        connection_of(Database::open(path).value()).execute("ALTER TABLE activities ADD COLUMN is_meeting INT");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::AlreadyExists) << again.error().message;
    auto current = Database::open(path);
    ASSERT_TRUE(current) << current.error().message;
    current = std::unexpected(Error{});
    auto read_only = Database::open("file:" + path + "?mode=ro");
    ASSERT_TRUE(read_only) << read_only.error().message;
    EXPECT_TRUE(read_only->get_recent_activities(10));
}

TEST(DatabaseOpen, FailuresReturnSqliteTextAndCreateNothing) {
    pelto::testing::TempDir dir;
    const fs::path missing = dir / "no-such-folder" / "pelto.db";
    auto in_missing = Database::open(missing.string());
    ASSERT_FALSE(in_missing);
    EXPECT_EQ(in_missing.error().message, "unable to open database file");
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    const fs::path not_a_db = dir / "notes.txt";
    pelto::testing::write_file(not_a_db, std::string(4096, 'x'));
    auto garbage = Database::open(not_a_db.string());
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().message, "file is not a database");

    auto with_nul = Database::open(std::string("pel\0to.db", 9));
    ASSERT_FALSE(with_nul);
    EXPECT_THAT(with_nul.error().message, HasSubstr("NUL"));
    EXPECT_FALSE(fs::exists(fs::path("pel")));
}

TEST_F(DatabaseTest, SettingsRoundTripAndReplaceInPlace) {
    EXPECT_EQ(db().get_setting("screenshots_enabled").value(), std::nullopt);

    ASSERT_TRUE(db().set_setting("screenshots_enabled", "true"));
    now_ = fixed_now + 1500ms + 123us;
    const std::string value = " Ünïcode\tvalue \"quoted\" ";
    ASSERT_TRUE(db().set_setting("screenshots_enabled", value));

    EXPECT_EQ(db().get_setting("screenshots_enabled").value(), value);
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 1);
    auto updated = connection_of(db()).prepare("SELECT updated_at FROM settings").value();
    ASSERT_TRUE(updated.step().value());
    EXPECT_EQ(updated.text(0).value(), "2025-03-04T12:00:02.000123+00:00");
}

TEST_F(DatabaseTest, WritersStoreValidUtf8) {
    ASSERT_TRUE(db().set_setting("k",
                                 "a\xff"
                                 "b"));
    EXPECT_EQ(db().get_setting("k").value(),
              "a\xEF\xBF\xBD"
              "b");
}

TEST_F(DatabaseTest, DefaultTimesUseSqliteForm) {
    db().insert_activity({.timestamp = "2025-03-04T09:00:00+00:00", .app_name = "Notes"}).value();
    auto stmt = connection_of(db()).prepare("SELECT created_at FROM activities").value();
    ASSERT_TRUE(stmt.step().value());
    EXPECT_TRUE(std::regex_match(stmt.text(0).value(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

// The frequent reads keep their statements: a second use gets the same prepared statement back,
// reset and with no binding left from the first, while a use nested inside a running one gets a
// statement of its own.
TEST_F(DatabaseTest, KeptStatementsAreReusedResetAndNeverShared) {
    ASSERT_TRUE(db().set_setting("k", "v"));
    const std::string_view text = "SELECT value FROM settings WHERE key = ?1";
    const auto& conn = connection_of(db());
    sqlite3_stmt* first_handle = nullptr;
    {
        auto first = conn.prepare_kept(text).value();
        first_handle = first.handle();
        ASSERT_TRUE(first.bind_all({std::string_view("k")}));
        ASSERT_TRUE(first.step().value());
        auto nested = conn.prepare_kept(text).value();
        EXPECT_NE(nested.handle(), first_handle);
        ASSERT_TRUE(nested.bind_all({std::string_view("k")}));
        ASSERT_TRUE(nested.step().value());
        EXPECT_EQ(nested.text(0).value(), "v");
        EXPECT_EQ(first.text(0).value(), "v");
    }
    EXPECT_EQ(sqlite3_stmt_busy(first_handle), 0) << "left running, holding its read open";
    auto again = conn.prepare_kept(text).value();
    EXPECT_EQ(again.handle(), first_handle);
    EXPECT_FALSE(again.step().value()) << "the key bound before is still bound";
}

TEST_F(DatabaseTest, KeptStatementsFollowWritesAndSchemaChanges) {
    ASSERT_TRUE(db().set_setting("k", "1"));
    EXPECT_EQ(db().get_setting("k").value(), "1");
    ASSERT_TRUE(db().set_setting("k", "2"));
    EXPECT_EQ(db().get_setting("k").value(), "2");
    exec("ALTER TABLE settings ADD COLUMN note TEXT");
    EXPECT_EQ(db().get_setting("k").value(), "2");
    EXPECT_THAT(connection_of(db()).prepare_kept("SELECT x FROM nowhere").error().message, HasSubstr("no such table"));
}

TEST_F(DatabaseTest, DatabaseIsMovable) {
    ASSERT_TRUE(db().get_setting("k"));  // keeps its statement
    Database moved = std::move(*db_);
    db_.reset();
    ASSERT_TRUE(moved.set_setting("k", "v"));
    EXPECT_EQ(moved.get_setting("k").value(), "v");
}

}  // namespace
}  // namespace pelto::db::testing
