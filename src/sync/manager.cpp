#include "sync/manager.h"

#include "api/encryption_key.h"
#include "core/log.h"
#include "core/system.h"
#include "core/text.h"
#include "core/time_text.h"
#include "credentials/credentials.h"
#include "db/settings.h"
#include "encryption/field.h"
#include "net/codec.h"
#include "net/reply_excerpt.h"
#include "net/time_zone.h"
#include "net/url.h"

#include <fmt/format.h>

#include <exception>

namespace pelto::sync {

namespace {

// An upload refused for the API key or the account: every later upload would present the same key.
bool is_auth_failure(std::string_view error) {
    return error.find("Invalid API key") != std::string_view::npos ||
           error.find("deactivated") != std::string_view::npos;
}

// Replaces a field's text by its sealed form. Empty and absent fields stay as they are.
Status seal(std::optional<std::string>& field, const std::string& key) {
    if (!field || field->empty()) return ok();
    field = PELTO_TRY(encryption::encrypt_field(text::to_valid_utf8(*field), key));
    return ok();
}

Status seal(std::string& field, const std::string& key) {
    if (field.empty()) return ok();
    field = PELTO_TRY(encryption::encrypt_field(text::to_valid_utf8(field), key));
    return ok();
}

// Runs a step so that nothing it throws escapes the run: an exception is its failure.
template <class F>
auto guarded_step(F&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown error");
    }
}

constexpr const char* kHalted = "run halted";

}  // namespace

Status seal_fields(supabase::ActivityPayload& record, const std::string& key) {
    PELTO_TRY_STATUS(seal(record.window_title, key));
    return seal(record.url, key);
}

Status seal_fields(supabase::AIContextPayload& record, const std::string& key) {
    PELTO_TRY_STATUS(seal(record.detected_task, key));
    return seal(record.extracted_text, key);
}

runtime::RankedMutex& sync_run_mutex() {
    static runtime::RankedMutex mutex(runtime::LockRank::sync_run);
    return mutex;
}

bool RunContext::may_continue() {
    if (!background_) return true;
    if (halted_) return false;
    if (stop_.stop_requested()) {
        halted_ = Halt::Stopped;
        return false;
    }
    if (!credentials::is_logged_in()) {
        halted_ = Halt::SignedOut;
        return false;
    }
    return true;
}

std::optional<bool> screenshots_setting(const Result<std::optional<std::string>>& stored) {
    if (!stored || !*stored) return std::nullopt;
    const auto value = db::settings::screenshots_enabled.parse(**stored);
    return value ? std::optional<bool>(*value) : std::nullopt;
}

std::string device_id_from(const Result<std::string>& host_name) {
    if (!host_name) return "unknown-device";
    return text::to_valid_utf8(*host_name);
}

std::string portal_sync_url(std::string_view portal_url) {
    return net::trim_trailing_slashes(portal_url) + "/api/desktop/sync";
}

std::shared_ptr<SyncManager> SyncManager::create(runtime::Shared<db::Database> db,
                                                 runtime::AsyncShared<supabase::SupabaseClient> supabase,
                                                 std::string user_id, std::optional<std::string> organization_id) {
    std::shared_ptr<SyncManager> manager(new SyncManager());
    manager->user_id = std::move(user_id);
    manager->portal_url = net::portal_base_url(net::PortalCall::Other);
    manager->organization_id = std::move(organization_id);
    if (auto key = credentials::get_api_key()) manager->api_key = std::move(*key);
    manager->db = std::move(db);
    manager->supabase = std::move(supabase);
    return manager;
}

// ---- records ------------------------------------------------------------------------------------

RecordContext SyncManager::read_record_context() const {
    RecordContext context;
    context.user_timezone = net::time_zone_name();
    context.screenshots_enabled = screenshots_setting(
        db->try_with([](db::Database& store) { return store.get_setting(db::settings::screenshots_enabled.key); }));
    context.device_id = device_id_from(sys::host_name());
    return context;
}

supabase::ActivityPayload SyncManager::activity_to_payload_with_location(const db::Activity& activity,
                                                                         const supabase::Location& location,
                                                                         const RecordContext& context) const {
    return activity_to_payload_with_location(db::Activity(activity), location, context);
}

supabase::ActivityPayload SyncManager::activity_to_payload_with_location(db::Activity&& a,
                                                                         const supabase::Location& location,
                                                                         const RecordContext& context) const {
    supabase::ActivityPayload p;
    p.user_id = user_id;
    p.organization_id = organization_id;
    p.timestamp = std::move(a.timestamp);
    p.app_name = std::move(a.app_name);
    p.window_title = std::move(a.window_title);
    p.url = std::move(a.url);
    p.duration_seconds = a.duration_seconds;
    p.focus_duration_seconds = a.focus_duration_seconds;
    p.is_active = a.is_active;
    p.is_meeting = a.is_meeting;
    p.meeting_platform = std::move(a.meeting_platform);
    p.category = std::move(a.category);
    p.project_name = std::move(a.project_name);
    p.device_id = context.device_id;
    p.synced_from_local_id = a.id.value_or(0);
    p.screenshots_enabled = context.screenshots_enabled;
    p.location_city = location.city;
    p.location_country = location.country;
    p.user_timezone = context.user_timezone;
    return p;
}

std::vector<supabase::AIContextPayload> SyncManager::ai_contexts_to_payloads(
    const std::vector<db::UnsyncedAIContext>& rows) const {
    std::vector<supabase::AIContextPayload> payloads;
    payloads.reserve(rows.size());
    for (const auto& row : rows) {
        supabase::AIContextPayload p;
        p.id = row.id;
        p.user_id = user_id;
        p.organization_id = organization_id;
        p.timestamp = row.period_start;
        p.detected_task = row.detected_task;
        p.category = row.category;
        if (!row.extracted_text.empty()) p.extracted_text = row.extracted_text;
        // Anything but an array of texts counts as no topics.
        if (auto topics = json::parse_strict(row.topics); topics && topics->is_array()) {
            std::vector<std::string> texts;
            bool all_texts = true;
            for (const auto& t : *topics) {
                if (!t.is_string()) {
                    all_texts = false;
                    break;
                }
                texts.push_back(t.get<std::string>());
            }
            if (all_texts) p.topics = std::move(texts);
        }
        if (!row.sentiment.empty()) p.sentiment = row.sentiment;
        p.confidence = row.confidence;
        p.screenshot_count = row.screenshot_count;
        p.period_start = row.period_start;
        p.period_end = row.period_end;
        payloads.push_back(std::move(p));
    }
    return payloads;
}

// ---- requests -----------------------------------------------------------------------------------

Status SyncManager::sync_via_portal(std::string_view key, const std::vector<supabase::ActivityPayload>* activities,
                                    const std::vector<supabase::AIContextPayload>* ai_contexts) const {
    // Keys in sorted order at every level, as every assembled object.
    std::string body = "{";
    if (activities) body += "\"activities\":" + supabase::to_json_text(*activities, supabase::KeyOrder::Sorted);
    if (ai_contexts) {
        if (activities) body += ',';
        body += "\"ai_contexts\":" + supabase::to_json_text(*ai_contexts, supabase::KeyOrder::Sorted);
    }
    body += '}';
    net::HttpClient client(portal_http_options);
    net::Request request = net::Request::json(net::Method::Post, portal_sync_url(portal_url), std::move(body), true);
    request.headers.emplace_back("X-API-Key", std::string(key));
    const net::Response response = PELTO_TRY(client.send(request));
    if (response.status == 207) {
        if (auto reply = json::parse_strict(response.body); reply && reply->is_object() && reply->contains("errors")) {
            const std::string errors = net::reply_excerpt(json::to_text((*reply)["errors"]), request.secrets());
            log::err("⚠️ Portal sync partial failure: {}", errors);
            return fail(fmt::format("Portal sync partial failure: {}", errors));
        }
    }
    if (response.is_success()) return ok();
    return fail(
        fmt::format("Portal sync failed ({}): {}", response.status_text(), net::body_excerpt(request, response)));
}

Status send_screenshot_stats(std::string_view portal_url, std::string_view api_key, std::string_view date,
                             const db::ScreenshotAnalysisStats& stats, const net::ClientOptions& options) {
    json::Json counters = {{"analyzed", stats.analyzed},     {"date", std::string(date)}, {"deleted", stats.deleted},
                           {"duplicates", stats.duplicates}, {"pending", stats.pending},  {"total", stats.total}};
    json::Json body = {{"screenshot_stats", std::move(counters)}};
    net::HttpClient client(options);
    net::Request request =
        net::Request::json(net::Method::Post, portal_sync_url(portal_url), json::to_text(body), true);
    request.headers.emplace_back("X-API-Key", std::string(api_key));
    const net::Response response = PELTO_TRY(client.send(request));
    if (!response.is_success())
        log::err("⚠️ Screenshot stats sync failed ({}): {}", response.status_text(),
                 net::body_excerpt(request, response));
    return ok();
}

// ---- the steps ----------------------------------------------------------------------------------

// A key that cannot seal fails the step before anything leaves the machine (the location lookup
// included), with the encryption's own error.
Status SyncManager::check_key() const {
    if (!encryption_key) return ok();
    PELTO_TRY(encryption::encrypt_field("", *encryption_key));
    return ok();
}

Status SyncManager::settle_owed_key(RunContext& context) {
    if (!key_fetch_token || encryption_key) return ok();
    // A background run whose session is replaced or ended asks for no key: its steps end at once.
    if (!context.may_continue()) return ok();
    auto fetched = guarded_step([&] { return api::fetch_session_key(*key_fetch_token, user_id); });
    if (fetched) {
        log::out("🔐 End-to-end encryption ENABLED");
        encryption_key = std::move(*fetched);
        key_fetch_token.reset();
        return ok();
    }
    if (!api::is_key_refused(fetched.error().message)) return std::unexpected(std::move(fetched.error()));
    // This user gets no key: the session goes on without field encryption, as one that never had a
    // token to fetch with.
    log::err("⚠️ Encryption key unavailable: {}", fetched.error().message);
    key_fetch_token.reset();
    return ok();
}

Result<uint64_t> SyncManager::sync_unsynced_activities(RunContext& context) const {
    std::vector<db::Activity> batch = PELTO_TRY(db->try_with([](db::Database& store) {
        // One stored text that is not UTF-8 must not hold back every later upload.
        return store.get_unsynced_activities(kActivityBatch, db::InvalidText::Replace);
    }));
    if (batch.empty()) return 0;
    log::out("📤 Syncing {} activities...", batch.size());
    PELTO_TRY_STATUS(check_key());

    const supabase::Location location =
        supabase->with([](supabase::SupabaseClient& client) { return client.get_location_from_ip(); });
    const RecordContext facts = read_record_context();
    std::vector<int64_t> ids;  // the rows to mark, in batch order
    ids.reserve(batch.size());
    for (const auto& activity : batch)
        if (activity.id) ids.push_back(*activity.id);
    const size_t batch_size = batch.size();
    std::vector<supabase::ActivityPayload> records;
    records.reserve(batch_size);
    for (auto& activity : batch) {
        records.push_back(activity_to_payload_with_location(std::move(activity), location, facts));
        if (encryption_key) PELTO_TRY_STATUS(seal_fields(records.back(), *encryption_key));
    }

    if (!context.may_continue()) return fail(kHalted);
    if (api_key) {
        PELTO_TRY_STATUS(sync_via_portal(*api_key, &records, nullptr));
    } else {
        log::out("⚠️ No API key, using legacy Supabase sync");
        PELTO_TRY_STATUS(
            supabase->with([&](supabase::SupabaseClient& client) { return client.sync_activities(records); }));
    }

    const std::vector<std::string> cloud_ids = PELTO_TRY(net::uuid_v4s(batch_size));
    PELTO_TRY_STATUS(db->try_with([&](db::Database& store) { return store.mark_activities_synced(ids, cloud_ids); }));
    return batch_size;
}

Result<uint64_t> SyncManager::sync_unsynced_ai_contexts(RunContext& context) const {
    const std::vector<db::UnsyncedAIContext> batch =
        PELTO_TRY(db->try_with([](db::Database& store) { return store.get_unsynced_ai_contexts(); }));
    if (batch.empty()) return 0;
    log::out("📤 Syncing {} AI contexts...", batch.size());
    PELTO_TRY_STATUS(check_key());

    std::vector<supabase::AIContextPayload> records = ai_contexts_to_payloads(batch);
    if (encryption_key) {
        for (auto& record : records) PELTO_TRY_STATUS(seal_fields(record, *encryption_key));
    }

    if (!context.may_continue()) return fail(kHalted);
    if (api_key) {
        PELTO_TRY_STATUS(sync_via_portal(*api_key, nullptr, &records));
    } else {
        log::out("⚠️ No API key, using legacy Supabase sync");
        PELTO_TRY_STATUS(
            supabase->with([&](supabase::SupabaseClient& client) { return client.sync_ai_contexts(records); }));
    }

    std::vector<std::string> ids;
    ids.reserve(batch.size());
    for (const auto& row : batch) ids.push_back(row.id);
    const std::string synced_at = time_text::to_rfc3339(time_text::now_utc());
    PELTO_TRY_STATUS(db->try_with([&](db::Database& store) { return store.mark_ai_contexts_synced(ids, synced_at); }));
    log::out("✅ Synced {} AI contexts to cloud", batch.size());
    return batch.size();
}

Status SyncManager::sync_screenshot_stats(RunContext& context) const {
    if (!api_key) return ok();
    const std::string date = time_text::to_date(time_text::now_utc());
    const db::ScreenshotAnalysisStats stats = db->try_with([](db::Database& store) {
                                                    return store.get_screenshot_analysis_stats();
                                                }).value_or(db::ScreenshotAnalysisStats{});
    if (!context.may_continue()) return fail(kHalted);
    return send_screenshot_stats(portal_url, *api_key, date, stats, portal_http_options);
}

// ---- one run ------------------------------------------------------------------------------------

Result<SyncRun> SyncManager::sync_all() {
    RunContext manual;
    return sync_all(manual);
}

namespace {

// The steps of one run, in order. Each reports its failure on the console and goes on to the
// next; a halt or an API key that the cloud refused ends the run. The first records step that
// failed is the run's failure.
class RunSteps {
public:
    explicit RunSteps(RunContext& context) : context_(context) {}

    // `records` names a step that uploads the person's records; none for the screenshot counters.
    template <class F>
    void run(std::optional<std::string_view> records, std::string_view warning, F&& step, uint64_t* count = nullptr) {
        if (ended_) return;
        // A background run may have waited for another one: its manager may be gone meanwhile.
        ended_ = !context_.may_continue();
        if (ended_) return;
        auto result = guarded_step(std::forward<F>(step));
        ended_ = context_.halted().has_value();
        if (ended_) return;
        if (result) {
            if constexpr (!std::is_void_v<typename decltype(result)::value_type>) *count = *result;
            return;
        }
        log::err("{}{}", warning, result.error().message);
        if (records) records_failed(*records, result.error());
        if (is_auth_failure(result.error().message)) {
            ended_ = true;
            refusal_ = std::move(result.error());
        }
    }

    void records_failed(std::string_view step, const Error& error) {
        if (!failed_) failed_ = StepFailure{std::string(step), error.message};
    }

    const std::optional<Error>& refusal() const { return refusal_; }
    const std::optional<StepFailure>& failed() const { return failed_; }

private:
    RunContext& context_;
    bool ended_ = false;
    std::optional<Error> refusal_;
    std::optional<StepFailure> failed_;
};

}  // namespace

Result<SyncRun> SyncManager::sync_all(RunContext& context) {
    std::lock_guard run(sync_run_mutex());
    SyncCounts counts;
    RunSteps steps(context);
    // Without the owed key the records would go up in the clear: they wait. The counters hold
    // nothing that is sealed, so they go all the same.
    if (const Status key = settle_owed_key(context); !key) {
        steps.records_failed("encryption key", key.error());
    } else {
        steps.run(
            "activities", "⚠️ Activity sync failed (continuing with AI contexts): ",
            [&] { return sync_unsynced_activities(context); }, &counts.activities);
        steps.run(
            "AI contexts", "⚠️ AI context sync failed: ", [&] { return sync_unsynced_ai_contexts(context); },
            &counts.ai_contexts);
    }
    steps.run(std::nullopt, "⚠️ Screenshot stats sync failed: ", [&] { return sync_screenshot_stats(context); });
    if (steps.refusal()) return std::unexpected(*steps.refusal());
    return SyncRun{counts, steps.failed()};
}

}  // namespace pelto::sync
