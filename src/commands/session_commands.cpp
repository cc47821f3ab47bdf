// Signing in and out, the stored account, the manual sync and the session refresh. The account
// lives in two places: the credentials file (read afresh by every credentials call) and the
// session held in memory (the sync manager, the access token of the Supabase client and
// `auth_token`); each command says which half it touches.
#include "commands/bindings.h"
#include "commands/groups.h"
#include "core/log.h"
#include "credentials/credentials.h"
#include "sync/manager.h"

#include <fmt/format.h>

namespace pelto::commands {

namespace {

Result<Answer> is_logged_in(const Call& c) {
    if (c.state->config->is_demo()) return Answer::boolean(true);
    return Answer::boolean(credentials::is_logged_in());
}

Result<Answer> get_user_info(const Call&) {
    auto email = credentials::get_user_email();
    if (!email) return fail("Not logged in");
    return Answer::text(*email);
}

Result<Answer> clear_credentials(const Call&) {
    if (auto done = credentials::clear_credentials(); !done)
        return fail("Failed to clear credentials: " + done.error().message);
    log::out("🗑️ Credentials cleared (user unchecked Remember me)");
    return Answer::text("Credentials cleared");
}

// Holds the session's manager for the whole run, so sign-in, restore and sign-out wait for it.
Result<Answer> force_sync(const Call& c) {
    if (!c.state->config->features.sync.enabled) return fail("Sync is disabled in config (demo mode)");
    return c.state->sync_manager->with([](const std::shared_ptr<sync::SyncManager>& manager) -> Result<Answer> {
        if (!manager) return fail("Not logged in");
        const Result<sync::SyncRun> run = manager->force_sync();
        // A refused or deactivated API key ends the run: the same key would be refused again.
        if (!run) return fail("Sync failed: " + run.error().message);
        // Records left waiting are not up to date, whatever an earlier step uploaded: a person who
        // syncs before closing the laptop must not be told all is safe.
        if (run->failed) return fail(fmt::format("Sync failed: {}: {}", run->failed->step, run->failed->reason));
        const sync::SyncCounts& counts = run->uploaded;
        log::out("🎉 Force sync complete: {} activities, {} AI contexts", counts.activities, counts.ai_contexts);
        if (counts.activities == 0 && counts.ai_contexts == 0) return Answer::text("Everything up to date");
        return Answer::text(fmt::format("Synced {} activities, {} AI contexts", counts.activities, counts.ai_contexts));
    });
}

}  // namespace

void bind_session_commands(Bindings& b) {
    b.bind("is_logged_in", is_logged_in);
    b.bind("get_user_info", get_user_info);
    b.bind("clear_credentials", clear_credentials);
    b.bind("force_sync", force_sync);
}

}  // namespace pelto::commands
