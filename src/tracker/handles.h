// What the tracking loop and its watchdog share with the commands that start and stop them: the
// store, the run flag and heartbeat of the application state, the clock, a way to make a fresh
// tracker, and the bookkeeping that keeps at most one loop and one watchdog running.
#pragma once

#include "db/database.h"
#include "platform/activity_tracker.h"
#include "power_events/power_events.h"
#include "runtime/clock.h"
#include "runtime/guarded.h"
#include "runtime/runtime.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pelto::tracker {

using TrackerFactory = std::function<std::unique_ptr<platform::ActivityTracker>()>;

using RunTicket = runtime::RunTicket;

// The tracking loop's and the watchdog's share of the loop registry, and the heartbeat on the
// awake clock. Beginning a run supersedes the previous run of its kind and wakes it, so a stop
// followed at once by a start, or a watchdog restart, never leaves an old loop sampling.
class TrackingRuns {
public:
    enum class Kind { Loop, Watchdog };

    explicit TrackingRuns(std::shared_ptr<runtime::LoopRegistry> loops = std::make_shared<runtime::LoopRegistry>())
        : loops_(std::move(loops)) {}

    // A run for the caller's own thread (tests and benches).
    RunTicket begin(Kind kind) { return loops_->begin(loop_kind(kind)); }
    // A run on a thread of its own, by the registry's one start rule: when no thread can be made
    // the run ends again and the error is thrown on.
    runtime::LoopRun start(Kind kind, std::string name, std::function<void(const RunTicket&)> body) {
        return loops_->start(loop_kind(kind), std::move(name), std::move(body));
    }
    // Ends both kinds (stop_tracking): the running loop and watchdog wake and end.
    void end_all();
    bool is_current(Kind kind, uint64_t generation) const { return loops_->is_current(loop_kind(kind), generation); }

    // The last sign of life of the loop, kept on the clock that stops during suspend: the watchdog
    // measures its age there, so that a wall-clock change neither hides a dead loop nor restarts a
    // live one, and time asleep, in which the loop cannot give a sign, never counts as silence.
    void record_heartbeat(const runtime::Clock& clock) { heartbeat_ns_.store(clock.monotonic_awake().count()); }
    runtime::Duration heartbeat_age(const runtime::Clock& clock) const {
        return clock.monotonic_awake() - runtime::Duration(heartbeat_ns_.load());
    }

    size_t alive(Kind kind) const { return loops_->alive(loop_kind(kind)); }
    // Waits, at most `limit` of real time, until exactly that many loops and watchdogs are alive;
    // answers whether they were. For an orderly shutdown and for tests.
    bool wait_for_alive(size_t loops, size_t watchdogs, std::chrono::milliseconds limit) const;

    const std::shared_ptr<runtime::LoopRegistry>& registry() const { return loops_; }

private:
    static runtime::LoopKind loop_kind(Kind kind) {
        return kind == Kind::Loop ? runtime::LoopKind::tracking : runtime::LoopKind::watchdog;
    }

    std::shared_ptr<runtime::LoopRegistry> loops_;
    std::atomic<int64_t> heartbeat_ns_{0};
};

struct TrackingHandles {
    runtime::Shared<db::Database> db;
    runtime::Shared<bool> is_tracking;
    runtime::Shared<runtime::TimePoint> last_heartbeat;
    // The application state's one TrackingRuns, over its loop registry; never made here, so no
    // second set of generations can exist beside it.
    std::shared_ptr<TrackingRuns> runs;
    std::shared_ptr<runtime::Clock> clock;
    TrackerFactory make_tracker;
    // The process's sleep flag; tests hand in one of their own.
    const std::atomic<bool>* is_asleep = &power_events::IS_ASLEEP;
};

}  // namespace pelto::tracker
