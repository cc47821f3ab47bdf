#include "store_fixture.h"
#include "support/store_access.h"

#include <gmock/gmock.h>

namespace pelto::db::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

class ScreenshotsTest : public StoreTest {
protected:
    int64_t save(const std::string& timestamp, bool duplicate = false, Bytes image = {'R', 'I', 'F', 'F'}) {
        auto id = db().save_screenshot(timestamp, image, 42, "title", "app", duplicate);
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(-1);
    }
    void soft_delete(int64_t id) { exec("UPDATE screenshots SET deleted_at = CURRENT_TIMESTAMP WHERE id = ?1", {id}); }
    void mark(std::vector<int64_t> ids, std::string_view context = "ctx") {
        auto marked = db().mark_screenshots_sent_to_ai(ids, context);
        EXPECT_TRUE(marked) << marked.error().message;
    }
    // Makes every update of screenshot `id` fail, the way a full disk would fail one statement.
    void refuse_updates_of(int64_t id) {
        exec(
            fmt::format("CREATE TRIGGER refuse BEFORE UPDATE ON screenshots WHEN OLD.id = {} BEGIN SELECT "
                        "RAISE(ABORT, 'update refused'); END",
                        id));
    }
};

std::vector<int64_t> ids_of(const std::vector<ScreenshotInfo>& rows) {
    std::vector<int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    return ids;
}
std::vector<int64_t> ids_of(const std::vector<PendingScreenshot>& rows) {
    std::vector<int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    return ids;
}

TEST_F(ScreenshotsTest, SavedScreenshotIsListedWithItsSizeHashAndImage) {
    save("2025-03-04T09:00:00.100+00:00");
    const Bytes image{0, 1, 2, 0xFF, 0, 'W', 'E', 'B', 'P'};
    const int64_t id =
        db().save_screenshot("2025-03-04T09:00:01.200+00:00", image, 0, "Ünï title", "Safari", true).value();
    const int64_t max_hash =
        db().save_screenshot("2025-03-04T08:00:00+00:00", image, UINT64_MAX, "", "", false).value();

    const auto recent = db().get_recent_screenshots(1).value();
    EXPECT_THAT(recent, ElementsAre(ScreenshotInfo{id, "2025-03-04T09:00:01.200+00:00", "Ünï title", "Safari",
                                                   image.size(), true, false}));
    EXPECT_EQ(db().get_screenshot_image(id).value(), image);

    auto hash =
        connection_of(db()).prepare("SELECT image_hash FROM screenshots WHERE id IN (?1, ?2) ORDER BY id").value();
    ASSERT_TRUE(hash.bind_all({id, max_hash}));
    EXPECT_EQ(sql::collect<std::string>(hash, [](const sql::Statement& r) { return r.text(0); }).value(),
              (std::vector<std::string>{"0", "18446744073709551615"}));
}

TEST_F(ScreenshotsTest, EmptyImageIsStoredAsAnEmptyBlob) {
    const int64_t id = db().save_screenshot("2025-03-04T09:00:00+00:00", Bytes{}, 1, "", "", false).value();
    EXPECT_EQ(db().get_screenshot_image(id).value(), Bytes{});
    EXPECT_EQ(db().get_recent_screenshots(-1).value().at(0).file_size_bytes, 0u);
    EXPECT_EQ(ids_of(db().get_screenshots_for_ai(10).value()), std::vector<int64_t>{id});
}

TEST_F(ScreenshotsTest, MissingImageIsNoRows) {
    auto image = db().get_screenshot_image(12345);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message, "Query returned no rows");
}

TEST_F(ScreenshotsTest, DayBoundsCoverTheWholeUtcDay) {
    struct Case {
        std::string timestamp;
        bool on_day;
    };
    const Case cases[] = {
        {"2025-03-03T23:59:59.999999+00:00", false}, {"2025-03-04T00:00:00+00:00", true},
        {"2025-03-04T00:00:00.001+00:00", true},     {"2025-03-04T12:00:00.5+00:00", true},
        {"2025-03-04T23:59:59+00:00", true},         {"2025-03-04T23:59:59.999999999+00:00", true},
        {"2025-03-05T00:00:00+00:00", false},
    };
    std::vector<int64_t> on_day;
    for (const Case& c : cases) {
        const int64_t id = save(c.timestamp);
        if (c.on_day) on_day.insert(on_day.begin(), id);  // newest first
    }
    EXPECT_EQ(ids_of(db().get_screenshots_for_date("2025-03-04").value()), on_day);
    EXPECT_EQ(db().get_screenshots_for_date("").value().size(), 0u);
    EXPECT_EQ(db().get_screenshots_for_date("2025-3-4").value().size(), 0u);

    for (int64_t id = 1; id <= static_cast<int64_t>(std::size(cases)); ++id) soft_delete(id);
    EXPECT_EQ(db().get_deleted_screenshot_count_for_date("2025-03-04").value(), static_cast<int32_t>(on_day.size()));
    EXPECT_EQ(db().get_deleted_screenshot_count_for_date("").value(), 0);
    EXPECT_EQ(db().get_screenshots_for_date("2025-03-04").value().size(), 0u);
}

TEST_F(ScreenshotsTest, DayListKeepsTheNewestHundred) {
    exec("BEGIN");
    for (int i = 0; i < 105; ++i) save(fmt::format("2025-03-04T10:{:02}:{:02}+00:00", i / 60, i % 60));
    exec("COMMIT");
    const auto day = db().get_screenshots_for_date("2025-03-04").value();
    ASSERT_EQ(day.size(), 100u);
    EXPECT_EQ(day.front().id, 105);
    EXPECT_EQ(day.back().id, 6);
}

TEST_F(ScreenshotsTest, SoftDeleteAndDuplicateMatrix) {
    // Every combination of duplicate, analysed and soft-deleted, oldest first.
    struct Row {
        bool duplicate, analysed, deleted;
    };
    const Row rows[] = {
        {false, false, false},  // 1: pending
        {true, false, false},   // 2: duplicate
        {false, true, false},   // 3: analysed
        {true, true, false},    // 4: analysed duplicate
        {false, false, true},   // 5
        {true, false, true},    // 6
        {false, true, true},    // 7
        {true, true, true},     // 8
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const int64_t id = save(fmt::format("2025-03-04T09:00:0{}+00:00", i), rows[i].duplicate, Bytes(i + 1, 7));
        if (rows[i].analysed) mark({id});
        if (rows[i].deleted) soft_delete(id);
    }

    EXPECT_EQ(ids_of(db().get_recent_screenshots(-1).value()), (std::vector<int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(ids_of(db().get_screenshots_for_date("2025-03-04").value()), (std::vector<int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(ids_of(db().get_screenshots_for_ai(-1).value()), (std::vector<int64_t>{1}));
    EXPECT_EQ(db().get_screenshot_analysis_stats().value(),
              (ScreenshotAnalysisStats{.total = 4, .analyzed = 2, .pending = 1, .duplicates = 2, .deleted = 4}));
    EXPECT_EQ(db().get_deleted_screenshot_count_for_date("2025-03-04").value(), 4);
    EXPECT_EQ(db().get_deleted_screenshot_count_for_date("2025-03-05").value(), 0) << "capture day, not deletion day";
    for (int64_t id = 5; id <= 8; ++id) EXPECT_EQ(db().get_screenshot_image(id).value(), Bytes(id, 7)) << id;

    const auto listed = db().get_recent_screenshots(-1).value();
    EXPECT_TRUE(listed[0].is_duplicate && listed[0].sent_to_ai);
    EXPECT_TRUE(listed[2].is_duplicate && !listed[2].sent_to_ai);
}

TEST_F(ScreenshotsTest, PendingListIsOldestFirstWithImages) {
    const int64_t late = save("2025-03-04T10:00:00+00:00", false, {3});
    const int64_t early = save("2025-03-04T08:00:00+00:00", false, {1});
    save("2025-03-04T07:00:00+00:00", true, {9});
    const int64_t middle = save("2025-03-04T09:00:00+00:00", false, {2});
    const int64_t analysed = save("2025-03-04T06:00:00+00:00");
    mark({analysed});

    const auto two = db().get_screenshots_for_ai(2).value();
    EXPECT_THAT(two, ElementsAre(PendingScreenshot{early, "2025-03-04T08:00:00+00:00", {1}, "title", "app"},
                                 PendingScreenshot{middle, "2025-03-04T09:00:00+00:00", {2}, "title", "app"}));
    EXPECT_EQ(ids_of(db().get_screenshots_for_ai(-1).value()), (std::vector<int64_t>{early, middle, late}));
    EXPECT_TRUE(db().get_screenshots_for_ai(0).value().empty());
}

TEST_F(ScreenshotsTest, MarkingOverwritesAndIgnoresUnknownIds) {
    const int64_t id = save("2025-03-04T09:00:00+00:00");
    auto none = db().mark_screenshots_sent_to_ai({}, "ctx");
    EXPECT_TRUE(none);
    EXPECT_EQ(db().get_screenshot_analysis_stats().value().pending, 1);

    mark({id, 777}, "first");
    mark({id}, "second");
    auto context = connection_of(db()).prepare("SELECT ai_context_id FROM screenshots WHERE id = ?1").value();
    ASSERT_TRUE(context.bind_all({id}));
    ASSERT_TRUE(context.step().value());
    EXPECT_EQ(context.text(0).value(), "second");
}

TEST_F(ScreenshotsTest, MarkingStopsAtTheFirstFailureAndKeepsWhatCameBefore) {
    for (int i = 0; i < 5; ++i) save(fmt::format("2025-03-04T09:00:0{}+00:00", i));
    refuse_updates_of(3);
    auto marked = db().mark_screenshots_sent_to_ai(std::vector<int64_t>{1, 2, 3, 4, 5}, "ctx");
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().message, "update refused");
    EXPECT_EQ(ids_of(db().get_screenshots_for_ai(-1).value()), (std::vector<int64_t>{3, 4, 5}));
}

TEST_F(ScreenshotsTest, CleanupCutOff) {
    // now_ is 2025-03-04T12:00:00.500+00:00.
    struct Case {
        std::string name;
        int32_t days;
        std::vector<std::string> stamps;  // each survives when it starts with '+'
    };
    const Case cases[] = {
        {"seven days", 7, {"2025-02-24T12:00:00+00:00", "+2025-02-26T12:00:00+00:00"}},
        {"zero days, same millisecond counts as older",
         0,
         {"2025-03-04T12:00:00.500+00:00", "2025-03-04T12:00:00.500999+00:00", "+2025-03-04T12:00:00.501+00:00"}},
        {"negative days", -2, {"2025-03-06T11:59:59+00:00", "+2025-03-06T12:00:01+00:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM screenshots");
        std::vector<int64_t> survivors;
        uint64_t doomed = 0;
        for (const std::string& s : c.stamps) {
            const bool survives = s.starts_with('+');
            const int64_t id = save(survives ? s.substr(1) : s);
            soft_delete(id);  // soft-deleted rows go like any other
            if (survives) {
                survivors.push_back(id);
            } else {
                ++doomed;
            }
        }
        EXPECT_EQ(db().delete_screenshots_older_than(c.days).value(), doomed);
        auto left = connection_of(db()).prepare("SELECT id FROM screenshots ORDER BY id").value();
        EXPECT_EQ(sql::collect<int64_t>(left, [](const sql::Statement& r) { return r.i64(0); }).value(), survivors);
    }
}

TEST_F(ScreenshotsTest, CleanupDayCountOutOfRangeDeletesNothing) {
    save("2025-03-04T09:00:00+00:00");
    for (int32_t days : {INT32_MAX, INT32_MIN, 739680, -2912746}) {
        auto done = db().delete_screenshots_older_than(days);
        ASSERT_FALSE(done) << days;
        EXPECT_EQ(done.error().message, fmt::format("Clean-up day count {} is out of range", days));
    }
    EXPECT_EQ(db().get_screenshot_analysis_stats().value().total, 1);
    EXPECT_EQ(db().delete_screenshots_older_than(-2912745).value(), 1u);
}

TEST_F(ScreenshotsTest, ReadingIsStrict) {
    save("2025-03-04T09:00:00+00:00");
    struct Case {
        std::string values;  // timestamp, compressed_image, image_hash, file_size_bytes, window_title, app_name
        std::string column;
        bool lists_fail;     // the gallery lists read every column but the image
        bool pending_fails;  // the pending list reads the image but not the size
    };
    const Case cases[] = {
        {"'2025-03-04T10:00:00+00:00', X'00', '1', 1, NULL, 'a'", "window_title", true, true},
        {"'2025-03-04T10:00:00+00:00', X'00', '1', -1, 't', 'a'", "file_size_bytes", true, false},
        {"'2025-03-04T10:00:00+00:00', 'not a blob', '1', 1, 't', 'a'", "compressed_image", false, true},
        // The pending list repairs titles and names (U+FFFD) so one bad row cannot stop analysis.
        {"'2025-03-04T10:00:00+00:00', X'00', '1', 1, 't', CAST(X'C0' AS TEXT)", "app_name", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        exec(
            "INSERT INTO screenshots (timestamp, compressed_image, image_hash, file_size_bytes, window_title, "
            "app_name) VALUES (" +
            c.values + ")");
        const std::string named = "`" + c.column + "`";
        for (auto list : {db().get_recent_screenshots(-1), db().get_screenshots_for_date("2025-03-04")}) {
            EXPECT_EQ(!list, c.lists_fail);
            if (!list) {
                EXPECT_THAT(list.error().message, HasSubstr(named));
            }
        }
        auto pending = db().get_screenshots_for_ai(-1);
        EXPECT_EQ(!pending, c.pending_fails);
        if (!pending) {
            EXPECT_THAT(pending.error().message, HasSubstr(named));
        } else if (c.column == "app_name") {
            EXPECT_EQ(pending->back().app_name, "\xef\xbf\xbd");
        }
        exec("DELETE FROM screenshots WHERE id > 1");
    }
}

TEST_F(ScreenshotsTest, CountersOfAnEmptyTableAreZero) {
    EXPECT_EQ(db().get_screenshot_analysis_stats().value(), ScreenshotAnalysisStats{});
}

}  // namespace
}  // namespace pelto::db::testing
