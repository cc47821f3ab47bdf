#include "screenshot/loop.h"
#include "screenshot/test_images.h"

#include "support/manual_clock.h"
#include "support/platform/fake_screen_source.h"
#include "support/platform/fake_tracker.h"
#include "support/store_access.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace pelto::screenshot {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr int32_t own_pid = 31337;

const std::vector<std::string> capture_failure_hints = {
    "⚠️  HINT: If screenshots are failing, you may need to:",
    "    1. Check that the session is X11 (not Wayland) and its screen can be read",
    "    2. Quit Pelto from the tray menu and restart",
    "    On Wayland, log out and choose an X11 session at the login screen",
};

platform::WindowInfo window(std::string app, std::string title, std::optional<int32_t> pid = 4242) {
    platform::WindowInfo w;
    w.app_name = std::move(app);
    w.title = std::move(title);
    w.process_id = pid;
    return w;
}

class ScreenshotLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::Database::open((dir / "pelto.db").string());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        h.db = runtime::make_shared_guarded<db::Database>(std::move(*opened));
        h.capture = runtime::make_shared_guarded<ScreenshotCapture>();
        h.capture->with([](ScreenshotCapture& c) { c.enabled = true; });
        h.running = runtime::make_shared_guarded<bool>(true);
        h.loops = std::make_shared<runtime::LoopRegistry>();
        h.clock = clock;
        h.make_tracker = [this] { return tracker.share(); };
        h.make_screen_source = [this] { return source.share(); };
        h.own_pid = own_pid;
        generation = h.loops->begin(runtime::LoopKind::screenshot).generation;
        tracker.set_window(window("Code", "main.cpp - project"));
        source.set_image(testing::desktop_scene(160, 100));
    }

    PassResult pass() { return screenshot_pass(h, generation, tracker, source); }
    std::vector<db::ScreenshotInfo> rows() {
        return *h.db->with([](db::Database& db) { return db.get_recent_screenshots(1000); });
    }
    std::optional<runtime::Duration> last_capture() {
        return h.capture->with([](ScreenshotCapture& c) { return c.last_capture; });
    }
    void set_setting(std::string_view key, std::string_view value) {
        ASSERT_TRUE(h.db->with([&](db::Database& db) { return db.set_setting(key, value); }).has_value());
    }

    testing::TempDir dir;
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    platform::FakeTracker tracker;
    platform::FakeScreenSource source;
    ScreenshotLoopHandles h;
    uint64_t generation = 0;
    testing::LogCapture logs;
};

TEST_F(ScreenshotLoopTest, CapturesAtOnceThenOncePerMinuteWhateverTheIntervalSays) {
    ASSERT_EQ(pass(), PassResult::Continue);
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].app_name, "Code");
    EXPECT_EQ(stored[0].window_title, "main.cpp - project");
    EXPECT_FALSE(stored[0].is_duplicate);
    EXPECT_EQ(stored[0].timestamp, time_text::to_rfc3339(clock->now_utc()));
    EXPECT_EQ(last_capture(), clock->monotonic());
    EXPECT_THAT(logs.out(), Contains("📸 Screenshot capture triggered (user is active)!"));
    EXPECT_THAT(logs.out(), Contains("📸 Focused app: Code - main.cpp - project"));
    EXPECT_THAT(logs.out(), Contains(HasSubstr("✅ Screenshot saved to database (")));

    h.capture->with([](ScreenshotCapture& c) { c.interval_seconds = 10; });  // as set_screenshot_interval does
    for (int i = 0; i < 11; ++i) {                                           // 5 s .. 55 s
        clock->advance(5s);
        pass();
    }
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(h.capture->with([](ScreenshotCapture& c) { return c.interval_seconds; }), 60u);
    clock->advance(5s);  // 60 s
    pass();
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(source.capture_calls(), 2u);
}

TEST_F(ScreenshotLoopTest, SwitchedOffCapturesNothingButStillResetsTheInterval) {
    h.capture->with([](ScreenshotCapture& c) {
        c.enabled = false;
        c.interval_seconds = 5;
    });
    EXPECT_EQ(pass(), PassResult::Continue);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(tracker.idle_calls(), 0u);
    EXPECT_EQ(h.capture->with([](ScreenshotCapture& c) { return c.interval_seconds; }), 60u);
}

TEST_F(ScreenshotLoopTest, IdlePersonGetsOneLinePerMinuteAndNoCapture) {
    tracker.set_idle_seconds(301);
    pass();
    EXPECT_THAT(logs.out(), ElementsAre("⏸️  User is idle (threshold: 300s), skipping screenshot"));
    EXPECT_EQ(last_capture(), clock->monotonic());

    // The passes of the next minute end before asking anything of the system.
    tracker.reset_counts();
    for (int i = 0; i < 11; ++i) {
        clock->advance(5s);
        pass();
    }
    EXPECT_EQ(tracker.idle_calls(), 0u);
    EXPECT_EQ(tracker.window_calls(), 0u);
    clock->advance(5s);
    pass();
    EXPECT_EQ(logs.out().size(), 2u);
    EXPECT_EQ(source.capture_calls(), 0u);
    EXPECT_TRUE(rows().empty());
}

TEST_F(ScreenshotLoopTest, IdleThresholdComesFromTheSettings) {
    struct Case {
        std::optional<std::string> setting;
        uint64_t threshold;
        bool invalid_line;
    };
    const Case cases[] = {
        {std::nullopt, 300, false}, {"600", 600, false}, {"+120", 120, false}, {"60", 60, false},
        {"30", 300, true},          {"0", 300, true},    {"abc", 300, false},  {"-90", 300, false},
        {"", 300, false},           {"+", 300, false},   {"120s", 300, false}, {"99999999999999999999", 300, false},
    };
    tracker.set_idle_seconds(1'000'000'000);
    for (const auto& c : cases) {
        if (c.setting) set_setting("idle_threshold_seconds", *c.setting);
        logs.clear();
        clock->advance(60s);
        pass();
        const std::string label = c.setting.value_or("(absent)");
        EXPECT_THAT(logs.out(),
                    Contains(fmt::format("⏸️  User is idle (threshold: {}s), skipping screenshot", c.threshold)))
            << label;
        if (c.invalid_line)
            EXPECT_THAT(logs.err(),
                        ElementsAre(fmt::format("⚠️ Invalid idle threshold {}s in screenshot loop, using 300s",
                                                *c.setting)));
        else
            EXPECT_TRUE(logs.err().empty()) << label;
    }
}

TEST_F(ScreenshotLoopTest, IdleQueryFailureCountsAsIdle) {
    tracker.set_idle_error("no screensaver extension");
    pass();
    EXPECT_THAT(logs.out(), ElementsAre("⏸️  User is idle (threshold: 300s), skipping screenshot"));
    EXPECT_EQ(last_capture(), clock->monotonic());
    EXPECT_EQ(source.capture_calls(), 0u);
}

TEST_F(ScreenshotLoopTest, ActiveJustBelowTheThreshold) {
    set_setting("idle_threshold_seconds", "120");
    tracker.set_idle_seconds(119);
    pass();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ScreenshotLoopTest, GateSkipsMoveTheIntervalOn) {
    struct Case {
        platform::WindowInfo window;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {window("Firefox", "Docs", own_pid),
         {"🚫 Pelto app is focused, skipping screenshot (don't capture our own UI)"}},
        {window("Pelto", "Dashboard", std::nullopt),
         {"🚫 Pelto app is focused, skipping screenshot (don't capture our own UI)"}},
        {window("loginwindow", "Lock Screen"), {"🔒 Lock screen/screensaver detected, skipping screenshot"}},
        {window("Signal", "Chats"),
         {"🔐 Sensitive content detected: private messaging - App: 'Signal', Window: 'Chats'",
          "   Skipping screenshot for privacy"}},
        {window("Firefox", "Transfer funds - My Bank"),
         {"🔐 Sensitive content detected: banking/financial - App: 'Firefox', Window: 'Transfer funds - My Bank'",
          "   Skipping screenshot for privacy"}},
        {window("Firefox", "Sign in - Password"),
         {"🔐 Sensitive content detected: authentication screen - App: 'Firefox', Window: 'Sign in - Password'",
          "   Skipping screenshot for privacy"}},
    };
    for (const auto& c : cases) {
        tracker.set_window(c.window);
        clock->advance(60s);
        logs.clear();
        pass();
        std::vector<std::string> expected{"📸 Screenshot capture triggered (user is active)!"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(logs.out(), expected) << c.window.app_name;
        EXPECT_EQ(last_capture(), clock->monotonic()) << c.window.app_name;
        // Looked at again only after the interval.
        clock->advance(55s);
        pass();
        EXPECT_EQ(logs.out().size(), expected.size()) << c.window.app_name;
    }
    EXPECT_EQ(source.capture_calls(), 0u);
    EXPECT_TRUE(rows().empty());
}

TEST_F(ScreenshotLoopTest, WindowQueryFailureIsRetriedAtTheNextPass) {
    tracker.set_window_error("no active window");
    pass();
    EXPECT_THAT(logs.err(), ElementsAre("❌ Failed to get active window for screenshot"));
    EXPECT_FALSE(last_capture().has_value());
    tracker.set_window_error(std::nullopt);
    clock->advance(5s);
    pass();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ScreenshotLoopTest, FailedCaptureKeepsLastCaptureAndRetriesEveryPass) {
    struct Case {
        platform::WindowInfo window;
        std::optional<std::string> source_error;
        std::string failure;
    };
    const Case cases[] = {
        // Passes the gate, refused by the capture itself.
        {window("Code", "project/.env - Code"), std::nullopt,
         "❌ Screenshot capture failed: Skipped: Sensitive content"},
        {window("Code", "main.cpp"), "X server went away",
         "❌ Screenshot capture failed: Failed to capture screen: X server went away"},
    };
    for (const auto& c : cases) {
        tracker.set_window(c.window);
        source.set_error(c.source_error);
        const auto before = last_capture();
        for (int i = 0; i < 3; ++i) {
            logs.clear();
            pass();
            std::vector<std::string> expected{c.failure};
            expected.insert(expected.end(), capture_failure_hints.begin(), capture_failure_hints.end());
            EXPECT_EQ(logs.err(), expected);
            EXPECT_EQ(last_capture(), before);
            clock->advance(5s);
        }
    }
    EXPECT_TRUE(rows().empty());

    // Once the window changes, the very next pass captures.
    tracker.set_window(window("Code", "main.cpp"));
    source.set_error(std::nullopt);
    pass();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ScreenshotLoopTest, NearDuplicateIsStoredWithItsMarkAndNoSavedLine) {
    pass();
    clock->advance(60s);
    logs.clear();
    pass();
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[0].is_duplicate);  // newest first
    EXPECT_FALSE(stored[1].is_duplicate);
    EXPECT_THAT(logs.out(), Contains("🔄 Found similar screenshot (similarity: 100.0%)"));
    EXPECT_THAT(logs.out(), Not(Contains(HasSubstr("✅ Screenshot saved"))));
}

TEST_F(ScreenshotLoopTest, SaveFailureIsReportedAndNotRetried) {
    ASSERT_TRUE(
        h.db->with([](db::Database& db) { return connection_of(db).execute("DROP TABLE screenshots"); }).has_value());
    pass();
    ASSERT_EQ(logs.err().size(), 1u);
    EXPECT_THAT(logs.err()[0], HasSubstr("❌ Failed to save screenshot: "));
    EXPECT_EQ(last_capture(), clock->monotonic());
    EXPECT_EQ(h.capture->with([](ScreenshotCapture& c) { return c.recent_hashes.size(); }), 1u);
    clock->advance(5s);
    pass();
    EXPECT_EQ(source.capture_calls(), 1u);
}

TEST_F(ScreenshotLoopTest, PassEndsTheLoopWhenStoppedOrSuperseded) {
    h.running->set(false);
    EXPECT_EQ(pass(), PassResult::Stopped);
    EXPECT_THAT(logs.out(), ElementsAre("📸 Screenshot loop stopped"));

    h.running->set(true);
    h.loops->begin(runtime::LoopKind::screenshot);  // a newer loop was started
    EXPECT_EQ(pass(), PassResult::Stopped);
    EXPECT_EQ(source.capture_calls(), 0u);
}

class ScreenshotLoopThreadTest : public ScreenshotLoopTest {
protected:
    // Moves the manual clock one pass at a time and waits until `loops` loops are parked again.
    void run_for(runtime::Duration total, size_t loops = 1) {
        for (runtime::Duration t{}; t < total; t += 5s) {
            clock->advance(5s);
            ASSERT_TRUE(clock->wait_for_sleepers(loops));
        }
    }
    void stop(const runtime::LoopRun& task) {
        h.running->set(false);
        clock->advance(5s);
        task.wait();
    }
};

TEST_F(ScreenshotLoopThreadTest, TenMinutesGiveTenCaptures) {
    auto task = start_screenshot_loop(h);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    // The screen changes between captures so none is a near-duplicate.
    int frame = 0;
    tracker.set_window_handler([&]() -> Result<platform::WindowInfo> {
        source.set_image(testing::block_pattern(0x9e3779b97f4a7c15ULL * uint64_t(++frame + 1), 4));
        return window("Code", "main.cpp");
    });
    source.set_image(testing::block_pattern(0x0123456789abcdefULL, 4));
    run_for(10min - 5s);
    stop(task);
    EXPECT_EQ(rows().size(), 10u);
    EXPECT_EQ(logs.out().front(), "📸 Screenshot loop started (independent of tracking)");
    EXPECT_EQ(logs.out().back(), "📸 Screenshot loop stopped");
}

TEST_F(ScreenshotLoopThreadTest, RestartLeavesOneLoop) {
    auto first = start_screenshot_loop(h);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    // A disable followed at once by an enable.
    h.running->set(false);
    h.running->set(true);
    auto second = start_screenshot_loop(h);
    ASSERT_TRUE(clock->wait_for_sleepers(2));
    clock->advance(5s);
    first.wait();  // the superseded loop ends at its next pass
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    run_for(2min);
    stop(second);
    EXPECT_EQ(std::ranges::count(logs.out(), std::string("📸 Screenshot loop stopped")), 2);
    // Shared capture state: still one capture a minute.
    EXPECT_EQ(source.capture_calls(), 3u);
}

TEST_F(ScreenshotLoopThreadTest, BrokenFactoriesDoNotKillTheLoop) {
    h.make_tracker = []() -> std::unique_ptr<platform::ActivityTracker> { throw std::runtime_error("no display"); };
    h.make_screen_source = [] { return std::unique_ptr<platform::ScreenSource>(); };
    auto task = start_screenshot_loop(h);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    run_for(1min);
    stop(task);
    EXPECT_THAT(logs.err(), Contains("❌ Screenshot loop could not set up the screen services: no display"));
    EXPECT_EQ(
        std::ranges::count(logs.out(), std::string("⏸️  User is idle (threshold: 300s), skipping screenshot")), 2);
}

}  // namespace
}  // namespace pelto::screenshot
