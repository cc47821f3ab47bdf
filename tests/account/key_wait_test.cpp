// A session whose key fetch fails: while it has an access token to fetch with and the portal has
// not refused a key, its activities and AI contexts wait (the screenshot counters still go) and go
// up sealed once a run fetches the key; a refusal, or no token to fetch with, leaves the uploads as
// they always were. Two background runs on the manual clock, every upload body read back.
#include "account_fixture.h"
#include "support/sealed_field.h"
#include "support/store_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pelto::account {
namespace {

using testing::FakePortal;
using testing::ScriptedReply;

constexpr const char* kOwedLine =
    "err: ⚠️ No encryption key yet: activities and AI contexts wait until a sync fetches it";

enum class Entry {
    SignIn,
    SignInWithoutSupabase,  // the Supabase step fails: no token to fetch with
    RestoreWithToken,       // API key and access token in the file
    RestoreApiKeyOnly,      // the file as sign-in writes it: no token
    RestoreLegacy,          // tokens, no API key: uploads go to Supabase
};

struct KeyWaitCase {
    const char* name;
    Entry entry;
    std::vector<ScriptedReply> key_replies;  // in turn, the last repeating; empty: the fake's key
    std::function<void(testing::AccountFixture&)> before_second_run;  // may be empty
    bool owed;                                                        // the session starts without its key and says so
    bool held_at_first;  // the first run sends no activity and no AI context
    bool sealed;         // the records go up sealed under the portal's key
    size_t fetches;      // key requests the portal received over both runs
};

ScriptedReply key_reply(const std::string& key) {
    return {200, json::to_text(json::Json{{"encryption_key", key}, {"device_id", "d"}})};
}

std::vector<KeyWaitCase> key_wait_cases() {
    const ScriptedReply key = key_reply(FakePortal::kEncryptionKey);
    const ScriptedReply unavailable{503, "try later"};
    return {
        {"sign_in_fails_twice_then_fetches", Entry::SignIn, {unavailable, unavailable, key}, {}, true, true, true, 3},
        {"sign_in_fails_once_then_first_run_fetches", Entry::SignIn, {unavailable, key}, {}, true, false, true, 2},
        {"sign_in_gets_no_key_record_then_an_unusable_key_then_a_key",
         Entry::SignIn,
         {{200, "{}"}, key_reply("abc"), key},
         {},
         true,
         true,
         true,
         3},
        {"restore_with_token_server_error_then_key",
         Entry::RestoreWithToken,
         {{500, "oops"}, {502, "bad gateway"}, key},
         {},
         true,
         true,
         true,
         3},
        {"legacy_restore_portal_unreachable_then_back",
         Entry::RestoreLegacy,
         {},
         [](testing::AccountFixture& t) { setenv("PORTAL_URL", t.portal_.url().c_str(), 1); },
         true,
         true,
         true,
         1},
        {"sign_in_refused_403", Entry::SignIn, {{403, "no key for you"}}, {}, false, false, false, 1},
        {"restore_with_token_refused_404", Entry::RestoreWithToken, {{404, "none"}}, {}, false, false, false, 1},
        {"sign_in_without_supabase_token", Entry::SignInWithoutSupabase, {unavailable}, {}, false, false, false, 0},
        {"restore_of_api_key_only_file", Entry::RestoreApiKeyOnly, {unavailable}, {}, false, false, false, 0},
    };
}

class KeyWaitTest : public testing::AccountFixture, public ::testing::WithParamInterface<KeyWaitCase> {
protected:
    static constexpr int kActivities = 2;

    void add_records() {
        for (int i = 0; i < kActivities; ++i) {
            db::Activity a;
            a.timestamp = "2026-12-17T08:0" + std::to_string(i) + ":00+00:00";
            a.app_name = "Browser";
            a.window_title = title(i);
            a.url = url(i);
            ASSERT_TRUE(state_->db->with([&](db::Database& s) { return s.insert_activity(a); }));
        }
        db::NewAIContext c;
        c.id = "ctx-1";
        c.screenshot_ids = "[1]";
        c.detected_task = "secret task";
        c.category = "Development";
        c.extracted_text = "secret text";
        c.topics = "[]";
        c.period_start = "2026-12-17T08:00:00+00:00";
        c.period_end = "2026-12-17T08:59:00+00:00";
        ASSERT_TRUE(state_->db->with([&](db::Database& s) { return s.save_ai_context(c); }));
    }
    static std::string title(int i) { return "secret title " + std::to_string(i); }
    static std::string url(int i) { return "https://example.com/secret-" + std::to_string(i); }

    void enter(Entry entry) {
        switch (entry) {
            case Entry::SignInWithoutSupabase:
                supabase_.on("POST", "/auth/v1/token", {400, R"({"error":"invalid_grant"})"});
                [[fallthrough]];
            case Entry::SignIn:
                ASSERT_TRUE(login_to_supabase(*state_, FakePortal::kEmail, "pw"));
                return;
            case Entry::RestoreWithToken:
            case Entry::RestoreApiKeyOnly:
                ASSERT_TRUE(credentials::save_credentials_with_api_key(FakePortal::kApiKey, kUserId, FakePortal::kEmail,
                                                                       std::string("org-1"), std::nullopt));
                if (entry == Entry::RestoreWithToken) {
                    ASSERT_TRUE(credentials::update_tokens("stored-access", "stored-refresh"));
                }
                break;
            case Entry::RestoreLegacy:
                ASSERT_TRUE(
                    credentials::save_credentials("stored-access", "stored-refresh", kUserId, FakePortal::kEmail));
                setenv("PORTAL_URL", nobody().c_str(), 1);  // the key fetch cannot connect
                break;
        }
        ASSERT_TRUE(restore_session(*state_));
    }

    struct Uploads {
        std::vector<json::Json> activities;
        std::vector<json::Json> ai_contexts;
        size_t counters = 0;
        std::vector<std::string> bodies;
    };
    // Every upload either cloud received so far.
    Uploads uploads() {
        Uploads seen;
        for (const auto& r : portal_.requests_to("POST", "/api/desktop/sync")) {
            seen.bodies.push_back(r.body);
            const auto body = json::parse_strict(r.body).value();
            if (body.contains("screenshot_stats")) ++seen.counters;
            if (body.contains("activities"))
                for (const auto& record : body["activities"]) seen.activities.push_back(record);
            if (body.contains("ai_contexts"))
                for (const auto& record : body["ai_contexts"]) seen.ai_contexts.push_back(record);
        }
        for (const auto& r : supabase_.requests_to("POST", "/rest/v1/activities")) {
            seen.bodies.push_back(r.body);
            const auto records = json::parse_strict(r.body).value();
            for (const auto& record : records) seen.activities.push_back(record);
        }
        for (const auto& r : supabase_.requests_to("POST", "/rest/v1/ai_contexts")) {
            seen.bodies.push_back(r.body);
            const auto records = json::parse_strict(r.body).value();
            for (const auto& record : records) seen.ai_contexts.push_back(record);
        }
        return seen;
    }
    int64_t unsynced() {
        return state_->db->with([](db::Database& s) {
            return connection_of(s)
                .query_i64(
                    "SELECT (SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0) + "
                    "(SELECT COUNT(*) FROM ai_contexts WHERE synced_to_cloud = 0)")
                .value();
        });
    }
    // A field as it went up: opened under the portal's key when the records are sealed.
    static std::optional<std::string> field(const json::Json& record, const char* name, bool sealed) {
        const std::string text = record.at(name).get<std::string>();
        if (!sealed) return text;
        return testing::open_sealed_field(text, FakePortal::kEncryptionKey);
    }
};

TEST_P(KeyWaitTest, RecordsWaitForTheKeyUnlessItIsRefusedOrCannotBeAskedFor) {
    const KeyWaitCase& c = GetParam();
    if (!c.key_replies.empty()) portal_.on_sequence("GET", "/api/encryption-keys", c.key_replies);
    add_records();
    enter(c.entry);
    if (HasFatalFailure()) return;
    const bool has_api_key = c.entry != Entry::RestoreLegacy;
    const auto lines = log_.all();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kOwedLine), c.owed ? 1 : 0);

    ASSERT_TRUE(clock_->wait_for_sleepers(1));  // the first run, at once
    Uploads first = uploads();
    const size_t records_at_first = c.held_at_first ? 0 : kActivities;
    EXPECT_EQ(first.activities.size(), records_at_first);
    EXPECT_EQ(first.ai_contexts.size(), c.held_at_first ? 0u : 1u);
    EXPECT_EQ(first.counters, has_api_key ? 1u : 0u);  // the counters never wait
    EXPECT_EQ(unsynced(), c.held_at_first ? kActivities + 1 : 0);

    if (c.before_second_run) c.before_second_run(*this);
    clock_->advance(sync::kSyncPeriod);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    const Uploads all = uploads();
    EXPECT_EQ(unsynced(), 0);
    EXPECT_EQ(portal_.requests_to("GET", "/api/encryption-keys").size(), c.fetches);
    EXPECT_EQ(manager()->encryption_key,
              c.sealed ? std::optional<std::string>(FakePortal::kEncryptionKey) : std::nullopt);
    ASSERT_EQ(all.activities.size(), static_cast<size_t>(kActivities));
    ASSERT_EQ(all.ai_contexts.size(), 1u);
    for (int i = 0; i < kActivities; ++i) {
        EXPECT_EQ(field(all.activities[i], "window_title", c.sealed), title(i));
        EXPECT_EQ(field(all.activities[i], "url", c.sealed), url(i));
    }
    EXPECT_EQ(field(all.ai_contexts[0], "detected_task", c.sealed), "secret task");
    EXPECT_EQ(field(all.ai_contexts[0], "extracted_text", c.sealed), "secret text");
    if (c.sealed) {
        // Not a word of the sensitive texts in the clear, in any upload of either run.
        for (const auto& body : all.bodies) EXPECT_THAT(body, ::testing::Not(::testing::HasSubstr("secret")));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyWaitTest, ::testing::ValuesIn(key_wait_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelto::account
