#include "runtime/lock_order.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pelto::runtime {

std::string_view rank_name(LockRank rank) {
    switch (rank) {
        case LockRank::unranked:
            return "unranked";
        case LockRank::analysis:
            return "analysis";
        case LockRank::sync_manager:
            return "sync_manager";
        case LockRank::sync_run:
            return "sync run";
        case LockRank::supabase:
            return "supabase";
        case LockRank::auth_token:
            return "auth_token";
        case LockRank::session:
            return "session";
        case LockRank::is_tracking:
            return "is_tracking";
        case LockRank::last_heartbeat:
            return "last_heartbeat";
        case LockRank::screenshot_loop_running:
            return "screenshot_loop_running";
        case LockRank::screenshot_capture:
            return "screenshot_capture";
        case LockRank::ai_processing_enabled:
            return "ai_processing_enabled";
        case LockRank::db:
            return "db";
    }
    return "?";
}

#if PELTO_LOCK_ORDER_CHECK
namespace detail {

namespace {
// The ranked locks this thread holds, in the order taken.
thread_local std::vector<LockRank> held;
}  // namespace

void lock_taken(LockRank rank) {
    if (rank == LockRank::unranked) return;
    if (!held.empty()) {
        const LockRank innermost = *std::max_element(held.begin(), held.end());
        if (innermost >= rank) {
            std::fprintf(stderr, "lock order violated: taking %.*s while holding %.*s\n",
                         static_cast<int>(rank_name(rank).size()), rank_name(rank).data(),
                         static_cast<int>(rank_name(innermost).size()), rank_name(innermost).data());
            std::abort();
        }
    }
    held.push_back(rank);
}

void lock_released(LockRank rank) {
    if (rank == LockRank::unranked) return;
    // Locks may be given up in any order (unique_lock): drop the latest of this rank.
    if (auto it = std::find(held.rbegin(), held.rend(), rank); it != held.rend()) held.erase(std::next(it).base());
}

}  // namespace detail
#endif

}  // namespace pelto::runtime
