#include "account/account.h"

#include "api/encryption_key.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "credentials/credentials.h"
#include "encryption/field.h"
#include "net/http.h"
#include "net/reply_excerpt.h"
#include "net/url.h"

#include <fmt/format.h>

namespace pelto::account {

namespace {

constexpr const char* kEncryptionEnabled = "🔐 End-to-end encryption ENABLED";
constexpr const char* kKeySet = "🔐 Encryption key set for sync manager";
constexpr const char* kKeyOwed =
    "⚠️ No encryption key yet: activities and AI contexts wait until a sync fetches it";

// The portal's sign-in reply: a required value that is absent or not a text counts as missing, an
// optional one as absent.
struct PortalAuth {
    std::string api_key;
    std::string user_id;
    std::string email;
    std::optional<std::string> organization_id;
    std::optional<std::string> organization_name;
};

std::optional<std::string> text_at(const json::Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

Result<PortalAuth> read_portal_auth(const json::Json& reply) {
    PortalAuth auth;
    auto api_key = text_at(reply, "api_key");
    if (!api_key) return fail("No API key in response");
    auth.api_key = std::move(*api_key);
    static const json::Json no_user;
    const json::Json& user = reply.contains("user") ? reply["user"] : no_user;
    auto id = text_at(user, "id");
    if (!id) return fail("No user ID in response");
    auth.user_id = std::move(*id);
    auto email = text_at(user, "email");
    if (!email) return fail("No email in response");
    auth.email = std::move(*email);
    auth.organization_id = text_at(user, "organization_id");
    auth.organization_name = text_at(user, "organization_name");
    return auth;
}

// The one portal exchange of sign-in; every failure is the answer's text.
Result<PortalAuth> portal_sign_in(const net::ClientOptions& options, std::string_view email,
                                  std::string_view password) {
    const std::string origin = net::trim_trailing_slashes(net::portal_base_url(net::PortalCall::Other));
    const std::string url = origin + "/api/desktop/auth";
    log::out("🔐 Authenticating via portal: {}", url);
    json::OrderedJson body = json::OrderedJson::object();
    body["email"] = std::string(email);
    body["password"] = std::string(password);
    net::HttpClient client(options);
    net::Request request = net::Request::json(net::Method::Post, url, json::to_text(body), true);
    request.body_secrets.emplace_back(password);
    auto response = client.send(request);
    if (!response) return fail(fmt::format("Failed to connect to portal: {}", response.error().message));
    if (!response->is_success())
        return fail(
            fmt::format("Login failed ({}): {}", response->status_text(), net::body_excerpt(request, *response)));
    // A reply that carries the API key is never quoted, parse errors included (the reader withholds it).
    auto reply = json::parse_strict(response->body);
    if (!reply) return fail(fmt::format("Failed to parse auth response: {}", reply.error().message));
    return read_portal_auth(*reply);
}

// The key cached for this device and user, without network: what a session without a Supabase
// token still has. None when the cache is missing, corrupt or another user's.
std::optional<std::string> cached_key(const std::string& user_id) {
    auto device = api::get_device_uuid();
    if (!device) return std::nullopt;
    auto cached = api::load_cached_key(*device, user_id);
    if (!cached || !*cached) return std::nullopt;
    log::out(kEncryptionEnabled);
    return std::move(**cached);
}

// The key of a session that has an access token: fetched, owed (a failure that may pass, so the
// session's runs fetch it again), or none (the portal refuses this user a key).
struct SessionKey {
    std::optional<std::string> key;
    std::optional<std::string> owed_with;  // the access token the runs fetch it with
    std::optional<Error> error;
};

SessionKey fetch_session_key(const std::string& access_token, const std::string& user_id) {
    auto fetched = api::fetch_session_key(access_token, user_id);
    if (fetched) return {std::move(*fetched), std::nullopt, std::nullopt};
    std::optional<std::string> owed_with;
    if (!api::is_key_refused(fetched.error().message)) owed_with = access_token;
    return {std::nullopt, std::move(owed_with), std::move(fetched.error())};
}

std::shared_ptr<sync::SyncManager> build_manager(app::AppState& state, std::string user_id,
                                                 std::optional<std::string> organization_id,
                                                 std::optional<std::string> api_key, SessionKey key) {
    auto manager = sync::SyncManager::create(state.db, state.supabase, std::move(user_id), std::move(organization_id));
    manager->portal_http_options = state.http;
    if (api_key) manager->api_key = std::move(api_key);
    if (key.key) {
        log::out(kKeySet);
        manager->encryption_key = std::move(key.key);
    } else if (key.owed_with) {
        log::err(kKeyOwed);
        manager->key_fetch_token = std::move(key.owed_with);
    }
    return manager;
}

// A restore that a sign-in or a sign-out overtook leaves the session to it, and answers as a
// restore begun now would first answer.
Result<std::string> overtaken_restore() {
    auto user_id = credentials::get_user_id();
    if (!user_id) return fail(fmt::format("No stored session: {}", user_id.error().message));
    return std::string("Session restored");
}

// Whether a sign-in or sign-out came after the restore of `user_id` began: one already counted,
// or one that has written or removed the file and is yet to be counted.
bool overtaken(const app::AppState& state, uint64_t since, const std::string& user_id) {
    if (state.account_changes.load() != since) return true;
    auto named = credentials::get_user_id();
    return !named || *named != user_id;
}

void set_auth_token(app::AppState& state, const std::string& token) {
    state.auth_token->set(token);
}

}  // namespace

bool store_sync_manager(app::AppState& state, std::shared_ptr<sync::SyncManager> manager, StoreMode mode,
                        uint64_t since) {
    const bool stored = state.sync_manager->with([&](std::shared_ptr<sync::SyncManager>& current) {
        // Checked under the lock that a sign-out counts its change under, so a sign-out either
        // finds this manager stored and stops it, or this restore finds the change.
        if (mode == StoreMode::IfCurrent && (current || overtaken(state, since, manager->user_id))) return false;
        if (current) current->stop();
        current = manager;
        return true;
    });
    // Started only once stored, so the task never runs for a manager that is already replaced.
    if (stored) (void)sync::SyncManager::start_background_sync(std::move(manager), state.clock, *state.loops);
    return stored;
}

void clear_sync_manager(app::AppState& state) {
    state.sync_manager->with([&](std::shared_ptr<sync::SyncManager>& current) {
        ++state.account_changes;
        if (current) current->stop();
        current.reset();
    });
}

Result<std::string> login_to_supabase(app::AppState& state, std::string_view email, std::string_view password) {
    if (!state.config->features.auth.required) return std::string("Demo mode: No authentication required");

    const PortalAuth auth = PELTO_TRY(portal_sign_in(state.http, email, password));
    log::out("✅ Authenticated: {} (org: {})", auth.email,
             auth.organization_name ? fmt::format("Some({})", text::quoted(*auth.organization_name)) : "None");
    if (auto saved = credentials::save_credentials_with_api_key(auth.api_key, auth.user_id, auth.email,
                                                                auth.organization_id, auth.organization_name);
        !saved)
        return fail(fmt::format("Failed to save credentials: {}", saved.error().message));
    // From here the file is this person's: a restore still under way must not store its session.
    ++state.account_changes;

    SessionKey key;
    const bool supabase_signed_in = state.supabase->with([&](supabase::SupabaseClient& client) {
        auto session = client.login(email, password);
        if (!session) {
            log::err("⚠️ Legacy Supabase login failed (sync will use API key): {}", session.error().message);
            return false;
        }
        set_auth_token(state, session->access_token);
        key = fetch_session_key(session->access_token, auth.user_id);
        if (key.key) log::out(kEncryptionEnabled);
        if (key.error) log::err("⚠️ Encryption key unavailable: {}", key.error->message);
        return true;
    });
    if (!supabase_signed_in) key.key = cached_key(auth.user_id);

    store_sync_manager(state, build_manager(state, auth.user_id, auth.organization_id, auth.api_key, std::move(key)),
                       StoreMode::Replace);
    return fmt::format("Logged in as {}", auth.email);
}

namespace {

// Stores the restored session unless a sign-in or sign-out came first, and answers accordingly.
Result<std::string> store_restored(app::AppState& state, std::shared_ptr<sync::SyncManager> manager, uint64_t since,
                                   std::string answer) {
    if (store_sync_manager(state, std::move(manager), StoreMode::IfCurrent, since)) return answer;
    return overtaken_restore();
}

Result<std::string> restore_with_api_key(app::AppState& state, uint64_t since, const std::string& user_id,
                                         std::string api_key) {
    log::out("🔑 Restoring session with API key...");
    std::optional<std::string> organization_id;
    if (auto stored = credentials::read_credentials()) organization_id = stored->organization_id;

    auto access_token = credentials::get_access_token();
    if (!access_token) {
        SessionKey key{cached_key(user_id), std::nullopt, std::nullopt};
        auto manager = build_manager(state, user_id, organization_id, std::move(api_key), std::move(key));
        return store_restored(state, std::move(manager), since, "Session restored (API key)");
    }

    state.supabase->with([&](supabase::SupabaseClient& client) { client.set_access_token(*access_token); });
    set_auth_token(state, *access_token);
    if (overtaken(state, since, user_id)) return overtaken_restore();
    SessionKey key = fetch_session_key(*access_token, user_id);
    if (key.key) log::out(kEncryptionEnabled);
    auto manager = build_manager(state, user_id, organization_id, std::move(api_key), std::move(key));
    return store_restored(state, std::move(manager), since, "Session restored successfully");
}

bool is_expired_token(std::string_view error) {
    return error.find("JWT expired") != std::string_view::npos || error.find("PGRST303") != std::string_view::npos;
}

Result<std::string> restore_legacy(app::AppState& state, uint64_t since, const std::string& user_id) {
    auto access_token = credentials::get_access_token();
    if (!access_token) return fail(fmt::format("Failed to get access token: {}", access_token.error().message));
    auto refresh_token = credentials::get_refresh_token();
    if (!refresh_token) return fail(fmt::format("Failed to get refresh token: {}", refresh_token.error().message));

    set_auth_token(state, *access_token);
    std::string session_token = *access_token;
    bool overtaken_in_refresh = false;
    const Result<std::optional<std::string>> organization_id =
        state.supabase->with([&](supabase::SupabaseClient& client) -> Result<std::optional<std::string>> {
            client.set_access_token(*access_token);
            auto profile = client.get_user_profile(user_id);
            if (!profile) {
                if (!is_expired_token(profile.error().message))
                    return fail(fmt::format("Failed to get user profile: {}", profile.error().message));
                log::out("🔄 Access token expired, refreshing...");
                auto renewed = client.refresh_token(*refresh_token);
                if (!renewed) return fail(fmt::format("Failed to refresh token: {}", renewed.error().message));
                // The grant may have outlasted the session: the newer sign-in or sign-out keeps the
                // file and the session token as it left them.
                if (overtaken(state, since, user_id)) {
                    overtaken_in_refresh = true;
                    return std::optional<std::string>();
                }
                // Only into the file of the person restored: it neither brings back a file that a
                // sign-out removed meanwhile nor writes into another person's.
                if (auto saved = credentials::save_refreshed_session(
                        user_id, renewed->access_token, renewed->refresh_token, renewed->user.id, renewed->user.email);
                    !saved)
                    log::out("⚠️ Failed to save refreshed credentials: {}", saved.error().message);
                set_auth_token(state, renewed->access_token);
                session_token = renewed->access_token;
                profile = client.get_user_profile(user_id);
                if (!profile)
                    return fail(fmt::format("Failed to get profile after refresh: {}", profile.error().message));
            }
            return text_at(*profile, "organization_id");
        });
    if (overtaken_in_refresh) return overtaken_restore();
    if (!organization_id) return std::unexpected(organization_id.error());
    if (overtaken(state, since, user_id)) return overtaken_restore();

    auto manager =
        build_manager(state, user_id, *organization_id, std::nullopt, fetch_session_key(session_token, user_id));
    return store_restored(state, std::move(manager), since, "Session restored successfully");
}

}  // namespace

Result<std::string> restore_session(app::AppState& state) {
    // Taken before the file is read: a sign-in or sign-out from here on overtakes this restore.
    const uint64_t since = state.account_changes.load();
    auto user_id = credentials::get_user_id();
    if (!user_id) return fail(fmt::format("No stored session: {}", user_id.error().message));
    const bool stored =
        state.sync_manager->with([](const std::shared_ptr<sync::SyncManager>& m) { return m != nullptr; });
    if (stored) return std::string("Session restored");
    if (auto api_key = credentials::get_api_key())
        return restore_with_api_key(state, since, *user_id, std::move(*api_key));
    return restore_legacy(state, since, *user_id);
}

}  // namespace pelto::account
