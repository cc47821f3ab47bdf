#include "app/runtime.h"
#include "support/manual_clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace pelto::app {
namespace {

using namespace std::chrono_literals;

// A loop of the shape every agent loop has: check its generation, do a step, sleep.
Task start_counting_loop(Clock& clock, RunGeneration& gen, std::atomic<int>& steps) {
    const uint64_t mine = gen.begin();
    return spawn("counter", [&clock, &gen, &steps, mine] {
        while (gen.is_current(mine)) {
            ++steps;
            clock.sleep_for(5s);
        }
    });
}

TEST(RunGeneration, StopThenQuickStartLeavesExactlyOneLoop) {
    testing::ManualClock clock;
    RunGeneration gen;
    std::atomic<int> first{0}, second{0};
    Task a = start_counting_loop(clock, gen, first);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    gen.end();                                         // stop ...
    Task b = start_counting_loop(clock, gen, second);  // ... and start within one sample
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    clock.advance(5s);
    a.join();  // the old loop ends at its next check
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(first.load(), 1);
    for (int i = 0; i < 10; ++i) {
        clock.advance(5s);
        ASSERT_TRUE(clock.wait_for_sleepers(1));
    }
    EXPECT_EQ(second.load(), 12);
    EXPECT_EQ(clock.sleepers(), 1u);
    gen.end();
    clock.advance(5s);
    b.join();
}

TEST(ManualClock, StopWakesASleeperEarly) {
    testing::ManualClock clock;
    std::stop_source stop;
    std::atomic<bool> woke_by_deadline{true};
    Task t = spawn("sleeper", [&] { woke_by_deadline = clock.sleep_for(1h, stop.get_token()); });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    stop.request_stop();
    t.join();
    EXPECT_FALSE(woke_by_deadline.load());
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Runtime, ExceptionInATaskIsReportedNotFatal) {
    testing::LogCapture logs;
    Task t = spawn("boom", [] { throw std::runtime_error("bad state"); });
    t.join();
    EXPECT_EQ(logs.err(), std::vector<std::string>{"❌ Task boom failed: bad state"});
}

TEST(SystemClock, MonotonicReadingAdvancesAndSleepHonoursStop) {
    auto clock = system_clock();
    const auto a = clock->monotonic();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(clock->sleep_for(10s, stop.get_token()));  // returns at once
    EXPECT_GE(clock->monotonic(), a);
}

TEST(SystemClock, AwakeReadingFallsBehindTheBootTimeOneByTheTimeSuspended) {
    auto clock = system_clock();
    const Duration suspended_before = clock->time_suspended();
    const Duration awake = clock->monotonic_awake();
    const Duration boot = clock->monotonic();
    const Duration suspended_after = clock->time_suspended();
    EXPECT_GT(awake, Duration::zero());
    EXPECT_LE(awake, boot);
    // Read between the two suspend readings; the tolerance covers the moments between the reads.
    EXPECT_GE(boot - awake, suspended_before - 1s);
    EXPECT_LE(boot - awake, suspended_after + 1s);
}

}  // namespace
}  // namespace pelto::app
