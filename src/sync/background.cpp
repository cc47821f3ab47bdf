// The background task of a session's manager: a run every period on an interval timer (ticks that
// fall due during a run follow it back to back; periods spent suspended collapse into one).
#include "app/interval_timer.h"
#include "app/runtime.h"
#include "core/log.h"
#include "credentials/credentials.h"
#include "sync/manager.h"

#include <condition_variable>

namespace pelto::sync {

namespace {

struct TaskCount {
    std::mutex mutex;
    std::condition_variable changed;
    size_t running = 0;
};

TaskCount& task_count() {
    static TaskCount count;
    return count;
}

// Counts a task from its start to its end, however it ends.
class CountedTask {
public:
    CountedTask() {
        std::lock_guard lock(task_count().mutex);
        ++task_count().running;
    }
    ~CountedTask() {
        {
            std::lock_guard lock(task_count().mutex);
            --task_count().running;
        }
        task_count().changed.notify_all();
    }
    CountedTask(const CountedTask&) = delete;
    CountedTask& operator=(const CountedTask&) = delete;
};

void print_stop(Halt why) {
    // A raised stop signal ends the task silently: its session has been replaced or ended.
    if (why == Halt::SignedOut) log::out("🔄 Sync: not logged in, stopping background sync");
}

void background_sync(const std::shared_ptr<SyncManager>& manager, app::Clock& clock) {
    const std::stop_token stop = manager->stop_token();
    app::IntervalTimer timer(clock, kSyncPeriod);
    while (timer.wait_for_tick(stop)) {
        if (!credentials::is_logged_in()) {
            print_stop(Halt::SignedOut);
            return;
        }
        RunContext context(stop);
        const Result<SyncCounts> result = manager->sync_all(context);
        if (context.halted()) {
            print_stop(*context.halted());
            return;
        }
        if (!result) {
            // Only a refused API key or a deactivated account ends a run with an error.
            log::err("❌ Sync failed: {}", result.error().message);
            log::out("🔒 Sync: auth failure, stopping background sync");
            return;
        }
        if (result->activities > 0 || result->ai_contexts > 0)
            log::out("✅ Synced {} activities, {} AI contexts", result->activities, result->ai_contexts);
    }
}

}  // namespace

app::Task SyncManager::start_background_sync(std::shared_ptr<SyncManager> manager, std::shared_ptr<app::Clock> clock) {
    auto counted = std::make_shared<CountedTask>();  // counted from now, so a waiter never misses it
    return app::spawn("background sync", [manager = std::move(manager), clock = std::move(clock),
                                          counted = std::move(counted)] { background_sync(manager, *clock); });
}

size_t running_background_tasks() {
    std::lock_guard lock(task_count().mutex);
    return task_count().running;
}

bool wait_for_background_tasks(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(task_count().mutex);
    return task_count().changed.wait_for(lock, limit, [&] { return task_count().running == count; });
}

}  // namespace pelto::sync
