// The per-user encryption key that the portal hands out for this device, and its cache file
// ".pelto_encryption_key.json" in the home folder.
//
// A key is taken from the cache only when the cache was written for this device and for the user
// who is signed in now, and holds a well-formed key; anything else (no file, a corrupt file,
// another device, another or an unknown user) means a fetch from the portal, after which the cache
// is rewritten. The file is owner-only and replaced whole on every write. Inside it the key is
// obscured with the device id: that keeps it from being read at a glance, it is not encryption.
// No error text or log line carries the key.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelto::api {

// "device-" and the host name: the device's name towards the portal and the obscuring key.
Result<std::string> get_device_uuid();

// <home>/.pelto_encryption_key.json, or "Failed to get home directory".
Result<std::filesystem::path> get_key_cache_path();

// The cached key for this device and user. No key when there is no file, or it belongs to another
// device or user, or either user id is unknown. An error when the file cannot be read, is not a
// cache record, or does not reveal a key of 64 hexadecimal digits.
Result<std::optional<std::string>> load_cached_key(std::string_view device_id,
                                                   const std::optional<std::string>& user_id);

// Writes the cache record for this key, device and user (null when unknown).
Status cache_encryption_key(std::string_view key, std::string_view device_id,
                            const std::optional<std::string>& user_id);

// Removes the temporaries that cache writes interrupted by a crash left beside the cache file (they
// hold the obscured key); run at start-up. Never fails.
void remove_key_cache_leftovers();

// Obscures a key with the device id (byte-wise XOR, then Base64) for the cache file.
std::string simple_encrypt(std::string_view key, std::string_view device_id);
// The reverse; text that is not canonical Base64 or does not reveal UTF-8 gives "". Never fails.
std::string simple_decrypt(std::string_view encoded, std::string_view device_id);

// One GET of "/api/encryption-keys" with the access token as bearer token; no cache involved.
Result<std::string> fetch_encryption_key_from_server(std::string_view base_url, std::string_view access_token,
                                                     std::string_view device_id);

// The cached key when it counts (see above), else a fetch followed by a cache write. The user id
// comes from the credentials file.
Result<std::string> get_or_fetch_encryption_key(std::string_view base_url, std::string_view access_token,
                                                std::string_view device_id);

// The key for the signed-in session: this device, the portal address for key fetches.
Result<std::string> fetch_user_encryption_key(std::string_view access_token);

// The key of `user_id`'s session (sign-in, restore, and the sync runs that still wait for one): as
// fetch_user_encryption_key, but the cache is read and written for that user, whoever the
// credentials file names by then, and a key that cannot seal fields is an error.
Result<std::string> fetch_session_key(std::string_view access_token, const std::string& user_id);

// Whether a failed fetch is the portal refusing this user a key (403 or 404), rather than a
// failure that may pass (network, another status, a bad reply).
bool is_key_refused(std::string_view fetch_error);

}  // namespace pelto::api
