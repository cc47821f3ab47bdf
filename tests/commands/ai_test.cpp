#include "ai/pending_screenshots.h"
#include "command_fixture.h"
#include "credentials/credentials.h"
#include "support/fakes/fake_server.h"
#include "support/store_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace pelto::commands::testing {
namespace {

using pelto::testing::add_screenshots;
using pelto::testing::FakePortal;
using pelto::testing::image_of;
using pelto::testing::ScriptedReply;
using pelto::testing::timestamp_of;
using Json = json::Json;

constexpr const char* analyze = "/api/ai/analyze-screenshot";

class AiCommandTest : public CommandTest {
protected:
    AiCommandTest() { EXPECT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, {})); }

    std::vector<int64_t> add_pending(int count) {
        std::vector<int> minutes;
        for (int m = 0; m < count; ++m) minutes.push_back(m);
        return add_screenshots(store(), minutes);
    }
    std::vector<std::string> sent_images() const {
        return pelto::testing::sent_images(portal.requests_to("POST", analyze));
    }
    void reply_with(Json analysis) {
        portal.on("POST", analyze, ScriptedReply{200, Json{{"success", true}, {"analysis", analysis}}.dump()});
    }

    FakePortal portal;
    pelto::testing::EnvGuard portal_env{{{"PORTAL_URL", portal.url()}}};
};

TEST_F(AiCommandTest, NothingPendingWritesNothing) {
    add_screenshots(store(), {1, 2}, /*duplicate=*/true);
    EXPECT_EQ(call("test_ai_analysis"),
              text_answer("No screenshots to analyze. Enable screenshots and wait a minute."));
    EXPECT_TRUE(portal.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_contexts"), 0);
}

TEST_F(AiCommandTest, TakesTheTenOldestAndStoresOneContextForThem) {
    std::vector<int> minutes;
    for (int m = 24; m >= 0; --m) minutes.push_back(m);
    const auto ids = add_screenshots(store(), minutes);
    add_screenshots(store(), {-4, -3}, /*duplicate=*/true);
    const auto deleted = add_screenshots(store(), {-2});
    exec("UPDATE screenshots SET deleted_at = CURRENT_TIMESTAMP WHERE id = ?1", {deleted[0]});
    reply_with({{"detected_task", "Coding"},
                {"extracted_text", "fn main"},
                {"topics", {"coding", "email"}},
                {"category", "Development"},
                {"sentiment", "focused"},
                {"confidence", 0.856}});

    EXPECT_EQ(call("test_ai_analysis"),
              text_answer("✅ Successfully analyzed 10 screenshot(s)!\n\nDetected: Coding\nCategory: Development\n"
                          "Topics: [\"coding\", \"email\"]\nSentiment: focused\nConfidence: 86%\n\nProcessed in 0ms"));
    EXPECT_EQ(sent_images(), (std::vector<std::string>{image_of(0)}));
    std::vector<int64_t> oldest;  // minutes 0..9, oldest first
    for (int m = 0; m < 10; ++m) oldest.push_back(ids[24 - m]);

    auto row = connection_of(store()).prepare(
        "SELECT id, screenshot_ids, detected_task, category, extracted_text, topics, sentiment, confidence_score, "
        "ai_model, processing_time_ms, period_start, period_end FROM ai_contexts");
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->step().value_or(false));
    std::vector<std::string> columns;
    for (int c = 0; c < 12; ++c) columns.emplace_back(row->raw_text(c));
    EXPECT_EQ(columns[0].size(), 36u);
    EXPECT_EQ(std::vector<std::string>(columns.begin() + 1, columns.end()),
              (std::vector<std::string>{json::to_text(Json(oldest)), "Coding", "Development", "fn main",
                                        R"(["coding","email"])", "focused", "0.856000006198883", "gemini-2.0-flash-exp",
                                        "0", timestamp_of(0), timestamp_of(9)}));
    EXPECT_FALSE(row->step().value_or(true));
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 1 AND ai_context_id = '" + columns[0] + "'"),
              10);
    EXPECT_EQ(store().get_screenshot_analysis_stats().value().pending, 15);
    const auto out = log_.out();
    for (const char* line :
         {"🧪 Analyzing screenshots via portal API...", "📸 Found 10 screenshots to analyze",
          "   Topics: [\"coding\", \"email\"]", "   Confidence: 0.86", "✅ Marked 10 screenshot(s) as analyzed"})
        EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line;
}

TEST_F(AiCommandTest, ResultTextRoundsAndQuotesAsWritten) {
    struct Case {
        Json topics;
        double confidence;
        std::string topics_text;
        std::string percent;
    };
    const std::vector<Case> cases = {
        {Json::array(), 0.0, "[]", "0"},
        {{"a \"quoted\" \\ one"}, 0.125, R"(["a \"quoted\" \\ one"])", "12"},  // 12.5 to the even 12
        {{"x", "y"}, 0.135, R"(["x", "y"])", "14"},                            // 13.5 to the even 14
        {{"new\nline"}, 1.0, R"(["new\nline"])", "100"},
        {{"huge"}, 1e300, R"(["huge"])", "100"},  // held within 0 to 100 whatever the portal sent
        {{"over"}, 1.5, R"(["over"])", "100"},
        {{"negative"}, -1.0, R"(["negative"])", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topics_text);
        exec("DELETE FROM screenshots");
        add_pending(1);
        reply_with({{"detected_task", "T"},
                    {"extracted_text", ""},
                    {"topics", c.topics},
                    {"sentiment", "s"},
                    {"confidence", c.confidence}});
        EXPECT_EQ(call("test_ai_analysis"),
                  text_answer("✅ Successfully analyzed 1 screenshot(s)!\n\nDetected: T\nCategory: Other\nTopics: " +
                              c.topics_text + "\nSentiment: s\nConfidence: " + c.percent + "%\n\nProcessed in 0ms"));
    }
}

TEST_F(AiCommandTest, CredentialChoice) {
    add_pending(3);
    state().auth_token->set("session-token");
    ASSERT_TRUE(call("test_ai_analysis").ok);
    auto sent = portal.requests_to("POST", analyze);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("X-API-Key"), "pk_live_1");
    EXPECT_FALSE(sent[0].header("Authorization"));

    // Without a key the session's token is used.
    exec("UPDATE screenshots SET sent_to_ai = 0");
    ASSERT_TRUE(credentials::clear_credentials());
    ASSERT_TRUE(call("test_ai_analysis").ok);
    sent = portal.requests_to("POST", analyze);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer session-token");

    // Neither: nothing is sent or written.
    exec("DELETE FROM ai_contexts");
    exec("UPDATE screenshots SET sent_to_ai = 0, ai_context_id = NULL");
    state().auth_token->set(std::nullopt);
    EXPECT_EQ(call("test_ai_analysis"), error("Not logged in. Cannot analyze screenshots without portal API access."));
    EXPECT_EQ(portal.requests_to("POST", analyze).size(), 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_contexts"), 0);
    EXPECT_EQ(store().get_screenshot_analysis_stats().value().pending, 3);
}

TEST_F(AiCommandTest, FailuresLeaveTheStoreAsItWas) {
    add_pending(12);
    portal.on("POST", analyze, ScriptedReply{500, "model overloaded"});
    EXPECT_EQ(
        call("test_ai_analysis"),
        error("AI analysis failed: Portal API error: Portal API error (500 Internal Server Error): model overloaded"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_contexts"), 0);
    EXPECT_EQ(store().get_screenshot_analysis_stats().value().pending, 12);

    portal.on("POST", analyze,
              ScriptedReply{200, Json{{"success", true},
                                      {"analysis",
                                       {{"detected_task", "T"},
                                        {"extracted_text", ""},
                                        {"topics", Json::array()},
                                        {"sentiment", "s"},
                                        {"confidence", 0.5}}}}
                                     .dump()});
    exec(
        "CREATE TRIGGER refuse_mark BEFORE UPDATE OF sent_to_ai ON screenshots BEGIN SELECT RAISE(ABORT, 'marking "
        "refused'); END");
    EXPECT_EQ(call("test_ai_analysis"), error("Failed to save AI context: marking refused"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_contexts"), 0);
    EXPECT_EQ(store().get_screenshot_analysis_stats().value().pending, 12);
    const auto err = log_.err();
    EXPECT_NE(std::find(err.begin(), err.end(), "⚠️ Failed to save AI context: marking refused"), err.end());
}

TEST_F(AiCommandTest, ConfigurationGatesOnlyTheLoop) {
    config::Config off = config::Config::defaults();
    off.features.ai_analysis.enabled = false;
    use_config(off);
    EXPECT_EQ(call("enable_ai_processing"), error("AI analysis is disabled in config (demo mode)"));
    EXPECT_EQ(call("is_ai_processing_enabled"), answer("false"));
    add_pending(1);
    EXPECT_TRUE(call("test_ai_analysis").ok);
}

}  // namespace
}  // namespace pelto::commands::testing
