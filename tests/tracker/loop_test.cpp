#include "tracker/loop.h"
#include "core/time_text.h"
#include "loop_fixture.h"

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace pelto::tracker::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsSupersetOf;

// What the tracker shows from the end of the previous phase until `until` seconds after the start.
struct Phase {
    int64_t until;
    std::string app;
    std::string title;
    uint64_t idle = 0;
    bool asleep = false;
    double suspend_first = 0;     // seconds the machine is suspended before the phase (no cycles)
    int64_t utc_shift_first = 0;  // the wall clock alone moves by this much before the phase
};

struct Row {
    double utc_offset;  // seconds of the row's timestamp after the start
    std::string app;
    std::string title;
    int32_t focus;
    int32_t active;
    bool is_active;
    std::optional<std::string> platform = std::nullopt;
    std::optional<std::string> category = std::nullopt;
};

struct Scenario {
    std::string name;
    std::vector<Phase> phases;
    std::vector<Row> rows;
    std::vector<std::string> setup_sql = {};
    std::optional<std::string> idle_setting = std::nullopt;
    std::vector<std::string> log_includes = {};                   // in this order, among the other lines
    std::vector<std::string> errors = {};                         // standard error, exactly
    std::vector<std::pair<std::string, size_t>> log_counts = {};  // how often a line appears
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class LoopScenario : public TrackerFixture, public ::testing::WithParamInterface<Scenario> {
protected:
    // Runs the phases the way the loop's thread would (step, then sleep the answer), then clears
    // the run flag and lets the loop end.
    void run(const Scenario& s) {
        for (const auto& sql : s.setup_sql) exec(sql);
        if (s.idle_setting) {
            ASSERT_TRUE(handles.db->with(
                [&](db::Database& d) { return d.set_setting("idle_threshold_seconds", *s.idle_setting); }));
        }
        baseline = rows().size();
        TrackingLoop loop(handles, fake->share(), handles.runs->begin(TrackingRuns::Kind::Loop));
        const runtime::Duration start = clock->monotonic();
        bool finished = false;
        for (const Phase& p : s.phases) {
            if (p.suspend_first)
                clock->suspend(
                    std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(p.suspend_first)));
            if (p.utc_shift_first) clock->set_utc(clock->now_utc() + std::chrono::seconds(p.utc_shift_first));
            fake->set_window({.app_name = p.app, .title = p.title, .process_id = 7});
            fake->set_idle_seconds(p.idle);
            asleep->store(p.asleep);
            while (!finished && clock->monotonic() - start < std::chrono::seconds(p.until)) {
                const StepResult r = loop.step();
                finished = r.finished;
                if (!finished) clock->advance(r.wait);
            }
        }
        ASSERT_FALSE(finished);
        handles.is_tracking->set(false);
        ASSERT_TRUE(loop.step().finished);
    }

    size_t baseline = 0;
};

TEST_P(LoopScenario, WritesTheImpliedRows) {
    const Scenario& s = GetParam();
    run(s);
    auto written = rows();
    written.erase(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(baseline));
    ASSERT_EQ(written.size(), s.rows.size());
    for (size_t i = 0; i < written.size(); ++i) {
        const db::Activity& got = written[i];
        const Row& want = s.rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(got.timestamp, time_text::to_rfc3339(t0 + std::chrono::duration_cast<runtime::Duration>(
                                                                std::chrono::duration<double>(want.utc_offset))));
        EXPECT_EQ(got.app_name, want.app);
        EXPECT_EQ(got.window_title, want.title);
        EXPECT_EQ(got.focus_duration_seconds, want.focus);
        EXPECT_EQ(got.duration_seconds, want.active);
        EXPECT_EQ(got.is_active, want.is_active);
        EXPECT_EQ(got.is_meeting, want.platform.has_value());
        EXPECT_EQ(got.meeting_platform, want.platform);
        EXPECT_EQ(got.category, want.category);
        EXPECT_EQ(got.url, std::nullopt);
        EXPECT_EQ(got.file_path, std::nullopt);
        EXPECT_EQ(got.project_name, std::nullopt);
    }
    std::vector<std::string> all = logs.all();
    auto it = all.begin();
    for (const auto& line : s.log_includes) {
        it = std::find(it, all.end(), line);
        ASSERT_NE(it, all.end()) << "missing, or out of order: " << line;
    }
    EXPECT_THAT(logs.err(), ElementsAreArray(s.errors));
    for (const auto& [line, times] : s.log_counts)
        EXPECT_EQ(static_cast<size_t>(std::count(all.begin(), all.end(), line)), times) << line;
}

const char* const refuse_editor_rows =
    "CREATE TRIGGER refuse_editor BEFORE INSERT ON activities WHEN NEW.app_name = 'Editor' "
    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";

INSTANTIATE_TEST_SUITE_P(
    Table, LoopScenario,
    ::testing::Values(
        Scenario{.name = "one window for 20 minutes",
                 .phases = {{1200, "Editor", "main.cpp"}, {1210, "Terminal", "bash"}},
                 .rows = {{0, "Editor", "main.cpp", 1200, 1200, true}, {1200, "Terminal", "bash", 10, 5, true}},
                 .log_includes = {"out: 🚀 Tracking loop started",
                                  "out: 💓 Tracking loop heartbeat - Active for 5 minutes, tracking: Editor",
                                  "out: 💓 Tracking loop heartbeat - Active for 20 minutes, tracking: Editor",
                                  "out: ⏹️  Tracking loop stopped by user", "out: ⏹️  Tracking loop stopped"}},
        Scenario{.name = "idle split",
                 .phases = {{60, "Editor", "main.cpp", 0}, {120, "Editor", "main.cpp", 400}},
                 .rows = {{0, "Editor", "main.cpp", 60, 55, true}, {60, "Editor", "main.cpp", 60, 0, false}}},
        Scenario{.name = "rapid title changes",
                 .phases = {{5, "Browser", "Tab 1"},
                            {10, "Browser", "Tab 2"},
                            {15, "Browser", "Tab 3"},
                            {20, "Browser", "Tab 4"}},
                 .rows = {{0, "Browser", "Tab 1", 5, 5, true},
                          {5, "Browser", "Tab 2", 5, 5, true},
                          {10, "Browser", "Tab 3", 5, 5, true},
                          {15, "Browser", "Tab 4", 5, 0, true}}},
        Scenario{.name = "sleep and wake with a time jump",
                 .phases = {{60, "Editor", "main.cpp"},
                            {65, "Editor", "main.cpp", 0, /*asleep=*/true},
                            {7295, "Editor", "main.cpp", 0, false, /*suspend_first=*/7200}},
                 .rows = {{0, "Editor", "main.cpp", 55, 55, true}, {7265, "Editor", "main.cpp", 30, 25, true}}},
        Scenario{.name = "wall clock set back",
                 .phases = {{60, "Editor", "main.cpp"}, {80, "Terminal", "bash", 0, false, 0, /*utc_shift=*/-3600}},
                 .rows = {{0, "Editor", "main.cpp", 60, 60, true}, {60 - 3600, "Terminal", "bash", 20, 15, true}}},
        Scenario{
            .name = "locked for 30 minutes",
            .phases = {{60, "Editor", "main.cpp"}, {1860, "loginwindow", "Lock Screen"}, {1880, "Editor", "main.cpp"}},
            .rows = {{0, "Editor", "main.cpp", 60, 55, true},
                     {60, "System", "Lock Screen", 1800, 0, false},
                     {1860, "Editor", "main.cpp", 20, 15, true}},
            .log_includes = {"out: 🔒 Lock screen detected, starting timer"}},
        Scenario{
            .name = "locked for 2 hours",
            .phases = {{60, "Editor", "main.cpp"}, {7260, "loginwindow", "Lock Screen"}, {7285, "Editor", "main.cpp"}},
            .rows = {{0, "Editor", "main.cpp", 60, 55, true}, {7265, "Editor", "main.cpp", 20, 15, true}},
            .log_includes = {"out: 🔒 Lock screen detected, starting timer",
                             "out: ⏸️  Lock screen for >60 min, stopping tracking for this session"},
            // The timer starts once; past the hour, one line every 30 s from 3665 s to 7235 s.
            .log_counts = {{"out: 🔒 Lock screen detected, starting timer", 1},
                           {"out: ⏸️  Lock screen for >60 min, stopping tracking for this session", 120}}},
        Scenario{
            .name = "unlocked just after the hour",
            .phases = {{60, "Editor", "main.cpp"}, {3665, "loginwindow", "Lock Screen"}, {3685, "Editor", "main.cpp"}},
            .rows = {{0, "Editor", "main.cpp", 60, 55, true},
                     {60, "System", "Lock Screen", 3600, 0, false},
                     {3665, "Editor", "main.cpp", 20, 15, true}},
            .log_includes = {"out: ⏸️  Capping lock screen activity at 60 minutes (was 60 min)"}},
        Scenario{.name = "lock application in front for 2 hours",
                 .phases = {{7200, "LockApp.exe", "Lock"}, {7220, "Editor", "main.cpp"}},
                 .rows = {{0, "System", "Lock", 3600, 0, true}, {7200, "Editor", "main.cpp", 20, 15, true}},
                 .log_includes = {"out: ⏸️  Capping lock screen activity at 60 minutes (was 120 min)"}},
        Scenario{.name = "desktop for 10 minutes",
                 .phases = {{60, "Editor", "main.cpp"}, {660, "Desktop", "Desktop"}, {680, "Editor", "main.cpp"}},
                 .rows = {{0, "Editor", "main.cpp", 55, 55, true}, {660, "Editor", "main.cpp", 20, 15, true}}},
        Scenario{.name = "desktop for exactly the gap limit",
                 .phases = {{60, "Editor", "main.cpp"}, {355, "Desktop", "Desktop"}, {400, "Editor", "main.cpp"}},
                 .rows = {{0, "Editor", "main.cpp", 400, 395, true}}},
        Scenario{.name = "desktop for just over the gap limit",
                 .phases = {{60, "Editor", "main.cpp"}, {356, "Desktop", "Desktop"}, {400, "Editor", "main.cpp"}},
                 .rows = {{0, "Editor", "main.cpp", 55, 55, true}, {360, "Editor", "main.cpp", 40, 35, true}}},
        // Limits count whole seconds: a cycle held back a fraction of a second does not cross them.
        Scenario{.name = "desktop for the gap limit and a fraction",
                 .phases = {{60, "Editor", "main.cpp"},
                            {355, "Desktop", "Desktop"},
                            {400, "Editor", "main.cpp", 0, false, /*suspend_first=*/0.5}},
                 .rows = {{0, "Editor", "main.cpp", 400, 395, true}}},
        Scenario{.name = "locked for the hour and a fraction",
                 .phases = {{60, "Editor", "main.cpp"},
                            {3660, "loginwindow", "Lock Screen"},
                            {3665, "loginwindow", "Lock Screen", 0, false, /*suspend_first=*/0.5},
                            {3685, "Editor", "main.cpp"}},
                 .rows = {{0, "Editor", "main.cpp", 60, 55, true},
                          {60, "System", "Lock Screen", 3600, 0, false},
                          {3665.5, "Editor", "main.cpp", 20, 15, true}},
                 .log_includes = {"out: ⏸️  Capping lock screen activity at 60 minutes (was 60 min)"}},
        Scenario{.name = "dock in front for two minutes",
                 .phases = {{60, "Editor", "main.cpp"}, {120, "Dock", "Dock"}, {180, "Editor", "main.cpp"}},
                 .rows = {{0, "Editor", "main.cpp", 180, 175, true}}},
        Scenario{.name = "nothing but the desktop",
                 .phases = {{310, "Desktop", "Desktop"}},
                 .rows = {},
                 .log_includes = {"out: 💓 Tracking loop heartbeat - Active for 5 minutes, tracking: waiting"}},
        Scenario{.name = "idle threshold 0",
                 .phases = {{30, "Editor", "main.cpp"}},
                 .rows = {{0, "Editor", "main.cpp", 30, 0, false}},
                 .idle_setting = "0"},
        Scenario{.name = "idle threshold +120",
                 .phases = {{60, "Editor", "main.cpp", 119}, {120, "Editor", "main.cpp", 120}},
                 .rows = {{0, "Editor", "main.cpp", 60, 55, true}, {60, "Editor", "main.cpp", 60, 0, false}},
                 .idle_setting = "+120"},
        Scenario{.name = "unreadable idle threshold",
                 .phases = {{60, "Editor", "main.cpp", 299}, {120, "Editor", "main.cpp", 300}},
                 .rows = {{0, "Editor", "main.cpp", 60, 55, true}, {60, "Editor", "main.cpp", 60, 0, false}},
                 .idle_setting = "abc"},
        Scenario{
            .name = "meeting",
            .phases = {{30, "zoom.us", "Zoom Meeting"}, {40, "Editor", "main.cpp"}},
            .rows = {{0, "zoom.us", "Zoom Meeting", 30, 30, true, "Zoom"}, {30, "Editor", "main.cpp", 10, 5, true}}},
        Scenario{.name = "category from the store",
                 .phases = {{30, "Editor", "main.cpp"}, {40, "Terminal", "bash"}},
                 .rows = {{0, "Editor", "main.cpp", 30, 30, true, std::nullopt, "Work"},
                          {30, "Terminal", "bash", 10, 5, true}},
                 .setup_sql = {"INSERT INTO activities (timestamp, app_name, duration_seconds, category) VALUES "
                               "('2020-01-01T00:00:00+00:00', 'editor', 1, 'Work')"}},
        Scenario{
            .name = "failing insert",
            .phases = {{60, "Editor", "main.cpp"}, {70, "Terminal", "bash"}},
            .rows = {{60, "Terminal", "bash", 10, 5, true}},
            .setup_sql = {refuse_editor_rows},
            .errors = {"❌ Failed to insert activity: database or disk is full", "   App: Editor, Window: main.cpp"}},
        Scenario{.name = "failing insert at the gap and at the end is dropped",
                 .phases = {{60, "Editor", "main.cpp"}, {400, "Desktop", "Desktop"}, {420, "Editor", "main.cpp"}},
                 .rows = {},
                 .setup_sql = {refuse_editor_rows}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

class LoopFailures : public TrackerFixture {
protected:
    // Steps and sleeps until the loop ends or `limit` seconds of virtual time have passed.
    bool run_until_finished(TrackingLoop& loop, int64_t limit) {
        const runtime::Duration end = clock->monotonic() + std::chrono::seconds(limit);
        while (clock->monotonic() < end) {
            const StepResult r = loop.step();
            if (r.finished) return true;
            clock->advance(r.wait);
        }
        return false;
    }
    void work_for(TrackingLoop& loop, int64_t seconds,
                  platform::WindowInfo window = {.app_name = "Editor", .title = "main.cpp"}) {
        fake->set_window(std::move(window));
        const runtime::Duration end = clock->monotonic() + std::chrono::seconds(seconds);
        while (clock->monotonic() < end) clock->advance(loop.step().wait);
    }
    // Times (seconds since the start) at which the loop asked for the window.
    std::vector<int64_t> sample_times;
    runtime::Duration start = clock->monotonic();
    void record_then(std::function<Result<platform::WindowInfo>()> answer) {
        fake->set_window_handler([this, answer] {
            sample_times.push_back(
                std::chrono::duration_cast<std::chrono::seconds>(clock->monotonic() - start).count());
            return answer();
        });
    }
};

TEST_F(LoopFailures, ErrorResultsBackOffThenEndTheLoopKeepingTheFlag) {
    TrackingLoop loop(handles, fake->share(), handles.runs->begin(TrackingRuns::Kind::Loop));
    work_for(loop, 60);
    const runtime::TimePoint last_good = handles.last_heartbeat->get();
    record_then([] { return Result<platform::WindowInfo>(fail("X server went away")); });
    logs.clear();

    ASSERT_TRUE(run_until_finished(loop, 3600));

    const std::vector<int> waits = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 30, 30, 30, 30, 30};
    std::vector<std::string> expected;
    for (size_t i = 0; i < waits.size(); ++i) {
        expected.push_back(
            fmt::format("❌ Failed to get active window (error #{} consecutive): X server went away", i + 1));
        expected.push_back(fmt::format("⏳ Waiting {} seconds before retry...", waits[i]));
    }
    expected.push_back("❌ Failed to get active window (error #21 consecutive): X server went away");
    expected.push_back("❌ FATAL: Too many consecutive errors (21), stopping tracking loop");
    expected.push_back("❌ This usually indicates a system-level issue with window tracking");
    EXPECT_THAT(logs.err(), ElementsAreArray(expected));

    // Each retry comes after its wait plus the ordinary five seconds.
    ASSERT_EQ(sample_times.size(), 21u);
    for (size_t i = 0; i + 1 < sample_times.size(); ++i) {
        EXPECT_EQ(sample_times[i + 1] - sample_times[i], waits[i] + 5) << "after failure " << i + 1;
    }
    EXPECT_THAT(logs.out(), ::testing::Contains("⏹️  Tracking loop stopped"));
    EXPECT_THAT(logs.out(), ::testing::Not(::testing::Contains("⏹️  Tracking loop stopped by user")));
    EXPECT_TRUE(handles.is_tracking->get());
    EXPECT_EQ(handles.last_heartbeat->get(), last_good);
    // The open stretch ends where the loop last looked, not after minutes of failures.
    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].focus_duration_seconds, 55);
    EXPECT_EQ(written[0].duration_seconds, 55);
}

TEST_F(LoopFailures, ElevenExceptionsInARowEndTheLoopAndASuccessResetsTheCount) {
    int throws_left = 10;
    const auto script = [&]() -> Result<platform::WindowInfo> {
        if (throws_left-- > 0) throw std::runtime_error("bad window");
        if (throws_left == -1) return platform::WindowInfo{.app_name = "Editor", .title = "main.cpp"};
        throw std::runtime_error("bad window");
    };
    record_then(script);
    TrackingLoop loop(handles, fake->share(), handles.runs->begin(TrackingRuns::Kind::Loop));

    ASSERT_TRUE(run_until_finished(loop, 3600));

    std::vector<std::string> expected(10, "❌ CRITICAL: Tracking loop panicked: bad window");
    expected.insert(expected.end(), 11, "❌ CRITICAL: Tracking loop panicked: bad window");
    expected.push_back("❌ FATAL: Too many consecutive errors (11), stopping tracking");
    EXPECT_THAT(logs.err(), ElementsAreArray(expected));
    ASSERT_EQ(sample_times.size(), 22u);
    for (size_t i = 0; i + 1 < sample_times.size(); ++i) EXPECT_EQ(sample_times[i + 1] - sample_times[i], 5);
    EXPECT_TRUE(handles.is_tracking->get());
}

TEST_F(LoopFailures, SupersededLoopEndsWithoutSamplingAndClosesAtItsLastCycle) {
    // A lock screen watched for under an hour is an ordinary stretch here too.
    const std::vector<std::pair<platform::WindowInfo, std::string>> cases = {
        {{.app_name = "Editor", .title = "main.cpp"}, "Editor"},
        {{.app_name = "loginwindow", .title = "Lock Screen"}, "System"},
    };
    for (const auto& [window, stored_app] : cases) {
        SCOPED_TRACE(stored_app);
        const size_t before = rows().size();
        logs.clear();
        TrackingLoop loop(handles, fake->share(), handles.runs->begin(TrackingRuns::Kind::Loop));
        work_for(loop, 10, window);  // cycles at 0 and 5
        clock->advance(std::chrono::seconds(3));
        handles.runs->begin(TrackingRuns::Kind::Loop);  // a restart or a new start took over
        const size_t calls = fake->window_calls();

        EXPECT_TRUE(loop.step().finished);
        EXPECT_EQ(fake->window_calls(), calls);
        const auto written = rows();
        ASSERT_EQ(written.size(), before + 1);
        EXPECT_EQ(written.back().app_name, stored_app);
        EXPECT_EQ(written.back().focus_duration_seconds, 5);
        EXPECT_THAT(logs.out(), ::testing::Not(::testing::Contains("⏹️  Tracking loop stopped by user")));
        clock->advance(std::chrono::seconds(2));
    }
}

TEST_F(LoopFailures, SampleThatReturnsAfterTheRunWasSupersededLeavesTheHeartbeatAlone) {
    TrackingLoop loop(handles, fake->share(), handles.runs->begin(TrackingRuns::Kind::Loop));
    work_for(loop, 10);
    const runtime::TimePoint heartbeat = handles.last_heartbeat->get();
    clock->advance(std::chrono::seconds(200));
    fake->set_window_handler([&]() -> Result<platform::WindowInfo> {
        handles.runs->begin(TrackingRuns::Kind::Loop);  // the watchdog restarted while we were stuck
        return platform::WindowInfo{.app_name = "Terminal", .title = "bash"};
    });

    EXPECT_TRUE(loop.step().finished);
    EXPECT_EQ(handles.last_heartbeat->get(), heartbeat);
    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].app_name, "Editor");
    EXPECT_EQ(written[0].focus_duration_seconds, 5);
}

TEST_F(LoopFailures, UserStopWritesTheOpenStretchUpToTheStop) {
    TrackingLoop loop(handles, fake->share(), handles.runs->begin(TrackingRuns::Kind::Loop));
    work_for(loop, 15);  // cycles at 0, 5, 10
    clock->advance(std::chrono::seconds(2));
    handles.is_tracking->set(false);
    EXPECT_TRUE(loop.step().finished);
    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].focus_duration_seconds, 17);
    EXPECT_EQ(written[0].duration_seconds, 10);
}

}  // namespace
}  // namespace pelto::tracker::testing
