#include "app/app_state.h"
#include "ai/loop.h"
#include "app/startup.h"
#include "credentials/credentials.h"
#include "shell/headless_shell.h"
#include "support/fakes/fake_server.h"
#include "support/manual_clock.h"
#include "support/platform/fake_screen_source.h"
#include "support/platform/fake_tracker.h"
#include "support/store_access.h"
#include "support/test_support.h"
#include "sync/manager.h"
#include "tracker/tracking.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace pelto::app {
namespace {

namespace fs = std::filesystem;

db::Database open_db(const fs::path& path) {
    auto db = db::Database::open(path.string());
    if (!db) throw std::runtime_error(db.error().message);
    return std::move(*db);
}

std::string setting(const db::Database& db, const std::string& key) {
    auto value = db.get_setting(key);
    return value && *value ? **value : "<none>";
}

TEST(AppState, StartsWithEveryFlagOffNoSessionAndTheHeartbeatAtBuildTime) {
    testing::TempDir dir;
    auto clock = std::make_shared<testing::ManualClock>();
    auto config = config::Config::defaults();
    config.app.name = "Probe";
    auto tracker = std::make_unique<platform::FakeTracker>();
    tracker->set_platform_name("Probe tracker");
    auto state = make_app_state(AppParts{
        .db = open_db(dir / "pelto.db"),
        .config = config,
        .supabase = supabase::SupabaseClient("https://x.invalid", "anon"),
        .clock = clock,
        .tracker = std::move(tracker),
    });

    EXPECT_FALSE(state->is_tracking->get());
    EXPECT_FALSE(state->screenshot_loop_running->get());
    EXPECT_FALSE(state->ai_processing_enabled->get());
    EXPECT_EQ(state->last_heartbeat->get(), clock->now_utc());
    EXPECT_EQ(state->auth_token->get(), std::nullopt);
    EXPECT_EQ(state->sync_manager->get(), nullptr);
    EXPECT_FALSE(state->screenshot_capture->with([](auto& c) { return c.enabled; }));
    EXPECT_EQ(state->supabase->with([](auto& s) { return s.access_token(); }), std::nullopt);
    EXPECT_EQ(state->config->app.name, "Probe");
    EXPECT_EQ(state->loops->current(runtime::LoopKind::screenshot), 0u);
    EXPECT_EQ(state->tracker->platform_name(), "Probe tracker");
}

TEST(AppState, EveryTrackingStartAndStopGoesThroughTheOneSetOfRuns) {
    testing::TempDir dir;
    auto clock = std::make_shared<testing::ManualClock>();
    auto fake = std::make_shared<platform::FakeTracker>();
    int trackers_made = 0;
    auto state = make_app_state(AppParts{
        .db = open_db(dir / "pelto.db"),
        .clock = clock,
        .make_tracker =
            [&] {
                ++trackers_made;
                return std::unique_ptr<platform::ActivityTracker>(fake->share());
            },
        .make_screen_source = [] { return std::unique_ptr<platform::ScreenSource>(); },
    });

    // The handles share the state's members, not copies of them.
    const tracker::TrackingHandles& handles = state->tracking;
    EXPECT_EQ(handles.runs, state->tracking_runs);
    EXPECT_EQ(handles.runs->registry(), state->loops);
    EXPECT_EQ(handles.db, state->db);
    EXPECT_EQ(handles.is_tracking, state->is_tracking);
    EXPECT_EQ(handles.last_heartbeat, state->last_heartbeat);
    EXPECT_EQ(handles.clock, state->clock);
    EXPECT_EQ(trackers_made, 1);  // the state's own, made from the factory when none was given

    // A run begun through a copy of the handles is current in the state's runs, and the next
    // begin supersedes it: there is no second set of generations to escape into.
    const tracker::TrackingHandles copy = state->tracking;
    const auto first = copy.runs->begin(tracker::TrackingRuns::Kind::Loop);
    EXPECT_TRUE(state->tracking_runs->is_current(tracker::TrackingRuns::Kind::Loop, first.generation));
    const auto second = state->tracking.runs->begin(tracker::TrackingRuns::Kind::Loop);
    EXPECT_FALSE(copy.runs->is_current(tracker::TrackingRuns::Kind::Loop, first.generation));
    EXPECT_TRUE(first.stop.stop_requested());
    state->tracking_runs->end_all();
    EXPECT_FALSE(state->tracking_runs->is_current(tracker::TrackingRuns::Kind::Loop, second.generation));

    const auto shots = state->screenshot_loop_handles();
    EXPECT_EQ(shots.loops, state->loops);
    EXPECT_EQ(shots.running, state->screenshot_loop_running);
    EXPECT_EQ(shots.capture, state->screenshot_capture);
    EXPECT_EQ(shots.make_screen_source(), nullptr);
    ASSERT_NE(shots.make_tracker(), nullptr);
    EXPECT_EQ(trackers_made, 2);
}

TEST(AppState, ATermSignalEndsTheHeadlessRunAndEveryLoopThreadBeforeMainGoesOn) {
    // As main does before any thread exists; the signal then waits for the shell's signalfd.
    shell::block_quit_signals();
    testing::TempDir dir;
    testing::FakePortal portal;
    fs::create_directories(dir / "home");
    testing::EnvGuard env(
        {{"HOME", (dir / "home").string()}, {"XDG_CONFIG_HOME", std::nullopt}, {"PORTAL_URL", portal.url()}});
    ASSERT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, {}));
    testing::LogCapture logs;
    auto fake = std::make_shared<platform::FakeTracker>();
    auto screen = std::make_shared<platform::FakeScreenSource>();
    auto clock = std::make_shared<testing::ManualClock>();
    auto state = make_app_state(AppParts{
        .db = open_db(dir / "pelto.db"),
        .clock = clock,
        .make_tracker = [fake] { return std::unique_ptr<platform::ActivityTracker>(fake->share()); },
        .make_screen_source = [screen] { return std::unique_ptr<platform::ScreenSource>(screen->share()); },
    });

    // All four loops on, each asleep on a clock that never moves.
    ASSERT_EQ(tracker::start_tracking(state->tracking), "Tracking started");
    state->screenshot_loop_running->set(true);
    const runtime::LoopRun shots = screenshot::start_screenshot_loop(state->screenshot_loop_handles());
    const auto ai_run = ai::start_ai_processing(
        ai::AiLoopHandles{state->db, state->ai_processing_enabled, state->loops, state->clock, {}});
    ASSERT_TRUE(ai_run);
    auto manager = sync::SyncManager::create(state->db, state->supabase, "user-1", std::nullopt);
    state->sync_manager->set(manager);
    const runtime::LoopRun sync_run = sync::SyncManager::start_background_sync(manager, state->clock, *state->loops);
    ASSERT_TRUE(clock->wait_for_sleepers(5));
    for (const runtime::LoopKind kind : {runtime::LoopKind::tracking, runtime::LoopKind::watchdog,
                                         runtime::LoopKind::screenshot, runtime::LoopKind::ai, runtime::LoopKind::sync})
        EXPECT_EQ(state->loops->alive(kind), 1u) << static_cast<int>(kind);

    auto shell = shell::HeadlessShell::create();
    ASSERT_TRUE(shell) << shell.error().message;
    auto context = shell::create_context_on_own_thread();
    ASSERT_TRUE(context) << context.error().message;
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    const Result<int> ran = (*shell)->run(std::move(*context));
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(*ran, 0);

    // Only the end of their runs wakes them.
    EXPECT_TRUE(state->end_loops(std::chrono::seconds(10)));
    for (const runtime::LoopKind kind : {runtime::LoopKind::tracking, runtime::LoopKind::watchdog,
                                         runtime::LoopKind::screenshot, runtime::LoopKind::ai, runtime::LoopKind::sync})
        EXPECT_EQ(state->loops->alive(kind), 0u) << static_cast<int>(kind);
    for (const runtime::LoopRun* run : {&shots, &*ai_run, &sync_run})
        EXPECT_EQ(run->ended.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const auto out = logs.out();
    EXPECT_NE(std::find(out.begin(), out.end(), "⏹️  Tracking loop stopped"), out.end());
    EXPECT_NE(std::find(out.begin(), out.end(), "📸 Screenshot loop stopped"), out.end());
    EXPECT_FALSE(state->is_tracking->get());
}

TEST(AppState, ALoopsShareOfOneMemberOutlivesTheState) {
    testing::TempDir dir;
    runtime::Shared<bool> flag;
    runtime::Shared<db::Database> db;
    {
        auto state = make_app_state(AppParts{
            .db = open_db(dir / "pelto.db"),
            .supabase = supabase::SupabaseClient("", ""),
            .clock = std::make_shared<testing::ManualClock>(),
            .tracker = std::make_unique<platform::FakeTracker>(),
        });
        flag = state->is_tracking;
        db = state->db;
        state->is_tracking->set(true);
    }
    EXPECT_TRUE(flag->get());
    EXPECT_TRUE(db->with([](db::Database& d) { return d.set_setting("k", "v"); }));
}

// The end of the process and an async command still running (in a network call, say) that holds
// its share of the state, as the dispatcher's tasks do.
TEST(AppState, TheEndWaitsForRunningTasksWithinItsBoundAndAStatePastItGoesWithItsLastTask) {
    using namespace std::chrono_literals;
    testing::TempDir dir;
    struct Gone {
        std::promise<void> signal;
        ~Gone() { signal.set_value(); }
    };
    auto gone = std::make_shared<Gone>();
    std::future<void> state_gone = gone->signal.get_future();
    auto state = make_app_state(AppParts{
        .db = open_db(dir / "pelto.db"),
        .supabase = supabase::SupabaseClient("", ""),
        .clock = std::make_shared<testing::ManualClock>(),
        .tracker = std::make_unique<platform::FakeTracker>(),
        .make_screen_source = [gone = std::move(gone)] { return std::unique_ptr<platform::ScreenSource>(); },
    });

    std::promise<void> network;
    std::atomic<bool> answered{false};
    state->tasks.start("get_db_stats", [answer = network.get_future().share(), state, &answered] {
        answer.wait();
        answered = true;
    });
    EXPECT_FALSE(state->end_loops(0ms));  // bounded: the task is still in its call
    auto ended = std::async(std::launch::async, [&] { return state->end_loops(30s); });
    network.set_value();
    EXPECT_TRUE(ended.get());
    EXPECT_TRUE(answered.load());
    EXPECT_EQ(state->tasks.unjoined(), 0u);

    // Past the bound main goes on and drops its share; the state stays with the task and goes when
    // it ends, on the task's thread.
    std::promise<void> late;
    state->tasks.start("force_sync", [answer = late.get_future().share(), state] { answer.wait(); });
    EXPECT_FALSE(state->end_loops(0ms));
    state.reset();
    EXPECT_EQ(state_gone.wait_for(0s), std::future_status::timeout);
    late.set_value();
    EXPECT_EQ(state_gone.wait_for(10s), std::future_status::ready);
}

// A headless run or a test that drops its state while background sync waits for a reply the
// portal holds back: the drop ends and wakes the run but waits for no reply, and returns within
// the bound of the end of the process (main's 5 s). The loop ends by itself once the reply comes.
TEST(AppState, AStateDroppedWhileASyncRequestIsHeldReturnsWithinTheEndsBound) {
    using namespace std::chrono_literals;
    testing::TempDir dir;
    testing::FakePortal portal;
    auto gate = std::make_shared<testing::Gate>();
    portal.on("POST", "/api/desktop/sync", testing::ScriptedReply{.status = 200, .body = "{}", .gate = gate});
    fs::create_directories(dir / "home");
    testing::EnvGuard env(
        {{"HOME", (dir / "home").string()}, {"XDG_CONFIG_HOME", std::nullopt}, {"PORTAL_URL", portal.url()}});
    ASSERT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, {}));
    testing::LogCapture logs;
    auto state = make_app_state(AppParts{
        .db = open_db(dir / "pelto.db"),
        .supabase = supabase::SupabaseClient("", ""),
        .clock = std::make_shared<testing::ManualClock>(),
        .tracker = std::make_unique<platform::FakeTracker>(),
    });
    auto manager = sync::SyncManager::create(state->db, state->supabase, "user-1", std::nullopt);
    state->sync_manager->set(manager);
    const runtime::LoopRun run = sync::SyncManager::start_background_sync(manager, state->clock, *state->loops);
    manager.reset();
    ASSERT_TRUE(gate->wait_for_arrivals(1));

    auto dropped = std::async(std::launch::async, [&state] { state.reset(); });
    const std::future_status drop = dropped.wait_for(5s);
    gate->open();
    dropped.wait();
    EXPECT_EQ(drop, std::future_status::ready);
    EXPECT_EQ(run.ended.wait_for(20s), std::future_status::ready);
}

TEST(Startup, DataFolderIsPeltoInTheUserDataFolderOrInTheWorkingFolder) {
    testing::TempDir home;
    {
        testing::EnvGuard env({{"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}});
        EXPECT_EQ(data_dir_location(), home.path() / ".local" / "share" / "pelto");
    }
    {
        testing::EnvGuard env({{"HOME", home.path().string()}, {"XDG_DATA_HOME", "relative/data"}});
        EXPECT_EQ(data_dir_location(), home.path() / ".local" / "share" / "pelto");
    }
    {
        testing::EnvGuard env({{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "xdg").string()}});
        EXPECT_EQ(data_dir_location(), home / "xdg" / "pelto");
    }
}

TEST(Startup, CreatesTheDataFolderOwnerOnlyAndAcceptsAnExistingOne) {
    testing::TempDir dir;
    const fs::path data = dir / "a" / "b" / "pelto";
    ASSERT_TRUE(create_data_dir(data));
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(create_data_dir(data));  // a second start

    testing::write_file(dir / "file", "x");
    const Status blocked = create_data_dir(dir / "file");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "File exists (os error 17)");
    const Status under_file = create_data_dir(dir / "file" / "pelto");
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().message, "Not a directory (os error 20)");
}

TEST(Startup, DatabasePathMustBeUtf8) {
    EXPECT_EQ(database_path("/data/pelto").value_or(""), "/data/pelto/pelto.db");
    const auto bad = database_path(fs::path("/data/\xff/pelto"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Database path is not valid UTF-8: \"/data/\xEF\xBF\xBD/pelto/pelto.db\"");
}

TEST(Startup, ConfigValuesOverwriteTheSettingsAtEveryStart) {
    testing::TempDir dir;
    auto db = open_db(dir / "pelto.db");
    ASSERT_TRUE(db.set_setting("idle_threshold_seconds", "600"));  // changed by a command earlier
    auto config = config::Config::defaults();
    config.features.ai_analysis.min_screenshots_for_analysis = 7;
    config.features.ai_analysis.check_interval_minutes = 45;
    config.features.ai_analysis.batch_size = -1;
    config.features.screenshots.interval_seconds = 18446744073709551615u;
    config.features.tracking.idle_threshold_seconds = 300;

    write_config_settings(db, config);

    EXPECT_EQ(setting(db, "ai_min_screenshots_for_analysis"), "7");
    EXPECT_EQ(setting(db, "ai_check_interval_minutes"), "45");
    EXPECT_EQ(setting(db, "ai_batch_size"), "-1");
    EXPECT_EQ(setting(db, "screenshot_interval_seconds"), "18446744073709551615");
    EXPECT_EQ(setting(db, "idle_threshold_seconds"), "300");
}

TEST(Startup, AFailedSettingsWriteIsSkippedSilentlyAndTheNextOnesStillHappen) {
    testing::TempDir dir;
    auto db = open_db(dir / "pelto.db");
    ASSERT_TRUE(
        connection_of(db).execute("CREATE TRIGGER refuse_batch BEFORE INSERT ON settings WHEN NEW.key = "
                                  "'ai_batch_size' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    testing::LogCapture logs;
    write_config_settings(db, config::Config::defaults());
    EXPECT_EQ(setting(db, "ai_batch_size"), "<none>");
    EXPECT_EQ(setting(db, "screenshot_interval_seconds"), "60");
    EXPECT_EQ(setting(db, "idle_threshold_seconds"), "300");
    EXPECT_TRUE(logs.all().empty());
}

}  // namespace
}  // namespace pelto::app
