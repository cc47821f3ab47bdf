#include "api/encryption_key.h"

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/system.h"
#include "core/text.h"
#include "core/time_text.h"
#include "credentials/credentials.h"
#include "encryption/field.h"
#include "net/codec.h"
#include "net/http.h"
#include "net/reply_excerpt.h"
#include "net/url.h"

#include <fmt/format.h>

namespace pelto::api {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCacheFileName = ".pelto_encryption_key.json";

std::string xor_with(std::string_view bytes, std::string_view device_id) {
    std::string out(bytes);
    if (device_id.empty()) return out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ device_id[i % device_id.size()]);
    return out;
}

struct CachedKey {
    std::string device_id;
    std::optional<std::string> user_id;
    std::string encrypted_key;
};

Result<CachedKey> parse_cache(std::string_view text) {
    const json::Json value = PELTO_TRY(json::parse_strict(text));
    const auto reader = PELTO_TRY(json::RecordReader::open_secret(value, "CachedKey"));
    CachedKey record;
    record.device_id = PELTO_TRY(reader.string("device_id"));
    record.user_id = PELTO_TRY(reader.optional_string("user_id"));
    record.encrypted_key = PELTO_TRY(reader.string("encrypted_key"));
    PELTO_TRY(reader.string("created_at"));  // required, though nothing depends on it
    return record;
}

Result<std::string> parse_key_response(std::string_view body) {
    const json::Json value = PELTO_TRY(json::parse_strict(body));
    const auto reader = PELTO_TRY(json::RecordReader::open_secret(value, "KeyResponse"));
    std::string key = PELTO_TRY(reader.string("encryption_key"));
    PELTO_TRY(reader.string("device_id"));  // must be present; its value is not used
    return key;
}

}  // namespace

Result<std::string> get_device_uuid() {
    auto host = sys::host_name();
    if (!host) return fail(fmt::format("Failed to get hostname: {}", host.error().message));
    return "device-" + text::to_valid_utf8(*host);
}

Result<fs::path> get_key_cache_path() {
    const auto home = sys::home_dir();
    if (!home) return fail("Failed to get home directory");
    return *home / kCacheFileName;
}

std::string simple_encrypt(std::string_view key, std::string_view device_id) {
    return net::base64_encode(xor_with(key, device_id));
}

std::string simple_decrypt(std::string_view encoded, std::string_view device_id) {
    auto bytes = net::base64_decode(encoded);
    if (!bytes) return {};
    std::string revealed = xor_with(*bytes, device_id);
    if (!text::is_valid_utf8(revealed)) return {};
    return revealed;
}

Result<std::optional<std::string>> load_cached_key(std::string_view device_id,
                                                   const std::optional<std::string>& user_id) {
    const fs::path path = PELTO_TRY(get_key_cache_path());
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) return std::optional<std::string>();
    const std::string text = PELTO_TRY(files::read_text(path));
    const CachedKey record = PELTO_TRY(parse_cache(text));

    if (record.device_id != device_id) {
        log::out("⚠️ Cached key is for different device, ignoring");
        return std::optional<std::string>();
    }
    // A key serves only the user it was fetched for; with either id unknown that cannot be shown.
    if (!user_id || !record.user_id) return std::optional<std::string>();
    if (*record.user_id != *user_id) {
        log::out("⚠️ Cached key belongs to different user ({}), fetching new key", *record.user_id);
        return std::optional<std::string>();
    }
    std::string key = simple_decrypt(record.encrypted_key, device_id);
    if (!encryption::is_valid_key(key)) return fail("cached key is not 64 hexadecimal digits");
    log::out("✅ Loaded encryption key from cache");
    return std::optional<std::string>(std::move(key));
}

Status cache_encryption_key(std::string_view key, std::string_view device_id,
                            const std::optional<std::string>& user_id) {
    const fs::path path = PELTO_TRY(get_key_cache_path());
    json::OrderedJson record = json::OrderedJson::object();
    record["device_id"] = std::string(device_id);
    record["user_id"] = user_id ? json::OrderedJson(*user_id) : json::OrderedJson(nullptr);
    record["encrypted_key"] = simple_encrypt(key, device_id);
    record["created_at"] = time_text::to_rfc3339(time_text::now_utc());
    PELTO_TRY_STATUS(files::write_atomic(path, json::to_text(record), 0600));
    log::out("💾 Encryption key cached locally (user: {})", user_id ? *user_id : std::string("unknown"));
    return ok();
}

void remove_key_cache_leftovers() {
    if (const auto path = get_key_cache_path()) files::remove_write_leftovers(*path);
}

Result<std::string> fetch_encryption_key_from_server(std::string_view base_url, std::string_view access_token,
                                                     std::string_view device_id) {
    net::HttpClient client;
    net::Request request;
    request.method = net::Method::Get;
    request.url = fmt::format("{}/api/encryption-keys?device_id={}", base_url, net::percent_encode(device_id));
    request.headers.emplace_back("Authorization", fmt::format("Bearer {}", access_token));
    request.carries_secret = true;

    log::out("🔑 Fetching encryption key from server...");
    const net::Response response = PELTO_TRY(client.send(request));
    if (!response.is_success())
        return fail(fmt::format("API returned {}: {}", response.status_text(), net::body_excerpt(request, response)));

    auto key = parse_key_response(response.body);
    if (!key) {
        // A success body may hold the key even when it does not parse, so it is never quoted.
        if (response.body.empty())
            return fail(fmt::format("Failed to parse response: {} - Body: ", key.error().message));
        return fail(fmt::format("Failed to parse response: {} - Body: {}", key.error().message,
                                net::withheld_body_text(response.body)));
    }
    log::out("✅ Encryption key fetched successfully");
    return key;
}

namespace {

Result<std::string> get_or_fetch_for_user(std::string_view base_url, std::string_view access_token,
                                          std::string_view device_id, const std::optional<std::string>& user_id) {
    if (auto cached = load_cached_key(device_id, user_id); cached && *cached) {
        log::out("🔑 Using cached encryption key");
        return std::move(**cached);
    }
    std::string key = PELTO_TRY(fetch_encryption_key_from_server(base_url, access_token, device_id));
    if (auto written = cache_encryption_key(key, device_id, user_id); !written)
        log::out("⚠️ Failed to cache encryption key: {}", written.error().message);
    return key;
}

}  // namespace

Result<std::string> get_or_fetch_encryption_key(std::string_view base_url, std::string_view access_token,
                                                std::string_view device_id) {
    std::optional<std::string> user_id;
    if (auto id = credentials::get_user_id()) user_id = std::move(*id);
    return get_or_fetch_for_user(base_url, access_token, device_id, user_id);
}

Result<std::string> fetch_user_encryption_key(std::string_view access_token) {
    const std::string device_id = PELTO_TRY(get_device_uuid());
    const std::string base_url = net::portal_base_url(net::PortalCall::KeyFetchOrErrorReport);
    return get_or_fetch_encryption_key(base_url, access_token, device_id);
}

Result<std::string> fetch_session_key(std::string_view access_token, const std::string& user_id) {
    const std::string device_id = PELTO_TRY(get_device_uuid());
    const std::string base_url = net::portal_base_url(net::PortalCall::KeyFetchOrErrorReport);
    std::string key = PELTO_TRY(get_or_fetch_for_user(base_url, access_token, device_id, user_id));
    // Any other form would make every sealed upload fail.
    if (!encryption::is_valid_key(key)) return fail("the key is not 64 hexadecimal digits");
    return key;
}

bool is_key_refused(std::string_view fetch_error) {
    // The status leads the text of a refused fetch ("API returned {status}: {body}").
    return fetch_error.starts_with("API returned 403 ") || fetch_error.starts_with("API returned 404 ");
}

}  // namespace pelto::api
