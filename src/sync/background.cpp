// The background task of a session's manager: a run every period on an interval timer (ticks that
// fall due during a run follow it back to back; periods spent suspended collapse into one).
#include "core/log.h"
#include "credentials/credentials.h"
#include "runtime/interval_timer.h"
#include "runtime/runtime.h"
#include "sync/manager.h"

#include <stop_token>

namespace pelto::sync {

namespace {

void print_stop(Halt why) {
    // A raised stop signal ends the task silently: its session has been replaced or ended.
    if (why == Halt::SignedOut) log::out("🔄 Sync: not logged in, stopping background sync");
}

void background_sync(const std::shared_ptr<SyncManager>& manager, runtime::Clock& clock,
                     const runtime::RunTicket& ticket) {
    // The end of the process ends the task as the end of its session does.
    const std::stop_callback end_of_process(ticket.stop, [&] { manager->stop(); });
    const std::stop_token stop = manager->stop_token();
    runtime::IntervalTimer timer(clock, kSyncPeriod);
    while (timer.wait_for_tick(stop)) {
        if (!credentials::is_logged_in()) {
            print_stop(Halt::SignedOut);
            return;
        }
        RunContext context(stop);
        const Result<SyncRun> result = manager->sync_all(context);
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
        // A failed step has printed its warning; the next tick tries its records again.
        const SyncCounts& uploaded = result->uploaded;
        if (uploaded.activities > 0 || uploaded.ai_contexts > 0)
            log::out("✅ Synced {} activities, {} AI contexts", uploaded.activities, uploaded.ai_contexts);
    }
}

}  // namespace

runtime::LoopRun SyncManager::start_background_sync(std::shared_ptr<SyncManager> manager,
                                                    std::shared_ptr<runtime::Clock> clock,
                                                    runtime::LoopRegistry& loops) {
    return loops.start(runtime::LoopKind::sync, "background sync",
                       [manager = std::move(manager), clock = std::move(clock)](const runtime::RunTicket& ticket) {
                           background_sync(manager, *clock, ticket);
                       });
}

}  // namespace pelto::sync
