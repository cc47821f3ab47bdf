#include "ai/ai_fixture.h"

#include <algorithm>
#include <deque>

namespace pelto::ai {
namespace {

using namespace std::chrono_literals;
using pelto::testing::image_of;
using pelto::testing::ScriptedReply;
using pelto::testing::timestamp_of;
using Json = json::Json;

constexpr const char* analyze = "/api/ai/analyze-screenshot";

class AiLoopTest : public testing::AnalysisFixture {
protected:
    void TearDown() override { end_loops(); }

    const runtime::LoopRun& start() {
        auto run = start_ai_processing(handles);
        EXPECT_TRUE(run);
        tasks.push_back(run ? std::move(*run) : runtime::LoopRun());
        return tasks.back();
    }
    void wait_asleep() { ASSERT_TRUE(clock->wait_for_sleepers(1)); }
    // Checks that the loop sleeps exactly `minutes`, then lets it run its next cycle.
    void expect_wait(int minutes) {
        const size_t lines = logs.all().size();
        clock->advance(std::chrono::minutes(minutes) - 1ms);
        EXPECT_EQ(clock->sleepers(), 1u) << "the wait is shorter than " << minutes << " minutes";
        EXPECT_EQ(logs.all().size(), lines);
        clock->advance(1ms);
    }
    // A newer start supersedes every loop, which then ends without a line.
    void end_loops() {
        loops->begin(runtime::LoopKind::ai);
        for (auto& t : tasks) t.wait();
        tasks.clear();
        enabled->set(false);
    }
    size_t lines_equal(std::string_view text) const {
        const auto out = logs.out();
        const auto err = logs.err();
        return static_cast<size_t>(std::count(out.begin(), out.end(), std::string(text)) +
                                   std::count(err.begin(), err.end(), std::string(text)));
    }

    std::deque<runtime::LoopRun> tasks;  // references stay valid as tasks are added
};

TEST_F(AiLoopTest, PendingCountSettingsAndWaitsTable) {
    struct Case {
        const char* name;
        int pending;
        std::vector<std::pair<const char*, const char*>> settings;
        std::optional<std::string> waiting_line;
        int sent_batch;  // screenshots marked; 0: no request
        int wait;
        int left;
    };
    const std::vector<Case> cases = {
        {"4 pending", 4, {}, "⏸️  Only 4 pending screenshots (need 5 minimum), waiting...", 0, 10, 4},
        {"none pending", 0, {}, std::nullopt, 0, 30, 0},
        {"25 pending", 25, {}, std::nullopt, 10, 10, 15},
        {"30 left after the batch", 40, {}, std::nullopt, 10, 2, 30},
        {"exactly 20 left", 30, {}, std::nullopt, 10, 10, 20},
        {"batch size not a number", 25, {{"ai_batch_size", "abc"}}, std::nullopt, 10, 10, 15},
        {"batch size with blank", 25, {{"ai_batch_size", " 3"}}, std::nullopt, 10, 10, 15},
        {"signed settings",
         7,
         {{"ai_min_screenshots_for_analysis", "+7"}, {"ai_batch_size", "3"}},
         std::nullopt,
         3,
         10,
         4},
        {"negative batch reads all", 7, {{"ai_batch_size", "-1"}}, std::nullopt, 7, 30, 0},
        {"minimum out of range",
         4,
         {{"ai_min_screenshots_for_analysis", "2147483648"}},
         "⏸️  Only 4 pending screenshots (need 5 minimum), waiting...",
         0,
         10,
         4},
        {"minimum 0 with nothing pending", 0, {{"ai_min_screenshots_for_analysis", "0"}}, std::nullopt, 0, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM screenshots");
        exec("DELETE FROM ai_contexts");
        exec("DELETE FROM settings");
        for (const auto& [key, value] : c.settings) set_setting(key, value);
        add_pending(c.pending);
        portal.clear_requests();
        logs.clear();

        start();
        wait_asleep();
        EXPECT_EQ(lines_equal("🤖 AI processing loop started"), 1u);
        if (c.waiting_line) {
            EXPECT_EQ(lines_equal(*c.waiting_line), 1u);
        }
        for (const auto& line : logs.out())
            if (!c.waiting_line) {
                EXPECT_FALSE(line.starts_with("⏸️")) << line;
            }
        EXPECT_EQ(portal.requests_to("POST", analyze).size(), c.sent_batch ? 1u : 0u);
        EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 1"), c.sent_batch);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ai_contexts"), c.sent_batch ? 1 : 0);
        EXPECT_EQ(logs.out().back(), fmt::format("💤 Next AI check in {} minutes (pending: {})", c.wait, c.left));
        expect_wait(c.wait);
        wait_asleep();
        end_loops();
    }
}

TEST_F(AiLoopTest, BatchIsTheOldestPendingAndOneContextCoversIt) {
    // Stored out of time order, with near-duplicates and a soft-deleted row that are older still.
    std::vector<int> minutes;
    for (int m = 24; m >= 0; --m) minutes.push_back(m);
    std::rotate(minutes.begin(), minutes.begin() + 7, minutes.end());
    const auto ids = add_screenshots(minutes);
    add_screenshots({-3, -2}, /*duplicate=*/true);
    const auto deleted = add_screenshots({-1});
    exec(fmt::format("UPDATE screenshots SET deleted_at = CURRENT_TIMESTAMP WHERE id = {}", deleted[0]));

    std::vector<int64_t> oldest;  // ids of minutes 0..9 in time order
    for (int m = 0; m < 10; ++m) oldest.push_back(ids[std::find(minutes.begin(), minutes.end(), m) - minutes.begin()]);

    start();
    wait_asleep();
    EXPECT_EQ(sent_images(), (std::vector<std::string>{image_of(0)}));
    const auto contexts = rows(
        "SELECT id, screenshot_ids, detected_task, category, extracted_text, topics, sentiment, confidence_score, "
        "ai_model, processing_time_ms, period_start, period_end FROM ai_contexts");
    ASSERT_EQ(contexts.size(), 1u);
    const auto& row = contexts[0];
    EXPECT_EQ(row[0].size(), 36u);
    EXPECT_EQ(row[1], json::to_text(Json(oldest)));
    EXPECT_EQ(
        std::vector<std::string>(row.begin() + 2, row.end()),
        (std::vector<std::string>{"Writing code", "Development", "int main()", R"(["programming"])", "neutral",
                                  "0.899999976158142", "gemini-2.0-flash-exp", "0", timestamp_of(0), timestamp_of(9)}));
    EXPECT_EQ(
        count(fmt::format("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 1 AND ai_context_id = '{}'", row[0])),
        10);
    EXPECT_EQ(pending(), 15);
    EXPECT_EQ(lines_equal("🤖 Auto-analyzing 25 pending screenshot(s) (min: 5)..."), 1u);
    EXPECT_EQ(lines_equal("✅ Auto-analyzed 10 screenshots: Writing code (0ms)"), 1u);
    EXPECT_EQ(logs.out().back(), "💤 Next AI check in 10 minutes (pending: 15)");
    EXPECT_TRUE(logs.err().empty());
}

// Each monotonic reading is 1234.9 ms after the previous one; sleeping is the manual clock's.
class SteppingClock final : public runtime::Clock {
public:
    explicit SteppingClock(std::shared_ptr<testing::ManualClock> inner) : inner_(std::move(inner)) {}
    runtime::TimePoint now_utc() const override { return inner_->now_utc(); }
    runtime::Duration monotonic() const override { return reading_ += 1234900us; }
    bool sleep_for(runtime::Duration d, std::stop_token stop) override { return inner_->sleep_for(d, stop); }

private:
    std::shared_ptr<testing::ManualClock> inner_;
    mutable runtime::Duration reading_{};
};

TEST_F(AiLoopTest, ProcessingTimeIsWholeMillisecondsOnTheMonotonicClock) {
    add_pending(5);
    handles.clock = std::make_shared<SteppingClock>(clock);
    start();
    wait_asleep();
    EXPECT_EQ(rows("SELECT processing_time_ms FROM ai_contexts"), (std::vector<std::vector<std::string>>{{"1234"}}));
    EXPECT_EQ(lines_equal("✅ Auto-analyzed 5 screenshots: Writing code (1234ms)"), 1u);
}

TEST_F(AiLoopTest, AuthenticationFailuresEndTheLoopAtTheSecond) {
    const std::string ok_body = Json{
        {"success", true},
        {"analysis",
         {{"detected_task", "t"},
          {"extracted_text", ""},
          {"topics", Json::array()},
          {"sentiment", "s"},
          {"confidence", 0.5}}}}.dump();
    struct Case {
        const char* name;
        bool api_key;
        std::vector<ScriptedReply> replies;
        int cycles_until_stop;  // 0: still running after all replies
    };
    const std::vector<Case> cases = {
        {"re-login twice with a success between", false, {{401, "expired"}, {200, ok_body}, {401, "expired"}}, 3},
        {"capitals are not counted", false, {{500, "please RE-LOGIN"}, {500, "please RE-LOGIN"}, {200, ok_body}}, 0},
        {"api key 401 counted with the phrase", true, {{401, "Invalid API key"}, {401, "Invalid API key"}}, 2},
        {"api key 401 without the phrase", true, {{401, "nope"}, {401, "nope"}, {200, ok_body}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM screenshots");
        exec("DELETE FROM ai_contexts");
        if (c.api_key)
            sign_in_with_api_key();
        else
            sign_in_with_token();
        add_pending(40);
        portal.on_sequence("POST", analyze, c.replies);
        portal.clear_requests();
        logs.clear();

        const runtime::LoopRun& task = start();
        const size_t cycles = c.cycles_until_stop ? c.cycles_until_stop : c.replies.size();
        for (size_t i = 1; i <= cycles; ++i) {
            if (c.cycles_until_stop && i == cycles) {
                task.wait();
                break;
            }
            wait_asleep();
            // No wake after the last reply: the loop would send one request more.
            if (i < cycles) clock->advance(30min);
        }
        EXPECT_EQ(portal.requests_to("POST", analyze).size(), cycles);
        if (c.cycles_until_stop) {
            EXPECT_EQ(logs.out().back(), "🔒 Too many auth failures, stopping AI processing loop");
            EXPECT_FALSE(enabled->get());
        } else {
            wait_asleep();
            EXPECT_TRUE(enabled->get());
            EXPECT_EQ(lines_equal("🔒 Too many auth failures, stopping AI processing loop"), 0u);
        }
        end_loops();
    }
}

TEST_F(AiLoopTest, NobodySignedInEndsTheLoopAndClearsTheSwitch) {
    add_pending(10);
    testing::write_file(credentials_file(), R"({"refresh_token":"r"})");
    start().wait();
    EXPECT_EQ(logs.out(), (std::vector<std::string>{"🤖 AI processing loop started",
                                                    "🤖 Not logged in, stopping AI processing loop"}));
    EXPECT_FALSE(enabled->get());
    EXPECT_TRUE(portal.requests().empty());
}

TEST_F(AiLoopTest, SwitchedOffLoopEndsAfterItsWait) {
    start();
    wait_asleep();
    enabled->set(false);
    clock->advance(30min);
    tasks.back().wait();
    EXPECT_EQ(logs.out().back(), "🤖 AI processing loop stopped");
}

TEST_F(AiLoopTest, FailedMarkingStoresNothingAndTheBatchComesBack) {
    add_pending(10);
    exec(
        "CREATE TRIGGER refuse_mark BEFORE UPDATE OF sent_to_ai ON screenshots BEGIN SELECT RAISE(ABORT, 'marking "
        "refused'); END");
    start();
    wait_asleep();
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_contexts"), 0);
    EXPECT_EQ(pending(), 10);
    EXPECT_EQ(logs.err(), (std::vector<std::string>{"❌ Failed to save AI context: marking refused"}));

    exec("DROP TRIGGER refuse_mark");
    expect_wait(10);
    wait_asleep();
    EXPECT_EQ(sent_images(), (std::vector<std::string>{image_of(0), image_of(0)}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_contexts"), 1);
    EXPECT_EQ(pending(), 0);
}

TEST_F(AiLoopTest, InvalidUtf8TitleIsSentRepaired) {
    add_screenshots({0, 1, 2, 3, 4}, false, "caf\xe9 menu");
    start();
    wait_asleep();
    const auto sent = portal.requests_to("POST", analyze);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Json::parse(sent[0].body)["window_title"], "caf\xef\xbf\xbd menu");
    EXPECT_EQ(pending(), 0);
}

TEST_F(AiLoopTest, StopAndStartWithinAWaitLeaveOneLoop) {
    add_pending(25);
    const runtime::LoopRun& first = start();
    wait_asleep();
    enabled->set(false);
    start();
    first.wait();
    wait_asleep();
    EXPECT_TRUE(enabled->get());
    EXPECT_EQ(lines_equal("🤖 AI processing loop started"), 2u);
    EXPECT_EQ(lines_equal("🤖 AI processing loop stopped"), 0u);
    EXPECT_EQ(sent_images(), (std::vector<std::string>{image_of(0), image_of(10)}));

    clock->advance(10min);
    wait_asleep();
    EXPECT_EQ(sent_images().size(), 3u);
    EXPECT_EQ(pending(), 0);
    EXPECT_TRUE(enabled->get());
}

TEST_F(AiLoopTest, TwoAnalysersNeverSendTheSameBatch) {
    add_pending(25);
    {
        std::lock_guard other(analysis_lock());
        start();
        // The other analyser takes the oldest batch while the loop waits for the lock.
        auto batch = db->with([](db::Database& d) { return d.get_screenshots_for_ai(10); });
        ASSERT_TRUE(batch);
        auto client = api::PortalClient::create(portal.url(), "access-1", std::nullopt);
        auto answer = client.analyze_screenshots(api::analysis_inputs_from_rows(*batch));
        ASSERT_TRUE(answer);
        std::vector<int64_t> ids;
        for (const auto& r : *batch) ids.push_back(r.id);
        db::NewAIContext context{.id = "other", .screenshot_ids = "[]", .period_start = "a", .period_end = "b"};
        ASSERT_TRUE(db->with([&](db::Database& d) { return d.save_ai_context_and_mark_analysed(context, ids); }));
    }
    wait_asleep();
    EXPECT_EQ(sent_images(), (std::vector<std::string>{image_of(0), image_of(10)}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 1"), 20);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT ai_context_id) FROM screenshots WHERE sent_to_ai = 1"), 2);
}

}  // namespace
}  // namespace pelto::ai
