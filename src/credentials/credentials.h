// The signed-in account, kept between runs in ".pelto_credentials.json" in the home folder.
// There is no copy in memory: every operation reads or writes the file afresh, so the file is the
// only state, and "signed in" means the file holds an API key or an access token.
// Writes replace the whole file atomically (an owner-only unnamed file, renamed into place) and are
// serialised within the process, so a crash or an overlapping writer never leaves a partial file,
// nor a copy of a secret under another name.
// Error texts never contain a key or token.
//
// A session is the time from one sign-in to the next sign-in or sign-out: in the file's terms, from
// one write of a new account (save_credentials, save_credentials_with_api_key) to the next such
// write or the file's removal. Work that asks the portal something for the session and applies the
// answer later (the organisation's settings) reads the key with its session and applies the answer
// under a SessionHold, and only while that session is still the current one.
#pragma once

#include "core/result.h"
#include "runtime/lock_order.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace pelto::credentials {

// The one record of the file, in the order its keys are written. Absent and empty differ.
struct StoredCredentials {
    std::optional<std::string> api_key;
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::string> user_id;
    std::optional<std::string> user_email;
    std::optional<std::string> organization_id;
    std::optional<std::string> organization_name;

    bool operator==(const StoredCredentials&) const = default;
};

// <home>/.pelto_credentials.json, or "Cannot find home directory".
Result<std::filesystem::path> get_credentials_path();

// The whole record as stored (for session restore, which needs `organization_id`).
Result<StoredCredentials> read_credentials();

Result<std::string> get_api_key();            // absent: "No API key found"
Result<std::string> get_access_token();       // absent: "No access token found"
Result<std::string> get_refresh_token();      // absent: "No refresh token found"
Result<std::string> get_user_id();            // absent: "No user ID found"
Result<std::string> get_user_email();         // absent: "No user email found"
Result<std::string> get_organization_name();  // absent: "No organization name found"

// The stored API key and the session it was read in; fails as get_api_key.
struct SessionKey {
    uint64_t session = 0;
    std::string api_key;
};
Result<SessionKey> get_session_api_key();

// While held, no session begins or ends: the writes of a new account and the removal wait for it.
// Its holder may stop and start the loops and write the store (its rank comes before theirs), but
// must not wait for the network.
class SessionHold {
public:
    SessionHold();

    // Whether `key` still belongs to the current session: no new account written and no removal
    // since it was read, and the file still holds that API key (a file changed or removed by
    // another hand ends it too).
    bool holds(const SessionKey& key) const;

private:
    std::unique_lock<runtime::RankedMutex> lock_;
};

// True when the file holds an API key or an access token (an empty text counts). Never fails.
bool is_logged_in();

// Replaces the two tokens and keeps the other fields. Never creates the file: a refresh that
// finishes after sign-out must not sign the person back in, so a missing or unreadable file is
// an error and nothing is written. Prints "💾 Refreshed tokens saved to disk" on success.
Status update_tokens(const std::string& access_token, const std::string& refresh_token);

// As update_tokens, but only while the file still names `user_id` (none: a file without one), the
// account the refresh was made for: a refresh that finishes after a sign-out and a sign-in as
// someone else fails with "Credentials now belong to another account" and writes nothing.
Status update_tokens_for_user(const std::optional<std::string>& user_id, const std::string& access_token,
                              const std::string& refresh_token);

// A refreshed session (both tokens, user id and e-mail; API key and organisation kept), under the
// same rules: never creates the file, and writes only while it still names `expected_user_id`.
Status save_refreshed_session(const std::string& expected_user_id, const std::string& access_token,
                              const std::string& refresh_token, const std::string& user_id,
                              const std::string& user_email);

// Sets both tokens, user id and e-mail; keeps api_key and the organisation fields when the file
// holds a readable record, and starts from an empty record otherwise. Creates the file if needed.
Status save_credentials(const std::string& access_token, const std::string& refresh_token, const std::string& user_id,
                        const std::string& user_email);

// Writes a fresh record (no tokens) without reading the file.
Status save_credentials_with_api_key(const std::string& api_key, const std::string& user_id,
                                     const std::string& user_email, const std::optional<std::string>& organization_id,
                                     const std::optional<std::string>& organization_name);

// Deletes the file, and any temporaries interrupted writes left beside it; a missing file is no
// error. Success ends the session; a failed removal ends nothing.
Status clear_credentials();
// The same, for a holder that must keep the session from changing across its own work before the
// removal (sign-out stops the loops first).
Status clear_credentials(const SessionHold& hold);

// Removes the temporaries that writes interrupted by a crash left beside the file (they may hold
// a token or key); run at start-up. Never fails.
void remove_write_leftovers();

}  // namespace pelto::credentials
