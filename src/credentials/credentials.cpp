#include "credentials/credentials.h"

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/system.h"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace pelto::credentials {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = ".pelto_credentials.json";
constexpr const char* kRecord = "StoredCredentials";

// Every writer and the delete run under this lock, so a read-modify-write in one thread never
// interleaves with another thread's write or with a sign-out.
std::mutex& file_mutex() {
    static std::mutex m;
    return m;
}

// The session count and the lock of SessionHold, taken before file_mutex() by the writes that
// begin or end a session.
struct Sessions {
    runtime::RankedMutex mutex{runtime::LockRank::session};
    uint64_t current = 0;
};
Sessions& sessions() {
    static Sessions s;
    return s;
}

// A write of a new account or a removal, under the caller's hold: done, it begins the next session.
Status ends_session(const SessionHold& /*held*/, Status done) {
    if (done) ++sessions().current;
    return done;
}

using Field = std::optional<std::string> StoredCredentials::*;
struct FieldSpec {
    const char* key;
    Field field;
};
// Written order of the keys.
constexpr std::array<FieldSpec, 7> kFields{{
    {"api_key", &StoredCredentials::api_key},
    {"access_token", &StoredCredentials::access_token},
    {"refresh_token", &StoredCredentials::refresh_token},
    {"user_id", &StoredCredentials::user_id},
    {"user_email", &StoredCredentials::user_email},
    {"organization_id", &StoredCredentials::organization_id},
    {"organization_name", &StoredCredentials::organization_name},
}};

Result<StoredCredentials> parse_record(std::string_view text) {
    const auto document = PELTO_TRY(json::Document::parse(text));
    const auto reader = PELTO_TRY(json::RecordReader::open_secret(document, kRecord));
    StoredCredentials record;
    for (const auto& field_entry : kFields)
        record.*field_entry.field = PELTO_TRY(reader.optional_string(field_entry.key));
    return record;
}

std::string written_form(const StoredCredentials& record) {
    json::OrderedJson object = json::OrderedJson::object();
    for (const auto& field_entry : kFields) {
        const auto& value = record.*field_entry.field;
        object[field_entry.key] = value ? json::OrderedJson(*value) : json::OrderedJson(nullptr);
    }
    return json::to_pretty_text(object);
}

Status write_record(const fs::path& path, const StoredCredentials& record) {
    return files::write_atomic(path, written_form(record), 0600);
}

Result<StoredCredentials> read_at(const fs::path& path) {
    const std::string text = PELTO_TRY(files::read_text(path));
    return parse_record(text);
}

Result<std::string> field_or(Field field, const char* absent) {
    const StoredCredentials record = PELTO_TRY(read_credentials());
    if (!(record.*field)) return fail(absent);
    return *(record.*field);
}

}  // namespace

Result<fs::path> get_credentials_path() {
    auto home = sys::home_dir();
    if (!home) return fail("Cannot find home directory");
    return *home / kFileName;
}

Result<StoredCredentials> read_credentials() {
    return read_at(PELTO_TRY(get_credentials_path()));
}

Result<std::string> get_api_key() {
    return field_or(&StoredCredentials::api_key, "No API key found");
}
Result<std::string> get_access_token() {
    return field_or(&StoredCredentials::access_token, "No access token found");
}
Result<std::string> get_refresh_token() {
    return field_or(&StoredCredentials::refresh_token, "No refresh token found");
}
Result<std::string> get_user_id() {
    return field_or(&StoredCredentials::user_id, "No user ID found");
}
Result<std::string> get_user_email() {
    return field_or(&StoredCredentials::user_email, "No user email found");
}
Result<std::string> get_organization_name() {
    return field_or(&StoredCredentials::organization_name, "No organization name found");
}

Result<SessionKey> get_session_api_key() {
    const SessionHold hold;
    std::string key = PELTO_TRY(get_api_key());
    return SessionKey{sessions().current, std::move(key)};
}

SessionHold::SessionHold() : lock_(sessions().mutex) {}

bool SessionHold::holds(const SessionKey& key) const {
    if (key.session != sessions().current) return false;
    const auto stored = get_api_key();
    return stored && *stored == key.api_key;
}

bool is_logged_in() {
    // One read answers both questions the same way two getter calls would.
    const auto record = read_credentials();
    return record && (record->api_key || record->access_token);
}

namespace {

// What a token update writes besides the two tokens: the account of a refreshed session.
struct SessionFields {
    std::string user_id;
    std::string user_email;
};

// The write of every token update; `expected_user` set means the file must still name that user.
// It never creates the file.
Status update_tokens_checked(const std::optional<std::optional<std::string>>& expected_user,
                             const std::string& access_token, const std::string& refresh_token,
                             const std::optional<SessionFields>& session) {
    const fs::path path = PELTO_TRY(get_credentials_path());
    std::lock_guard lock(file_mutex());
    // A missing or unreadable file is an error here, never a reason to create one: the refresh
    // may finish after the person signed out.
    const std::string text = PELTO_TRY(files::read_text(path));
    StoredCredentials record = parse_record(text).value_or(StoredCredentials{});
    if (expected_user && record.user_id != *expected_user) return fail("Credentials now belong to another account");
    record.access_token = access_token;
    record.refresh_token = refresh_token;
    if (session) {
        record.user_id = session->user_id;
        record.user_email = session->user_email;
    }
    return write_record(path, record);
}

}  // namespace

Status update_tokens(const std::string& access_token, const std::string& refresh_token) {
    PELTO_TRY_STATUS(update_tokens_checked(std::nullopt, access_token, refresh_token, std::nullopt));
    log::out("💾 Refreshed tokens saved to disk");
    return ok();
}

Status update_tokens_for_user(const std::optional<std::string>& user_id, const std::string& access_token,
                              const std::string& refresh_token) {
    PELTO_TRY_STATUS(update_tokens_checked(user_id, access_token, refresh_token, std::nullopt));
    log::out("💾 Refreshed tokens saved to disk");
    return ok();
}

Status save_refreshed_session(const std::string& expected_user_id, const std::string& access_token,
                              const std::string& refresh_token, const std::string& user_id,
                              const std::string& user_email) {
    return update_tokens_checked(std::optional<std::string>(expected_user_id), access_token, refresh_token,
                                 SessionFields{user_id, user_email});
}

Status save_credentials(const std::string& access_token, const std::string& refresh_token, const std::string& user_id,
                        const std::string& user_email) {
    const fs::path path = PELTO_TRY(get_credentials_path());
    const SessionHold hold;
    std::lock_guard lock(file_mutex());
    // Anything that cannot be read as a record is replaced.
    StoredCredentials record = read_at(path).value_or(StoredCredentials{});
    record.access_token = access_token;
    record.refresh_token = refresh_token;
    record.user_id = user_id;
    record.user_email = user_email;
    return ends_session(hold, write_record(path, record));
}

Status save_credentials_with_api_key(const std::string& api_key, const std::string& user_id,
                                     const std::string& user_email, const std::optional<std::string>& organization_id,
                                     const std::optional<std::string>& organization_name) {
    const fs::path path = PELTO_TRY(get_credentials_path());
    StoredCredentials record;
    record.api_key = api_key;
    record.user_id = user_id;
    record.user_email = user_email;
    record.organization_id = organization_id;
    record.organization_name = organization_name;
    const SessionHold hold;
    std::lock_guard lock(file_mutex());
    return ends_session(hold, write_record(path, record));
}

Status clear_credentials() {
    const SessionHold hold;
    return clear_credentials(hold);
}

Status clear_credentials(const SessionHold& hold) {
    const fs::path path = PELTO_TRY(get_credentials_path());
    std::lock_guard lock(file_mutex());
    files::remove_write_leftovers(path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(files::os_error(errno));
    return ends_session(hold, ok());
}

void remove_write_leftovers() {
    const auto path = get_credentials_path();
    if (!path) return;
    std::lock_guard lock(file_mutex());
    files::remove_write_leftovers(*path);
}

}  // namespace pelto::credentials
