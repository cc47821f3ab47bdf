#include "core/json.h"
#include "core/system.h"
#include "core/time_text.h"
#include "support/sealed_field.h"
#include "support/store_access.h"
#include "sync/sync_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace pelto::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::RecordedRequest;
using testing::ScriptedReply;

constexpr const char* kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f00123456789abcdef0123456789abcdef";
constexpr const char* kWhen = "2026-12-17T08:00:00.123+00:00";
constexpr const char* kPeriod = "2026-12-17T08:00:00+00:00";

std::string host_json() {
    return json::to_text(json::Json(device_id_from(sys::host_name())));
}

json::Json body_of(const RecordedRequest& r) {
    return json::parse_strict(r.body).value();
}

class SyncTest : public testing::SyncFixture {
protected:
    std::vector<RecordedRequest> portal_syncs() { return portal_.requests_to("POST", "/api/desktop/sync"); }
    std::vector<RecordedRequest> supabase_uploads(const char* table) {
        return supabase_.requests_to("POST", std::string("/rest/v1/") + table);
    }
};

// ---- the wire ----------------------------------------------------------------------------------

TEST_F(SyncTest, PortalRequestsCarrySortedRecordsAndTheApiKeyOnly) {
    testing::EnvGuard slashes({{"PORTAL_URL", portal_.url() + "//"}});
    ASSERT_TRUE(store().set_setting("screenshots_enabled", "true"));
    const int64_t id = add_activity(kWhen);
    add_ai_context("ctx-1", kPeriod);
    const std::vector<uint8_t> image = {1, 2, 3};
    ASSERT_TRUE(store().save_screenshot(kWhen, image, 7, "t", "a", false));

    auto counts = manager(kApiKey)->sync_all();
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(counts->uploaded, (SyncCounts{1, 1}));

    const auto requests = portal_syncs();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.path, "/api/desktop/sync");
        EXPECT_EQ(r.query, "");
        EXPECT_EQ(r.header("X-API-Key"), kApiKey);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Authorization"), std::nullopt);
        EXPECT_EQ(r.header("apikey"), std::nullopt);
    }
    EXPECT_EQ(
        requests[0].body,
        R"({"activities":[{"app_name":"Code","category":"Development","device_id":)" + host_json() +
            R"(,"duration_seconds":42,"focus_duration_seconds":50,"is_active":true,"is_meeting":false,)"
            R"("location_city":"Tampere","location_country":"Finland","meeting_platform":null,)"
            R"("organization_id":"org-1","project_name":null,"screenshots_enabled":true,"synced_from_local_id":)" +
            std::to_string(id) +
            R"(,"timestamp":"2026-12-17T08:00:00.123+00:00","url":"https://example.com/a?b=c",)"
            R"("user_id":"user-1","user_timezone":"Europe/Helsinki","window_title":"main.cpp — pelto"}]})");
    EXPECT_EQ(requests[1].body,
              R"({"ai_contexts":[{"category":"Development","confidence":0.5,"detected_task":"Writing code",)"
              R"("extracted_text":"print hello","id":"ctx-1","organization_id":"org-1",)"
              R"("period_end":"2026-12-17T08:59:00+00:00","period_start":"2026-12-17T08:00:00+00:00",)"
              R"("screenshot_count":1,"sentiment":"neutral","timestamp":"2026-12-17T08:00:00+00:00",)"
              R"("topics":["c++","build"],"user_id":"user-1"}]})");
    EXPECT_EQ(requests[2].body, R"({"screenshot_stats":{"analyzed":0,"date":")" +
                                    time_text::to_date(time_text::now_utc()) +
                                    R"(","deleted":0,"duplicates":0,"pending":1,"total":1}})");
    EXPECT_EQ(unsynced_activities(), 0);
    EXPECT_EQ(unsynced_ai_contexts(), 0);
    EXPECT_TRUE(supabase_.requests().empty());
    EXPECT_THAT(log_.all(), ElementsAre("out: 📤 Syncing 1 activities...", "out: 📤 Syncing 1 AI contexts...",
                                        "out: ✅ Synced 1 AI contexts to cloud"));
}

TEST_F(SyncTest, SupabaseUpsertsCarryRecordsInFieldOrderWithTheSessionToken) {
    const int64_t id = add_activity(kWhen);
    add_ai_context("ctx-1", kPeriod);
    supabase_.on("POST", "/rest/v1/ai_contexts", {201, std::string(300, 'r')});

    auto counts = manager(std::nullopt)->sync_all();
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(counts->uploaded, (SyncCounts{1, 1}));

    const auto activities = supabase_uploads("activities");
    const auto contexts = supabase_uploads("ai_contexts");
    ASSERT_EQ(activities.size(), 1u);
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(activities[0].query, "on_conflict=user_id,timestamp,app_name,window_title");
    EXPECT_EQ(activities[0].header("Prefer"), "resolution=merge-duplicates");
    EXPECT_EQ(contexts[0].query, "on_conflict=id");
    EXPECT_EQ(contexts[0].header("Prefer"), "resolution=merge-duplicates,return=representation");
    for (const auto& r : {activities[0], contexts[0]}) {
        EXPECT_EQ(r.header("apikey"), "anon-key");
        EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("X-API-Key"), std::nullopt);
    }
    EXPECT_EQ(activities[0].body,
              R"([{"user_id":"user-1","organization_id":"org-1","timestamp":"2026-12-17T08:00:00.123+00:00",)"
              R"("app_name":"Code","window_title":"main.cpp — pelto","url":"https://example.com/a?b=c",)"
              R"("duration_seconds":42,"focus_duration_seconds":50,"is_active":true,"is_meeting":false,)"
              R"("meeting_platform":null,"category":"Development","project_name":null,"device_id":)" +
                  host_json() + R"(,"synced_from_local_id":)" + std::to_string(id) +
                  R"(,"screenshots_enabled":null,"location_city":"Tampere","location_country":"Finland",)"
                  R"("user_timezone":"Europe/Helsinki"}])");
    EXPECT_EQ(contexts[0].body,
              R"([{"id":"ctx-1","user_id":"user-1","organization_id":"org-1","timestamp":"2026-12-17T08:00:00+00:00",)"
              R"("detected_task":"Writing code","category":"Development","extracted_text":"print hello",)"
              R"("topics":["c++","build"],"sentiment":"neutral","confidence":0.5,"screenshot_count":1,)"
              R"("period_start":"2026-12-17T08:00:00+00:00","period_end":"2026-12-17T08:59:00+00:00"}])");
    EXPECT_TRUE(portal_.requests().empty());
    EXPECT_THAT(
        log_.all(),
        ElementsAre("out: 📤 Syncing 1 activities...", "out: ⚠️ No API key, using legacy Supabase sync",
                    "out: ✅ Synced 1 activities successfully", "out: 📤 Syncing 1 AI contexts...",
                    "out: ⚠️ No API key, using legacy Supabase sync",
                    "out: 🤖 Syncing 1 AI contexts to Supabase...", "out: ✅ Synced 1 AI contexts successfully",
                    "out: 📥 Supabase response: 300 bytes", "out: ✅ Synced 1 AI contexts to cloud"));
}

TEST_F(SyncTest, CountersErrorStatusIsAWarningAndTheStepSucceeds) {
    portal_.on("POST", "/api/desktop/sync", {500, "oops"});
    auto counts = manager(kApiKey)->sync_all();
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(counts->uploaded, SyncCounts{});
    EXPECT_EQ(counts->failed, std::nullopt);  // the counters are not the person's records
    EXPECT_THAT(log_.all(), ElementsAre("err: ⚠️ Screenshot stats sync failed (500 Internal Server Error): oops"));
}

// ---- replies and marking -----------------------------------------------------------------------

struct ReplyCase {
    const char* name;
    bool portal;                         // else Supabase
    std::optional<ScriptedReply> reply;  // none: nothing listens
    bool marked;
    std::optional<std::string> run_error;  // the run ends with this error
    std::vector<std::string> lines;        // after "📤 Syncing 1 activities..." (beginnings when unreachable)
    bool counters_sent = true;
};

TEST_F(SyncTest, TheReplyDecidesWhetherTheBatchIsMarked) {
    const std::string no_key = "out: ⚠️ No API key, using legacy Supabase sync";
    const std::string warn = "err: ⚠️ Activity sync failed (continuing with AI contexts): ";
    const ReplyCase cases[] = {
        {"portal 200", true, ScriptedReply{200, R"({"success":true})"}, true, {}, {}},
        {"portal 201", true, ScriptedReply{201, "created"}, true, {}, {}},
        {"portal 204", true, ScriptedReply{204, ""}, true, {}, {}},
        {"portal 207 with errors",
         true,
         ScriptedReply{207, R"({"errors":[]})"},
         false,
         {},
         {"err: ⚠️ Portal sync partial failure: []", warn + "Portal sync partial failure: []"}},
        {"portal 207 not JSON", true, ScriptedReply{207, "partly"}, true, {}, {}},
        {"portal 207 array", true, ScriptedReply{207, R"([{"errors":1}])"}, true, {}, {}},
        {"portal 401 invalid key",
         true,
         ScriptedReply{401, R"({"error":"Invalid API key"})"},
         false,
         R"(Portal sync failed (401 Unauthorized): {"error":"Invalid API key"})",
         {warn + R"(Portal sync failed (401 Unauthorized): {"error":"Invalid API key"})"},
         false},
        {"portal 403 deactivated",
         true,
         ScriptedReply{403, "account deactivated"},
         false,
         "Portal sync failed (403 Forbidden): account deactivated",
         {warn + "Portal sync failed (403 Forbidden): account deactivated"},
         false},
        {"portal 500",
         true,
         ScriptedReply{500, "boom"},
         false,
         {},
         {warn + "Portal sync failed (500 Internal Server Error): boom"}},
        {"portal unreachable",
         true,
         std::nullopt,
         false,
         {},
         {warn + "network error: ", "err: ⚠️ Screenshot stats sync failed: network error: "}},
        {"supabase 201", false, ScriptedReply{201, ""}, true, {}, {no_key, "out: ✅ Synced 1 activities successfully"}},
        {"supabase 204", false, ScriptedReply{204, ""}, true, {}, {no_key, "out: ✅ Synced 1 activities successfully"}},
        {"supabase 207 with errors",
         false,
         ScriptedReply{207, R"({"errors":[]})"},
         true,
         {},
         {no_key, "out: ✅ Synced 1 activities successfully"}},
        {"supabase 401 invalid key",
         false,
         ScriptedReply{401, R"({"message":"Invalid API key"})"},
         false,
         R"(Sync failed: {"message":"Invalid API key"})",
         {no_key, R"(out: ❌ Sync error response: {"message":"Invalid API key"})",
          warn + R"(Sync failed: {"message":"Invalid API key"})"}},
        {"supabase 500",
         false,
         ScriptedReply{500, "down"},
         false,
         {},
         {no_key, "out: ❌ Sync error response: down", warn + "Sync failed: down"}},
        {"supabase unreachable", false, std::nullopt, false, {}, {no_key, warn + "network error: "}},
    };
    const std::string nobody = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(connection_of(store()).execute("DELETE FROM activities"));
        add_activity(kWhen);
        portal_.clear_requests();
        supabase_.clear_requests();
        log_.clear();
        auto m = manager(c.portal ? std::optional<std::string>(kApiKey) : std::nullopt);
        if (c.reply && c.portal) portal_.on_sequence("POST", "/api/desktop/sync", {*c.reply, {200, "{}"}});
        if (c.reply && !c.portal) supabase_.on("POST", "/rest/v1/activities", *c.reply);
        std::optional<supabase::SupabaseClient> unreachable_client;
        if (!c.reply && c.portal) m->portal_url = nobody;
        if (!c.reply && !c.portal)
            client_->with([&](supabase::SupabaseClient& client) {
                unreachable_client.emplace(std::move(client));
                client = supabase::SupabaseClient(nobody, "anon-key", testing::short_timeouts(), geolocation_.url());
                client.set_access_token(kToken);
            });

        auto result = m->sync_all();
        if (unreachable_client)
            client_->with([&](supabase::SupabaseClient& client) { client = std::move(*unreachable_client); });

        EXPECT_EQ(unsynced_activities(), c.marked ? 0 : 1);
        if (c.run_error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, *c.run_error);
        } else {
            EXPECT_TRUE(result) << result.error().message;
        }
        auto lines = log_.all();
        if (!c.run_error && result) {
            EXPECT_EQ(result->uploaded.activities, c.marked ? 1u : 0u);
            // An activity left waiting is the run's failure, with the error of the step's warning line.
            if (c.marked) {
                EXPECT_EQ(result->failed, std::nullopt);
            } else {
                EXPECT_EQ(result->failed.value_or(StepFailure{}).step, "activities");
                EXPECT_THAT(lines, ::testing::Contains(warn + result->failed.value_or(StepFailure{}).reason));
            }
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "out: 📤 Syncing 1 activities...");
        lines.erase(lines.begin());
        if (c.reply) {
            EXPECT_THAT(lines, ElementsAreArray(c.lines));
        } else {
            ASSERT_EQ(lines.size(), c.lines.size());
            for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], ::testing::StartsWith(c.lines[i]));
        }
        if (c.portal && c.reply) {
            const auto syncs = portal_syncs();
            ASSERT_EQ(syncs.size(), c.counters_sent ? 2u : 1u);
            if (c.counters_sent) {
                EXPECT_TRUE(body_of(syncs.back()).contains("screenshot_stats"));
            }
        }
    }
}

TEST_F(SyncTest, MarkingTakesExactlyTheUploadedRowsWithFreshCloudIds) {
    for (int i = 0; i < 3; ++i) add_activity(fmt::format("2026-12-17T08:0{}:00+00:00", i));
    portal_.on_sequence("POST", "/api/desktop/sync", {{500, "down"}, {200, "{}"}});
    auto m = manager(kApiKey);
    ASSERT_TRUE(m->sync_all());
    EXPECT_EQ(unsynced_activities(), 3);
    ASSERT_TRUE(m->sync_all());
    EXPECT_EQ(unsynced_activities(), 0);
    const auto rows = store().get_recent_activities(10).value();
    std::set<std::string> cloud_ids;
    for (const auto& row : rows) {
        ASSERT_TRUE(row.cloud_id);
        EXPECT_EQ(row.cloud_id->size(), 36u);
        EXPECT_TRUE(row.last_synced_at);
        cloud_ids.insert(*row.cloud_id);
    }
    EXPECT_EQ(cloud_ids.size(), 3u);
}

// ---- records -----------------------------------------------------------------------------------

TEST(RecordFacts, ScreenshotSettingAndDeviceId) {
    using Stored = Result<std::optional<std::string>>;
    const std::pair<Stored, std::optional<bool>> settings[] = {
        {std::optional<std::string>("true"), true}, {std::optional<std::string>("false"), false},
        {std::optional<std::string>("TRUE"), {}},   {std::optional<std::string>("1"), {}},
        {std::optional<std::string>(""), {}},       {std::optional<std::string>(), {}},
        {fail("database is locked"), {}},
    };
    for (const auto& [stored, want] : settings) EXPECT_EQ(screenshots_setting(stored), want);

    EXPECT_EQ(device_id_from(Result<std::string>("laptop")), "laptop");
    EXPECT_EQ(device_id_from(Result<std::string>("lap\xfftop")), "lap\xef\xbf\xbdtop");
    EXPECT_EQ(device_id_from(Result<std::string>(fail("Failed to get hostname: EINVAL"))), "unknown-device");
}

TEST_F(SyncTest, AIContextRecordsReadTopicsAndEmptyTexts) {
    const std::pair<std::string, std::vector<std::string>> topics[] = {
        {"[]", {}},         {"not json", {}},     {"null", {}},
        {R"(["a",1])", {}}, {R"({"a":"b"})", {}}, {R"(["second","first"])", {"second", "first"}},
        {"", {}},
    };
    auto m = manager(std::nullopt);
    for (const auto& [text, want] : topics) {
        db::UnsyncedAIContext row;
        row.topics = text;
        EXPECT_EQ(m->ai_contexts_to_payloads({row}).at(0).topics, want) << text;
    }
    db::UnsyncedAIContext empty;
    empty.id = "e";
    // As the upload writes it.
    const auto uploaded = [&m](const db::UnsyncedAIContext& row) {
        const std::string text =
            supabase::to_json_text(m->ai_contexts_to_payloads({row}), supabase::KeyOrder::Declared);
        return json::parse_strict(text).value().at(0);
    };
    const auto record = uploaded(empty);
    EXPECT_EQ(record["detected_task"], "");
    EXPECT_TRUE(record["extracted_text"].is_null());
    EXPECT_TRUE(record["sentiment"].is_null());
    EXPECT_EQ(record["confidence"], 0.0);
    db::UnsyncedAIContext not_finite;
    not_finite.confidence = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(uploaded(not_finite)["confidence"].is_null());
}

TEST_F(SyncTest, AFailedGeolocationLeavesTheLocationNullAndTheSyncGoesOn) {
    geolocation_.on("GET", "/json/", {200, "<html>", "text/html"});
    add_activity(kWhen);
    ASSERT_TRUE(manager(kApiKey)->sync_all());
    const auto record = body_of(portal_syncs().at(0))["activities"][0];
    EXPECT_TRUE(record["location_city"].is_null());
    EXPECT_TRUE(record["location_country"].is_null());
    EXPECT_EQ(unsynced_activities(), 0);
}

TEST_F(SyncTest, InvalidUtf8InTheStoreGoesUpReplacedAndDoesNotHoldBackNewerRows) {
    ASSERT_TRUE(connection_of(store()).execute(
        "INSERT INTO activities (timestamp, app_name, window_title, duration_seconds, is_active, is_meeting) VALUES "
        "('2026-12-17T07:00:00+00:00', CAST(X'436FFF6465' AS TEXT), CAST(X'41FF42' AS TEXT), 5, 1, 0)"));
    add_activity(kWhen);
    ASSERT_TRUE(manager(kApiKey)->sync_all());
    const auto records = body_of(portal_syncs().at(0))["activities"];
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["window_title"],
              "A\xef\xbf\xbd"
              "B");
    EXPECT_EQ(records[0]["app_name"],
              "Co\xef\xbf\xbd"
              "de");
    EXPECT_EQ(records[1]["window_title"], "main.cpp — pelto");
    EXPECT_EQ(unsynced_activities(), 0);
}

// ---- batches -----------------------------------------------------------------------------------

TEST_F(SyncTest, BacklogsGoOneBatchPerRunOldestFirst) {
    ASSERT_TRUE(db::sql::in_transaction(connection_of(store()), [&]() -> Status {
        for (int i = 0; i < 1500; ++i)
            add_activity(fmt::format("2026-12-17T{:02}:{:02}:{:02}+00:00", i / 3600, i / 60 % 60, i % 60));
        return ok();
    }));
    // Saved newest first, so the store's order and the oldest-first rule differ.
    for (int i = 149; i >= 0; --i)
        add_ai_context(fmt::format("ctx-{:03}", i), fmt::format("2026-12-{:02}T{:02}:00:00+00:00", 1 + i / 24, i % 24));
    auto m = manager(kApiKey);

    auto first = m->sync_all();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->uploaded, (SyncCounts{1000, 100}));
    auto syncs = portal_syncs();
    const auto activities = body_of(syncs.at(0))["activities"];
    ASSERT_EQ(activities.size(), 1000u);
    EXPECT_EQ(activities[0]["timestamp"], "2026-12-17T00:00:00+00:00");
    EXPECT_EQ(activities[999]["timestamp"], "2026-12-17T00:16:39+00:00");
    const auto contexts = body_of(syncs.at(1))["ai_contexts"];
    ASSERT_EQ(contexts.size(), 100u);
    EXPECT_EQ(contexts[0]["id"], "ctx-000");
    EXPECT_EQ(contexts[99]["id"], "ctx-099");
    EXPECT_EQ(unsynced_activities(), 500);
    EXPECT_EQ(unsynced_ai_contexts(), 50);

    auto second = m->sync_all();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->uploaded, (SyncCounts{500, 50}));
    EXPECT_EQ(unsynced_activities(), 0);
    EXPECT_EQ(unsynced_ai_contexts(), 0);
}

TEST_F(SyncTest, AContextSavedDuringARunGoesWithTheNextRun) {
    add_ai_context("ctx-a", kPeriod);
    auto gate = std::make_shared<testing::Gate>();
    portal_.on_sequence("POST", "/api/desktop/sync", {{200, "{}", "application/json", {}, {}, gate}, {200, "{}"}});
    auto m = manager(kApiKey);
    std::thread run([&] { EXPECT_TRUE(m->sync_all()); });
    ASSERT_TRUE(gate->wait_for_arrivals(1));
    add_ai_context("ctx-b", "2026-12-16T08:00:00+00:00");  // older period, still not in this batch
    gate->open();
    run.join();
    EXPECT_EQ(unsynced_ai_contexts(), 1);
    auto next = m->sync_all();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->uploaded.ai_contexts, 1u);
    EXPECT_EQ(body_of(portal_syncs().at(2))["ai_contexts"][0]["id"], "ctx-b");
}

// ---- encryption --------------------------------------------------------------------------------

TEST_F(SyncTest, WithAKeyTheSensitiveFieldsGoUpSealedOnBothPaths) {
    for (bool portal : {true, false}) {
        SCOPED_TRACE(portal ? "portal" : "supabase");
        ASSERT_TRUE(connection_of(store()).execute("DELETE FROM activities"));
        ASSERT_TRUE(connection_of(store()).execute("DELETE FROM ai_contexts"));
        portal_.clear_requests();
        supabase_.clear_requests();
        add_activity(kWhen, "Ääkköset — 🎯", "https://example.com/ä");
        add_activity("2026-12-17T09:00:00+00:00", "", std::nullopt);
        add_ai_context("ctx-1", kPeriod, "Writing code", "return 0;");
        add_ai_context("ctx-2", "2026-12-17T09:00:00+00:00", "", "");

        auto counts = manager(portal ? std::optional<std::string>(kApiKey) : std::nullopt, kKey)->sync_all();
        ASSERT_TRUE(counts) << counts.error().message;
        EXPECT_EQ(counts->uploaded, (SyncCounts{2, 2}));
        json::Json activities, contexts;
        if (portal) {
            activities = body_of(portal_syncs().at(0))["activities"];
            contexts = body_of(portal_syncs().at(1))["ai_contexts"];
        } else {
            activities = body_of(supabase_uploads("activities").at(0));
            contexts = body_of(supabase_uploads("ai_contexts").at(0));
        }
        auto opens_to = [](const json::Json& sealed, const std::string& plain) {
            EXPECT_NE(sealed.get<std::string>(), plain);
            EXPECT_EQ(testing::open_sealed_field(sealed.get<std::string>(), kKey), plain);
        };
        opens_to(activities[0]["window_title"], "Ääkköset — 🎯");
        opens_to(activities[0]["url"], "https://example.com/ä");
        EXPECT_EQ(activities[1]["window_title"], "");
        EXPECT_TRUE(activities[1]["url"].is_null());
        opens_to(contexts[0]["detected_task"], "Writing code");
        opens_to(contexts[0]["extracted_text"], "return 0;");
        EXPECT_EQ(contexts[1]["detected_task"], "");
        EXPECT_TRUE(contexts[1]["extracted_text"].is_null());
        EXPECT_EQ(activities[0]["app_name"], "Code");  // only the four fields are sealed
        EXPECT_EQ(unsynced_activities(), 0);
    }
}

TEST_F(SyncTest, AMalformedKeySendsAndMarksNothing) {
    add_activity(kWhen);
    add_ai_context("ctx-1", kPeriod);
    auto counts = manager(std::nullopt, "abc")->sync_all();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->uploaded, SyncCounts{});
    ASSERT_TRUE(counts->failed);
    EXPECT_EQ(counts->failed->step, "activities");
    EXPECT_THAT(counts->failed->reason, HasSubstr("Invalid encryption key"));
    EXPECT_TRUE(supabase_.requests().empty());
    EXPECT_TRUE(geolocation_.requests().empty());
    EXPECT_EQ(unsynced_activities(), 1);
    EXPECT_EQ(unsynced_ai_contexts(), 1);
    for (const auto& line : log_.err()) {
        EXPECT_THAT(line, HasSubstr("Invalid encryption key"));
    }
    EXPECT_EQ(log_.err().size(), 2u);
}

// ---- time-outs ---------------------------------------------------------------------------------

TEST_F(SyncTest, ASilentSupabaseFailsTheRunWithinTheTimeOutAndFreesTheClient) {
    supabase_.on("POST", "/rest/v1/activities", {201, "", "application/json", {}, std::chrono::hours(1)});
    add_activity(kWhen);
    const auto started = std::chrono::steady_clock::now();
    auto counts = manager(std::nullopt)->sync_all();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->uploaded.activities, 0u);
    EXPECT_EQ(unsynced_activities(), 1);
    EXPECT_THAT(log_.err().at(0), HasSubstr("network error: "));
    // The client's lock is free again: this would block otherwise.
    EXPECT_TRUE(client_->with([](supabase::SupabaseClient& c) { return c.access_token().has_value(); }));
}

}  // namespace
}  // namespace pelto::sync
