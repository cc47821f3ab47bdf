// The local commands against a real store: each case is a call with its arguments and what it
// must answer, print and leave in the store.
#include "commands/command_fixture.h"
#include "support/seed_store/seed_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace pelto::commands {
namespace {

using testing::answer;
using testing::CommandTest;
using testing::error;
using testing::Outcome;
using testing::text_answer;

struct Case {
    std::string name;
    std::string args;
    Outcome expected;
};

std::string join(std::initializer_list<std::string_view> parts) {
    std::string out = "[";
    for (std::string_view p : parts) {
        if (out.size() > 1) out += ',';
        out += p;
    }
    return out + "]";
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

class LocalCommands : public CommandTest {
protected:
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) EXPECT_EQ(call(c.name, c.args), c.expected) << c.name << " " << c.args;
    }

    int64_t add_activity(std::string timestamp, std::string app, std::optional<std::string> title,
                         int32_t duration = 0) {
        db::Activity a;
        a.timestamp = std::move(timestamp);
        a.app_name = std::move(app);
        a.window_title = std::move(title);
        a.duration_seconds = duration;
        auto id = store().insert_activity(a);
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(-1);
    }

    // Four activities around 2024-05-01 (UTC), the third one synced.
    void seed_activities() {
        db::Activity a1;
        a1.timestamp = "2024-04-30T23:30:00+00:00";
        a1.app_name = "Code";
        a1.window_title = R"(He said "hi" \ ok — ünï ✓)";
        a1.file_path = "/tmp/a b.txt";
        a1.duration_seconds = 60;
        a1.focus_duration_seconds = 90;
        a1.category = "Development";
        db::Activity a2;
        a2.timestamp = "2024-05-01T00:15:00+00:00";
        a2.app_name = "Zoom";
        a2.is_active = false;
        a2.is_meeting = true;
        a2.meeting_platform = "Zoom";
        db::Activity a3;
        a3.timestamp = "2024-05-01T23:59:59+00:00";
        a3.app_name = "Firefox";
        a3.window_title = "Docs";
        a3.url = "https://example.org/?a=1&b=<2>";
        a3.duration_seconds = 5;
        a3.focus_duration_seconds = 5;
        a3.project_name = "Pelto";
        db::Activity a4;
        a4.timestamp = "2024-05-02T09:00:00+00:00";
        a4.app_name = "code";
        a4.window_title = "tab\tand\nline";
        a4.duration_seconds = 1;
        for (const auto* a : {&a1, &a2, &a3, &a4}) ASSERT_TRUE(store().insert_activity(*a));
        exec(
            "UPDATE activities SET synced_to_cloud = 1, last_synced_at = '2024-05-02T10:00:00+00:00', cloud_id = "
            "'c-3' WHERE id = 3");
    }

    static constexpr std::string_view A1 =
        R"({"id":1,"timestamp":"2024-04-30T23:30:00+00:00","app_name":"Code","window_title":"He said \"hi\" \\ ok — ünï ✓","url":null,"file_path":"/tmp/a b.txt","duration_seconds":60,"focus_duration_seconds":90,"is_active":true,"is_meeting":false,"meeting_platform":null,"category":"Development","project_name":null,"synced_to_cloud":false,"last_synced_at":null,"cloud_id":null})";
    static constexpr std::string_view A2 =
        R"({"id":2,"timestamp":"2024-05-01T00:15:00+00:00","app_name":"Zoom","window_title":null,"url":null,"file_path":null,"duration_seconds":0,"focus_duration_seconds":null,"is_active":false,"is_meeting":true,"meeting_platform":"Zoom","category":null,"project_name":null,"synced_to_cloud":false,"last_synced_at":null,"cloud_id":null})";
    static constexpr std::string_view A3 =
        R"({"id":3,"timestamp":"2024-05-01T23:59:59+00:00","app_name":"Firefox","window_title":"Docs","url":"https://example.org/?a=1&b=<2>","file_path":null,"duration_seconds":5,"focus_duration_seconds":5,"is_active":true,"is_meeting":false,"meeting_platform":null,"category":null,"project_name":"Pelto","synced_to_cloud":true,"last_synced_at":"2024-05-02T10:00:00+00:00","cloud_id":"c-3"})";
    static constexpr std::string_view A4 =
        R"({"id":4,"timestamp":"2024-05-02T09:00:00+00:00","app_name":"code","window_title":"tab\tand\nline","url":null,"file_path":null,"duration_seconds":1,"focus_duration_seconds":null,"is_active":true,"is_meeting":false,"meeting_platform":null,"category":null,"project_name":null,"synced_to_cloud":false,"last_synced_at":null,"cloud_id":null})";

    // Screenshots of 1023, 1024, 2047 and 2048 bytes: the second a duplicate, the third analysed,
    // the fourth soft-deleted.
    void seed_screenshots() {
        struct Shot {
            const char* timestamp;
            size_t bytes;
            const char* title;
            const char* app;
            bool duplicate;
        };
        const Shot shots[] = {
            {"2024-05-01T10:00:00.000+00:00", 1023, R"(Editor "main")", "Code", false},
            {"2024-05-01T11:00:00.000+00:00", 1024, "Two", "Code", true},
            {"2024-05-01T12:00:00.000+00:00", 2047, "Three", "Firefox", false},
            {"2024-05-02T09:00:00.000+00:00", 2048, "Four", "Terminal", false},
        };
        uint64_t hash = 1;
        for (const Shot& s : shots) {
            const std::vector<uint8_t> image(s.bytes, 'x');
            ASSERT_TRUE(store().save_screenshot(s.timestamp, image, hash++, s.title, s.app, s.duplicate));
        }
        const int64_t analysed[] = {3};
        ASSERT_TRUE(store().mark_screenshots_sent_to_ai(analysed, "ctx-2"));
        exec("UPDATE screenshots SET deleted_at = '2024-05-02 10:00:00' WHERE id = 4");
    }

    static constexpr std::string_view S1 =
        R"({"analyzed":false,"app_name":"Code","id":1,"is_duplicate":false,"size_kb":0,"timestamp":"2024-05-01T10:00:00.000+00:00","window_title":"Editor \"main\""})";
    static constexpr std::string_view S2 =
        R"({"analyzed":false,"app_name":"Code","id":2,"is_duplicate":true,"size_kb":1,"timestamp":"2024-05-01T11:00:00.000+00:00","window_title":"Two"})";
    static constexpr std::string_view S3 =
        R"({"analyzed":true,"app_name":"Firefox","id":3,"is_duplicate":false,"size_kb":1,"timestamp":"2024-05-01T12:00:00.000+00:00","window_title":"Three"})";

    // Three contexts: across midnight into 2024-05-01, within it (synced), and ending just before it.
    void seed_ai_contexts() {
        const struct {
            const char* id;
            float confidence;
            const char* start;
            const char* end;
            const char* created;
        } contexts[] = {
            {"ctx-1", 0.85f, "2024-04-30T23:00:00.000+00:00", "2024-05-01T00:30:00.000+00:00", "2024-05-01 00:31:00"},
            {"ctx-2", 0.9f, "2024-05-01T12:00:00.000+00:00", "2024-05-01T12:10:00.000+00:00", "2024-05-01 12:11:00"},
            {"ctx-3", 0.75f, "2024-04-30T22:00:00.000+00:00", "2024-04-30T23:59:00.000+00:00", "2024-05-01 00:00:00"},
        };
        for (const auto& c : contexts) {
            db::NewAIContext n;
            n.id = c.id;
            n.screenshot_ids = "[1,2]";
            n.detected_task = R"(Writing "code")";
            n.category = "Development";
            n.extracted_text = "fn main() {}\n";
            n.topics = R"(["a","b"])";
            n.sentiment = "positive";
            n.confidence = c.confidence;
            n.ai_model = "model";
            n.processing_time_ms = 5;
            n.period_start = c.start;
            n.period_end = c.end;
            ASSERT_TRUE(store().save_ai_context(n));
            exec("UPDATE ai_contexts SET created_at = ?1 WHERE id = ?2",
                 {std::string_view(c.created), std::string_view(c.id)});
        }
        exec("UPDATE ai_contexts SET synced_to_cloud = 1 WHERE id = 'ctx-2'");
    }

    // A trigger that makes every `op` on `table` fail with "boom".
    void break_table(std::string_view table, std::string_view op) {
        exec(fmt::format("CREATE TRIGGER boom_{0}_{1} BEFORE {1} ON {0} BEGIN SELECT RAISE(FAIL, 'boom'); END", table,
                         op));
    }
};

// ---- activities and the small commands ----

TEST_F(LocalCommands, ActivityListsAnswerTheStoresRowsWithTheirKeysInOrder) {
    seed_activities();
    check({
        {"get_recent_activities", R"({"limit":0})", answer("[]")},
        {"get_recent_activities", R"({"limit":-1})", answer(join({A4, A3, A2, A1}))},
        {"get_recent_activities", R"({"limit":10000})", answer(join({A4, A3, A2, A1}))},
        {"get_recent_activities", R"({"limit":2})", answer(join({A4, A3}))},
        {"get_activities_for_date", R"({"date":"2024-05-01"})", answer(join({A2, A3}))},
        {"get_activities_for_date", R"({"date":"2024-5-1"})", answer("[]")},
        {"get_activities_for_date", R"({"date":""})", answer("[]")},
        {"get_activities_for_date", R"({"date":"2024-05-01' OR 1=1 --"})", answer("[]")},
        {"get_unsynced_activities", R"({"limit":10})", answer(join({A1, A2, A4}))},
        {"get_unsynced_activities", R"({"limit":1})", answer(join({A1}))},
        {"get_unsynced_activities", R"({"limit":0})", answer("[]")},
        {"get_unsynced_activities", R"({"limit":-1})", answer(join({A1, A2, A4}))},
    });
    exec("UPDATE activities SET synced_to_cloud = 1");
    EXPECT_EQ(call("get_unsynced_activities", R"({"limit":10})"), answer("[]"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities"), 4);
    EXPECT_TRUE(log_.all().empty());
}

TEST_F(LocalCommands, TwoActivitiesAtOneTimeAreBothAnswered) {
    add_activity("2024-05-01T08:00:00+00:00", "A", "one");
    add_activity("2024-05-01T08:00:00+00:00", "B", "two");
    const Outcome got = call("get_activities_for_date", R"({"date":"2024-05-01"})");
    ASSERT_TRUE(got.ok);
    const auto list = json::parse_strict(got.text).value();
    ASSERT_EQ(list.size(), 2u);
    std::set<std::string> apps = {list[0]["app_name"].get<std::string>(), list[1]["app_name"].get<std::string>()};
    EXPECT_EQ(apps, (std::set<std::string>{"A", "B"}));
}

TEST_F(LocalCommands, StoreFailuresOfTheActivityListsAreDatabaseErrors) {
    // Text the store cannot read as UTF-8 is the store's refusal, answered once like any failure.
    exec(
        "INSERT INTO activities (timestamp, app_name, window_title) VALUES ('2024-05-01T08:00:00+00:00', 'X', "
        "CAST(X'41FF42' AS TEXT))");
    const std::string bad_text = "Database error: Conversion error in column 3 `window_title`: text is not valid UTF-8";
    check({
        {"get_recent_activities", R"({"limit":5})", error(bad_text)},
        {"get_activities_for_date", R"({"date":"2024-05-01"})", error(bad_text)},
        {"get_unsynced_activities", R"({"limit":5})", error(bad_text)},
    });
    exec("DROP TABLE activities");
    check({
        {"get_recent_activities", R"({"limit":5})", error("Database error: no such table: activities")},
        {"get_activities_for_date", R"({"date":"2024-05-01"})", error("Database error: no such table: activities")},
        {"get_unsynced_activities", R"({"limit":5})", error("Database error: no such table: activities")},
        // The store's lock was released every time: a command on another table still answers.
        {"get_idle_threshold", "{}", answer("300")},
    });
}

TEST_F(LocalCommands, TerminalLogPrintsOneLineWhateverTheMessageHolds) {
    check({
        {"terminal_log", R"({"message":"Start clicked"})", text_answer("logged")},
        {"terminal_log", R"({"message":""})", text_answer("logged")},
        {"terminal_log", R"({"message":"two\nlines\r\u001b[31mred\u0000 \"q\" \\ ü"})", text_answer("logged")},
    });
    EXPECT_EQ(log_.all(), (std::vector<std::string>{
                              "out: 🔵🔵🔵 BUTTON CLICKED: Start clicked",
                              "out: 🔵🔵🔵 BUTTON CLICKED: ",
                              R"(out: 🔵🔵🔵 BUTTON CLICKED: two\nlines\r\u{1b}[31mred\0 "q" \ ü)",
                          }));
    log_.clear();
    EXPECT_EQ(call("terminal_log", "{}"),
              error("invalid args `message` for command `terminal_log`: command terminal_log missing required key "
                    "message"));
    EXPECT_TRUE(log_.all().empty());
}

TEST_F(LocalCommands, OpenSettingsShowsFocusesAndAsksThePageForItsSettings) {
    // No window "main": null, and nothing else happens.
    EXPECT_EQ(call("open_settings"), answer("null"));
    EXPECT_TRUE(app_.events().empty());

    auto window = app_.add_main_window();
    ASSERT_FALSE(window->visible());
    EXPECT_EQ(call("open_settings", "[]"), answer("null"));
    EXPECT_TRUE(window->visible());
    EXPECT_TRUE(window->focused());
    EXPECT_EQ(app_.events(), (std::vector<testing::FakeApplication::Event>{{"show-settings", "null"}}));

    // A failing window step is passed over; the event still goes.
    ASSERT_TRUE(window->hide());
    window->fail_with("no display");
    EXPECT_EQ(call("open_settings"), answer("null"));
    EXPECT_EQ(app_.events().size(), 2u);

    // Outside a running shell there is no application handle.
    with_app_ = false;
    EXPECT_EQ(call("open_settings"), answer("null"));
    EXPECT_EQ(app_.events().size(), 2u);
    EXPECT_TRUE(log_.all().empty());
}

TEST_F(LocalCommands, PlatformInfoAndTimeZone) {
    auto config = config::Config::defaults();
    config.app.name = "Pelto \"Dev\"";
    config.app.version = "9.8.7";
    use_config(config);
    EXPECT_EQ(call("get_platform_info"), text_answer("Linux - Pelto \"Dev\" v9.8.7"));
    tracker_.set_platform_name("Plan 9");
    EXPECT_EQ(call("get_platform_info", "[1]"), text_answer("Plan 9 - Pelto \"Dev\" v9.8.7"));

    pelto::testing::EnvGuard tz({{"TZ", std::optional<std::string>("Europe/Helsinki")}});
    EXPECT_EQ(call("get_system_timezone"), text_answer("Europe/Helsinki"));
}

// ---- screenshots ----

TEST_F(LocalCommands, ScreenshotListsCountersAndImages) {
    seed_screenshots();
    seed_ai_contexts();
    const std::string deleted_image = "data:image/webp;base64," + repeat("eHh4", 682) + "eHg=";
    check({
        {"get_recent_screenshots", R"({"limit":0})", text_answer("[]")},
        {"get_recent_screenshots", R"({"limit":-1})", text_answer(join({S3, S2, S1}))},
        {"get_recent_screenshots", R"({"limit":2})", text_answer(join({S3, S2}))},
        {"get_screenshots_for_date", R"({"date":"2024-05-01"})", text_answer(join({S3, S2, S1}))},
        {"get_screenshots_for_date", R"({"date":"2024-05-02"})", text_answer("[]")},
        {"get_screenshots_for_date", R"({"date":"2024-5-1"})", text_answer("[]")},
        {"get_deleted_screenshot_count", R"({"date":"2024-05-02"})", answer("1")},
        {"get_deleted_screenshot_count", R"({"date":"2024-05-01"})", answer("0")},
        // A soft-deleted screenshot still serves its image.
        {"get_screenshot_image", R"({"screenshotId":4})", text_answer(deleted_image)},
        {"get_screenshot_image", R"({"screenshotId":99})",
         error("Failed to get screenshot image: Query returned no rows")},
        {"get_screenshot_stats", "{}",
         text_answer(R"({"ai_contexts_total":3,"ai_contexts_unsynced":2,"analyzed":1,"count":3,"deleted":1,)"
                     R"("duplicates":1,"pending_analysis":1,"total_screenshots":3})")},
    });
    EXPECT_TRUE(log_.all().empty());
}

TEST_F(LocalCommands, ScreenshotStatsShowAFailedHalfAsZeros) {
    const std::string zeros =
        R"({"ai_contexts_total":0,"ai_contexts_unsynced":0,"analyzed":0,"count":0,"deleted":0,"duplicates":0,)"
        R"("pending_analysis":0,"total_screenshots":0})";
    EXPECT_EQ(call("get_screenshot_stats"), text_answer(zeros));

    seed_screenshots();
    seed_ai_contexts();
    exec("DROP TABLE ai_contexts");
    EXPECT_EQ(call("get_screenshot_stats"),
              text_answer(R"({"ai_contexts_total":0,"ai_contexts_unsynced":0,"analyzed":1,"count":3,"deleted":1,)"
                          R"("duplicates":1,"pending_analysis":1,"total_screenshots":3})"));
    exec("DROP TABLE screenshots");
    EXPECT_EQ(call("get_screenshot_stats"), text_answer(zeros));
    check({
        {"get_recent_screenshots", R"({"limit":5})", error("Failed to get screenshots: no such table: screenshots")},
        {"get_screenshots_for_date", R"({"date":"2024-05-01"})",
         error("Failed to get screenshots: no such table: screenshots")},
        {"get_screenshot_image", R"({"screenshotId":1})",
         error("Failed to get screenshot image: no such table: screenshots")},
        {"get_deleted_screenshot_count", R"({"date":"2024-05-01"})",
         error("Failed to get deleted count: no such table: screenshots")},
        {"get_ai_contexts", R"({"limit":5})", error("Failed to get AI contexts: no such table: ai_contexts")},
        {"get_ai_contexts_for_date", R"({"date":"2024-05-01"})",
         error("Failed to get AI contexts: no such table: ai_contexts")},
    });
}

// ---- AI contexts ----

constexpr std::string_view C1 =
    R"({"category":"Development","confidence":0.8500000238418579,"created_at":"2024-05-01 00:31:00","detected_task":"Writing \"code\"","extracted_text":"fn main() {}\n","id":"ctx-1","period_start":"2024-04-30T23:00:00.000+00:00","screenshot_ids":"[1,2]","sentiment":"positive","synced_to_cloud":false,"timestamp":"2024-04-30T23:00:00.000+00:00","topics":"[\"a\",\"b\"]"})";
constexpr std::string_view C2 =
    R"({"category":"Development","confidence":0.8999999761581421,"created_at":"2024-05-01 12:11:00","detected_task":"Writing \"code\"","extracted_text":"fn main() {}\n","id":"ctx-2","period_start":"2024-05-01T12:00:00.000+00:00","screenshot_ids":"[1,2]","sentiment":"positive","synced_to_cloud":true,"timestamp":"2024-05-01T12:00:00.000+00:00","topics":"[\"a\",\"b\"]"})";
constexpr std::string_view C3 =
    R"({"category":"Development","confidence":0.75,"created_at":"2024-05-01 00:00:00","detected_task":"Writing \"code\"","extracted_text":"fn main() {}\n","id":"ctx-3","period_start":"2024-04-30T22:00:00.000+00:00","screenshot_ids":"[1,2]","sentiment":"positive","synced_to_cloud":false,"timestamp":"2024-04-30T22:00:00.000+00:00","topics":"[\"a\",\"b\"]"})";
constexpr std::string_view C1_day =
    R"({"category":"Development","confidence":0.8500000238418579,"detected_task":"Writing \"code\"","extracted_text":"fn main() {}\n","id":"ctx-1","screenshot_ids":"[1,2]","sentiment":"positive","synced_to_cloud":false,"topics":"[\"a\",\"b\"]"})";
constexpr std::string_view C2_day =
    R"({"category":"Development","confidence":0.8999999761581421,"detected_task":"Writing \"code\"","extracted_text":"fn main() {}\n","id":"ctx-2","screenshot_ids":"[1,2]","sentiment":"positive","synced_to_cloud":true,"topics":"[\"a\",\"b\"]"})";

TEST_F(LocalCommands, AiContextsInBothFormsWithWidenedConfidences) {
    seed_ai_contexts();
    check({
        {"get_ai_contexts", R"({"limit":-1})", text_answer(join({C2, C1, C3}))},
        {"get_ai_contexts", R"({"limit":1})", text_answer(join({C2}))},
        {"get_ai_contexts", R"({"limit":0})", text_answer("[]")},
        // Overlapping the day: across midnight into it, and inside it; not the one ending before it.
        {"get_ai_contexts_for_date", R"({"date":"2024-05-01"})", text_answer(join({C2_day, C1_day}))},
        {"get_ai_contexts_for_date", R"({"date":""})", text_answer("[]")},
        {"get_ai_contexts_for_date", R"({"date":"2024-5-1"})", text_answer("[]")},
    });

    // No stored confidence reads as 0; one that is not finite is written as null.
    exec("UPDATE ai_contexts SET confidence_score = NULL WHERE id = 'ctx-1'");
    exec("UPDATE ai_contexts SET confidence_score = 1e999 WHERE id = 'ctx-2'");
    const auto list =
        json::parse_strict(
            json::parse_strict(call("get_ai_contexts", R"({"limit":-1})").text).value().get<std::string>())
            .value();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["confidence"], nullptr);
    EXPECT_EQ(list[1]["confidence"], 0.0);
    EXPECT_TRUE(log_.all().empty());
}

// ---- maintenance ----

TEST_F(LocalCommands, DeletingScreenshotsSoftlyAndWholly) {
    seed_screenshots();
    check({
        {"delete_screenshot", R"({"screenshotId":1})", text_answer("🗑️ Deleted screenshot 1")},
        // No such row: the same answer, nothing changed.
        {"delete_screenshot", R"({"screenshotId":999})", text_answer("🗑️ Deleted screenshot 999")},
        {"get_recent_screenshots", R"({"limit":-1})", text_answer(join({S3, S2}))},
        {"get_deleted_screenshot_count", R"({"date":"2024-05-01"})", answer("1")},
        {"get_screenshot_image", R"({"screenshotId":1})", text_answer("data:image/webp;base64," + repeat("eHh4", 341))},
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots WHERE deleted_at IS NOT NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots"), 4);

    check({
        {"delete_all_screenshots", "{}", text_answer("🗑️ Deleted 4 screenshots")},
        {"delete_all_screenshots", "{}", text_answer("🗑️ Deleted 0 screenshots")},
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots"), 0);
    EXPECT_EQ(log_.all(), (std::vector<std::string>{
                              "out: 🗑️  Soft-deleted screenshot ID: 1",
                              "out: 🗑️  Soft-deleted screenshot ID: 999",
                              "out: 🗑️  Deleted 4 screenshots from database",
                              "out: 🗑️  Deleted 0 screenshots from database",
                          }));
}

TEST_F(LocalCommands, CleanUpByAgeWithinAndBeyondTheRepresentableRange) {
    // The store's clock is the test's: screenshots a day old, an hour old, and in the future.
    const auto now = clock_->now_utc();
    const std::vector<uint8_t> image(10, 'x');
    int n = 0;
    for (auto at : {now - std::chrono::hours(30), now - std::chrono::hours(1), now + std::chrono::hours(48)})
        ASSERT_TRUE(store().save_screenshot(time_text::to_rfc3339(at), image, ++n, "t", "a", false));
    for (auto at : {now - std::chrono::hours(24 * 40), now - std::chrono::hours(24 * 41), now - std::chrono::hours(1)})
        add_activity(time_text::to_rfc3339(at), "App", "t");
    exec("UPDATE activities SET synced_to_cloud = 1 WHERE id IN (1, 3)");

    check({
        {"cleanup_old_screenshots", R"({"days":2147483647})",
         error("Failed to delete: Clean-up day count 2147483647 is out of range")},
        {"cleanup_old_screenshots", R"({"days":-2147483648})",
         error("Failed to delete: Clean-up day count -2147483648 is out of range")},
        {"cleanup_old_activities", R"({"retentionDays":9223372036854775807})",
         error("Failed to cleanup old activities: Clean-up day count 9223372036854775807 is out of range")},
        {"cleanup_old_activities", R"({"retentionDays":-9223372036854775808})",
         error("Failed to cleanup old activities: Clean-up day count -9223372036854775808 is out of range")},
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities"), 3);
    EXPECT_TRUE(call("get_db_stats").ok);
    EXPECT_TRUE(log_.all().empty());

    check({
        {"cleanup_old_screenshots", R"({"days":1})", text_answer("Deleted 1 screenshots older than 1 days")},
        {"cleanup_old_screenshots", R"({"days":0})", text_answer("Deleted 1 screenshots older than 0 days")},
        {"cleanup_old_screenshots", R"({"days":-5})", text_answer("Deleted 1 screenshots older than -5 days")},
        // Only synced activities go, however old the unsynced one is.
        {"cleanup_old_activities", R"({"retentionDays":30})",
         text_answer("Cleaned up 1 old activities (older than 30 days)")},
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots"), 0);
    EXPECT_EQ(count("SELECT id FROM activities ORDER BY id LIMIT 1"), 2);
    EXPECT_EQ(log_.all(), std::vector<std::string>{"out: 🧹 Cleaned up 1 old activities (older than 30 days)"});
}

TEST_F(LocalCommands, DatabaseStatsAndTheDuplicateReport) {
    const int64_t size_kb = count("SELECT page_count * page_size / 1024 FROM pragma_page_count, pragma_page_size");
    EXPECT_EQ(call("get_db_stats"), text_answer(fmt::format(R"({{"total":0,"unsynced":0,"size_kb":{}}})", size_kb)));
    EXPECT_EQ(call("check_duplicate_activities"), text_answer("No duplicates found in last 24 hours"));

    // The report looks at the last day of the real clock.
    const std::string recent = time_text::to_rfc3339(time_text::now_utc() - std::chrono::minutes(5));
    add_activity(recent, "Code", "main.cpp");
    add_activity(recent, "Code", "main.cpp");
    add_activity(recent, "Code", std::nullopt);
    add_activity(recent, "Code", std::nullopt);
    add_activity(recent, "Code", std::nullopt);
    exec("UPDATE activities SET synced_to_cloud = 1 WHERE id = 1");
    const int64_t size_now = count("SELECT page_count * page_size / 1024 FROM pragma_page_count, pragma_page_size");
    EXPECT_EQ(call("get_db_stats"), text_answer(fmt::format(R"({{"total":5,"unsynced":4,"size_kb":{}}})", size_now)));
    EXPECT_EQ(call("check_duplicate_activities"),
              text_answer(fmt::format(
                  "Found 2 duplicate groups:\n3x - {0} - Code (No title)\n2x - {0} - Code (main.cpp)", recent)));
    exec("DROP TABLE activities");
    EXPECT_EQ(call("get_db_stats"), error("Failed to get database stats: no such table: activities"));
    EXPECT_EQ(call("check_duplicate_activities"), error("Error checking duplicates: no such table: activities"));
}

TEST_F(LocalCommands, WritesThatTheStoreRefusesAnswerTheirErrorsAndChangeNothing) {
    seed_screenshots();
    seed_activities();
    break_table("screenshots", "UPDATE");
    break_table("screenshots", "DELETE");
    break_table("activities", "UPDATE");
    break_table("activities", "DELETE");
    break_table("settings", "INSERT");
    check({
        {"delete_screenshot", R"({"screenshotId":1})", error("Failed to delete: boom")},
        {"delete_all_screenshots", "{}", error("Failed to delete: boom")},
        {"cleanup_old_screenshots", R"({"days":0})", error("Failed to delete: boom")},
        {"cleanup_old_activities", R"({"retentionDays":0})", error("Failed to cleanup old activities: boom")},
        {"set_app_category", R"({"appName":"code","category":"Work"})", error("Failed to update category: boom")},
        {"set_idle_threshold", R"({"seconds":120})", error("Database error: boom")},
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM screenshots WHERE deleted_at IS NULL"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities WHERE category = 'Work'"), 0);
    EXPECT_EQ(setting("idle_threshold_seconds"), std::nullopt);
    EXPECT_TRUE(log_.all().empty());
}

// ---- configuration and local settings ----

TEST_F(LocalCommands, ConfigInfoPerEnvironment) {
    const struct {
        std::string environment;
        std::string expected;
    } cases[] = {
        {"production",
         R"({"app":{"environment":"production","name":"N \"q\"","version":"1.2.3"},"features":{"ai_analysis_enabled":true,"auth_required":false,"screenshots_enabled":false,"sync_enabled":true},"is_demo_mode":false})"},
        {"demo",
         R"({"app":{"environment":"demo","name":"N \"q\"","version":"1.2.3"},"features":{"ai_analysis_enabled":true,"auth_required":false,"screenshots_enabled":false,"sync_enabled":true},"is_demo_mode":true})"},
        {"Demo",
         R"({"app":{"environment":"Demo","name":"N \"q\"","version":"1.2.3"},"features":{"ai_analysis_enabled":true,"auth_required":false,"screenshots_enabled":false,"sync_enabled":true},"is_demo_mode":false})"},
    };
    for (const auto& c : cases) {
        auto config = config::Config::defaults();
        config.app = {"N \"q\"", "1.2.3", c.environment};
        config.features.ai_analysis.enabled = true;
        config.features.auth.required = false;
        config.features.screenshots.enabled = false;
        config.features.sync.enabled = true;
        use_config(config);
        EXPECT_EQ(call("get_config_info"), text_answer(c.expected)) << c.environment;
    }
}

TEST_F(LocalCommands, BuiltInConfigurationIsProductionWithEveryFeatureOn) {
    const auto& app = config::Config::defaults().app;
    EXPECT_EQ(call("get_config_info"),
              text_answer(fmt::format(R"({{"app":{{"environment":"production","name":"{}","version":"{}"}},)"
                                      R"("features":{{"ai_analysis_enabled":true,"auth_required":true,)"
                                      R"("screenshots_enabled":true,"sync_enabled":true}},"is_demo_mode":false}})",
                                      app.name, app.version)));
}

TEST_F(LocalCommands, IdleThresholdIsReadAndRepairedUnderOneHold) {
    const struct {
        std::optional<std::string> stored;
        std::string answer;
        std::vector<std::string> lines;
        std::optional<std::string> stored_after;
    } cases[] = {
        {std::nullopt, "300", {}, "300"},
        {"59", "300", {"err: ⚠️ Invalid idle threshold: 59s (minimum: 60s), using default"}, "300"},
        {"0", "300", {"err: ⚠️ Invalid idle threshold: 0s (minimum: 60s), using default"}, "300"},
        {"60", "60", {}, "60"},
        {"+90", "90", {}, "+90"},
        {"18446744073709551615", "18446744073709551615", {}, "18446744073709551615"},
        {"abc",
         "300",
         {"err: ⚠️ Failed to parse idle threshold: invalid digit found in string, using default"},
         "abc"},
        {" 90",
         "300",
         {"err: ⚠️ Failed to parse idle threshold: invalid digit found in string, using default"},
         " 90"},
        {"-5",
         "300",
         {"err: ⚠️ Failed to parse idle threshold: invalid digit found in string, using default"},
         "-5"},
        {"+", "300", {"err: ⚠️ Failed to parse idle threshold: invalid digit found in string, using default"}, "+"},
        {"",
         "300",
         {"err: ⚠️ Failed to parse idle threshold: cannot parse integer from empty string, using default"},
         ""},
        {"18446744073709551616",
         "300",
         {"err: ⚠️ Failed to parse idle threshold: number too large to fit in target type, using default"},
         "18446744073709551616"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<none>"));
        exec("DELETE FROM settings WHERE key = 'idle_threshold_seconds'");
        if (c.stored) {
            ASSERT_TRUE(store().set_setting("idle_threshold_seconds", *c.stored));
        }
        log_.clear();
        for (int round = 0; round < 2; ++round) {  // an unparsable text stays, and is reported again
            EXPECT_EQ(call("get_idle_threshold", "null"), answer(c.answer));
            EXPECT_EQ(log_.all(), c.lines);
            EXPECT_EQ(setting("idle_threshold_seconds"), c.stored_after);
            log_.clear();
            if (c.stored_after == "300" && c.stored != "300") break;  // repaired: the second read is plain
        }
    }
    exec("DROP TABLE settings");
    EXPECT_EQ(call("get_idle_threshold"), answer("300"));
    EXPECT_EQ(log_.all(),
              std::vector<std::string>{
                  "err: ⚠️ Database error getting idle threshold: no such table: settings, using default"});
}

TEST_F(LocalCommands, SetIdleThresholdHasALowerBoundOnly) {
    check({
        {"set_idle_threshold", R"({"seconds":59})", error("Idle threshold must be at least 60 seconds")},
        {"set_idle_threshold", R"({"seconds":0})", error("Idle threshold must be at least 60 seconds")},
    });
    EXPECT_EQ(setting("idle_threshold_seconds"), std::nullopt);
    check({
        {"set_idle_threshold", R"({"seconds":60})", text_answer("Idle threshold set to 60 seconds")},
        {"get_idle_threshold", "{}", answer("60")},
        {"set_idle_threshold", R"({"seconds":18446744073709551615})",
         text_answer("Idle threshold set to 18446744073709551615 seconds")},
    });
    EXPECT_EQ(setting("idle_threshold_seconds"), "18446744073709551615");
    EXPECT_EQ(log_.all(), (std::vector<std::string>{"out: ✅ Idle threshold set to 60 seconds",
                                                    "out: ✅ Idle threshold set to 18446744073709551615 seconds"}));
}

TEST_F(LocalCommands, SetAppCategoryMatchesTheNameWithoutAsciiCaseAndMarksRowsForTheNextSync) {
    seed_activities();
    exec("UPDATE activities SET synced_to_cloud = 1");
    check({
        {"set_app_category", R"({"appName":"CODE","category":"Work 'x'"})",
         text_answer("Updated 2 activities for 'CODE' to 'Work 'x''")},
        {"set_app_category", R"({"appName":"Nobody","category":""})",
         text_answer("Updated 0 activities for 'Nobody' to ''")},
        {"set_app_category", R"({"appName":"Zoom","category":""})",
         text_answer("Updated 1 activities for 'Zoom' to ''")},
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities WHERE category = 'Work ''x''' AND synced_to_cloud = 0"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities WHERE app_name = 'Zoom' AND category = ''"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 1"), 1);
    EXPECT_TRUE(log_.all().empty());
}

}  // namespace
}  // namespace pelto::commands
