#include "runtime/runtime.h"
#include "support/manual_clock.h"
#include "support/refusing_threads.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace pelto::runtime {
namespace {

using namespace std::chrono_literals;

// A loop of the shape every agent loop has: check its generation, do a step, sleep.
LoopRun start_counting_loop(Clock& clock, LoopRegistry& loops, std::atomic<int>& steps) {
    return loops.start(LoopKind::screenshot, "counter", [&clock, &loops, &steps](const RunTicket& ticket) {
        while (loops.is_current(LoopKind::screenshot, ticket.generation)) {
            ++steps;
            clock.sleep_for(5s, ticket.stop);
        }
    });
}

TEST(LoopRegistry, StopThenQuickStartLeavesExactlyOneLoop) {
    testing::ManualClock clock;
    LoopRegistry loops;
    std::atomic<int> first{0}, second{0};
    const LoopRun a = start_counting_loop(clock, loops, first);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    loops.end(LoopKind::screenshot, LoopRegistry::Wake::no);      // stop ...
    const LoopRun b = start_counting_loop(clock, loops, second);  // ... and start within one sample
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    EXPECT_EQ(loops.alive(LoopKind::screenshot), 2u);
    clock.advance(5s);
    a.wait();  // the old loop ends at its next check
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(first.load(), 1);
    for (int i = 0; i < 10; ++i) {
        clock.advance(5s);
        ASSERT_TRUE(clock.wait_for_sleepers(1));
    }
    EXPECT_EQ(second.load(), 12);
    EXPECT_EQ(loops.alive(LoopKind::screenshot), 1u);
    loops.end(LoopKind::screenshot, LoopRegistry::Wake::no);
    clock.advance(5s);
    b.wait();
    EXPECT_TRUE(loops.wait_for_alive(LoopKind::screenshot, 0, 10s));
}

TEST(LoopRegistry, ANewRunWakesTheOldOneOnlyForKindsThatCutTheirWaitShort) {
    LoopRegistry loops;
    for (const auto& [kind, wakes] :
         {std::pair{LoopKind::tracking, true}, std::pair{LoopKind::watchdog, true}, std::pair{LoopKind::ai, true},
          std::pair{LoopKind::screenshot, false}, std::pair{LoopKind::sync, false}}) {
        const RunTicket old = loops.begin(kind);
        const RunTicket now = loops.begin(kind);
        EXPECT_FALSE(loops.is_current(kind, old.generation));
        EXPECT_TRUE(loops.is_current(kind, now.generation));
        EXPECT_EQ(old.stop.stop_requested(), wakes) << static_cast<int>(kind);
        loops.end(kind, LoopRegistry::Wake::no);
        EXPECT_FALSE(now.stop.stop_requested());
        EXPECT_EQ(loops.current(kind), 0u);
    }
}

TEST(LoopRegistry, AThreadThatCannotBeMadeLeavesNothingCountedAndALaterStartRuns) {
    testing::RefusingThreads threads;
    LoopRegistry loops(threads.starter());
    const RunTicket before = loops.begin(LoopKind::ai);
    threads.refuse->store(true);
    bool ran = false;
    EXPECT_THROW(loops.start(LoopKind::ai, "refused", [&](const RunTicket&) { ran = true; }), std::system_error);
    EXPECT_EQ(loops.alive(LoopKind::ai), 0u);
    EXPECT_EQ(loops.current(LoopKind::ai), 0u);  // no run of the kind is current, the old one neither
    EXPECT_TRUE(before.stop.stop_requested());
    EXPECT_FALSE(ran);

    threads.refuse->store(false);
    std::atomic<uint64_t> seen{0};
    const LoopRun run = loops.start(LoopKind::ai, "later", [&](const RunTicket& t) { seen = t.generation; });
    run.wait();
    EXPECT_EQ(seen.load(), run.ticket.generation);
    EXPECT_TRUE(loops.wait_for_alive(LoopKind::ai, 0, 10s));
}

TEST(LoopRegistry, EndAllWakesEveryKindAndTheWaitJoinsTheirThreads) {
    testing::ManualClock clock;
    LoopRegistry loops;
    std::vector<LoopRun> runs;
    for (const LoopKind kind :
         {LoopKind::tracking, LoopKind::watchdog, LoopKind::screenshot, LoopKind::ai, LoopKind::sync})
        runs.push_back(loops.start(kind, "sleeper", [&clock](const RunTicket& t) { clock.sleep_for(1h, t.stop); }));
    ASSERT_TRUE(clock.wait_for_sleepers(runs.size()));
    EXPECT_FALSE(loops.wait_until_none(0ms));

    loops.end_all();  // the clock never moves: only the stops end the sleeps
    EXPECT_TRUE(loops.wait_until_none(10s));
    for (const LoopRun& run : runs) {
        EXPECT_EQ(run.ended.wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(loops.is_current(LoopKind::tracking, run.ticket.generation));
    }
}

TEST(LoopRegistry, AnExceptionInALoopIsReportedAndTheThreadStillCountsAsEnded) {
    testing::LogCapture logs;
    LoopRegistry loops;
    loops.start(LoopKind::tracking, "boom", [](const RunTicket&) { throw std::runtime_error("bad state"); }).wait();
    EXPECT_TRUE(loops.wait_for_alive(LoopKind::tracking, 0, 10s));
    EXPECT_EQ(logs.err(), std::vector<std::string>{"❌ Task boom failed: bad state"});
}

TEST(ManualClock, StopWakesASleeperEarly) {
    testing::ManualClock clock;
    std::stop_source stop;
    std::atomic<bool> woke_by_deadline{true};
    std::thread sleeper([&] { woke_by_deadline = clock.sleep_for(1h, stop.get_token()); });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    stop.request_stop();
    sleeper.join();
    EXPECT_FALSE(woke_by_deadline.load());
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(TaskSet, AnExceptionInATaskIsReportedAndTheTaskStillEnds) {
    testing::LogCapture logs;
    TaskSet tasks;
    tasks.start("boom", [] { throw std::runtime_error("bad state"); });
    EXPECT_TRUE(tasks.wait_until_none(10s));
    EXPECT_EQ(logs.err(), std::vector<std::string>{"❌ Task boom failed: bad state"});
}

TEST(TaskSet, AnEndedTaskIsJoinedByTheNextStartSoManyCallsLeaveNoThreadsBehind) {
    TaskSet tasks;
    std::atomic<int> ran{0};
    for (int i = 0; i < 200; ++i) {
        tasks.start("one-off", [&ran] { ++ran; });
        ASSERT_TRUE(tasks.wait_for_alive(0, 10s));
        ASSERT_EQ(tasks.unjoined(), 1u) << i;  // only the task that just ended
    }
    EXPECT_EQ(ran.load(), 200);
    EXPECT_TRUE(tasks.wait_until_none(0ms));
    EXPECT_EQ(tasks.unjoined(), 0u);
}

TEST(TaskSet, TheWaitIsBoundedAndSeesARunningTaskEnd) {
    TaskSet tasks;
    std::promise<void> gate;
    std::atomic<bool> done{false};
    tasks.start("held", [opened = gate.get_future().share(), &done] {
        opened.wait();
        done = true;
    });
    EXPECT_FALSE(tasks.wait_until_none(0ms));
    EXPECT_EQ(tasks.alive(), 1u);
    auto waited = std::async(std::launch::async, [&] { return tasks.wait_until_none(30s); });
    gate.set_value();
    EXPECT_TRUE(waited.get());
    EXPECT_TRUE(done.load());
    EXPECT_EQ(tasks.unjoined(), 0u);
}

TEST(TaskSet, AThreadThatCannotBeMadeCountsNothingAndALaterStartRuns) {
    testing::RefusingThreads threads;
    TaskSet tasks(threads.starter());
    threads.refuse->store(true);
    std::atomic<bool> ran{false};
    EXPECT_THROW(tasks.start("refused", [&] { ran = true; }), std::system_error);
    EXPECT_EQ(tasks.alive(), 0u);
    EXPECT_TRUE(tasks.wait_until_none(0ms));

    threads.refuse->store(false);
    tasks.start("later", [&] { ran = true; });
    EXPECT_TRUE(tasks.wait_until_none(10s));
    EXPECT_TRUE(ran.load());
}

// The end of the process past its bound: what owns the task set or the loop registry goes while
// one of its threads still runs (a network call, say), and neither waits for it. The thread ends
// by itself once its call returns.
TEST(OneEndRule, TheOwnerGoesWithoutWaitingForAThreadStillRunning) {
    using Held = std::function<void()>;
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<void>(Held)>>> owners{
        {"task set",
         [](Held held) {
             auto tasks = std::make_shared<TaskSet>();
             tasks->start("past the bound", std::move(held));
             return std::shared_ptr<void>(tasks);
         }},
        {"loop registry",
         [](Held held) {
             auto loops = std::make_shared<LoopRegistry>();
             loops->start(LoopKind::sync, "past the bound", [held = std::move(held)](const RunTicket&) { held(); });
             return std::shared_ptr<void>(loops);
         }},
    };
    for (const auto& [name, start_held] : owners) {
        SCOPED_TRACE(name);
        std::promise<void> gate;
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ended = done->get_future();
        std::shared_ptr<void> owner = start_held([opened = gate.get_future().share(), done] {
            opened.wait();
            done->set_value();
        });
        auto dropped = std::async(std::launch::async, [&owner] { owner.reset(); });
        const std::future_status drop = dropped.wait_for(10s);
        gate.set_value();
        dropped.wait();
        EXPECT_EQ(drop, std::future_status::ready);
        EXPECT_EQ(ended.wait_for(10s), std::future_status::ready);
    }
}

// A command's task may hold the last share of the state that owns the set: the set then goes on
// that task's own thread, which must not wait for itself.
TEST(TaskSet, TheSetGoesOnTheThreadOfATaskThatHeldItsLastShare) {
    struct LastShare {
        std::shared_ptr<TaskSet> tasks;
        std::promise<void> gone;
        ~LastShare() {
            tasks.reset();
            gone.set_value();
        }
    };
    auto tasks = std::make_shared<TaskSet>();
    auto share = std::make_shared<LastShare>();
    share->tasks = tasks;
    std::future<void> set_gone = share->gone.get_future();
    std::promise<void> gate;
    tasks->start("holder", [opened = gate.get_future().share(), share = std::move(share)] { opened.wait(); });
    tasks.reset();
    gate.set_value();
    EXPECT_EQ(set_gone.wait_for(10s), std::future_status::ready);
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
}  // namespace pelto::runtime
