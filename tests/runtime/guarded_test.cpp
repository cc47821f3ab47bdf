#include "runtime/guarded.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pelto::runtime {
namespace {

#if !PELTO_LOCK_ORDER_CHECK

static_assert(sizeof(RankedMutex) == sizeof(std::mutex), "a build without the check keeps no rank");

TEST(LockOrder, ABuildWithoutTheCheckChecksNothing) {
    GTEST_SKIP() << "this build turns the lock order check off";
}

#else

class LockOrder : public ::testing::Test {
protected:
    LockOrder() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    Guarded<bool> tracking_{LockRank::is_tracking, false};
    Guarded<int> heartbeat_{LockRank::last_heartbeat, 0};
    Guarded<int> db_{LockRank::db, 0};
    Guarded<int> unranked_{0};
};

TEST_F(LockOrder, AcquisitionsInOrderAndUnrankedOnesPass) {
    tracking_.with([&](bool&) {
        heartbeat_.with([&](int&) { db_.with([](int& v) { ++v; }); });
        unranked_.set(1);
    });
    db_.with([&](int&) { unranked_.set(2); });
    // Each release is seen: an earlier rank may be taken once the later one is given up, also after
    // a failure inside, and after a holder gave up a kept lock out of order.
    EXPECT_FALSE(db_.try_with([](int&) -> Status { throw std::runtime_error("boom"); }));
    {
        auto heartbeat = heartbeat_.lock();
        auto db = db_.lock();
        heartbeat.unlock();
        db.unlock();
    }
    tracking_.set(true);
    EXPECT_EQ(db_.get(), 1);
    EXPECT_EQ(unranked_.get(), 2);
}

TEST_F(LockOrder, AnAcquisitionAgainstTheOrderStopsTheProcessNamingBothLocks) {
    EXPECT_DEATH(db_.with([&](int&) { tracking_.get(); }), "lock order violated: taking is_tracking while holding db");
    EXPECT_DEATH(heartbeat_.with([&](int&) { unranked_.with([&](int&) { tracking_.set(true); }); }),
                 "lock order violated: taking is_tracking while holding last_heartbeat");
    // A kept lock counts until it is given up.
    EXPECT_DEATH(
        {
            auto held = db_.lock();
            heartbeat_.get();
        },
        "lock order violated: taking last_heartbeat while holding db");
    // Two locks of one rank (a holder of one store taking another) are against the order too.
    Guarded<int> other_db{LockRank::db, 0};
    EXPECT_DEATH(db_.with([&](int&) { other_db.get(); }), "lock order violated: taking db while holding db");
}

TEST_F(LockOrder, InTheAgentAnInversionIsWrittenOnceAndTheCallGoesOn) {
    const auto as_the_agent = [&] {
        on_broken_rule(OnBrokenRule::report_once);
        for (int pass = 0; pass < 3; ++pass) db_.with([&](int&) { heartbeat_.with([](int& v) { ++v; }); });
        // Another pair of ranks is a line of its own.
        heartbeat_.with([&](int&) { tracking_.set(true); });
        // The locks taken against the order were given up: the right order passes silently. It
        // takes locks of its own, so a thread checker that tracks each mutex sees no cycle.
        Guarded<bool> tracking{LockRank::is_tracking, false};
        Guarded<int> heartbeat{LockRank::last_heartbeat, heartbeat_.get()};
        Guarded<int> db{LockRank::db, 0};
        tracking.with([&](bool&) { heartbeat.with([&](int& v) { db.with([&](int&) { v += 10; }); }); });
        std::exit(heartbeat.get());
    };
    // In a child of its own: the setting and the lines already written last for the process.
    EXPECT_EXIT(as_the_agent(), ::testing::ExitedWithCode(13),
                "^lock order violated: taking last_heartbeat while holding db\n"
                "lock order violated: taking is_tracking while holding last_heartbeat\n$");
}

TEST_F(LockOrder, EachThreadKeepsItsOwnHeldLocks) {
    // Another thread holding the innermost lock does not order this thread's acquisitions.
    auto db = db_.lock();
    std::thread other([&] { tracking_.with([&](bool&) { heartbeat_.set(1); }); });
    other.join();
    db.unlock();
    EXPECT_EQ(heartbeat_.get(), 1);
}

#endif

TEST(Guarded, AFailureInsideTheLockIsTheOperationsErrorAndTheValueStaysUsable) {
    auto value = make_shared_guarded<int>(1);
    const Status thrown = value->try_with([](int& v) {
        v = 2;
        throw std::runtime_error("disk on fire");
    });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message, "disk on fire");

    const Result<int> failed = value->try_with([](int&) -> Result<int> { return fail("no such row"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no such row");

    // The lock was released both times: another thread can take it and sees the write made
    // before the throw.
    int seen = 0;
    std::thread([&] { seen = value->with([](int& v) { return v; }); }).join();
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(value->try_with([](int& v) { return v * 10; }).value_or(0), 20);
}

}  // namespace
}  // namespace pelto::runtime
