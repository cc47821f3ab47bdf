#include "config/config.h"

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/system.h"
#include "core/text.h"
#include "db/settings.h"

#include <sys/stat.h>

#include <array>
#include <system_error>

namespace pelto::config {

namespace fs = std::filesystem;
using json::RecordReader;

namespace {

constexpr std::array<const char*, 5> kFixedCandidates{
    "pelto.config.json",      "../pelto.config.json",      "../../pelto.config.json",
    "pelto.config.demo.json", "../pelto.config.demo.json",
};

Result<AppConfig> read_app(const RecordReader& r) {
    AppConfig c;
    c.name = PELTO_TRY(r.string("name"));
    c.version = PELTO_TRY(r.string("version"));
    c.environment = PELTO_TRY(r.string("environment"));
    return c;
}

Result<ScreenshotsConfig> read_screenshots(const RecordReader& r) {
    ScreenshotsConfig c;
    c.enabled = PELTO_TRY(r.boolean("enabled"));
    c.auto_enable = PELTO_TRY(r.boolean("autoEnable"));
    c.interval_seconds = PELTO_TRY(r.u64("interval_seconds"));
    c.compression_quality = PELTO_TRY(r.u8("compression_quality"));
    c.perceptual_hashing = PELTO_TRY(r.boolean("perceptual_hashing"));
    return c;
}

Result<AIAnalysisConfig> read_ai_analysis(const RecordReader& r) {
    AIAnalysisConfig c;
    c.enabled = PELTO_TRY(r.boolean("enabled"));
    c.auto_enable = PELTO_TRY(r.boolean("autoEnable"));
    c.batch_size = PELTO_TRY(r.i32("batch_size"));
    c.min_screenshots_for_analysis = PELTO_TRY(r.i32("min_screenshots_for_analysis"));
    c.check_interval_minutes = PELTO_TRY(r.u64("check_interval_minutes"));
    c.model = PELTO_TRY(r.string("model"));
    return c;
}

Result<TrackingConfig> read_tracking(const RecordReader& r) {
    TrackingConfig c;
    c.auto_start = PELTO_TRY(r.boolean("autoStart"));
    c.idle_threshold_seconds = PELTO_TRY(r.u64("idle_threshold_seconds"));
    c.save_interval_seconds = PELTO_TRY(r.u64("save_interval_seconds"));
    return c;
}

Result<SyncConfig> read_sync(const RecordReader& r) {
    SyncConfig c;
    c.enabled = PELTO_TRY(r.boolean("enabled"));
    c.interval_minutes = PELTO_TRY(r.u64("interval_minutes"));
    c.batch_size = PELTO_TRY(r.u64("batch_size"));
    return c;
}

Result<AuthConfig> read_auth(const RecordReader& r) {
    AuthConfig c;
    c.required = r.has("required") ? PELTO_TRY(r.boolean("required")) : true;
    return c;
}

Result<FeaturesConfig> read_features(const RecordReader& r) {
    FeaturesConfig c;
    c.screenshots = PELTO_TRY(read_screenshots(PELTO_TRY(r.record("screenshots", "ScreenshotsConfig"))));
    c.ai_analysis = PELTO_TRY(read_ai_analysis(PELTO_TRY(r.record("ai_analysis", "AIAnalysisConfig"))));
    c.tracking = PELTO_TRY(read_tracking(PELTO_TRY(r.record("tracking", "TrackingConfig"))));
    c.sync = PELTO_TRY(read_sync(PELTO_TRY(r.record("sync", "SyncConfig"))));
    if (r.has("auth"))
        c.auth = PELTO_TRY(read_auth(PELTO_TRY(r.record("auth", "AuthConfig"))));
    else
        c.auth.required = false;
    return c;
}

Result<PrivacyConfig> read_privacy(const RecordReader& r) {
    PrivacyConfig c;
    c.filter_sensitive_content = PELTO_TRY(r.boolean("filter_sensitive_content"));
    c.lock_screen_max_minutes = PELTO_TRY(r.u64("lock_screen_max_minutes"));
    c.excluded_apps = PELTO_TRY(r.strings("excluded_apps"));
    return c;
}

Result<LoggingConfig> read_logging(const RecordReader& r) {
    LoggingConfig c;
    c.level = PELTO_TRY(r.string("level"));
    c.screenshot_capture = PELTO_TRY(r.boolean("screenshot_capture"));
    c.ai_analysis = PELTO_TRY(r.boolean("ai_analysis"));
    c.sync = PELTO_TRY(r.boolean("sync"));
    c.tracking = PELTO_TRY(r.boolean("tracking"));
    c.performance = PELTO_TRY(r.boolean("performance"));
    return c;
}

// "<exe>/../../Resources" resolved, when the executable is known, both parents exist and the
// folder resolves; any failure means there is no bundle candidate.
std::optional<fs::path> resources_dir(const std::optional<fs::path>& executable) {
    if (!executable || !executable->has_parent_path()) return std::nullopt;
    const fs::path exe_dir = executable->parent_path();
    // The root has no parent, although parent_path() answers the root itself.
    if (!exe_dir.has_parent_path() || exe_dir.parent_path() == exe_dir) return std::nullopt;
    std::error_code ec;
    fs::path resolved = fs::canonical(exe_dir.parent_path() / "Resources", ec);
    if (ec) return std::nullopt;
    return resolved;
}

// Any kind of entry the file system can report on counts, a folder included.
bool candidate_exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Result<Config> Config::parse(std::string_view text) {
    const auto document = PELTO_TRY(json::Document::parse(text));
    const auto root = PELTO_TRY(RecordReader::open(document, "Config"));
    Config c;
    c.app = PELTO_TRY(read_app(PELTO_TRY(root.record("app", "AppConfig"))));
    c.features = PELTO_TRY(read_features(PELTO_TRY(root.record("features", "FeaturesConfig"))));
    c.privacy = PELTO_TRY(read_privacy(PELTO_TRY(root.record("privacy", "PrivacyConfig"))));
    c.logging = PELTO_TRY(read_logging(PELTO_TRY(root.record("logging", "LoggingConfig"))));
    return c;
}

Config Config::defaults() {
    Config c;
    c.app = {.name = "Pelto Desktop", .version = "0.1.0", .environment = "production"};
    c.features.screenshots = {.enabled = true,
                              .auto_enable = true,
                              .interval_seconds = 60,
                              .compression_quality = 95,
                              .perceptual_hashing = true};
    c.features.ai_analysis = {.enabled = true,
                              .auto_enable = true,
                              .batch_size = db::settings::ai_batch_size.fallback,
                              .min_screenshots_for_analysis = db::settings::ai_min_screenshots.fallback,
                              .check_interval_minutes = db::settings::ai_check_interval_minutes.fallback,
                              .model = "gemini-2.0-flash-exp"};
    c.features.tracking = {.auto_start = true,
                           .idle_threshold_seconds = db::settings::idle_threshold.fallback,
                           .save_interval_seconds = 60};
    c.features.sync = {.enabled = true, .interval_minutes = 2, .batch_size = 100};
    c.features.auth = {.required = true};
    c.privacy = {.filter_sensitive_content = true,
                 .lock_screen_max_minutes = 60,
                 .excluded_apps = {"1Password", "LastPass", "Bitwarden"}};
    c.logging = {.level = "info",
                 .screenshot_capture = false,
                 .ai_analysis = false,
                 .sync = false,
                 .tracking = false,
                 .performance = false};
    return c;
}

Result<Config> Config::load() {
    return load(Places{sys::current_dir(), sys::executable_path()});
}

Result<Config> Config::load(const Places& places) {
    log::out("📁 Current working directory: {}",
             text::quoted(places.working_dir ? places.working_dir->string() : std::string()));

    std::vector<std::string> candidates;
    if (auto resources = resources_dir(places.executable)) {
        log::out("📦 App resources directory: {}", text::quoted(resources->string()));
        candidates.push_back(text::to_valid_utf8((*resources / "pelto.config.json").string()));
    }
    for (const char* fixed : kFixedCandidates) candidates.emplace_back(fixed);

    // Relative candidates are taken against the given working folder (the process's own when
    // none could be determined).
    auto on_disk = [&](const std::string& candidate) {
        const fs::path p(candidate);
        return places.working_dir && p.is_relative() ? *places.working_dir / p : p;
    };

    log::out("🔍 Searching for config files...");
    std::optional<std::string> chosen;
    for (const auto& candidate : candidates) {
        const bool exists = candidate_exists(on_disk(candidate));
        log::out("  {} - {}", exists ? "✅" : "❌", candidate);
        if (exists && !chosen) chosen = candidate;
    }

    if (!chosen) {
        log::out("⚠️  No config file found, using default production config");
        return defaults();
    }

    log::out("📄 Loading config from: {}", *chosen);
    const std::string contents = PELTO_TRY(files::read_text(on_disk(*chosen)));
    Config config = PELTO_TRY(parse(contents));

    log::out("✅ Config loaded: {} ({})", config.app.name, config.app.environment);
    log::out(config.is_demo() ? "🎬 RUNNING IN DEMO MODE" : "🔧 RUNNING IN DEVELOPMENT MODE");
    return config;
}

}  // namespace pelto::config
