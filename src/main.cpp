// The process entry: the start-up sequence, in its fixed order, on the main thread. It prepares the
// store, the tracker, sleep and wake notices, the Supabase client and the screenshot capture,
// assembles the shared state and hands everything to the shell, whose event loop then owns the
// main thread until the person quits. Start-up starts no loop and makes no network call: tracking,
// screenshots, analysis and sync are started later by commands. Every start-up failure is one line
// on standard error and exit status 101. With a display the shell is the desktop window (one copy
// per session); without one the agent runs headless. The flags are "--hidden" (passed by the
// login item; nothing reads it) and "--automation" (lets a WebDriver session drive the window).
#include "api/encryption_key.h"
#include "app/app_state.h"
#include "app/startup.h"
#include "commands/dispatch.h"
#include "config/config.h"
#include "config/dotenv.h"
#include "core/log.h"
#include "core/text.h"
#include "credentials/credentials.h"
#include "db/database.h"
#include "platform/activity_tracker.h"
#include "power_events/power_events.h"
#include "runtime/clock.h"
#include "runtime/lock_order.h"
#include "screenshot/capture.h"
#include "shell/desktop_shell.h"
#include "shell/headless_shell.h"
#include "shell/setup.h"
#include "supabase/client.h"

#include <clocale>

namespace {

constexpr int start_up_failed = 101;

int stop(std::string_view message) {
    pelto::log::err(message);
    return start_up_failed;
}

// The desktop shell when a display opens, else the headless one. A second copy of the desktop
// shell has already handed over to the first: it answers null.
pelto::Result<std::unique_ptr<pelto::shell::Shell>> choose_shell(const pelto::shell::DesktopOptions& options) {
    using namespace pelto;
    if (shell::open_display()) {
        auto desktop = PELTO_TRY(shell::DesktopShell::create(options));
        if (desktop->already_running()) return nullptr;
        return std::unique_ptr<shell::Shell>(std::move(desktop));
    }
    log::err("No display to open: running without the window and the tray icon");
    return std::unique_ptr<shell::Shell>(PELTO_TRY(shell::HeadlessShell::create()));
}

// SIGINT and SIGTERM must be blocked in every thread, and some shared libraries start threads in
// their initialisers (the JavaScript engine's memory scavenger), before main. Functions in the
// executable's pre-initialisation array run before any library initialiser.
void block_quit_signals_before_libraries(int, char**, char**) {
    pelto::shell::block_quit_signals();
}
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const block_quit_signals_early)(int, char**, char**) = block_quit_signals_before_libraries;

}  // namespace

int main(int argc, char** argv) {
    using namespace pelto;

    // First, before any output and the single-instance check: when the .env file adds a variable,
    // the program starts again here with it in the environment.
    dotenv::load(argv);

    // Before any thread exists, so every thread inherits the mask and the shell alone sees them.
    shell::block_quit_signals();

    // A broken threading rule is a deadlock or a crash that may never happen: the person keeps
    // tracking, window and tray, and the line on standard error tells us. Test programs stop at it.
    runtime::on_broken_rule(runtime::OnBrokenRule::report_once);

    // The person's character set, so window titles in a legacy X encoding convert as written even
    // without the window toolkit (which would set it itself).
    std::setlocale(LC_CTYPE, "");

    // Before the configuration and the store: two copies must never write into one store.
    auto shell = choose_shell(shell::parse_command_line(argc, argv));
    if (!shell) return stop("error while running the application shell: " + shell.error().message);
    if (!*shell) return 0;

    auto config = config::Config::load();
    if (!config) return stop("Failed to load config file: " + config.error().message);
    log::out("🎯 Running: {} v{} ({})", config->app.name, config->app.version, config->app.environment);
    if (config->is_demo()) log::out("🎬 DEMO MODE: Screenshots, AI, Sync, and Auth disabled");

    const auto data_dir = app::data_dir_location();
    if (auto created = app::create_data_dir(data_dir); !created)
        return stop("Failed to create data directory: " + created.error().message);

    // Writes cut short by a crash in an earlier run may have left temporaries holding a token or key.
    credentials::remove_write_leftovers();
    api::remove_key_cache_leftovers();

    auto db_path = app::database_path(data_dir);
    if (!db_path) return stop(db_path.error().message);
    auto db = db::Database::open(*db_path);
    if (!db) return stop("Failed to initialize database: " + db.error().message);
    log::out("Database initialized at: {}", text::quoted(*db_path));

    auto tracker = platform::make_tracker();
    log::out("Activity tracker initialized for: {}", tracker->platform_name());

    power_events::setup_power_notifications();

    auto supabase = supabase::SupabaseClient::from_environment();
    log::out("Supabase client initialized");

    app::write_config_settings(*db, *config);
    log::out("⚙️  Config loaded: AI requires {}+ screenshots, checks every {} min",
             config->features.ai_analysis.min_screenshots_for_analysis,
             config->features.ai_analysis.check_interval_minutes);

    screenshot::ScreenshotCapture capture;
    log::out("Screenshot capture initialized (disabled by default)");

    auto state = app::make_app_state(app::AppParts{
        .db = std::move(*db),
        .config = std::move(*config),
        .supabase = std::move(supabase),
        .capture = std::move(capture),
        .tracker = std::move(tracker),
    });

    (*shell)->setup(shell::setup_app);
    (*shell)->invoke_handler(commands::make_dispatcher(state));

    auto context = shell::create_context_on_own_thread();
    if (!context) return stop(context.error().message);

    auto ran = (*shell)->run(std::move(*context));
    // The loops end before main returns, so no loop thread logs or writes while static
    // destructors run; past the bound the process ends as the window's quit does, without them.
    const bool ended = state->end_loops(std::chrono::seconds(5));
    if (!ended) log::err("⚠️  Some loops did not end within 5 seconds");
    const int status = ran ? *ran : stop("error while running the application shell: " + ran.error().message);
    if (!ended) shell::quit_process(status);
    return status;
}
