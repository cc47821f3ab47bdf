// Changing accounts while background sync runs on a manual clock: after a session ends or is
// replaced, nothing goes up under its account or key, and one upload goes per period.
#include "account_fixture.h"
#include "api/encryption_key.h"
#include "support/sealed_field.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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

std::string answer_text(const Result<std::string>& answer) {
    return answer ? *answer : "error: " + answer.error().message;
}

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
        EXPECT_EQ(state_->loops->alive(runtime::LoopKind::sync), 1u);
    }
};

TEST_F(AccountSwitchTest, SignOutThenAnotherAccount) {
    sign_in(kA);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    ASSERT_TRUE(credentials::clear_credentials());
    clear_sync_manager(*state_);
    ASSERT_TRUE(state_->loops->wait_for_alive(runtime::LoopKind::sync, 0, kLimit));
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
    ASSERT_TRUE(state_->loops->wait_for_alive(runtime::LoopKind::sync, 1, kLimit));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    run_periods(3);
    expect_only(kB, kA, 4, 3);
}

TEST_F(AccountSwitchTest, SigningInTwiceLeavesOneUploader) {
    sign_in(kA);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    sign_in(kA);
    ASSERT_TRUE(state_->loops->wait_for_alive(runtime::LoopKind::sync, 1, kLimit));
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
    ASSERT_TRUE(state_->loops->wait_for_alive(runtime::LoopKind::sync, 1, kLimit));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    portal_.clear_requests();
    add_rows(2);
    run_periods(2);
    expect_only(kB, kA, 2, 2);
}

// A restore of A's legacy file whose access token has expired, held in its refresh grant until the
// test lets the grant answer; meanwhile the test signs out or signs in as B.
class HeldRefreshTest : public AccountSwitchTest {
protected:
    void SetUp() override {
        AccountSwitchTest::SetUp();
        ASSERT_TRUE(
            credentials::save_credentials("stored-access-a", "stored-refresh-a", kA.user_id, "user-a@example.com"));
        supabase_.on_sequence("GET", "/rest/v1/users",
                              {{401, R"({"code":"PGRST303","message":"JWT expired"})"},
                               {200, R"([{"id":"user-a","organization_id":"org-a"}])"}});
        ScriptedReply renewed = grant_reply("renewed-access-a", "renewed-refresh-a", kA.user_id);
        renewed.gate = grant_;
        supabase_.on("POST", "/auth/v1/token?grant_type=refresh_token", renewed);
        script(kA);
        restore_ = std::thread([this] { restored_ = restore_session(*state_); });
        ASSERT_TRUE(grant_->wait_for_arrivals(1));
    }
    void TearDown() override {
        grant_->open();
        if (restore_.joinable()) restore_.join();
        AccountSwitchTest::TearDown();
    }

    Result<std::string> finish_restore() {
        grant_->open();
        restore_.join();
        return restored_;
    }
    // What the sign-out command does, in its order.
    void sign_out() {
        ASSERT_TRUE(credentials::clear_credentials());
        state_->auth_token->set(std::nullopt);
        clear_sync_manager(*state_);
    }
    // A sign-in writes its file before it waits for the Supabase client that the restore holds; a
    // bounded spin on the file (no pacing: the write is the event waited for).
    bool wait_until_file_names(const std::string& user_id) {
        const auto limit = std::chrono::steady_clock::now() + kLimit;
        while (credentials::get_user_id().value_or("") != user_id) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::shared_ptr<testing::Gate> grant_ = std::make_shared<testing::Gate>();
    std::thread restore_;
    Result<std::string> restored_ = fail("not run");
};

TEST_F(HeldRefreshTest, ASignOutDuringTheGrantLeavesNoFileTokenOrUploader) {
    add_rows(2);
    sign_out();
    const auto answer = finish_restore();
    const auto user_id = credentials::get_user_id();
    EXPECT_EQ(answer_text(answer), "error: No stored session: " + (user_id ? "a file" : user_id.error().message));
    EXPECT_EQ(credentials_file(), std::nullopt);
    EXPECT_EQ(state_->auth_token->get(), std::nullopt);
    EXPECT_EQ(manager(), nullptr);
    EXPECT_EQ(state_->loops->alive(runtime::LoopKind::sync), 0u);
    clock_->advance(sync::kSyncPeriod);
    EXPECT_TRUE(supabase_.requests_to("POST", "/rest/v1/activities").empty());
    EXPECT_TRUE(portal_.requests_to("GET", "/api/encryption-keys").empty());
}

TEST_F(HeldRefreshTest, AnotherPersonsSignInDuringTheGrantKeepsTheirFileAndSession) {
    script(kB);
    Result<std::string> signed_in = fail("not run");
    std::thread sign_in_b([&] { signed_in = login_to_supabase(*state_, "user-b@example.com", "pw"); });
    ASSERT_TRUE(wait_until_file_names(kB.user_id));
    const auto answer = finish_restore();
    sign_in_b.join();
    EXPECT_EQ(answer_text(answer), "Session restored");
    EXPECT_EQ(answer_text(signed_in), "Logged in as user-b@example.com");

    // B's record as B's sign-in wrote it: no token, user id or e-mail of A's refresh in it.
    EXPECT_EQ(credentials_file(),
              "{\n  \"api_key\": \"api-key-b\",\n  \"access_token\": null,\n  \"refresh_token\": null,\n"
              "  \"user_id\": \"user-b\",\n  \"user_email\": \"user-b@example.com\",\n"
              "  \"organization_id\": null,\n  \"organization_name\": null\n}");
    EXPECT_EQ(state_->auth_token->get(), "token-user-b");
    ASSERT_NE(manager(), nullptr);
    EXPECT_EQ(manager()->user_id, kB.user_id);
    EXPECT_EQ(manager()->encryption_key, kB.key);
    // The key cache holds B's key for B, also for the next start.
    const std::string device = api::get_device_uuid().value();
    EXPECT_EQ(api::load_cached_key(device, kB.user_id).value(), kB.key);
    ASSERT_TRUE(state_->loops->wait_for_alive(runtime::LoopKind::sync, 1, kLimit));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    portal_.clear_requests();
    add_rows(2);
    run_periods(2);
    expect_only(kB, kA, 2, 2);
}

}  // namespace
}  // namespace pelto::account
