#include "credentials/credentials.h"
#include "support/manual_clock.h"
#include "sync/sync_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <system_error>
#include <thread>

namespace pelto::sync {
namespace {

using ::testing::ElementsAre;
using testing::Gate;
using ::testing::IsEmpty;
using testing::ScriptedReply;

constexpr const char* kWhen = "2026-12-17T08:00:00+00:00";
constexpr auto kLimit = std::chrono::seconds(20);

ScriptedReply gated(std::shared_ptr<Gate> gate, ScriptedReply reply = {200, "{}"}) {
    reply.gate = std::move(gate);
    return reply;
}

// The task on a manual clock; every test ends with no task left running.
class BackgroundSyncTest : public testing::SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        ASSERT_TRUE(credentials::save_credentials_with_api_key(kApiKey, kUserId, "person@example.com",
                                                               std::string(kOrgId), std::nullopt));
    }
    void TearDown() override {
        for (auto& m : started_) m->stop();
        EXPECT_TRUE(loops_.wait_for_alive(runtime::LoopKind::sync, 0, kLimit));
    }

    void start(const std::shared_ptr<SyncManager>& m) {
        started_.push_back(m);
        SyncManager::start_background_sync(m, clock_, loops_);
    }
    size_t counters_sent() {
        size_t n = 0;
        for (const auto& r : portal_.requests_to("POST", "/api/desktop/sync"))
            if (r.body.find("screenshot_stats") != std::string::npos) ++n;
        return n;
    }

    std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
    std::vector<std::shared_ptr<SyncManager>> started_;
    runtime::LoopRegistry loops_;
};

TEST_F(BackgroundSyncTest, RunsAtOnceThenEvery120Seconds) {
    start(manager(kApiKey));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(counters_sent(), 1u);
    clock_->advance(std::chrono::seconds(119));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(counters_sent(), 1u);
    clock_->advance(std::chrono::seconds(1));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(counters_sent(), 2u);
    clock_->advance(std::chrono::seconds(600));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(counters_sent(), 7u);  // five missed ticks, fired back to back
}

TEST_F(BackgroundSyncTest, AStartWithoutAThreadCountsNothingAndTheEndOfTheProcessEndsTheTaskSilently) {
    auto refuse = std::make_shared<std::atomic<bool>>(true);
    runtime::LoopRegistry loops([refuse](std::function<void()> body) {
        if (refuse->load()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    const auto m = manager(kApiKey);
    EXPECT_THROW(SyncManager::start_background_sync(m, clock_, loops), std::system_error);
    EXPECT_EQ(loops.alive(runtime::LoopKind::sync), 0u);
    EXPECT_EQ(loops.current(runtime::LoopKind::sync), 0u);

    refuse->store(false);
    const runtime::LoopRun run = SyncManager::start_background_sync(m, clock_, loops);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(counters_sent(), 1u);
    EXPECT_EQ(loops.alive(runtime::LoopKind::sync), 1u);

    log_.clear();
    loops.end_all();  // the clock stays still: only the end wakes the task
    EXPECT_TRUE(loops.wait_until_none(kLimit));
    EXPECT_EQ(run.ended.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(m->stop_token().stop_requested());
    EXPECT_EQ(counters_sent(), 1u);
    EXPECT_TRUE(log_.all().empty());
}

TEST_F(BackgroundSyncTest, ALongRunIsFollowedByTheMissedTicksBackToBack) {
    auto gate = std::make_shared<Gate>();
    portal_.on_sequence("POST", "/api/desktop/sync", {gated(gate), {200, "{}"}});
    start(manager(kApiKey));
    ASSERT_TRUE(gate->wait_for_arrivals(1));
    clock_->advance(std::chrono::seconds(250));
    gate->open();
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(counters_sent(), 3u);  // the run of 0 s, then those of 120 s and 240 s at once
    clock_->advance(std::chrono::seconds(109));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(counters_sent(), 3u);
    clock_->advance(std::chrono::seconds(1));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    EXPECT_EQ(counters_sent(), 4u);
}

// Periods that pass while the machine is suspended are not work left undone: an 8-hour suspend,
// whether it falls during the wait or during a run, gives one run at wake (not 240 back to back)
// and the next one period after it; a run longer than one period afterwards still catches up.
TEST_F(BackgroundSyncTest, ASuspendGivesOneRunAtWakeAndTheNextOnePeriodLater) {
    for (const bool during_a_run : {false, true}) {
        SCOPED_TRACE(during_a_run ? "suspended during a run" : "suspended while waiting");
        portal_.clear_requests();
        auto first = std::make_shared<Gate>();
        portal_.on_sequence("POST", "/api/desktop/sync", {gated(first), {200, "{}"}});
        if (!during_a_run) first->open();
        auto m = manager(kApiKey);
        start(m);
        if (during_a_run) {
            ASSERT_TRUE(first->wait_for_arrivals(1));
            clock_->suspend(std::chrono::hours(8));
            first->open();
        } else {
            ASSERT_TRUE(clock_->wait_for_sleepers(1));
            clock_->advance(std::chrono::seconds(30));
            clock_->suspend(std::chrono::hours(8));
        }
        ASSERT_TRUE(clock_->wait_for_sleepers(1));
        EXPECT_EQ(counters_sent(), 2u);  // the run at start, then one at wake
        clock_->advance(std::chrono::seconds(119));
        ASSERT_TRUE(clock_->wait_for_sleepers(1));
        EXPECT_EQ(counters_sent(), 2u);
        clock_->advance(std::chrono::seconds(1));
        ASSERT_TRUE(clock_->wait_for_sleepers(1));
        EXPECT_EQ(counters_sent(), 3u);

        auto slow = std::make_shared<Gate>();
        portal_.on_sequence("POST", "/api/desktop/sync", {gated(slow), {200, "{}"}});
        clock_->advance(std::chrono::seconds(120));
        ASSERT_TRUE(slow->wait_for_arrivals(1));
        clock_->advance(std::chrono::seconds(250));
        slow->open();
        ASSERT_TRUE(clock_->wait_for_sleepers(1));
        EXPECT_EQ(counters_sent(), 6u);  // the slow run, then the two ticks it overran
        clock_->advance(std::chrono::seconds(109));
        ASSERT_TRUE(clock_->wait_for_sleepers(1));
        EXPECT_EQ(counters_sent(), 6u);
        clock_->advance(std::chrono::seconds(1));
        ASSERT_TRUE(clock_->wait_for_sleepers(1));
        EXPECT_EQ(counters_sent(), 7u);

        m->stop();
        ASSERT_TRUE(loops_.wait_for_alive(runtime::LoopKind::sync, 0, kLimit));
    }
}

TEST_F(BackgroundSyncTest, NothingToDoSendsAndPrintsNothingButTheCountersWithAnApiKey) {
    for (bool with_key : {false, true}) {
        SCOPED_TRACE(with_key);
        portal_.clear_requests();
        log_.clear();
        auto m = manager(with_key ? std::optional<std::string>(kApiKey) : std::nullopt);
        start(m);
        ASSERT_TRUE(clock_->wait_for_sleepers(1));
        m->stop();
        ASSERT_TRUE(loops_.wait_for_alive(runtime::LoopKind::sync, 0, kLimit));
        EXPECT_TRUE(supabase_.requests().empty());
        EXPECT_TRUE(geolocation_.requests().empty());
        EXPECT_EQ(portal_.requests().size(), with_key ? 1u : 0u);
        EXPECT_EQ(counters_sent(), with_key ? 1u : 0u);
        EXPECT_THAT(log_.all(), IsEmpty());
    }
}

TEST_F(BackgroundSyncTest, TheStopSignalEndsAWaitingTaskAtOnceWithoutALine) {
    auto m = manager(kApiKey);
    start(m);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    log_.clear();
    m->stop();
    ASSERT_TRUE(loops_.wait_for_alive(runtime::LoopKind::sync, 0, kLimit));
    EXPECT_EQ(clock_->sleepers(), 0u);
    EXPECT_THAT(log_.all(), IsEmpty());
}

TEST_F(BackgroundSyncTest, AStopBetweenTheUploadsEndsTheRunBeforeTheNextUpload) {
    add_activity(kWhen);
    add_ai_context("ctx-1", kWhen);
    auto gate = std::make_shared<Gate>();
    portal_.on_sequence("POST", "/api/desktop/sync", {gated(gate), {200, "{}"}});
    auto m = manager(kApiKey);
    start(m);
    ASSERT_TRUE(gate->wait_for_arrivals(1));
    m->stop();
    gate->open();
    ASSERT_TRUE(loops_.wait_for_alive(runtime::LoopKind::sync, 0, kLimit));
    const auto syncs = portal_.requests_to("POST", "/api/desktop/sync");
    ASSERT_EQ(syncs.size(), 1u);  // the activities only: no AI contexts, no counters
    EXPECT_THAT(syncs[0].body, ::testing::StartsWith(R"({"activities":)"));
    EXPECT_EQ(unsynced_ai_contexts(), 1);
    EXPECT_THAT(log_.all(), ElementsAre("out: 📤 Syncing 1 activities..."));
}

TEST_F(BackgroundSyncTest, SigningOutEndsTheTaskAtItsNextTickOrBeforeTheNextUpload) {
    auto m = manager(kApiKey);
    start(m);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    ASSERT_TRUE(credentials::clear_credentials());
    log_.clear();
    clock_->advance(std::chrono::seconds(120));
    ASSERT_TRUE(loops_.wait_for_alive(runtime::LoopKind::sync, 0, kLimit));
    EXPECT_THAT(log_.all(), ElementsAre("out: 🔄 Sync: not logged in, stopping background sync"));
    EXPECT_EQ(counters_sent(), 1u);

    // Signed out while the activities go up: nothing further goes up.
    ASSERT_TRUE(credentials::save_credentials_with_api_key(kApiKey, kUserId, "e", std::nullopt, std::nullopt));
    add_activity(kWhen);
    auto gate = std::make_shared<Gate>();
    portal_.on_sequence("POST", "/api/desktop/sync", {gated(gate), {200, "{}"}});
    portal_.clear_requests();
    log_.clear();
    start(manager(kApiKey));
    ASSERT_TRUE(gate->wait_for_arrivals(1));
    ASSERT_TRUE(credentials::clear_credentials());
    gate->open();
    ASSERT_TRUE(loops_.wait_for_alive(runtime::LoopKind::sync, 0, kLimit));
    EXPECT_EQ(portal_.requests().size(), 1u);
    EXPECT_THAT(log_.all(),
                ElementsAre("out: 📤 Syncing 1 activities...", "out: 🔄 Sync: not logged in, stopping background sync"));
}

TEST_F(BackgroundSyncTest, ARefusedApiKeyEndsTheTask) {
    add_activity(kWhen);
    portal_.on("POST", "/api/desktop/sync", {401, R"({"error":"Invalid API key"})"});
    start(manager(kApiKey));
    ASSERT_TRUE(loops_.wait_for_alive(runtime::LoopKind::sync, 0, kLimit));
    const std::string error = R"(Portal sync failed (401 Unauthorized): {"error":"Invalid API key"})";
    EXPECT_THAT(log_.all(),
                ElementsAre("out: 📤 Syncing 1 activities...",
                            "err: ⚠️ Activity sync failed (continuing with AI contexts): " + error,
                            "err: ❌ Sync failed: " + error, "out: 🔒 Sync: auth failure, stopping background sync"));
    EXPECT_EQ(portal_.requests().size(), 1u);
}

TEST_F(BackgroundSyncTest, ABackgroundRunAndAManualRunNeverUploadTheSameRowsTwice) {
    for (int i = 0; i < 5; ++i) add_activity(fmt::format("2026-12-17T08:0{}:00+00:00", i));
    auto gate = std::make_shared<Gate>();
    portal_.on_sequence("POST", "/api/desktop/sync", {gated(gate), {200, "{}"}});
    auto m = manager(kApiKey);
    start(m);
    ASSERT_TRUE(gate->wait_for_arrivals(1));
    add_activity("2026-12-17T09:00:00+00:00");
    std::thread manual([&] { EXPECT_TRUE(m->force_sync()); });
    gate->open();
    manual.join();
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    std::multiset<int64_t> uploaded;
    for (const auto& r : portal_.requests_to("POST", "/api/desktop/sync")) {
        const auto body = json::parse_strict(r.body).value();
        if (body.contains("activities"))
            for (const auto& a : body["activities"]) uploaded.insert(a["synced_from_local_id"].get<int64_t>());
    }
    EXPECT_EQ(uploaded.size(), 6u);
    EXPECT_EQ(std::set<int64_t>(uploaded.begin(), uploaded.end()).size(), 6u);
    EXPECT_EQ(unsynced_activities(), 0);
}

}  // namespace
}  // namespace pelto::sync
