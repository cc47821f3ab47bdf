#include "store_fixture.h"
#include "support/store_access.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <regex>

namespace pelto::db::testing {
namespace {

using ::testing::HasSubstr;

class AIContextsTest : public StoreTest {
protected:
    NewAIContext context(std::string id, std::string start = "2025-03-04T09:00:00+00:00",
                         std::string end = "2025-03-04T09:10:00+00:00") {
        return NewAIContext{.id = std::move(id),
                            .screenshot_ids = "[1,2,3,4,5]",
                            .detected_task = "Writing a report",
                            .category = "Work",
                            .extracted_text = "Quarterly numbers\nÜnïcode",
                            .topics = R"(["finance","reports"])",
                            .sentiment = "neutral",
                            .confidence = 0.85f,
                            .ai_model = "model-x",
                            .processing_time_ms = 1234,
                            .period_start = std::move(start),
                            .period_end = std::move(end)};
    }
    void save(const NewAIContext& c) {
        auto saved = db().save_ai_context(c);
        ASSERT_TRUE(saved) << saved.error().message;
    }
    // The statement the sync runs on the connection after an upload.
    void mark_synced(std::string_view id) {
        exec("UPDATE ai_contexts SET synced_to_cloud = 1, last_synced_at = ?1 WHERE id = ?2",
             {std::string_view("2025-03-04T12:00:00+00:00"), id});
    }
};

template <class Row>
std::vector<std::string> ids_of(const std::vector<Row>& rows) {
    std::vector<std::string> ids;
    for (const Row& r : rows) ids.push_back(r.id);
    return ids;
}

TEST_F(AIContextsTest, SavedContextReadsBackAsWritten) {
    save(context("ctx-1"));
    const auto rows = db().get_ai_contexts(10).value();
    ASSERT_EQ(rows.size(), 1u);
    const AIContextRow& row = rows[0];
    EXPECT_EQ(row.id, "ctx-1");
    EXPECT_EQ(row.screenshot_ids, "[1,2,3,4,5]");
    EXPECT_EQ(row.detected_task, "Writing a report");
    EXPECT_EQ(row.category, "Work");
    EXPECT_EQ(row.extracted_text, "Quarterly numbers\nÜnïcode");
    EXPECT_EQ(row.topics, R"(["finance","reports"])");
    EXPECT_EQ(row.sentiment, "neutral");
    EXPECT_EQ(row.confidence, 0.85f);
    EXPECT_FALSE(row.synced_to_cloud);
    EXPECT_EQ(row.period_start, "2025-03-04T09:00:00+00:00");
    EXPECT_TRUE(std::regex_match(row.created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

    auto stored =
        connection_of(db())
            .prepare("SELECT ai_model, processing_time_ms, period_end, last_synced_at, projects FROM ai_contexts")
            .value();
    ASSERT_TRUE(stored.step().value());
    EXPECT_EQ(stored.text(0).value(), "model-x");
    EXPECT_EQ(stored.i64(1).value(), 1234);
    EXPECT_EQ(stored.text(2).value(), "2025-03-04T09:10:00+00:00");
    EXPECT_EQ(stored.column_type(3), 5 /* NULL */);
    EXPECT_EQ(stored.column_type(4), 5 /* NULL */);
}

TEST_F(AIContextsTest, ConfidenceComesBackBitForBit) {
    const float values[] = {0.85f, 0.1f, 1.0f, 0.0f, -2.5f, FLT_MIN, FLT_MAX, FLT_TRUE_MIN, 0.3333333f};
    for (size_t i = 0; i < std::size(values); ++i) {
        NewAIContext c = context(fmt::format("c{}", i), fmt::format("2025-03-04T09:00:0{}+00:00", i));
        c.confidence = values[i];
        save(c);
    }
    const auto rows = db().get_ai_contexts(-1).value();
    const auto unsynced = db().get_unsynced_ai_contexts().value();
    ASSERT_EQ(unsynced.size(), std::size(values));
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(values[i]);
        auto row = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.id == fmt::format("c{}", i); });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(std::bit_cast<uint32_t>(row->confidence), std::bit_cast<uint32_t>(values[i]));
        EXPECT_EQ(std::bit_cast<uint64_t>(unsynced[i].confidence),
                  std::bit_cast<uint64_t>(static_cast<double>(values[i])));
    }
    EXPECT_NE(unsynced[0].confidence, 0.85) << "the float widened, not the nearest double to 0.85";

    auto stored = connection_of(db()).prepare("SELECT confidence_score FROM ai_contexts WHERE id = 'c0'").value();
    ASSERT_TRUE(stored.step().value());
    EXPECT_EQ(stored.column_type(0), 2 /* FLOAT */);
}

TEST_F(AIContextsTest, NullsReadAsDefaultsButNotInIdentityColumns) {
    exec(
        "INSERT INTO ai_contexts (id, screenshot_ids, period_start, period_end) VALUES ('bare', '[]', "
        "'2025-03-04T09:00:00+00:00', '2025-03-04T09:05:00+00:00')");
    exec(
        "INSERT INTO ai_contexts (id, screenshot_ids, period_start, period_end, confidence_score) VALUES ('int', "
        "'[]', '2025-03-04T09:01:00+00:00', '2025-03-04T09:05:00+00:00', 1)");

    const UnsyncedAIContext bare{.id = "bare",
                                 .period_start = "2025-03-04T09:00:00+00:00",
                                 .period_end = "2025-03-04T09:05:00+00:00",
                                 .topics = "[]",
                                 .confidence = 0.0,
                                 .screenshot_count = 1};
    const auto unsynced = db().get_unsynced_ai_contexts().value();
    ASSERT_EQ(unsynced.size(), 2u);
    EXPECT_EQ(unsynced[0], bare);
    EXPECT_EQ(unsynced[1].confidence, 1.0) << "an integer converts";

    const auto range =
        db().get_ai_contexts_for_date_range("2025-03-04T00:00:00+00:00", "2025-03-04T23:59:59+00:00").value();
    ASSERT_EQ(range.size(), 2u);
    EXPECT_EQ(range[1], (AIContextRangeRow{.id = "bare", .screenshot_ids = "[]", .topics = "[]"}));

    struct Case {
        std::string statement;
        std::string column;
        bool latest_fails, range_fails, unsynced_fails;
    };
    const Case cases[] = {
        {"INSERT INTO ai_contexts (id, screenshot_ids, period_start, period_end) VALUES (NULL, '[]', "
         "'2025-03-04T10:00:00+00:00', '2025-03-04T10:05:00+00:00')",
         "id", true, true, true},
        {"INSERT INTO ai_contexts (id, screenshot_ids, detected_task, period_start, period_end) VALUES ('b', '[]', "
         "X'00', '2025-03-04T10:00:00+00:00', '2025-03-04T10:05:00+00:00')",
         "detected_task", true, true, true},
        {"INSERT INTO ai_contexts (id, screenshot_ids, confidence_score, period_start, period_end) VALUES ('c', '[]', "
         "'high', '2025-03-04T10:00:00+00:00', '2025-03-04T10:05:00+00:00')",
         "confidence_score", true, true, true},
        {"INSERT INTO ai_contexts (id, screenshot_ids, period_start, period_end) VALUES ('d', '[]', "
         "'2025-03-04T10:00:00+00:00', X'00')",
         "period_end", false, false, true},
        {"INSERT INTO ai_contexts (id, screenshot_ids, topics, period_start, period_end) VALUES ('e', '[]', "
         "CAST(X'FF' AS TEXT), '2025-03-04T10:00:00+00:00', '2025-03-04T10:05:00+00:00')",
         "topics", true, true, false},  // the sync's read replaces invalid UTF-8 so one row cannot stall it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        exec(c.statement);
        auto latest = db().get_ai_contexts(-1);
        auto in_range = db().get_ai_contexts_for_date_range("2025-03-04T00:00:00+00:00", "2025-03-04T23:59:59+00:00");
        auto waiting = db().get_unsynced_ai_contexts();
        EXPECT_EQ(!latest, c.latest_fails);
        EXPECT_EQ(!in_range, c.range_fails);
        ASSERT_EQ(!waiting, c.unsynced_fails);
        if (c.unsynced_fails) {
            EXPECT_THAT(waiting.error().message, HasSubstr("`" + c.column + "`"));
        } else {
            auto row = std::find_if(waiting->begin(), waiting->end(), [](const auto& r) { return r.id == "e"; });
            ASSERT_NE(row, waiting->end());
            EXPECT_EQ(row->topics, "\xef\xbf\xbd");
        }
        exec("DELETE FROM ai_contexts WHERE id IS NULL OR id NOT IN ('bare', 'int')");
    }
}

TEST_F(AIContextsTest, OddSyncFlagsReadAsFalse) {
    save(context("text"));
    save(context("wide"));
    save(context("one"));
    exec("UPDATE ai_contexts SET synced_to_cloud = 'yes' WHERE id = 'text'");
    exec("UPDATE ai_contexts SET synced_to_cloud = 4294967296 WHERE id = 'wide'");
    exec("UPDATE ai_contexts SET synced_to_cloud = -1 WHERE id = 'one'");
    const auto rows = db().get_ai_contexts(-1).value();
    ASSERT_EQ(rows.size(), 3u);
    for (const AIContextRow& row : rows) EXPECT_EQ(row.synced_to_cloud, row.id == "one") << row.id;
}

TEST_F(AIContextsTest, UnsyncedListTakesTheHundredEarliestAndCountsOne) {
    exec("BEGIN");
    for (int i = 149; i >= 0; --i)
        save(context(fmt::format("c{:03}", i), fmt::format("2025-03-04T{:02}:{:02}:00+00:00", i / 60, i % 60)));
    exec("COMMIT");
    mark_synced("c000");

    const auto unsynced = db().get_unsynced_ai_contexts().value();
    ASSERT_EQ(unsynced.size(), 100u);
    EXPECT_EQ(unsynced.front().id, "c001");
    EXPECT_EQ(unsynced.back().id, "c100");
    for (const auto& c : unsynced) EXPECT_EQ(c.screenshot_count, 1);
}

TEST_F(AIContextsTest, DateRangeReturnsEveryOverlapLatestFirst) {
    const std::string start = "2025-03-04T00:00:00+00:00";
    const std::string end = "2025-03-04T23:59:59.999+00:00";
    struct Case {
        std::string id, period_start, period_end;
        bool listed;
    };
    const Case cases[] = {
        {"evening-before", "2025-03-03T20:00:00+00:00", "2025-03-04T08:00:00+00:00", true},
        {"inside", "2025-03-04T10:00:00+00:00", "2025-03-04T11:00:00+00:00", true},
        {"into-next-day", "2025-03-04T22:00:00+00:00", "2025-03-05T07:00:00+00:00", true},
        {"spanning", "2025-03-03T00:00:00+00:00", "2025-03-06T00:00:00+00:00", true},
        {"ends-at-start", "2025-03-03T23:00:00+00:00", "2025-03-04T00:00:00+00:00", true},
        {"begins-at-end", "2025-03-04T23:59:59.999+00:00", "2025-03-05T01:00:00+00:00", true},
        {"ended-before", "2025-03-03T08:00:00+00:00", "2025-03-03T23:59:59+00:00", false},
        {"begins-after", "2025-03-05T00:00:00+00:00", "2025-03-05T01:00:00+00:00", false},
    };
    for (const Case& c : cases) save(context(c.id, c.period_start, c.period_end));
    EXPECT_EQ(ids_of(db().get_ai_contexts_for_date_range(start, end).value()),
              (std::vector<std::string>{"begins-at-end", "into-next-day", "inside", "ends-at-start", "evening-before",
                                        "spanning"}));
}

TEST_F(AIContextsTest, DateRangeKeepsTheHundredLatest) {
    exec("BEGIN");
    for (int i = 0; i < 120; ++i)
        save(context(fmt::format("c{:03}", i), fmt::format("2025-03-04T10:{:02}:{:02}+00:00", i / 60, i % 60),
                     "2025-03-04T12:00:00+00:00"));
    exec("COMMIT");
    const auto rows =
        db().get_ai_contexts_for_date_range("2025-03-04T00:00:00+00:00", "2025-03-04T23:59:59+00:00").value();
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front().id, "c119");
    EXPECT_EQ(rows.back().id, "c020");
}

TEST_F(AIContextsTest, LatestListLimits) {
    for (int i = 0; i < 3; ++i) save(context(fmt::format("c{}", i)));
    EXPECT_TRUE(db().get_ai_contexts(0).value().empty());
    EXPECT_EQ(db().get_ai_contexts(-1).value().size(), 3u);
    EXPECT_EQ(db().get_ai_contexts(2).value().size(), 2u);
}

TEST_F(AIContextsTest, SecondSaveWithTheSameIdFailsAndChangesNothing) {
    save(context("same"));
    NewAIContext again = context("same");
    again.detected_task = "Something else";
    auto saved = db().save_ai_context(again);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "UNIQUE constraint failed: ai_contexts.id");
    const auto rows = db().get_ai_contexts(-1).value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].detected_task, "Writing a report");
}

TEST_F(AIContextsTest, Counters) {
    EXPECT_EQ(db().get_ai_context_stats().value(), (AIContextStats{0, 0}));
    save(context("one"));
    EXPECT_EQ(db().get_ai_context_stats().value(), (AIContextStats{1, 1}));
    mark_synced("one");
    EXPECT_EQ(db().get_ai_context_stats().value(), (AIContextStats{1, 0}));
    EXPECT_TRUE(db().get_unsynced_ai_contexts().value().empty());
}

class SaveAndMarkTest : public AIContextsTest {
protected:
    void SetUp() override {
        AIContextsTest::SetUp();
        for (int i = 0; i < 3; ++i)
            ids_.push_back(db().save_screenshot(fmt::format("2025-03-04T09:0{}:00+00:00", i), std::vector<uint8_t>{1},
                                                7, "t", "a", false)
                               .value());
    }
    std::vector<int64_t> ids_;
};

TEST_F(SaveAndMarkTest, StoresTheContextAndMarksItsScreenshots) {
    ASSERT_TRUE(db().save_ai_context_and_mark_analysed(context("batch"), ids_));
    EXPECT_EQ(ids_of(db().get_ai_contexts(-1).value()), std::vector<std::string>{"batch"});
    EXPECT_TRUE(db().get_screenshots_for_ai(-1).value().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots WHERE ai_context_id = 'batch'"), 3);
}

TEST_F(SaveAndMarkTest, FailureOfEitherStepLeavesNeither) {
    struct Case {
        std::string name;
        std::string setup;  // run before the call
        std::string error;
    };
    const Case cases[] = {
        {"marking fails",
         "CREATE TRIGGER refuse BEFORE UPDATE ON screenshots WHEN OLD.id = 3 BEGIN SELECT RAISE(ABORT, 'update "
         "refused'); END",
         "update refused"},
        {"saving fails",
         "INSERT INTO ai_contexts (id, screenshot_ids, period_start, period_end) VALUES ('batch', '[]', 'x', 'y')",
         "UNIQUE constraint failed: ai_contexts.id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(c.setup);
        const int64_t contexts_before = count("SELECT COUNT(*) FROM ai_contexts");
        auto done = db().save_ai_context_and_mark_analysed(context("batch"), ids_);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message, c.error);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ai_contexts"), contexts_before);
        EXPECT_EQ(db().get_screenshots_for_ai(-1).value().size(), 3u) << "every screenshot still pending";

        // No transaction is left open: the next write commits on its own.
        exec("DROP TRIGGER IF EXISTS refuse");
        exec("DELETE FROM ai_contexts");
        ASSERT_TRUE(db().save_ai_context_and_mark_analysed(context("next"), ids_));
        EXPECT_TRUE(db().get_screenshots_for_ai(-1).value().empty());
        exec("UPDATE screenshots SET sent_to_ai = 0, ai_context_id = NULL");
        exec("DELETE FROM ai_contexts");
    }
    // The file on disk agrees: a second connection sees the last committed state.
    auto other = Database::open(path()).value();
    EXPECT_EQ(other.get_screenshots_for_ai(-1).value().size(), 3u);
}

}  // namespace
}  // namespace pelto::db::testing
