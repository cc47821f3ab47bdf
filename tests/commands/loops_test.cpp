// Tracking and screenshot commands on the manual clock with the fake tracker and screen source and
// a real store: one loop per kind whatever the order of starts and stops, the health record, the
// probe before screenshots, the settings they write and the capture interval.
#include "ai/pending_screenshots.h"
#include "command_fixture.h"
#include "commands/dispatch.h"
#include "credentials/credentials.h"
#include "support/fakes/fake_server.h"
#include "tracker/tracking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

namespace pelto::commands::testing {
namespace {

using namespace std::chrono_literals;
using pelto::testing::add_screenshots;
using pelto::testing::image_of;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Kind = tracker::TrackingRuns::Kind;

constexpr std::string_view banner = "📸 ========================================";
const std::string permission_text =
    "Screen recording permission is required.\n\nPlease check that:\n"
    "the X11 display Pelto runs on lets it read the screen image\n\n"
    "Then quit Pelto from the tray menu and restart.";

size_t count_of(const std::vector<std::string>& lines, std::string_view line) {
    return static_cast<size_t>(std::ranges::count(lines, std::string(line)));
}

// A loop woken by the clock prints its stop line on its own thread: waits for `n` of them (a
// real-time limit only as a failure bound).
bool stop_lines_reach(const pelto::testing::LogCapture& log, size_t n) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (count_of(log.out(), "📸 Screenshot loop stopped") < n) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class LoopCommands : public CommandTest {
protected:
    void TearDown() override {
        // Nothing may outlive the test: stop both kinds and wait for their tasks.
        call("stop_tracking");
        call("disable_screenshots");
        clock_->advance(5s);
        EXPECT_TRUE(state().tracking_runs->wait_for_alive(0, 0, 20s));
        // A screenshot loop asleep on the manual clock would print its stop line into the next
        // test's capture: wake it and wait for its thread.
        EXPECT_TRUE(state().end_loops(20s));
        CommandTest::TearDown();
    }

    size_t screenshot_rows() { return static_cast<size_t>(count("SELECT COUNT(*) FROM screenshots")); }

    // Calls `name` from `n` threads at once, straight through the dispatcher, and answers every
    // answer (in any order).
    std::vector<Outcome> call_at_once(std::string_view name, int n) {
        const shell::CommandHandler dispatch = make_dispatcher(state_);
        std::mutex mutex;
        std::condition_variable answered;
        std::vector<Outcome> answers;
        std::barrier start(n);
        std::vector<std::thread> callers;
        for (int i = 0; i < n; ++i) {
            callers.emplace_back([&] {
                shell::Invocation call{
                    .command = std::string(name),
                    .args = json::Json::object(),
                    .reply =
                        [&](Result<std::string> r) {
                            std::lock_guard lock(mutex);
                            answers.push_back(r ? Outcome{true, *r} : Outcome{false, r.error().message});
                            answered.notify_all();
                        },
                    .app = &app_,
                };
                start.arrive_and_wait();
                EXPECT_TRUE(dispatch(call));
            });
        }
        for (auto& t : callers) t.join();
        std::unique_lock lock(mutex);
        EXPECT_TRUE(answered.wait_for(lock, 20s, [&] { return answers.size() == static_cast<size_t>(n); }));
        return answers;
    }
};

TEST_F(LoopCommands, ConcurrentStartsLeaveOneLoopAndOneWatchdog) {
    const auto answers = call_at_once("start_tracking", 20);
    EXPECT_EQ(std::ranges::count(answers, text_answer("Tracking started")), 1);
    EXPECT_EQ(std::ranges::count(answers, text_answer("Already tracking")), 19);
    EXPECT_TRUE(state().tracking_runs->wait_for_alive(1, 1, 20s));
    EXPECT_EQ(state().tracking_runs->alive(Kind::Loop), 1u);
    EXPECT_EQ(state().tracking_runs->alive(Kind::Watchdog), 1u);
}

TEST_F(LoopCommands, AStopFollowedAtOnceByAStartLeavesOneOfEach) {
    EXPECT_EQ(call("start_tracking"), text_answer("Tracking started"));
    ASSERT_TRUE(state().tracking_runs->wait_for_alive(1, 1, 20s));
    EXPECT_EQ(call("stop_tracking"), text_answer("Tracking stopped"));
    EXPECT_EQ(call("start_tracking"), text_answer("Tracking started"));
    ASSERT_TRUE(state().tracking_runs->wait_for_alive(1, 1, 20s));
    // Minutes later still one of each, and one row of the one window.
    for (int i = 0; i < 24; ++i) {
        clock_->advance(5s);
        clock_->wait_for_sleepers(2);
    }
    EXPECT_EQ(state().tracking_runs->alive(Kind::Loop), 1u);
    EXPECT_EQ(state().tracking_runs->alive(Kind::Watchdog), 1u);
    EXPECT_EQ(call("stop_tracking"), text_answer("Tracking stopped"));
    EXPECT_TRUE(state().tracking_runs->wait_for_alive(0, 0, 20s));
    EXPECT_EQ(call("stop_tracking"), text_answer("Tracking stopped"));
}

TEST_F(LoopCommands, WithoutWindowAccessTrackingDoesNotStart) {
    window_access_ = {platform::Access::not_granted, "The window manager does not publish the active window"};
    EXPECT_EQ(call("start_tracking"),
              error("Accessibility permission required. Please log in to an X11 session (not Wayland) with a "
                    "window manager that publishes the active window"));
    EXPECT_THAT(
        log_.all(),
        ElementsAre("out: 🔐 ========================================", "out: 🔐 Checking accessibility permission...",
                    "out: 🔐 AXIsProcessTrustedWithOptions result: false", "out: 🔐 Final: NOT GRANTED ❌",
                    "out: 🔐 ========================================",
                    "out: ⚠️  Accessibility permission NOT granted - cannot start tracking"));
    EXPECT_FALSE(state().is_tracking->get());
    EXPECT_EQ(state().tracking_runs->alive(Kind::Loop), 0u);
    EXPECT_EQ(state().tracking_runs->alive(Kind::Watchdog), 0u);
}

TEST_F(LoopCommands, TheHealthRecordFollowsTheFlagAndTheHeartbeatAge) {
    struct Case {
        int64_t age;
        bool tracking;
        std::string_view heartbeat;
        std::string_view healthy;
        std::string_view status;
    };
    // The manual clock stands at 2024-10-04T00:00:00Z.
    const Case cases[] = {
        {-5, true, "2024-10-04T00:00:05+00:00", "true", "healthy"},
        {0, true, "2024-10-04T00:00:00+00:00", "true", "healthy"},
        {299, true, "2024-10-03T23:55:01+00:00", "true", "healthy"},
        {300, true, "2024-10-03T23:55:00+00:00", "false", "warning"},
        {599, true, "2024-10-03T23:50:01+00:00", "false", "warning"},
        {600, true, "2024-10-03T23:50:00+00:00", "false", "error"},
        {-5, false, "2024-10-04T00:00:05+00:00", "false", "stopped"},
        {0, false, "2024-10-04T00:00:00+00:00", "false", "stopped"},
        {299, false, "2024-10-03T23:55:01+00:00", "false", "stopped"},
        {300, false, "2024-10-03T23:55:00+00:00", "false", "stopped"},
        {599, false, "2024-10-03T23:50:01+00:00", "false", "stopped"},
        {600, false, "2024-10-03T23:50:00+00:00", "false", "stopped"},
    };
    for (const auto& c : cases) {
        state().is_tracking->set(c.tracking);
        state().last_heartbeat->set(clock_->now_utc() - std::chrono::seconds(c.age));
        const std::string json = fmt::format(
            R"({{"is_healthy":{},"is_tracking":{},"last_heartbeat":"{}","seconds_since_heartbeat":{},"status":"{}"}})",
            c.healthy, c.tracking, c.heartbeat, c.age, c.status);
        EXPECT_EQ(call("get_tracking_health"), text_answer(json)) << c.age << " " << c.tracking;
    }
    state().is_tracking->set(false);
}

TEST_F(LoopCommands, EnableDisableEnableLeavesOneScreenshotLoop) {
    EXPECT_EQ(call("enable_screenshots"), text_answer("Screenshots enabled"));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(call("disable_screenshots"), text_answer("Screenshots disabled"));
    EXPECT_EQ(call("enable_screenshots"), text_answer("Screenshots enabled"));
    // The old loop sleeps until its next pass, where it sees its run has ended.
    ASSERT_TRUE(clock_->wait_for_sleepers(2));
    clock_->advance(5s);
    ASSERT_TRUE(stop_lines_reach(log_, 1));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    // Each enable lets its loop capture at once; then one capture a minute.
    EXPECT_EQ(screenshot_rows(), 2u);
    for (int i = 0; i < 12 * 5; ++i) {
        clock_->advance(5s);
        ASSERT_TRUE(clock_->wait_for_sleepers(1));
    }
    EXPECT_EQ(screenshot_rows(), 2u + 5u);
    const auto out = log_.out();
    EXPECT_EQ(count_of(out, "📸 Screenshot loop started (independent of tracking)"), 2u);
    EXPECT_EQ(count_of(out, "📸 Screenshot loop stopped"), 1u);
    EXPECT_EQ(count_of(out, "📸📸📸 Screenshots ENABLED 📸📸📸"), 2u);
    EXPECT_EQ(count_of(out, "⭕⭕⭕ Screenshots DISABLED ⭕⭕⭕"), 1u);
    EXPECT_EQ(setting("screenshots_enabled"), "true");
    EXPECT_EQ(call("is_screenshots_enabled"), answer("true"));
}

TEST_F(LoopCommands, ASecondEnableProbesAgainAndStartsNothing) {
    EXPECT_EQ(call("enable_screenshots"), text_answer("Screenshots enabled"));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    const size_t probes = screen_.capture_calls();
    EXPECT_EQ(call("enable_screenshots"), text_answer("Screenshot loop already running"));
    EXPECT_EQ(screen_.capture_calls(), probes + 1);
    EXPECT_EQ(count_of(log_.out(), "📸 Screenshot loop started (independent of tracking)"), 1u);
    EXPECT_EQ(clock_->sleepers(), 1u);
}

TEST_F(LoopCommands, ScreenshotsSwitchedOffInTheConfigurationErrAndPrintNothing) {
    config::Config config = config::Config::defaults();
    config.features.screenshots.enabled = false;
    use_config(config);
    EXPECT_EQ(call("enable_screenshots"), error("Screenshots are disabled in config (demo mode)"));
    EXPECT_THAT(log_.all(), IsEmpty());
    EXPECT_EQ(screen_.capture_calls(), 0u);
    EXPECT_EQ(setting("screenshots_enabled"), std::nullopt);
}

TEST_F(LoopCommands, AFailedSettingsWriteLeavesScreenshotsOffAndARetryStartsOneLoop) {
    exec(
        "CREATE TRIGGER refuse_enable BEFORE INSERT ON settings WHEN NEW.key = 'screenshots_enabled' "
        "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END");
    exec(
        "CREATE TRIGGER refuse_enable_update BEFORE UPDATE ON settings WHEN NEW.key = 'screenshots_enabled' "
        "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END");
    const Outcome failed = call("enable_screenshots");
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.text.starts_with("Failed to save setting: ")) << failed.text;
    EXPECT_NE(failed.text.find("settings are read-only"), std::string::npos) << failed.text;
    EXPECT_FALSE(state().screenshot_loop_running->get());
    EXPECT_EQ(call("is_screenshots_enabled"), answer("false"));
    EXPECT_EQ(count_of(log_.out(), "📸 Screenshot loop started (independent of tracking)"), 0u);
    EXPECT_EQ(clock_->sleepers(), 0u);

    exec("DROP TRIGGER refuse_enable");
    exec("DROP TRIGGER refuse_enable_update");
    EXPECT_EQ(call("enable_screenshots"), text_answer("Screenshots enabled"));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(count_of(log_.out(), "📸 Screenshot loop started (independent of tracking)"), 1u);
    EXPECT_EQ(call("is_screenshots_enabled"), answer("true"));
    EXPECT_EQ(setting("screenshots_enabled"), "true");
}

TEST_F(LoopCommands, DisablingStopsTheLoopEvenWhenTheSettingCannotBeStored) {
    EXPECT_EQ(call("enable_screenshots"), text_answer("Screenshots enabled"));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'no writes'); END");
    const Outcome failed = call("disable_screenshots");
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.text.starts_with("Failed to save setting: ")) << failed.text;
    EXPECT_EQ(call("is_screenshots_enabled"), answer("false"));
    clock_->advance(5s);
    EXPECT_TRUE(stop_lines_reach(log_, 1));
    EXPECT_FALSE(state().screenshot_loop_running->get());
    exec("DROP TRIGGER refuse");
}

TEST_F(LoopCommands, TheStoredIntervalIsReadAsAnUnsignedNumber) {
    EXPECT_EQ(call("get_screenshot_interval"), answer("10"));
    struct Case {
        std::string stored;
        Outcome answer;
    };
    const Case cases[] = {
        {"45", answer("45")},
        {"+45", answer("45")},
        {"18446744073709551615", answer("18446744073709551615")},
        {"abc", error("Invalid interval value: invalid digit found in string")},
        {" 45", error("Invalid interval value: invalid digit found in string")},
        {"-5", error("Invalid interval value: invalid digit found in string")},
        {"+", error("Invalid interval value: invalid digit found in string")},
        {"", error("Invalid interval value: cannot parse integer from empty string")},
        {"18446744073709551616", error("Invalid interval value: number too large to fit in target type")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store().set_setting("screenshot_interval_seconds", c.stored));
        EXPECT_EQ(call("get_screenshot_interval"), c.answer) << '"' << c.stored << '"';
    }
}

TEST_F(LoopCommands, TheIntervalIsSetWithinItsBoundsOnly) {
    const std::string out_of_range = "Screenshot interval must be between 5 and 300 seconds";
    struct Case {
        uint64_t seconds;
        bool accepted;
    };
    const Case cases[] = {{0, false}, {4, false}, {5, true}, {300, true}, {301, false}, {45, true}};
    uint64_t current = 10;
    for (const auto& c : cases) {
        const Outcome got = call("set_screenshot_interval", fmt::format(R"({{"seconds":{}}})", c.seconds));
        if (c.accepted) {
            EXPECT_EQ(got, text_answer(fmt::format("Screenshot interval set to {} seconds", c.seconds)));
            current = c.seconds;
        } else {
            EXPECT_EQ(got, error(out_of_range)) << c.seconds;
        }
        EXPECT_EQ(state().screenshot_capture->get().interval_seconds, current) << c.seconds;
        EXPECT_EQ(call("get_screenshot_interval"), current == 10 ? answer("10") : answer(std::to_string(current)));
    }
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'no writes'); END");
    const Outcome failed = call("set_screenshot_interval", R"({"seconds":60})");
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.text.starts_with("Database error: ")) << failed.text;
    EXPECT_EQ(state().screenshot_capture->get().interval_seconds, 45u);
    exec("DROP TRIGGER refuse");
}

struct ProbeCase {
    std::string name;
    std::function<void(platform::FakeScreenSource&)> script;
    Outcome enable;
    std::vector<std::string> enable_lines;  // after the three opening lines
    bool granted;
    std::vector<std::string> check_lines;
};

class ScreenProbe : public LoopCommands, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ScreenProbe, EnableAndCheckSayWhatOneCaptureFound) {
    pelto::testing::TempDir tmp;
    pelto::testing::EnvGuard tmpdir({{"TMPDIR", tmp.path().string()}});
    GetParam().script(screen_);
    tracker_.set_idle_seconds(100000);

    EXPECT_EQ(call("check_screen_recording_permission"), answer(GetParam().granted ? "true" : "false"));
    std::vector<std::string> check{"📸 Checking screen recording permission (screencapture test)..."};
    check.insert(check.end(), GetParam().check_lines.begin(), GetParam().check_lines.end());
    EXPECT_THAT(log_.out(), ElementsAreArray(check));
    log_.clear();

    EXPECT_EQ(call("enable_screenshots"), GetParam().enable);
    std::vector<std::string> enable{std::string(banner), "📸 Attempting to enable screenshots...",
                                    "📸 Testing screen recording permission with actual screencapture command..."};
    enable.insert(enable.end(), GetParam().enable_lines.begin(), GetParam().enable_lines.end());
    if (GetParam().enable.ok) {
        ASSERT_TRUE(clock_->wait_for_sleepers(1));
    }
    // The loop's own lines may fall between the command's; the person is idle, so its first pass
    // prints one line.
    auto out = log_.out();
    std::erase_if(out, [](const std::string& line) {
        return line == "📸 Screenshot loop started (independent of tracking)" || line.starts_with("⏸️");
    });
    EXPECT_THAT(out, ElementsAreArray(enable));
    EXPECT_EQ(call("is_screenshots_enabled"), answer(GetParam().enable.ok ? "true" : "false"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

const std::vector<std::string> granted_tail(std::string kb) {
    return {"📸 screencapture result: exit_code=0, file_size=" + kb + "KB",
            "📸 ✅ Test screenshot succeeded (" + kb + "KB) - permission granted!",
            "📸 Permission check passed, enabling screenshots...", std::string(banner),
            "📸📸📸 Screenshots ENABLED 📸📸📸"};
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ScreenProbe,
    ::testing::Values(
        ProbeCase{
            "not_available",
            [](platform::FakeScreenSource& s) {
                s.set_not_available("Not available: no X11 display (DISPLAY is not set)");
            },
            error("Failed to test screenshot: Not available: no X11 display (DISPLAY is not set)"),
            {"📸 ❌ Failed to run screencapture: Not available: no X11 display (DISPLAY is not set)",
             std::string(banner)},
            false,
            {"📸 Failed to run screencapture: Not available: no X11 display (DISPLAY is not set) - NOT GRANTED ❌"}},
        ProbeCase{"capture_failure",
                  [](platform::FakeScreenSource& s) { s.set_error("X error: BadMatch"); },
                  error(permission_text),
                  {"📸 ❌ screencapture failed: exit_code=1, stderr=X error: BadMatch", std::string(banner)},
                  false,
                  {"📸 screencapture failed - NOT GRANTED ❌"}},
        ProbeCase{"one_pixel",
                  [](platform::FakeScreenSource& s) { s.set_solid_image(1, 1, 0, 0, 0); },
                  text_answer("Screenshots enabled"),
                  granted_tail("0"),
                  true,
                  {"📸 screencapture: file_size=0KB, permission=GRANTED ✅"}},
        ProbeCase{"whole_screen",
                  [](platform::FakeScreenSource& s) { s.set_solid_image(1280, 800, 9, 9, 9); },
                  text_answer("Screenshots enabled"),
                  granted_tail("3000"),
                  true,
                  {"📸 screencapture: file_size=3000KB, permission=GRANTED ✅"}}),
    [](const auto& info) { return info.param.name; });

// The analysis loop's switch over the fake portal and pending screenshots in the store.
class AiLoopCommands : public CommandTest {
protected:
    AiLoopCommands() {
        EXPECT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, {}));
    }

    static std::vector<int> minutes(int count) {
        std::vector<int> m(static_cast<size_t>(count));
        std::iota(m.begin(), m.end(), 0);
        return m;
    }

    pelto::testing::FakePortal portal;
    pelto::testing::EnvGuard portal_env{{{"PORTAL_URL", portal.url()}}};
};

// The loop's switch: one loop at a time, and a switched-off loop finishes its wait.
TEST_F(AiLoopCommands, EnableDisableEnableLeavesOneLoopAnalysing) {
    add_screenshots(store(), minutes(25));
    EXPECT_EQ(call("enable_ai_processing"), text_answer("AI processing enabled"));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(call("enable_ai_processing"), text_answer("AI processing already running"));
    EXPECT_EQ(call("disable_ai_processing"), text_answer("AI processing disabled"));
    EXPECT_EQ(call("is_ai_processing_enabled"), answer("false"));
    EXPECT_EQ(call("enable_ai_processing"), text_answer("AI processing enabled"));
    EXPECT_EQ(call("is_ai_processing_enabled"), answer("true"));
    ASSERT_TRUE(log_.wait_for_line("💤 Next AI check in 10 minutes (pending: 5)"));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(pelto::testing::sent_images(portal.requests_to("POST", "/api/ai/analyze-screenshot")),
              (std::vector<std::string>{image_of(0), image_of(10)}));

    // Only one loop wakes up after the wait.
    clock_->advance(std::chrono::minutes(10));
    ASSERT_TRUE(log_.wait_for_line("💤 Next AI check in 30 minutes (pending: 0)"));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(pelto::testing::sent_images(portal.requests_to("POST", "/api/ai/analyze-screenshot")).size(), 3u);
    const auto out = log_.out();
    EXPECT_EQ(std::count(out.begin(), out.end(), "🤖 AI processing loop started"), 2);
    EXPECT_EQ(std::count(out.begin(), out.end(), "🤖 AI processing loop stopped"), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), "🤖🤖🤖 AI PROCESSING ENABLED 🤖🤖🤖"), 2);
    EXPECT_EQ(std::count(out.begin(), out.end(), "⭕⭕⭕ AI PROCESSING DISABLED ⭕⭕⭕"), 1);

    // Switched off, the loop ends at its next cycle with its line.
    EXPECT_EQ(call("disable_ai_processing"), text_answer("AI processing disabled"));
    clock_->advance(std::chrono::minutes(30));
    ASSERT_TRUE(log_.wait_for_line("🤖 AI processing loop stopped"));
    EXPECT_EQ(pelto::testing::sent_images(portal.requests_to("POST", "/api/ai/analyze-screenshot")).size(), 3u);
}

// Every loop kind under the one start rule: when the system cannot make a thread, the switch the
// start set is cleared again, no run stays counted or current, the start answers the system's
// error, and a later start runs the loop.
class LoopStartWithoutThreads : public CommandTest {
protected:
    LoopStartWithoutThreads() {
        EXPECT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, {}));
        adjust_parts_ = [allowed = allowed_](app::AppParts& parts) {
            parts.start_thread = [allowed](std::function<void()> body) {
                if (allowed->fetch_sub(1) <= 0)
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                return std::thread(std::move(body));
            };
        };
        use_config(config_);
    }
    void TearDown() override {
        EXPECT_TRUE(state().end_loops(20s));
        CommandTest::TearDown();
    }

    // Threads the starter still makes before it refuses.
    std::shared_ptr<std::atomic<int>> allowed_ = std::make_shared<std::atomic<int>>(1000);
    pelto::testing::FakePortal portal;
    pelto::testing::EnvGuard portal_env{{{"PORTAL_URL", portal.url()}}};
};

TEST_F(LoopStartWithoutThreads, EachKindRollsItsSwitchBackAndStartsLater) {
    using runtime::LoopKind;
    struct Case {
        const char* start;
        const char* started;
        int threads_before_refusal;  // loop threads: the tracking loop starts before its watchdog is refused
        std::function<bool(app::AppState&)> switched_on;
        std::vector<LoopKind> kinds;
        const char* stop;
    };
    const std::vector<Case> cases = {
        {"start_tracking",
         "Tracking started",
         0,
         [](app::AppState& s) { return s.is_tracking->get(); },
         {LoopKind::tracking, LoopKind::watchdog},
         "stop_tracking"},
        {"start_tracking",
         "Tracking started",
         1,
         [](app::AppState& s) { return s.is_tracking->get(); },
         {LoopKind::tracking, LoopKind::watchdog},
         "stop_tracking"},
        {"enable_screenshots",
         "Screenshots enabled",
         0,
         [](app::AppState& s) { return s.screenshot_loop_running->get(); },
         {LoopKind::screenshot},
         "disable_screenshots"},
        {"enable_ai_processing",
         "AI processing enabled",
         0,
         [](app::AppState& s) { return s.ai_processing_enabled->get(); },
         {LoopKind::ai},
         "disable_ai_processing"},
    };
    const std::string refused = std::make_error_code(std::errc::resource_unavailable_try_again).message();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " refused after " + std::to_string(c.threads_before_refusal));
        allowed_->store(c.threads_before_refusal + 1);  // the command's own task comes first
        EXPECT_EQ(call(c.start), error(refused));
        EXPECT_FALSE(c.switched_on(state()));
        for (const LoopKind kind : c.kinds) {
            EXPECT_TRUE(state().loops->wait_for_alive(kind, 0, 20s));
            EXPECT_EQ(state().loops->current(kind), 0u);
        }

        allowed_->store(1000);
        EXPECT_EQ(call(c.start), text_answer(c.started));
        EXPECT_TRUE(c.switched_on(state()));
        for (const LoopKind kind : c.kinds) EXPECT_TRUE(state().loops->wait_for_alive(kind, 1, 20s));
        call(c.stop);
        EXPECT_TRUE(state().end_loops(20s));
    }
}

}  // namespace
}  // namespace pelto::commands::testing
