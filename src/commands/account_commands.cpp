// Signing in, resuming a stored session, signing out and renewing the session's tokens. Sign-in
// and restore are the account module's work; these commands decode their arguments and pass its
// answers on unchanged. Sign-out and the refresh work on the credentials file and on the session
// held in memory (the sync manager, the Supabase client's token and `auth_token`).
#include "account/account.h"
#include "api/client_errors.h"
#include "commands/bindings.h"
#include "commands/groups.h"
#include "commands/loops.h"
#include "core/log.h"
#include "credentials/credentials.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <variant>

namespace pelto::commands {

namespace {

Result<Answer> text_result(Result<std::string> answer) {
    if (!answer) return std::unexpected(answer.error());
    return Answer::text(*answer);
}

Result<Answer> login_to_supabase(const Call& c) {
    const std::string& email = c.args.text("email");
    const std::string& password = c.args.text("password");
    return text_result(account::login_to_supabase(*c.state, email, password));
}

Result<Answer> restore_session(const Call& c) {
    return text_result(account::restore_session(*c.state));
}

// The three loops end at their next check, as after their stop commands but without those
// commands' lines; the capture switch and the stored settings stay as they are.
Result<Answer> logout_from_supabase(const Call& c) {
    app::AppState& state = *c.state;
    {
        // From the stops to the removal no answer of the ending session is applied, so none can
        // start a loop again behind the stops; a failed removal leaves the session as it was.
        const credentials::SessionHold hold;
        (void)stop_tracking(state);
        stop_screenshot_loop(state, CaptureSwitch::keep);
        state.ai_processing_enabled->set(false);
        if (auto cleared = credentials::clear_credentials(hold); !cleared)
            return fail("Failed to clear credentials: " + cleared.error().message);
    }
    state.auth_token->set(std::nullopt);
    // Drops the session's manager and raises its stop signal, so its background task makes no
    // further upload under the account that just signed out.
    account::clear_sync_manager(state);
    log::out("🔒 Logged out - all tracking/screenshots/AI stopped");
    return Answer::text("Logged out successfully");
}

// What the refresh under the `supabase` lock came to: the answer, or the error to report once the
// lock is released.
struct RefreshRefused {
    std::string error;
};

Result<Answer> force_refresh_session(const Call& c) {
    app::AppState& state = *c.state;
    if (state.config->is_demo()) return Answer::text("Demo mode");
    const auto refresh_token = credentials::get_refresh_token();
    if (!refresh_token) return fail("No refresh token: " + refresh_token.error().message);
    const auto user_id = credentials::get_user_id();
    if (!user_id) return fail("No user id: " + user_id.error().message);

    // Order: `supabase`, then `auth_token`, as sign-in takes them.
    std::variant<Result<Answer>, RefreshRefused> outcome =
        state.supabase->with([&](supabase::SupabaseClient& client) -> std::variant<Result<Answer>, RefreshRefused> {
            auto renewed = client.refresh_token(*refresh_token);
            if (!renewed) return RefreshRefused{renewed.error().message};
            // Written only into the file of the account the refresh was made for: a person who
            // signed out (or in as someone else) meanwhile is never signed back in by it.
            if (auto saved = credentials::save_refreshed_session(
                    *user_id, renewed->access_token, renewed->refresh_token, renewed->user.id, renewed->user.email);
                !saved)
                return Result<Answer>(fail("Refreshed but failed to save: " + saved.error().message));
            client.set_access_token(renewed->access_token);
            state.auth_token->set(renewed->access_token);
            log::out("✅ Force refresh succeeded");
            return Result<Answer>(Answer::text("Session refreshed"));
        });
    if (auto* refused = std::get_if<RefreshRefused>(&outcome)) {
        // Started after the lock is released; the command does not wait for it.
        api::client_errors::report_token_refresh_failed(state.tasks, api::client_errors::portal_url_from_env(),
                                                        *user_id, "desktop_force_refresh", refused->error, state.http);
        return fail(fmt::format("Refresh failed: {}. Please log in again.", refused->error));
    }
    return std::get<Result<Answer>>(std::move(outcome));
}

}  // namespace

void bind_account_commands(Bindings& b) {
    b.bind("login_to_supabase", login_to_supabase);
    b.bind("restore_session", restore_session);
    b.bind("logout_from_supabase", logout_from_supabase);
    b.bind("force_refresh_session", force_refresh_session);
}

}  // namespace pelto::commands
