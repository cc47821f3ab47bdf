// Deleting activities: locally first (that decides the answer), then the same rows in the cloud
// when a session is held in memory. The cloud filter names exactly the rows deleted here, the
// signed-in user and this device, so neither another computer's rows (whose local ids overlap
// ours) nor rows this deletion did not remove are ever addressed.
#include "commands/bindings.h"
#include "commands/groups.h"
#include "core/log.h"
#include "core/system.h"
#include "net/url.h"
#include "sync/manager.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <span>

namespace pelto::commands {

namespace {

constexpr size_t ids_per_cloud_delete = 100;

// The user of the session held in memory, if any; the lock is held only to copy it.
std::optional<std::string> session_user(app::AppState& state) {
    return state.sync_manager->with([](const std::shared_ptr<sync::SyncManager>& manager) {
        return manager ? std::optional<std::string>(manager->user_id) : std::nullopt;
    });
}

// The user and device conditions every cloud delete carries, values percent-encoded.
std::string owner_filter(const std::string& user_id) {
    const std::string device = sync::device_id_from(sys::host_name());
    return fmt::format("user_id=eq.{}&device_id=eq.{}", net::percent_encode(user_id), net::percent_encode(device));
}

Result<Answer> delete_activity(const Call& c) {
    app::AppState& state = *c.state;
    const int64_t id = c.args.i64("id");
    log::out("🗑️ Delete request received for activity ID: {}", id);
    const auto deleted = state.db->with([id](db::Database& db) {
        log::out("🔴 Attempting to delete from local database...");
        return db.delete_activity(id);
    });
    if (!deleted) return fail("Failed to delete from local database: " + deleted.error().message);
    log::out("✅ Deleted from local database");

    log::out("🔴 Checking if logged in to Supabase...");
    if (const auto user = session_user(state)) {
        log::out("✅ Logged in! Deleting from Supabase...");
        const std::string filter = fmt::format("synced_from_local_id=eq.{}&{}", id, owner_filter(*user));
        const Status removed = state.supabase->with(
            [&](supabase::SupabaseClient& client) { return client.delete_rows("activities", filter); });
        if (!removed)
            log::out("⚠️ Deleted locally but Supabase delete failed: {}", removed.error().message);
        else
            log::out("✅ Deleted activity {} from both local and Supabase", id);
    } else {
        log::out("⚠️ Not logged in - only deleted locally");
    }
    log::out("🎉 DELETE COMPLETE for ID: {}", id);
    return Answer::text(fmt::format("Activity {} deleted", id));
}

Result<Answer> delete_activities_by_pattern(const Call& c) {
    app::AppState& state = *c.state;
    const std::string& pattern = c.args.text("windowTitlePattern");
    const auto ids = state.db->with([&pattern](db::Database& db) { return db.delete_activities_by_pattern(pattern); });
    if (!ids) return fail("Failed to delete from local database: " + ids.error().message);

    // Nothing removed here: nothing of ours to remove in the cloud either.
    if (!ids->empty()) {
        if (const auto user = session_user(state)) {
            const std::string owner = owner_filter(*user);
            const Status removed = state.supabase->with([&](supabase::SupabaseClient& client) -> Status {
                for (size_t at = 0; at < ids->size(); at += ids_per_cloud_delete) {
                    const std::span<const int64_t> chunk =
                        std::span(*ids).subspan(at, std::min(ids_per_cloud_delete, ids->size() - at));
                    const std::string filter =
                        fmt::format("synced_from_local_id=in.({})&{}", fmt::join(chunk, ","), owner);
                    PELTO_TRY_STATUS(client.delete_rows("activities", filter));
                }
                return ok();
            });
            if (!removed)
                log::out("⚠️ Deleted {} locally but Supabase delete failed: {}", ids->size(),
                         removed.error().message);
            else
                log::out("✅ Deleted {} activities from both local and Supabase", ids->size());
        }
    }
    return Answer::text(fmt::format("Deleted {} activities matching pattern '{}'", ids->size(), pattern));
}

}  // namespace

void bind_deletion_commands(Bindings& b) {
    b.bind("delete_activity", delete_activity);
    b.bind("delete_activities_by_pattern", delete_activities_by_pattern);
}

}  // namespace pelto::commands
