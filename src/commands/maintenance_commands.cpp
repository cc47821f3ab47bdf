// Looking after the local store: a soft delete of one screenshot, removing all or the old
// screenshots, removing old activities that already reached the cloud, the store's size counters
// and the duplicate report. Nothing here touches the cloud.
#include "commands/bindings.h"
#include "commands/groups.h"
#include "core/log.h"

#include <fmt/format.h>

namespace pelto::commands {

namespace {

Result<Answer> delete_screenshot(const Call& c) {
    const int64_t id = c.args.i64("screenshotId");
    auto done = c.state->db->with([id](db::Database& db) -> Status {
        PELTO_TRY_STATUS(db.soft_delete_screenshot(id));
        log::out("🗑️  Soft-deleted screenshot ID: {}", id);
        return ok();
    });
    if (!done) return fail("Failed to delete: " + done.error().message);
    return Answer::text(fmt::format("🗑️ Deleted screenshot {}", id));
}

Result<Answer> delete_all_screenshots(const Call& c) {
    auto removed = c.state->db->with([](db::Database& db) -> Result<int64_t> {
        const int64_t n = PELTO_TRY(db.delete_all_screenshots());
        log::out("🗑️  Deleted {} screenshots from database", n);
        return n;
    });
    if (!removed) return fail("Failed to delete: " + removed.error().message);
    return Answer::text(fmt::format("🗑️ Deleted {} screenshots", *removed));
}

// Day counts whose cut-off cannot be written are the store's error; nothing is deleted then.
Result<Answer> cleanup_old_screenshots(const Call& c) {
    const int32_t days = c.args.i32("days");
    auto removed = c.state->db->with([days](db::Database& db) { return db.delete_screenshots_older_than(days); });
    if (!removed) return fail("Failed to delete: " + removed.error().message);
    return Answer::text(fmt::format("Deleted {} screenshots older than {} days", *removed, days));
}

Result<Answer> cleanup_old_activities(const Call& c) {
    const int64_t days = c.args.i64("retentionDays");
    auto removed = c.state->db->with([days](db::Database& db) { return db.cleanup_old_activities(days); });
    if (!removed) return fail("Failed to cleanup old activities: " + removed.error().message);
    return Answer::text(fmt::format("Cleaned up {} old activities (older than {} days)", *removed, days));
}

// A fixed template, so the keys keep this order rather than sorting.
Result<Answer> get_db_stats(const Call& c) {
    auto stats = c.state->db->with([](db::Database& db) { return db.get_stats(); });
    if (!stats) return fail("Failed to get database stats: " + stats.error().message);
    return Answer::text(
        fmt::format("{{\"total\":{},\"unsynced\":{},\"size_kb\":{}}}", stats->total, stats->unsynced, stats->size_kb));
}

Result<Answer> check_duplicate_activities(const Call& c) {
    auto report = c.state->db->with([](db::Database& db) { return db.check_duplicates(); });
    if (!report) return fail("Error checking duplicates: " + report.error().message);
    return Answer::text(*report);
}

}  // namespace

void bind_maintenance_commands(Bindings& b) {
    b.bind("delete_screenshot", delete_screenshot);
    b.bind("delete_all_screenshots", delete_all_screenshots);
    b.bind("cleanup_old_screenshots", cleanup_old_screenshots);
    b.bind("cleanup_old_activities", cleanup_old_activities);
    b.bind("get_db_stats", get_db_stats);
    b.bind("check_duplicate_activities", check_duplicate_activities);
}

}  // namespace pelto::commands
