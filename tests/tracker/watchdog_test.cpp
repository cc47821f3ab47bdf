// The loop and the watchdog as threads on the manual clock: restarts, stops and starts, and that
// exactly one loop samples afterwards.
#include "core/time_text.h"
#include "loop_fixture.h"
#include "support/refusing_threads.h"
#include "tracker/loop.h"
#include "tracker/tracking.h"

#include <gmock/gmock.h>

#include <fmt/format.h>
#include <condition_variable>
#include <mutex>

namespace pelto::tracker::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Kind = TrackingRuns::Kind;

// A sample that, once armed, hangs inside the tracker until released: the loop stays in its cycle,
// as when the display server stops answering or the machine suspends in the middle of a cycle.
class HangingSample {
public:
    void install(platform::FakeTracker& fake) {
        fake.set_window_handler([this]() -> Result<platform::WindowInfo> {
            std::unique_lock lock(m_);
            if (armed_) {
                armed_ = false;
                hanging_ = true;
                cv_.notify_all();
                cv_.wait(lock, [&] { return released_; });
            }
            return platform::WindowInfo{.app_name = "Editor", .title = "main.cpp"};
        });
    }
    void arm() {
        std::lock_guard lock(m_);
        armed_ = true;
    }
    // Answers false after a generous real-time limit (a test failure, never a pacing device).
    bool wait_until_hanging() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return hanging_; });
    }
    void release() {
        {
            std::lock_guard lock(m_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool hanging_ = false;
    bool released_ = false;
};

class TrackingThreads : public TrackerFixture {
protected:
    void SetUp() override {
        TrackerFixture::SetUp();
        handles.is_tracking->set(false);
        fake->set_window({.app_name = "Editor", .title = "main.cpp"});
        start = clock->monotonic();
    }
    void TearDown() override {
        hanging.release();
        stop_tracking(handles);
        EXPECT_TRUE(handles.runs->wait_for_alive(0, 0, std::chrono::seconds(20)));
    }

    // Waits until exactly these tasks are alive and `parked` of them sleep on the clock.
    void settle(size_t loops, size_t watchdogs, size_t parked) {
        ASSERT_TRUE(handles.runs->wait_for_alive(loops, watchdogs, std::chrono::seconds(20)))
            << "loops " << handles.runs->alive(Kind::Loop) << ", watchdogs " << handles.runs->alive(Kind::Watchdog);
        ASSERT_TRUE(clock->wait_for_sleepers(parked)) << "sleepers " << clock->sleepers();
    }
    // Moves the clock a second at a time to `second` after the start, settling after each.
    void advance_to(int64_t second, size_t loops, size_t watchdogs, size_t parked) {
        while (clock->monotonic() - start < std::chrono::seconds(second)) {
            clock->advance(std::chrono::seconds(1));
            settle(loops, watchdogs, parked);
        }
    }
    size_t count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // Starts tracking and leaves the loop hanging inside its sample at `second`, its last
    // heartbeat being the sample five seconds before.
    void start_and_hang_loop_at(int64_t second) {
        hanging.install(*fake);
        ASSERT_EQ(start_tracking(handles), "Tracking started");
        settle(1, 1, 2);
        advance_to(second - 1, 1, 1, 2);
        hanging.arm();
        advance_to(second, 1, 1, 1);
        ASSERT_TRUE(hanging.wait_until_hanging());
    }

    runtime::Duration start{};
    HangingSample hanging;
};

TEST_F(TrackingThreads, WatchdogRestartsALoopThatKeepsFailing) {
    fake->set_window_error("X server went away");
    ASSERT_EQ(start_tracking(handles), "Tracking started");
    settle(1, 1, 2);
    // Failures at 0, 7, 16, ... 160, 187; checks at 0, 60, 120 (age 120) and 180 (age 180).
    advance_to(186, 1, 1, 2);
    fake->set_window_error(std::nullopt);
    advance_to(187, 0, 1, 1);  // the flag was cleared at 180: the old loop ends at its next check
    advance_to(189, 0, 1, 1);
    advance_to(190, 1, 1, 2);  // the restart

    EXPECT_TRUE(handles.is_tracking->get());
    EXPECT_EQ(handles.last_heartbeat->get(), t0 + std::chrono::seconds(190));
    EXPECT_THAT(logs.err(), ::testing::IsSupersetOf({
                                "❌ WATCHDOG ALERT: No tracking heartbeat for 180 seconds!",
                                "❌ Tracking loop appears to have died. Attempting to restart...",
                                "⏳ Watchdog: Waiting 10 seconds for tracking loop to exit...",
                            }));
    const auto out = logs.out();
    EXPECT_EQ(count(out, "🚀 Tracking loop started"), 2u);
    EXPECT_EQ(count(out, "🐕 Tracking watchdog started"), 1u);
    EXPECT_EQ(count(out, "🔄 Tracking loop restarted by watchdog"), 1u);

    fake->reset_counts();
    advance_to(250, 1, 1, 2);
    EXPECT_EQ(fake->window_calls(), 12u);  // 195, 200, ... 250: one loop
}

// A restart that cannot make the loop's thread rolls tracking back: the flag goes off, no loop is
// current or running, and the watchdog ends with the error on standard error; a later start tracks.
TEST_F(TrackingThreads, ARestartWhoseThreadCannotBeMadeTurnsTrackingOff) {
    pelto::testing::RefusingThreads threads;
    handles.runs = std::make_shared<TrackingRuns>(std::make_shared<runtime::LoopRegistry>(threads.starter()));
    fake->set_window_error("X server went away");
    ASSERT_EQ(start_tracking(handles), "Tracking started");
    settle(1, 1, 2);
    advance_to(186, 1, 1, 2);
    fake->set_window_error(std::nullopt);
    advance_to(189, 0, 1, 1);  // the flag was cleared at 180 and the old loop ended at 187
    threads.refuse->store(true);
    clock->advance(1s);  // the restart at 190
    ASSERT_TRUE(handles.runs->wait_for_alive(0, 0, 20s));

    EXPECT_FALSE(handles.is_tracking->get());
    EXPECT_EQ(handles.runs->registry()->current(runtime::LoopKind::tracking), 0u);
    EXPECT_THAT(logs.err(), Contains(std::string("❌ Task tracking_watchdog failed: ") +
                                     pelto::testing::RefusingThreads::refusal().what()));
    EXPECT_THAT(logs.out(), Not(Contains("🔄 Tracking loop restarted by watchdog")));

    threads.refuse->store(false);
    EXPECT_EQ(start_tracking(handles), "Tracking started");
    settle(1, 1, 2);
}

TEST_F(TrackingThreads, StalledLoopIsReplacedAndDoesNotGoOnAfterItReturns) {
    start_and_hang_loop_at(20);
    advance_to(189, 1, 1, 1);  // the loop hangs in its sample at 20; the last heartbeat was at 15
    advance_to(190, 2, 1, 2);  // restart: a new loop samples while the old one still hangs
    hanging.release();
    settle(1, 1, 2);  // the old loop returned, saw it was replaced, and ended

    EXPECT_THAT(logs.err(), Contains("❌ WATCHDOG ALERT: No tracking heartbeat for 165 seconds!"));
    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);  // the old loop's stretch, closed at its last cycle
    EXPECT_EQ(written[0].timestamp, time_text::to_rfc3339(t0));
    EXPECT_EQ(written[0].focus_duration_seconds, 15);

    fake->reset_counts();
    advance_to(250, 1, 1, 2);
    EXPECT_EQ(fake->window_calls(), 12u);
}

// A suspend is time the loop cannot give a heartbeat in; only silence while awake may restart it.
// The machine suspends while the loop is inside its sample at 100 (last heartbeat at 95), and at
// wake either the watchdog checks before the loop's first heartbeat or after it.
enum class WakeOrder { WatchdogFirst, LoopFirst };

class WakingFromSuspend : public TrackingThreads, public ::testing::WithParamInterface<WakeOrder> {};

TEST_P(WakingFromSuspend, HealthyLoopIsNeitherReportedNorRestarted) {
    start_and_hang_loop_at(100);
    if (GetParam() == WakeOrder::WatchdogFirst) {
        clock->suspend(8h);
        ASSERT_TRUE(clock->wait_for_sleepers(1));  // the watchdog woke, made its check and parked
        hanging.release();
    } else {
        // The watchdog's check begins by reading the run flag: held here until the loop's
        // heartbeat at wake is in and the loop has parked again.
        handles.is_tracking->with([&](bool&) {
            clock->suspend(8h);
            hanging.release();
            EXPECT_TRUE(clock->wait_for_sleepers(1));
        });
    }
    settle(1, 1, 2);
    ASSERT_THAT(logs.err(), Not(Contains(HasSubstr("WATCHDOG ALERT"))));

    const int64_t wake = 8 * 3600 + 100;
    advance_to(wake + 300, 1, 1, 2);
    EXPECT_THAT(logs.err(), Not(Contains(HasSubstr("WATCHDOG"))));
    const auto out = logs.out();
    EXPECT_EQ(count(out, "🚀 Tracking loop started"), 1u);
    EXPECT_EQ(count(out, "🔄 Tracking loop restarted by watchdog"), 0u);
    EXPECT_TRUE(handles.is_tracking->get());
    EXPECT_EQ(handles.last_heartbeat->get(), t0 + std::chrono::seconds(wake + 300));
}

INSTANTIATE_TEST_SUITE_P(BothWakeOrders, WakingFromSuspend,
                         ::testing::Values(WakeOrder::WatchdogFirst, WakeOrder::LoopFirst), [](const auto& info) {
                             return info.param == WakeOrder::WatchdogFirst ? "WatchdogFirst" : "LoopFirst";
                         });

// The loop hangs in its sample at 20 (last heartbeat at 15) and the machine suspends at 100, 85 s
// of silence later. The watchdog keeps its 60-s schedule, so the suspend's length decides how much
// awake silence its first checks after wake see.
struct SilenceCase {
    runtime::Duration suspended;
    int64_t alert_at;  // seconds since the start, suspend included
    int64_t age;       // the awake silence the alert reports
};

class SilenceAcrossSuspend : public TrackingThreads, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceAcrossSuspend, AwakeSilenceOnBothSidesAddsUpToARestart) {
    const SilenceCase& c = GetParam();
    start_and_hang_loop_at(20);
    advance_to(100, 1, 1, 1);
    clock->suspend(c.suspended);
    settle(1, 1, 1);  // the check at wake
    ASSERT_THAT(logs.err(), Not(Contains(HasSubstr("WATCHDOG ALERT"))));
    advance_to(c.alert_at - 1, 1, 1, 1);
    ASSERT_THAT(logs.err(), Not(Contains(HasSubstr("WATCHDOG ALERT"))));
    advance_to(c.alert_at + 9, 1, 1, 1);  // the flag is cleared; the restart waits 10 s
    EXPECT_THAT(logs.err(),
                ::testing::ElementsAre(fmt::format("❌ WATCHDOG ALERT: No tracking heartbeat for {} seconds!", c.age),
                                       "❌ Tracking loop appears to have died. Attempting to restart...",
                                       "⏳ Watchdog: Waiting 10 seconds for tracking loop to exit..."));
    advance_to(c.alert_at + 10, 2, 1, 2);
    hanging.release();
    settle(1, 1, 2);
    EXPECT_EQ(count(logs.out(), "🔄 Tracking loop restarted by watchdog"), 1u);
    EXPECT_EQ(handles.last_heartbeat->get(), t0 + std::chrono::seconds(c.alert_at + 10));
}

INSTANTIATE_TEST_SUITE_P(WakeBeforeTheNextCheck, SilenceAcrossSuspend,
                         ::testing::Values(
                             // wake at 28944 (85 s of silence), the check at 28980 sees 121 s
                             SilenceCase{8h + 44s, 28980, 121},
                             // wake at 28945, the check at 28980 sees 120 s, the one at 29040 180 s
                             SilenceCase{8h + 45s, 29040, 180}),
                         [](const auto& info) { return "Silent" + std::to_string(info.param.age) + "s"; });

TEST_F(TrackingThreads, StopThenStartWithinOneSampleLeavesOneLoopAndOneWatchdog) {
    ASSERT_EQ(start_tracking(handles), "Tracking started");
    settle(1, 1, 2);
    advance_to(2, 1, 1, 2);
    EXPECT_EQ(stop_tracking(handles), "Tracking stopped");
    EXPECT_EQ(start_tracking(handles), "Tracking started");
    settle(1, 1, 2);

    fake->reset_counts();
    advance_to(62, 1, 1, 2);
    EXPECT_EQ(fake->window_calls(), 12u);
    const auto out = logs.out();
    EXPECT_EQ(count(out, "🚀 Tracking loop started"), 2u);
    EXPECT_EQ(count(out, "⏹️  Tracking loop stopped"), 1u);
    EXPECT_EQ(count(out, "🐕 Tracking watchdog started"), 2u);
    EXPECT_THAT(logs.err(), Not(Contains("❌ Tracking loop appears to have died. Attempting to restart...")));
    const auto written = rows();
    ASSERT_LE(written.size(), 1u);
    if (!written.empty()) {
        EXPECT_LE(*written[0].focus_duration_seconds, 2);
    }
}

TEST_F(TrackingThreads, StopWhileTheWatchdogWaitsToRestartStaysAStop) {
    fake->set_window_error("X server went away");
    ASSERT_EQ(start_tracking(handles), "Tracking started");
    settle(1, 1, 2);
    advance_to(185, 1, 1, 2);  // the watchdog cleared the flag at 180 and waits until 190
    ASSERT_THAT(logs.err(), Contains("⏳ Watchdog: Waiting 10 seconds for tracking loop to exit..."));

    stop_tracking(handles);
    settle(0, 0, 0);
    clock->advance(std::chrono::seconds(60));

    EXPECT_FALSE(handles.is_tracking->get());
    const auto out = logs.out();
    EXPECT_THAT(out, Not(Contains("🔄 Tracking loop restarted by watchdog")));
    EXPECT_THAT(out, ::testing::IsSupersetOf({"🐕 Watchdog: Tracking is off, stopping watchdog",
                                              "🐕 Tracking watchdog finished", "⏹️  Tracking loop stopped"}));
    EXPECT_EQ(count(out, "🚀 Tracking loop started"), 1u);
}

TEST_F(TrackingThreads, SecondStartAnswersAlreadyTrackingAndKeepsTheHeartbeat) {
    ASSERT_EQ(start_tracking(handles), "Tracking started");
    settle(1, 1, 2);
    advance_to(3, 1, 1, 2);
    const runtime::TimePoint heartbeat = handles.last_heartbeat->get();
    EXPECT_EQ(start_tracking(handles), "Already tracking");
    settle(1, 1, 2);
    EXPECT_EQ(handles.last_heartbeat->get(), heartbeat);
}

TEST_F(TrackingThreads, WatchdogAloneEndsAtItsFirstCheckWhenTrackingIsOff) {
    // Its checks run on a fixed schedule; with the flag clear the first one ends it.
    spawn_tracking_watchdog(handles);
    settle(0, 0, 0);
    EXPECT_THAT(logs.out(),
                ::testing::ElementsAre("🐕 Tracking watchdog started", "🐕 Watchdog: Tracking is off, stopping watchdog",
                                       "🐕 Tracking watchdog finished"));
}

TEST(TrackingHealthReport, StatusFollowsTheFlagAndTheHeartbeatAge) {
    auto clock = std::make_shared<pelto::testing::ManualClock>();
    TrackingHandles handles;
    handles.clock = clock;
    handles.is_tracking = runtime::make_shared_guarded<bool>(true);
    handles.last_heartbeat = runtime::make_shared_guarded<runtime::TimePoint>(clock->now_utc());
    struct Case {
        bool tracking;
        int64_t age;
        const char* status;
        bool healthy;
    };
    const std::vector<Case> cases = {
        {true, 0, "healthy", true},    {true, 299, "healthy", true},   {true, 300, "warning", false},
        {true, 599, "warning", false}, {true, 600, "error", false},    {true, -5, "healthy", true},
        {false, 0, "stopped", false},  {false, 900, "stopped", false},
    };
    for (const Case& c : cases) {
        handles.is_tracking->set(c.tracking);
        handles.last_heartbeat->set(clock->now_utc() - std::chrono::seconds(c.age));
        const TrackingHealth health = get_tracking_health(handles);
        EXPECT_EQ(health.status, c.status) << c.age;
        EXPECT_EQ(health.is_healthy, c.healthy) << c.age;
        EXPECT_EQ(health.seconds_since_heartbeat, c.age);
    }
    handles.is_tracking->set(true);
    handles.last_heartbeat->set(time_text::parse_rfc3339("2025-03-04T09:15:02.5+00:00").value());
    clock->set_utc(time_text::parse_rfc3339("2025-03-04T09:15:12.4+00:00").value());
    EXPECT_EQ(to_json_text(get_tracking_health(handles)),
              R"({"is_healthy":true,"is_tracking":true,"last_heartbeat":"2025-03-04T09:15:02.500+00:00",)"
              R"("seconds_since_heartbeat":9,"status":"healthy"})");
}

}  // namespace
}  // namespace pelto::tracker::testing
