#include "runtime/lock_order.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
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

namespace {

std::atomic<OnBrokenRule> broken_rule_policy{OnBrokenRule::abort};

// The lines already written, so a rule broken in a loop costs one line, not one per pass. A plain
// mutex: a ranked one would check itself.
struct Reported {
    std::mutex mutex;
    std::unordered_set<std::string> lines;
};

Reported& reported() {
    static auto* kept = new Reported;  // never destroyed: a loop thread may report during exit
    return *kept;
}

}  // namespace

void on_broken_rule(OnBrokenRule what) {
    broken_rule_policy.store(what);
}

void rule_broken(std::string line) {
    if (broken_rule_policy.load() == OnBrokenRule::abort) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::abort();
    }
    Reported& seen = reported();
    std::lock_guard lock(seen.mutex);
    if (seen.lines.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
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
        if (innermost >= rank)
            rule_broken(
                fmt::format("lock order violated: taking {} while holding {}", rank_name(rank), rank_name(innermost)));
    }
    // Kept also when the order was broken and the process goes on, so the release finds it.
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
