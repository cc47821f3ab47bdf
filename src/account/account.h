// Signing in and resuming a stored session: the work behind the commands of the same names, which
// only decode their arguments and pass these answers on. Both end by storing the session's sync
// manager and starting its background sync.
//
// The session's manager is stored and dropped in one place each (store_sync_manager,
// clear_sync_manager); both raise the stop signal of the manager they drop, so the background task
// of a replaced or ended session makes no further upload. A restore that a sign-in or sign-out
// overtook leaves the session (file, token and manager) as that newer action left it.
//
// No password, token or API key is printed or put into an answer.
#pragma once

#include "app/app_state.h"
#include "core/result.h"
#include "sync/manager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelto::account {

// Signs in at the portal with e-mail and password, writes a fresh credentials file, opens a
// Supabase session with the same e-mail and password for the per-user key, and starts the
// session's sync. Answers "Logged in as {e-mail}" (or the demo answer when sign-in is not
// required); the Supabase step and the key are optional to success.
Result<std::string> login_to_supabase(app::AppState& state, std::string_view email, std::string_view password);

// Resumes the session the credentials file describes: "Session restored" when a manager is already
// stored, "Session restored (API key)" for a file as sign-in writes it, "Session restored
// successfully" otherwise.
Result<std::string> restore_session(app::AppState& state);

enum class StoreMode {
    Replace,    // sign-in: the new session replaces whatever is stored
    IfCurrent,  // restore: a session stored meanwhile, or a sign-in or sign-out since, comes first
};

// Stores `manager` as the session's and starts its background sync on the state's clock; the
// manager it replaces is stopped first. Answers false, storing and starting nothing, when `mode`
// is IfCurrent and a manager is already stored, `state.account_changes` is no longer `since` (its
// count when the restore began), or the credentials file no longer names the manager's user.
bool store_sync_manager(app::AppState& state, std::shared_ptr<sync::SyncManager> manager, StoreMode mode,
                        uint64_t since = 0);

// Empties the session's manager and stops it (sign-out, after it has cleared the credentials), and
// counts the sign-out, so that a restore under way stores nothing.
void clear_sync_manager(app::AppState& state);

}  // namespace pelto::account
