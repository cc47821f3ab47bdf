// The lock order of the application's shared state. A holder that needs two of these locks takes
// them in this order and never the other way round (the two chains of the start-up design joined
// into one, with `is_tracking` before `last_heartbeat` for start_tracking and the watchdog). The
// blocking locks are held only for the work on their member, never across a network call.
//
// Every build checks the order (PELTO_LOCK_ORDER_CHECK, on unless the build turns it off): a thread
// taking a ranked lock while it holds one of the same or a later rank breaks the order, with both
// ranks named, at the acquisition that would deadlock against a holder going the right way. What a
// broken rule does is the process's choice (see on_broken_rule): a test program stops there; the
// agent, whose person would lose tracking, window and tray over a deadlock that may never happen,
// writes the line once and goes on. The check costs a thread-local push and pop per acquisition,
// lost beside the work done under these locks. A build without it keeps no rank and checks nothing.
#pragma once

// Set to 1 or 0 by the pelto_runtime target for everything that uses it, so the layout of
// RankedMutex is the same in every translation unit.
#ifndef PELTO_LOCK_ORDER_CHECK
#error "PELTO_LOCK_ORDER_CHECK comes from the pelto_runtime target: link it"
#endif

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace pelto::runtime {

enum class LockRank : uint8_t {
    // Outside the order: no other ranked lock is taken under it (the loop registry's lock, for
    // one, may be taken under any of these: its stops are requested and its threads joined after
    // it is released).
    unranked,
    // ai::analysis_lock(), held across the analysis request; its holders take auth_token,
    // ai_processing_enabled and db.
    analysis,
    // Async locks first: held across network calls.
    sync_manager,
    sync_run,  // sync::sync_run_mutex()
    supabase,
    auth_token,
    // Blocking locks.
    session,  // credentials::SessionHold; its holders stop and start loops and write the store
    is_tracking,
    last_heartbeat,
    screenshot_loop_running,
    screenshot_capture,
    ai_processing_enabled,
    db,  // always the innermost lock
};

std::string_view rank_name(LockRank rank);

// What a broken threading rule (a lock taken against the order, a toolkit call off its thread)
// does to the process.
enum class OnBrokenRule : uint8_t {
    // Stop the process, its line on standard error: the default, so every test program fails at
    // the first one.
    abort,
    // Write its line on standard error the first time that line comes up and carry on: for the
    // agent, set by its main before any thread starts. The window tests fail on the line.
    report_once,
};

void on_broken_rule(OnBrokenRule what);

// A threading rule was broken; `line` names it (the same line for the same rule and place).
void rule_broken(std::string line);

#if PELTO_LOCK_ORDER_CHECK
namespace detail {
// Records that this thread takes (or gives up) a lock of `rank`; taking one against the order
// breaks a rule.
void lock_taken(LockRank rank);
void lock_released(LockRank rank);
}  // namespace detail
#endif

// A mutex with its place in the lock order (std::mutex itself in layout and cost when the check is off).
class RankedMutex {
public:
    explicit RankedMutex(LockRank rank = LockRank::unranked) noexcept
#if PELTO_LOCK_ORDER_CHECK
        : rank_(rank)
#endif
    {
        (void)rank;
    }

    void lock() {
#if PELTO_LOCK_ORDER_CHECK
        detail::lock_taken(rank_);
#endif
        mutex_.lock();
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
#if PELTO_LOCK_ORDER_CHECK
        detail::lock_taken(rank_);
#endif
        return true;
    }
    void unlock() {
#if PELTO_LOCK_ORDER_CHECK
        detail::lock_released(rank_);
#endif
        mutex_.unlock();
    }

private:
    std::mutex mutex_;
#if PELTO_LOCK_ORDER_CHECK
    LockRank rank_;
#endif
};

}  // namespace pelto::runtime
