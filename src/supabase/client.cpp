#include "supabase/client.h"

#include "build_settings.h"
#include "core/env.h"
#include "core/log.h"
#include "net/reply_excerpt.h"
#include "net/url.h"

#include <fmt/format.h>

namespace pelto::supabase {

const char* const kNotAuthenticated = "Not authenticated. Please login first.";

SupabaseClient::SupabaseClient(std::string url, std::string anon_key, net::ClientOptions options,
                               std::string geolocation_url)
    : url_(std::move(url)),
      anon_key_(std::move(anon_key)),
      http_(std::move(options)),
      geolocation_url_(std::move(geolocation_url)) {}

SupabaseClient SupabaseClient::from_environment() {
    using env::Absent;
    return SupabaseClient(
        env::read("SUPABASE_URL", Absent::unset_or_not_utf8).value_or(build::default_supabase_url),
        env::read("SUPABASE_ANON_KEY", Absent::unset_or_not_utf8).value_or(build::default_supabase_anon_key));
}

std::string SupabaseClient::default_geolocation_url() {
    return build::geolocation_url;
}

net::Request SupabaseClient::rest_request(net::Method method, std::string url) const {
    net::Request request;
    request.method = method;
    request.url = std::move(url);
    request.headers.emplace_back("apikey", anon_key_);
    request.headers.emplace_back("Authorization", fmt::format("Bearer {}", access_token_.value_or("")));
    request.carries_secret = true;
    return request;
}

Result<LoginResponse> SupabaseClient::grant(std::string_view grant_type, std::string body, std::string secret,
                                            std::string_view failure) {
    net::Request request = net::Request::json(
        net::Method::Post, fmt::format("{}/auth/v1/token?grant_type={}", url_, grant_type), std::move(body), true);
    request.headers.emplace_back("apikey", anon_key_);
    request.body_secrets.push_back(std::move(secret));
    const net::Response response = PELTO_TRY(http_.send(request));
    if (!response.is_success()) return fail(fmt::format("{}: {}", failure, net::body_excerpt(request, response)));
    // The reader names a wrong value's type, never a text of it: its errors quote nothing of a body.
    LoginResponse reply = PELTO_TRY(parse_login_response(response.body));
    access_token_ = reply.access_token;
    return reply;
}

Result<LoginResponse> SupabaseClient::login(std::string_view email, std::string_view password) {
    return grant("password", to_json_text(LoginRequest{std::string(email), std::string(password)}),
                 std::string(password), "Login failed");
}

Result<LoginResponse> SupabaseClient::refresh_token(std::string_view refresh_token) {
    return grant("refresh_token", to_json_text(RefreshRequest{std::string(refresh_token)}), std::string(refresh_token),
                 "Token refresh failed");
}

Result<json::Json> SupabaseClient::get_user_profile(std::string_view user_id) {
    if (!access_token_) return fail(kNotAuthenticated);
    const net::Request request = rest_request(
        net::Method::Get,
        fmt::format("{}/rest/v1/users?id=eq.{}&select=*,organizations(name)", url_, net::percent_encode(user_id)));
    const net::Response response = PELTO_TRY(http_.send(request));
    if (!response.is_success())
        return fail(fmt::format("Failed to get profile: {}", net::body_excerpt(request, response)));
    auto rows = json::parse_strict(response.body);
    if (!rows) return fail(fmt::format("error decoding response body: {}", rows.error().message));
    if (!rows->is_array())
        return fail(fmt::format("error decoding response body: invalid type: {}, expected a sequence",
                                rows->is_string() ? std::string("string") : json::describe(*rows)));
    if (rows->empty()) return fail("User profile not found");
    return json::Json((*rows)[0]);
}

Status SupabaseClient::delete_rows(std::string_view table, std::string_view query) {
    if (!access_token_) return fail(kNotAuthenticated);
    const net::Request request = rest_request(net::Method::Delete, fmt::format("{}/rest/v1/{}?{}", url_, table, query));
    const net::Response response = PELTO_TRY(http_.send(request));
    if (!response.is_success()) return fail(fmt::format("Failed to delete: {}", net::body_excerpt(request, response)));
    return ok();
}

Status SupabaseClient::sync_activities(const std::vector<ActivityPayload>& records) {
    if (!access_token_) return fail(kNotAuthenticated);
    net::Request request = rest_request(
        net::Method::Post, url_ + "/rest/v1/activities?on_conflict=user_id,timestamp,app_name,window_title");
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Prefer", "resolution=merge-duplicates");
    request.body = to_json_text(records, KeyOrder::Declared);
    const net::Response response = PELTO_TRY(http_.send(request));
    if (response.is_success()) {
        log::out("✅ Synced {} activities successfully", records.size());
        return ok();
    }
    const std::string excerpt = net::body_excerpt(request, response);
    log::out("❌ Sync error response: {}", excerpt);
    return fail(fmt::format("Sync failed: {}", excerpt));
}

Status SupabaseClient::sync_ai_contexts(const std::vector<AIContextPayload>& records) {
    if (records.empty()) return ok();
    log::out("🤖 Syncing {} AI contexts to Supabase...", records.size());
    if (!access_token_) return fail(kNotAuthenticated);
    net::Request request = rest_request(net::Method::Post, url_ + "/rest/v1/ai_contexts?on_conflict=id");
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Prefer", "resolution=merge-duplicates,return=representation");
    request.body = to_json_text(records, KeyOrder::Declared);
    const net::Response response = PELTO_TRY(http_.send(request));
    if (response.is_success()) {
        log::out("✅ Synced {} AI contexts successfully", records.size());
        // The reply represents the rows just sent, AI text included: its size says enough.
        log::out("📥 Supabase response: {}", net::body_size_text(response.body));
        return ok();
    }
    const std::string excerpt = net::body_excerpt(request, response);
    log::out("❌ AI context sync error: {}", excerpt);
    return fail(fmt::format("AI context sync failed: {}", excerpt));
}

Location SupabaseClient::get_location_from_ip() {
    net::Request request;
    request.method = net::Method::Get;
    request.url = geolocation_url_ + "/json/";
    const auto response = http_.send(request);
    if (!response) return {};
    const auto reply = json::parse_strict(response->body);
    if (!reply || !reply->is_object()) return {};
    auto text_at = [&](const char* key) -> std::optional<std::string> {
        auto it = reply->find(key);
        if (it == reply->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    return Location{text_at("city"), text_at("country")};
}

}  // namespace pelto::supabase
