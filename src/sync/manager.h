// The upload side of a signed-in session: whose data goes up (user and organisation ids), where
// to (the portal with the account's API key, or else the Supabase project through the shared
// client), whether sensitive text is sealed first (the per-user key), and where the local data
// lives. Sign-in and session restore build one, fill in its keys, share it and start its
// background task; once shared only its runs change it (a key they fetch), under the run lock.
//
// One run uploads the oldest unsynced activities (at most 1000), then the oldest unsynced AI
// contexts (at most 100), then, with an API key, the day's screenshot counters, and marks synced
// exactly the rows it uploaded. Runs never overlap: one process-wide run lock serialises them, so
// a background run and a manual one cannot upload the same rows twice.
//
// A session whose key fetch failed but may still succeed (see `key_fetch_token`) owes its key:
// each run first fetches it again, and until a key comes or the portal refuses one, the runs send
// no activities and no AI contexts, which wait unsynced (the failed fetch is the run's failure);
// the screenshot counters still go.
//
// Each manager owns a stop signal. Replacing or dropping the session's manager raises it, and
// its background task then makes no further upload, even in the middle of a run: no upload ever
// goes up under an account or key that is no longer the session's.
#pragma once

#include "core/result.h"
#include "db/database.h"
#include "net/http.h"
#include "runtime/clock.h"
#include "runtime/guarded.h"
#include "runtime/runtime.h"
#include "supabase/client.h"
#include "supabase/payload.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::sync {

// What a run uploaded; each count is 0 when its step had nothing to upload or failed.
struct SyncCounts {
    uint64_t activities = 0;
    uint64_t ai_contexts = 0;

    bool operator==(const SyncCounts&) const = default;
};

// A step that left the person's records waiting in the store: the upload of the activities or of
// the AI contexts, or the fetch of the owed key that both wait for.
struct StepFailure {
    std::string step;    // "encryption key", "activities" or "AI contexts"
    std::string reason;  // the step's error, as its warning line carries it (the key fetch has none)

    bool operator==(const StepFailure&) const = default;
};

// What one run did. A run whose records step failed still tells what the other steps uploaded
// (and marked synced): the background task reports those.
struct SyncRun {
    SyncCounts uploaded;
    // The first records step in run order that failed. The screenshot counters are not the
    // person's records: their failure is only a warning line.
    std::optional<StepFailure> failed;
};

inline constexpr int32_t kActivityBatch = 1000;
inline constexpr std::chrono::seconds kSyncPeriod{120};

// The facts every activity record of one step carries besides the activity's own fields. They are
// read once per step: within a run they cannot differ in a way that matters, and reading them per
// activity would take the store lock a thousand times against the tracking loop.
struct RecordContext {
    std::string device_id;                     // the host name, "unknown-device" when unreadable
    std::optional<std::string> user_timezone;  // IANA name
    std::optional<bool> screenshots_enabled;   // the "screenshots_enabled" setting
};

// "true" -> true, "false" -> false, anything else (case matters), a missing key or an error -> none.
std::optional<bool> screenshots_setting(const Result<std::optional<std::string>>& stored);
// The host name made valid UTF-8, or "unknown-device".
std::string device_id_from(const Result<std::string>& host_name);

class SyncManager;

// Why a background run ended early.
enum class Halt { Stopped, SignedOut };

// What one run is allowed to do: a background run checks before every upload that its manager
// is still the session's and that somebody is signed in.
class RunContext {
public:
    // A manual run: it runs as written.
    RunContext() = default;
    // A background run under this stop signal.
    explicit RunContext(std::stop_token stop) : background_(true), stop_(std::move(stop)) {}

    // False (and the reason kept) when a background run must end here.
    bool may_continue();
    const std::optional<Halt>& halted() const { return halted_; }

private:
    bool background_ = false;
    std::stop_token stop_;
    std::optional<Halt> halted_;
};

class SyncManager {
public:
    // Builds the manager of a session: `portal_url` from PORTAL_URL (else the local development
    // portal), `api_key` from the credentials file (none when it has none), no encryption key.
    // Never fails.
    static std::shared_ptr<SyncManager> create(runtime::Shared<db::Database> db,
                                               runtime::AsyncShared<supabase::SupabaseClient> supabase,
                                               std::string user_id, std::optional<std::string> organization_id);

    std::string user_id;
    std::string portal_url;  // used as given; the requests trim trailing "/"
    std::optional<std::string> organization_id;
    std::optional<std::string> encryption_key;  // 64 hexadecimal digits
    std::optional<std::string> api_key;
    // The session's access token while its key is owed: set when the fetch at sign-in or restore
    // failed other than by a refusal (403, 404); a run that fetches the key, or is refused, clears it.
    std::optional<std::string> key_fetch_token;
    runtime::Shared<db::Database> db;
    runtime::AsyncShared<supabase::SupabaseClient> supabase;
    // The settings of the HTTP clients made for the portal requests (tests shorten the time-outs).
    net::ClientOptions portal_http_options;

    // One run. Fails only when an upload shows the API key refused ("Invalid API key") or the
    // account deactivated: later steps would present the same key, so the run ends there. Any
    // other failure of a records step lets the run go on and is told in its `failed`.
    Result<SyncRun> sync_all();
    Result<SyncRun> sync_all(RunContext& context);
    // The manual run of the force_sync command, which holds the session's manager meanwhile.
    Result<SyncRun> force_sync() { return sync_all(); }

    // The three steps of a run.
    Result<uint64_t> sync_unsynced_activities(RunContext& context) const;
    Result<uint64_t> sync_unsynced_ai_contexts(RunContext& context) const;
    Status sync_screenshot_stats(RunContext& context) const;

    // One POST to the portal's sync endpoint with activities or AI contexts (sorted keys).
    Status sync_via_portal(std::string_view api_key, const std::vector<supabase::ActivityPayload>* activities,
                           const std::vector<supabase::AIContextPayload>* ai_contexts) const;

    // The record of one activity.
    supabase::ActivityPayload activity_to_payload_with_location(const db::Activity& activity,
                                                                const supabase::Location& location,
                                                                const RecordContext& context) const;
    // The same, taking the activity's texts over instead of copying them.
    supabase::ActivityPayload activity_to_payload_with_location(db::Activity&& activity,
                                                                const supabase::Location& location,
                                                                const RecordContext& context) const;
    // The facts of RecordContext, read now.
    RecordContext read_record_context() const;
    std::vector<supabase::AIContextPayload> ai_contexts_to_payloads(
        const std::vector<db::UnsyncedAIContext>& rows) const;

    // Starts the background task: a run every 120 s on `clock`'s monotonic time, the first at
    // once, missed ticks fired back to back. It ends at a tick that finds nobody signed in, when
    // an upload shows the API key refused, or at once and without a line when the stop signal is
    // raised, by the manager's stop() or by the end of the process through `loops`, which owns the
    // thread and counts it. The task keeps its own share of the manager. Throws when no thread can
    // be made.
    static runtime::LoopRun start_background_sync(std::shared_ptr<SyncManager> manager,
                                                  std::shared_ptr<runtime::Clock> clock, runtime::LoopRegistry& loops);

    // Raises the stop signal: the background task makes no further upload and ends.
    void stop() const { stop_.request_stop(); }
    std::stop_token stop_token() const { return stop_.get_token(); }

private:
    SyncManager() = default;
    Status check_key() const;
    // Fetches an owed key. Fails with the fetch's error when the key is still owed: then no
    // activities and no AI contexts may go up in this run.
    Status settle_owed_key(RunContext& context);
    mutable std::stop_source stop_;
};

// Replaces the sensitive fields (activities: window title and URL; AI contexts: detected task and
// extracted text) by their sealed form under `key`; empty and absent fields stay as they are. A
// field that cannot be sealed fails the whole record: nothing goes up in plain text instead.
Status seal_fields(supabase::ActivityPayload& record, const std::string& key);
Status seal_fields(supabase::AIContextPayload& record, const std::string& key);

// The screenshot counters request: POST {"screenshot_stats": {...}} to the portal's sync endpoint.
// An error status is only a warning on standard error; a transport failure is the error.
Status send_screenshot_stats(std::string_view portal_url, std::string_view api_key, std::string_view date,
                             const db::ScreenshotAnalysisStats& stats, const net::ClientOptions& options);

// The portal's sync address: `portal_url` without trailing "/" and "/api/desktop/sync".
std::string portal_sync_url(std::string_view portal_url);

// Runs never overlap: every run takes this lock for its whole length. Lock order: the session's
// `sync_manager` before it, `supabase` and `db` after it. One per process, not per manager: the
// run of a session that ended may still go on beside the next session's, on the same store.
runtime::RankedMutex& sync_run_mutex();

}  // namespace pelto::sync
