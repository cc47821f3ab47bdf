// Changing accounts while background sync runs on a manual clock: after a session ends or is
// replaced, nothing goes up under its account or key, and one upload goes per period.
#include "account_fixture.h"
#include "support/sealed_field.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace pelto::account {
namespace {

using testing::FakePortal;
using testing::ScriptedReply;

constexpr const char* kKeyA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kKeyB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

struct Person {
    std::string user_id;
    std::string api_key;
    std::string key;
};

const Person kA{"user-a", "api-key-a", kKeyA};
const Person kB{"user-b", "api-key-b", kKeyB};

class AccountSwitchTest : public testing::AccountFixture {
protected:
    void script(const Person& p) {
        portal_.on(
            "POST", "/api/desktop/auth",
            {200, json::to_text(json::Json{{"api_key", p.api_key},
                                           {"user", {{"id", p.user_id}, {"email", p.user_id + "@example.com"}}}})});
        portal_.on("GET", "/api/encryption-keys",
                   {200, json::to_text(json::Json{{"encryption_key", p.key}, {"device_id", "d"}})});
        supabase_.on("POST", "/auth/v1/token", grant_reply("token-" + p.user_id, "refresh-" + p.user_id, p.user_id));
    }
    void sign_in(const Person& p) {
        script(p);
        auto answer = login_to_supabase(*state_, p.user_id + "@example.com", "pw");
        ASSERT_TRUE(answer) << answer.error().message;
    }
    void add_rows(int n) {
        for (int i = 0; i < n; ++i) {
            db::Activity a;
            a.timestamp = "2026-12-17T08:0" + std::to_string(i) + ":00+00:00";
            a.app_name = "Code";
            a.window_title = "secret title " + std::to_string(i);
            ASSERT_TRUE(state_->db->with([&](db::Database& s) { return s.insert_activity(a); }));
        }
    }
    // Runs the clock through `periods` periods, letting each run finish.
    void run_periods(int periods) {
        for (int i = 0; i < periods; ++i) {
            clock_->advance(sync::kSyncPeriod);
            ASSERT_TRUE(clock_->wait_for_sleepers(1));
        }
    }
    // Every sync request since the mark: none for A, every sealed title B's, one counters post per run.
    void expect_only(const Person& b, const Person& a, size_t runs, size_t rows) {
        size_t counters = 0, titles = 0;
        for (const auto& r : portal_.requests_to("POST", "/api/desktop/sync")) {
            EXPECT_EQ(r.header("X-API-Key"), b.api_key);
            EXPECT_EQ(r.body.find(a.user_id), std::string::npos) << r.body;
            const auto body = json::parse_strict(r.body).value();
            if (body.contains("screenshot_stats")) ++counters;
            if (!body.contains("activities")) continue;
            for (const auto& record : body["activities"]) {
                const std::string sealed = record["window_title"].get<std::string>();
                EXPECT_TRUE(testing::open_sealed_field(sealed, b.key).has_value());
                EXPECT_FALSE(testing::open_sealed_field(sealed, a.key).has_value());
                ++titles;
            }
        }
        EXPECT_EQ(counters, runs);
        EXPECT_EQ(titles, rows);
        EXPECT_EQ(sync::running_background_tasks(), 1u);
    }
};

TEST_F(AccountSwitchTest, SignOutThenAnotherAccount) {
    sign_in(kA);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    ASSERT_TRUE(credentials::clear_credentials());
    clear_sync_manager(*state_);
    ASSERT_TRUE(sync::wait_for_background_tasks(0, kLimit));
    portal_.clear_requests();
    add_rows(3);
    clock_->advance(std::chrono::seconds(60));  // within A's period
    sign_in(kB);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    run_periods(3);
    expect_only(kB, kA, 4, 3);
}

TEST_F(AccountSwitchTest, CredentialsRemovedAloneThenAnotherAccount) {
    sign_in(kA);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    ASSERT_TRUE(credentials::clear_credentials());  // "remember me" off: the session stays in memory
    portal_.clear_requests();
    add_rows(3);
    clock_->advance(std::chrono::seconds(60));
    sign_in(kB);
    ASSERT_TRUE(sync::wait_for_background_tasks(1, kLimit));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    run_periods(3);
    expect_only(kB, kA, 4, 3);
}

TEST_F(AccountSwitchTest, SigningInTwiceLeavesOneUploader) {
    sign_in(kA);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    sign_in(kA);
    ASSERT_TRUE(sync::wait_for_background_tasks(1, kLimit));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    portal_.clear_requests();
    add_rows(2);
    run_periods(3);
    expect_only(kA, kB, 3, 2);
}

TEST_F(AccountSwitchTest, ASignInThatFinishesWhileARestoreWaitsKeepsItsManager) {
    ASSERT_TRUE(credentials::save_credentials("stored-access", "stored-refresh", kA.user_id, "a@example.com"));
    script(kA);
    auto gate = std::make_shared<testing::Gate>();
    ScriptedReply held{200, json::to_text(json::Json{{"encryption_key", kA.key}, {"device_id", "d"}})};
    held.gate = gate;
    portal_.on_sequence("GET", "/api/encryption-keys",
                        {held, {200, json::to_text(json::Json{{"encryption_key", kB.key}, {"device_id", "d"}})}});
    Result<std::string> restored = fail("not run");
    std::thread restore([&] { restored = restore_session(*state_); });
    ASSERT_TRUE(gate->wait_for_arrivals(1));  // the restore waits on the portal

    portal_.on("POST", "/api/desktop/auth",
               {200, json::to_text(json::Json{{"api_key", kB.api_key},
                                              {"user", {{"id", kB.user_id}, {"email", "b@example.com"}}}})});
    supabase_.on("POST", "/auth/v1/token", grant_reply("token-b", "refresh-b", kB.user_id));
    ASSERT_TRUE(login_to_supabase(*state_, "b@example.com", "pw"));
    const auto signed_in = manager();
    gate->open();
    restore.join();
    EXPECT_EQ(restored.value_or(""), "Session restored");
    EXPECT_EQ(manager(), signed_in);
    ASSERT_TRUE(sync::wait_for_background_tasks(1, kLimit));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    portal_.clear_requests();
    add_rows(2);
    run_periods(2);
    expect_only(kB, kA, 2, 2);
}

}  // namespace
}  // namespace pelto::account
