// What the tracking loop and its watchdog share with the commands that start and stop them: the
// store, the run flag and heartbeat of the application state, the clock, a way to make a fresh
// tracker, and the bookkeeping that keeps at most one loop and one watchdog running.
#pragma once

#include "app/clock.h"
#include "app/guarded.h"
#include "app/runtime.h"
#include "db/database.h"
#include "platform/activity_tracker.h"
#include "power_events/power_events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace pelto::tracker {

using TrackerFactory = std::function<std::unique_ptr<platform::ActivityTracker>()>;

// The right to run one loop or one watchdog: it ends once `generation` is no longer current, and
// `stop` cuts its sleeps short when that happens.
struct RunTicket {
    uint64_t generation = 0;
    std::stop_token stop;
};

// Run generations of the loop and the watchdog, the heartbeat on the awake clock, and counts
// of the tasks alive. Beginning a run supersedes the previous run of its kind and wakes it, so a
// stop followed at once by a start, or a watchdog restart, never leaves an old loop sampling.
class TrackingRuns {
public:
    enum class Kind { Loop, Watchdog };

    RunTicket begin(Kind kind);
    // Ends both kinds (stop_tracking): the running loop and watchdog wake and end.
    void end_all();
    bool is_current(Kind kind, uint64_t generation) const;

    // The last sign of life of the loop, kept on the clock that stops during suspend: the watchdog
    // measures its age there, so that a wall-clock change neither hides a dead loop nor restarts a
    // live one, and time asleep, in which the loop cannot give a sign, never counts as silence.
    void record_heartbeat(const app::Clock& clock) { heartbeat_ns_.store(clock.monotonic_awake().count()); }
    app::Duration heartbeat_age(const app::Clock& clock) const {
        return clock.monotonic_awake() - app::Duration(heartbeat_ns_.load());
    }

    // Tasks register for their lifetime, so the state can tell how many are alive.
    class Alive {
    public:
        Alive(std::shared_ptr<TrackingRuns> runs, Kind kind);
        ~Alive();
        Alive(const Alive&) = delete;
        Alive& operator=(const Alive&) = delete;

    private:
        std::shared_ptr<TrackingRuns> runs_;
        Kind kind_;
    };
    size_t alive(Kind kind) const;
    // Waits, at most `limit` of real time, until exactly that many loops and watchdogs are alive;
    // answers whether they were. For an orderly shutdown and for tests.
    bool wait_for_alive(size_t loops, size_t watchdogs, std::chrono::milliseconds limit) const;

private:
    app::RunGeneration loops_;
    app::RunGeneration watchdogs_;
    std::atomic<int64_t> heartbeat_ns_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::stop_source loop_stop_;
    std::stop_source watchdog_stop_;
    size_t loops_alive_ = 0;
    size_t watchdogs_alive_ = 0;
};

struct TrackingHandles {
    app::Shared<db::Database> db;
    app::Shared<bool> is_tracking;
    app::Shared<app::TimePoint> last_heartbeat;
    // The process's one TrackingRuns (the application state's); never made here, so no second
    // set of generations can exist beside it.
    std::shared_ptr<TrackingRuns> runs;
    std::shared_ptr<app::Clock> clock;
    TrackerFactory make_tracker;
    // The process's sleep flag; tests hand in one of their own.
    const std::atomic<bool>* is_asleep = &power_events::IS_ASLEEP;
};

}  // namespace pelto::tracker
