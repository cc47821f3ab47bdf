#include "store_fixture.h"
#include "support/store_access.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace pelto::db::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using ActivitiesTest = StoreTest;

Activity at(std::string timestamp, std::string app, std::optional<std::string> title = std::nullopt) {
    return Activity{.timestamp = std::move(timestamp), .app_name = std::move(app), .window_title = std::move(title)};
}

std::vector<int64_t> ids_of(const std::vector<Activity>& rows) {
    std::vector<int64_t> ids;
    for (const Activity& a : rows) ids.push_back(a.id.value());
    return ids;
}

TEST_F(ActivitiesTest, ShellProcessesAreStoredAsSystem) {
    struct Case {
        std::string given;
        std::string stored;
    };
    const Case cases[] = {
        {"Finder", "System"},
        {"Dock", "System"},
        {"loginwindow", "System"},
        {"Control Center", "System"},
        {"Explorer.EXE", "System"},
        {"Docker Desktop", "System"},                // contains "dock"
        {"Path Finder", "System"},                   // contains "finder"
        {"LOC\u212ASCREEN", "System"},               // KELVIN SIGN lower-cases to "k"
        {"SEARCHU\u0130.EXE", "SEARCHU\u0130.EXE"},  // dotted I lower-cases to "i" plus a combining dot
        {"Safari", "Safari"},
        {"Ünïcode Äpp", "Ünïcode Äpp"},
    };
    for (const Case& c : cases) {
        const int64_t id = db().insert_activity(at("2025-03-04T09:00:00+00:00", c.given)).value();
        const auto rows = db().get_recent_activities(-1).value();
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Activity& a) { return a.id == id; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->app_name, c.stored) << c.given;
    }
}

TEST_F(ActivitiesTest, InsertStoresEveryFieldButTheSyncState) {
    const Activity given{.id = 99,
                         .timestamp = "2025-03-04T09:15:02.123456+00:00",
                         .app_name = "Zoom",
                         .window_title = "Weekly sync",
                         .url = "https://example.test/meet",
                         .file_path = "/home/me/notes.txt",
                         .duration_seconds = -5,
                         .focus_duration_seconds = 2147483647,
                         .is_active = false,
                         .is_meeting = true,
                         .meeting_platform = "Zoom",
                         .category = "",
                         .project_name = "Pelto",
                         .synced_to_cloud = true,
                         .last_synced_at = "2025-03-04T10:00:00+00:00",
                         .cloud_id = "abc"};
    const int64_t id = db().insert_activity(given).value();
    EXPECT_EQ(id, 1);

    Activity expected = given;
    expected.id = 1;
    expected.synced_to_cloud = false;
    expected.last_synced_at.reset();
    expected.cloud_id.reset();
    EXPECT_THAT(db().get_recent_activities(10).value(), ElementsAre(expected));
}

TEST_F(ActivitiesTest, CategoryComesFromTheNewestRowThatHasOne) {
    // Rows 1-4 filler, 5 Safari/Browsing, 6-8 filler, 9 Safari/Work with an older timestamp, 10 no category.
    for (int i = 1; i <= 10; ++i) {
        Activity a =
            at(fmt::format("2025-03-04T09:{:02}:00+00:00", i), i == 5 || i == 9 || i == 10 ? "Safari" : "Notes");
        if (i == 5) a.category = "Browsing";
        if (i == 9) {
            a.category = "Work";
            a.timestamp = "2025-03-01T00:00:00+00:00";
        }
        ASSERT_EQ(db().insert_activity(a).value(), i);
    }
    EXPECT_EQ(db().get_category_for_app("SAFARI").value(), "Work");
    EXPECT_EQ(db().get_category_for_app("Notes").value(), std::nullopt);
    EXPECT_EQ(db().get_category_for_app("Mail").value(), std::nullopt);

    db().insert_activity(Activity{.timestamp = "2025-03-04T10:00:00+00:00", .app_name = "Mail", .category = ""})
        .value();
    EXPECT_EQ(db().get_category_for_app("mail").value(), "");
}

TEST_F(ActivitiesTest, CategoryUpdateTouchesEveryRowOfTheAppAndMarksThemUnsynced) {
    const int64_t a =
        db().insert_activity(
                Activity{.timestamp = "2025-03-04T09:00:00+00:00", .app_name = "Safari", .category = "Browsing"})
            .value();
    const int64_t b =
        db().insert_activity(
                Activity{.timestamp = "2025-03-04T09:01:00+00:00", .app_name = "SAFARI", .category = "Work"})
            .value();
    const int64_t other = db().insert_activity(at("2025-03-04T09:02:00+00:00", "Notes")).value();
    const std::vector<int64_t> ids{a, b, other};
    const std::vector<std::string> cloud{"c1", "c2", "c3"};
    ASSERT_TRUE(db().mark_activities_synced(ids, cloud));

    EXPECT_EQ(db().update_category_for_app("safari", "Reading").value(), 2);
    EXPECT_EQ(db().update_category_for_app("Nothing", "Reading").value(), 0);

    const auto unsynced = db().get_unsynced_activities(-1).value();
    ASSERT_EQ(unsynced.size(), 2u);
    for (const Activity& row : unsynced) {
        EXPECT_EQ(row.category, "Reading");
        EXPECT_TRUE(row.cloud_id.has_value()) << "cloud id stays until the next upload";
    }
}

TEST_F(ActivitiesTest, ListsOrderFilterAndLimit) {
    const std::vector<std::string> stamps = {
        "2025-03-03T23:59:59.999+00:00",     // 1: day before
        "2025-03-04T00:00:00+00:00",         // 2
        "2025-03-04T12:30:00.5+00:00",       // 3
        "2025-03-04T23:59:59.999999+00:00",  // 4
        "2025-03-05T00:00:00+00:00",         // 5: day after
    };
    for (const auto& s : stamps) db().insert_activity(at(s, "Notes")).value();
    const std::vector<int64_t> synced{3};
    const std::vector<std::string> cloud{"x"};
    ASSERT_TRUE(db().mark_activities_synced(synced, cloud));

    struct Case {
        std::string name;
        Result<std::vector<Activity>> got;
        std::vector<int64_t> ids;
    };
    const Case cases[] = {
        {"recent 0", db().get_recent_activities(0), {}},
        {"recent -1", db().get_recent_activities(-1), {5, 4, 3, 2, 1}},
        {"recent 2", db().get_recent_activities(2), {5, 4}},
        {"day", db().get_activities_for_date("2025-03-04"), {2, 3, 4}},
        {"day unpadded", db().get_activities_for_date("2025-3-4"), {}},
        {"day empty", db().get_activities_for_date(""), {}},
        {"unsynced -1", db().get_unsynced_activities(-1), {1, 2, 4, 5}},
        {"unsynced 2", db().get_unsynced_activities(2), {1, 2}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.got) << c.name << ": " << c.got.error().message;
        EXPECT_EQ(ids_of(*c.got), c.ids) << c.name;
    }
}

// A day with more rows than the list first makes room for holds them all, in time order,
// without rows of the neighbouring days; one bad row after the growth still fails the whole list.
TEST_F(ActivitiesTest, BusyDayListsEveryRowInTimeOrder) {
    constexpr int busy = 3000;
    ASSERT_TRUE(sql::begin_immediate(connection_of(db())));
    db().insert_activity(at("2025-03-03T23:59:59+00:00", "Before")).value();
    for (int i = busy - 1; i >= 0; --i)
        db().insert_activity(at(fmt::format("2025-03-04T{:02}:{:02}:{:02}+00:00", i / 3600, i / 60 % 60, i % 60),
                                "Notes", std::to_string(i)))
            .value();
    db().insert_activity(at("2025-03-05T00:00:00+00:00", "After")).value();
    ASSERT_TRUE(sql::commit(connection_of(db())));

    const auto rows = db().get_activities_for_date("2025-03-04");
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), size_t{busy});
    for (int i = 0; i < busy; ++i) ASSERT_EQ((*rows)[i].window_title, std::to_string(i)) << "row " << i;

    ASSERT_TRUE(
        connection_of(db()).execute("INSERT INTO activities (timestamp, app_name, duration_seconds) VALUES "
                                    "('2025-03-04T23:00:00+00:00', 'A', 5000000000)"));
    const auto broken = db().get_activities_for_date("2025-03-04");
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error().message, HasSubstr("duration_seconds"));
}

TEST_F(ActivitiesTest, RowsThatDoNotConvertFailTheWholeList) {
    db().insert_activity(at("2025-03-04T09:00:00+00:00", "Notes")).value();
    struct Case {
        std::string insert;
        std::string column;
    };
    const Case cases[] = {
        {"INSERT INTO activities (timestamp, app_name, duration_seconds) VALUES ('2025-03-04T10:00:00+00:00', 'A', "
         "5000000000)",
         "duration_seconds"},
        {"INSERT INTO activities (timestamp, app_name, window_title) VALUES ('2025-03-04T10:00:00+00:00', 'A', "
         "CAST(X'FF41' AS TEXT))",
         "window_title"},
        {"INSERT INTO activities (timestamp, app_name, focus_duration_seconds) VALUES ('2025-03-04T10:00:00+00:00', "
         "'A', 'long')",
         "focus_duration_seconds"},
        {"INSERT INTO activities (timestamp, app_name, is_active) VALUES ('2025-03-04T10:00:00+00:00', 'A', 'yes')",
         "is_active"},
        {"INSERT INTO activities (timestamp, app_name) VALUES ('2025-03-04T10:00:00+00:00', X'41')", "app_name"},
    };
    for (const Case& c : cases) {
        exec(c.insert);
        auto recent = db().get_recent_activities(-1);
        ASSERT_FALSE(recent) << c.column;
        EXPECT_THAT(recent.error().message, HasSubstr("`" + c.column + "`"));
        EXPECT_FALSE(db().get_activities_for_date("2025-03-04"));
        exec("DELETE FROM activities WHERE id > 1");
    }
    EXPECT_EQ(db().get_recent_activities(-1).value().size(), 1u);
}

TEST_F(ActivitiesTest, TheUploadReadTakesTextThatIsNotUtf8WithReplacementCharacters) {
    exec(
        "INSERT INTO activities (timestamp, app_name, window_title) VALUES ('2025-03-04T10:00:00+00:00', "
        "CAST(X'41FF' AS TEXT), CAST(X'FF41' AS TEXT))");
    EXPECT_FALSE(db().get_unsynced_activities(-1));
    const auto rows = db().get_unsynced_activities(-1, InvalidText::Replace).value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].app_name, "A\xEF\xBF\xBD");
    EXPECT_EQ(rows[0].window_title,
              "\xEF\xBF\xBD"
              "A");
}

TEST_F(ActivitiesTest, MissingFocusDurationReadsAbsentAndWritesNull) {
    exec(
        "INSERT INTO activities (timestamp, app_name, focus_duration_seconds, is_active) VALUES "
        "('2025-03-04T10:00:00+00:00', 'Old', NULL, 7)");
    const auto rows = db().get_recent_activities(1).value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].focus_duration_seconds, std::nullopt);
    EXPECT_TRUE(rows[0].is_active) << "any non-zero integer is true";
}

TEST_F(ActivitiesTest, MarkSyncedPairsByPositionAndStopsAtTheFirstFailure) {
    for (int i = 0; i < 4; ++i) db().insert_activity(at(fmt::format("2025-03-04T09:0{}:00+00:00", i), "Notes")).value();

    ASSERT_TRUE(db().mark_activities_synced(std::vector<int64_t>{}, std::vector<std::string>{}));
    EXPECT_EQ(db().get_unsynced_activities(-1).value().size(), 4u);

    const std::vector<int64_t> three{1, 2, 3};
    const std::vector<std::string> two{"c-1", "c-2"};
    ASSERT_TRUE(db().mark_activities_synced(three, two));
    const auto all = db().get_recent_activities(-1).value();  // newest first: 4, 3, 2, 1
    EXPECT_EQ(all[3].cloud_id, "c-1");
    EXPECT_EQ(all[3].last_synced_at, "2025-03-04T12:00:00.500+00:00");
    EXPECT_TRUE(all[2].synced_to_cloud);
    EXPECT_FALSE(all[1].synced_to_cloud);
    EXPECT_EQ(all[1].cloud_id, std::nullopt);

    // A cloud id another row holds breaks UNIQUE: the pair before it stays marked, the one after is untouched.
    const std::vector<int64_t> ids{3, 4, 99};
    const std::vector<std::string> clash{"c-3", "c-1", "c-5"};
    auto marked = db().mark_activities_synced(ids, clash);
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().message, "UNIQUE constraint failed: activities.cloud_id");
    EXPECT_EQ(ids_of(db().get_unsynced_activities(-1).value()), std::vector<int64_t>{4});
}

TEST_F(ActivitiesTest, CleanupDeletesOnlyOldSyncedRows) {
    // now_ is 2025-03-04T12:00:00.500; the 30-day cut-off is 2025-02-02T12:00:00.500+00:00.
    struct Row {
        std::string timestamp;
        bool synced;
        bool survives_30_days;
    };
    const Row rows[] = {
        {"2025-01-01T00:00:00+00:00", true, false},
        {"2025-02-02T12:00:00.499+00:00", true, false},
        {"2025-02-02T12:00:00.501+00:00", true, true},
        {"2025-01-01T00:00:00+00:00", false, true},  // unsynced rows are never cleaned up
        {"2025-03-04T12:00:00+00:00", true, true},
    };
    std::vector<int64_t> synced_ids, survivors;
    std::vector<std::string> cloud_ids;
    for (const Row& r : rows) {
        const int64_t id = db().insert_activity(at(r.timestamp, "Notes")).value();
        if (r.synced) {
            synced_ids.push_back(id);
            cloud_ids.push_back(fmt::format("c{}", id));
        }
        if (r.survives_30_days) survivors.push_back(id);
    }
    ASSERT_TRUE(db().mark_activities_synced(synced_ids, cloud_ids));

    pelto::testing::LogCapture log;
    EXPECT_EQ(db().cleanup_old_activities(30).value(), 2);
    EXPECT_THAT(log.out(), ElementsAre("🧹 Cleaned up 2 old activities (older than 30 days)"));
    auto left = ids_of(db().get_recent_activities(-1).value());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, survivors);

    // 0 days: every synced row before now; the unsynced one stays.
    EXPECT_EQ(db().cleanup_old_activities(0).value(), 2);
    EXPECT_EQ(ids_of(db().get_recent_activities(-1).value()), std::vector<int64_t>{4});
}

TEST_F(ActivitiesTest, CleanupDayCountsOutsideTheCalendarAreErrors) {
    const int64_t id = db().insert_activity(at("2025-01-01T00:00:00+00:00", "Notes")).value();
    const std::vector<int64_t> ids{id};
    const std::vector<std::string> cloud{"c"};
    ASSERT_TRUE(db().mark_activities_synced(ids, cloud));

    // now_ is 739,679 days and 12 hours after 0000-01-01T00:00:00 and 2,912,745 days and 12 hours
    // before 9999-12-31T23:59:59.
    struct Case {
        int64_t days;
        bool ok;
    };
    const Case cases[] = {
        {200000000000, false}, {-200000000000, false}, {INT64_MAX, false}, {INT64_MIN, false},
        {739679, true},        {739680, false},        {-2912746, false},
    };
    for (const Case& c : cases) {
        pelto::testing::LogCapture log;
        auto done = db().cleanup_old_activities(c.days);
        EXPECT_EQ(done.has_value(), c.ok) << c.days;
        if (!c.ok) {
            EXPECT_EQ(done.error().message, fmt::format("Clean-up day count {} is out of range", c.days));
            EXPECT_TRUE(log.out().empty());
            EXPECT_EQ(db().get_recent_activities(-1).value().size(), 1u) << "nothing deleted";
        }
    }
}

TEST_F(ActivitiesTest, LatestRepresentableCutOffDeletesEverySyncedRow) {
    const int64_t id = db().insert_activity(at("9000-01-01T00:00:00+00:00", "Notes")).value();
    const std::vector<int64_t> ids{id};
    const std::vector<std::string> cloud{"c"};
    ASSERT_TRUE(db().mark_activities_synced(ids, cloud));
    pelto::testing::LogCapture log;
    EXPECT_EQ(db().cleanup_old_activities(-2912745).value(), 1);
}

TEST_F(ActivitiesTest, DeleteByPatternUsesLikeAsGiven) {
    const std::optional<std::string> titles[] = {"Team Meet", "MEET now",      "meeting notes", "Standup",
                                                 "standup",   "Standup notes", std::nullopt,    "m_et"};
    std::vector<int64_t> ids;
    for (const auto& t : titles)
        ids.push_back(db().insert_activity(at("2025-03-04T09:00:00+00:00", "Notes", t)).value());
    using Ids = std::vector<int64_t>;
    auto sorted = [](Ids v) {
        std::sort(v.begin(), v.end());
        return v;
    };

    EXPECT_EQ(sorted(db().delete_activities_by_pattern("%meet%").value()), (Ids{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(sorted(db().delete_activities_by_pattern("Standup").value()), (Ids{ids[3], ids[4]}))
        << "whole titles, ASCII case ignored";
    EXPECT_EQ(db().delete_activities_by_pattern("nothing").value(), Ids{});
    EXPECT_EQ(sorted(db().delete_activities_by_pattern("%").value()), (Ids{ids[5], ids[7]}))
        << "NULL titles never match";
    ASSERT_EQ(db().get_recent_activities(-1).value().size(), 1u);
    EXPECT_EQ(db().get_recent_activities(-1).value()[0].window_title, std::nullopt);
}

TEST_F(ActivitiesTest, DuplicateReport) {
    EXPECT_EQ(db().check_duplicates().value(), "No duplicates found in last 24 hours");

    const auto real_now = time_text::now_utc();
    const std::string recent = rfc3339(floor<milliseconds>(real_now - 30min));
    const std::string older = rfc3339(floor<milliseconds>(real_now - 2h));
    const std::string stale = rfc3339(real_now - 30h);
    for (int i = 0; i < 2; ++i) db().insert_activity(at(recent, "Safari", "Docs")).value();
    for (int i = 0; i < 3; ++i) db().insert_activity(at(older, "Terminal")).value();
    for (int i = 0; i < 2; ++i) db().insert_activity(at(stale, "Safari", "Docs")).value();
    db().insert_activity(at(recent, "Safari", "Other")).value();
    // A group whose values do not convert is left out without an error.
    for (int i = 0; i < 2; ++i)
        exec("INSERT INTO activities (timestamp, app_name) VALUES (?1, CAST(X'FF' AS TEXT))",
             {std::string_view(recent)});

    EXPECT_EQ(db().check_duplicates().value(),
              fmt::format("Found 2 duplicate groups:\n3x - {} - Terminal (No title)\n2x - {} - Safari (Docs)", older,
                          recent));
}

TEST_F(ActivitiesTest, DuplicateReportKeepsTwentyGroups) {
    const auto base = floor<seconds>(time_text::now_utc()) - 1h;
    for (int g = 0; g < 21; ++g)
        for (int i = 0; i < 2; ++i) db().insert_activity(at(rfc3339(base + seconds(g)), "Notes")).value();
    const std::string report = db().check_duplicates().value();
    EXPECT_THAT(report, ::testing::StartsWith("Found 20 duplicate groups:\n"));
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 20);
}

TEST_F(ActivitiesTest, StatisticsCountRowsAndMeasureTheFile) {
    const auto file_kb = [&] { return static_cast<int64_t>(std::filesystem::file_size(path()) / 1024); };
    const DatabaseStats empty = db().get_stats().value();
    EXPECT_EQ(empty, (DatabaseStats{0, 0, file_kb()}));
    EXPECT_GT(empty.size_kb, 0);

    exec("BEGIN");
    for (int i = 0; i < 3000; ++i)
        db().insert_activity(at("2025-03-04T09:00:00+00:00", "Notes", std::string(200, 'x'))).value();
    exec("COMMIT");
    const std::vector<int64_t> ids{1, 2};
    const std::vector<std::string> cloud{"a", "b"};
    ASSERT_TRUE(db().mark_activities_synced(ids, cloud));
    const DatabaseStats filled = db().get_stats().value();
    EXPECT_EQ(filled, (DatabaseStats{3000, 2998, file_kb()}));
    EXPECT_GT(filled.size_kb, 600);
}

TEST(DatabaseStatsSize, DividesPagesWithoutRounding) {
    // A file of 512-byte pages whose byte size is not a whole number of KB.
    pelto::testing::TempDir dir;
    const std::string path = (dir / "small.db").string();
    {
        auto conn = sql::Connection::open(path, 0x6 /* READWRITE | CREATE */).value();
        ASSERT_TRUE(conn.execute("PRAGMA page_size = 512"));
        ASSERT_TRUE(conn.execute("CREATE TABLE t (x)"));
    }
    auto db = Database::open(path).value();
    const int64_t pages = connection_of(db).query_i64("PRAGMA page_count").value();
    ASSERT_EQ(connection_of(db).query_i64("PRAGMA page_size").value(), 512);
    ASSERT_NE(pages % 2, 0) << "needs an odd page count to show the truncation";
    EXPECT_EQ(db.get_stats().value().size_kb, pages / 2);
    EXPECT_EQ(db.get_stats().value().size_kb, static_cast<int64_t>(std::filesystem::file_size(path) / 1024));
}

}  // namespace
}  // namespace pelto::db::testing
