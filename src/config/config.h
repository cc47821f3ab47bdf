// The agent's configuration: identity (name, version, environment) and the switches that allow
// or forbid features. Read once at start-up from the first "pelto.config.json" (or demo variant)
// that a fixed search finds, or the built-in values when there is none; never written, and
// shared read-only afterwards. Most keys must be present and well typed but change nothing.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelto::config {

struct AppConfig {
    std::string name;
    std::string version;
    std::string environment;
    bool operator==(const AppConfig&) const = default;
};

struct ScreenshotsConfig {
    bool enabled = false;
    bool auto_enable = false;  // "autoEnable"
    uint64_t interval_seconds = 0;
    uint8_t compression_quality = 0;
    bool perceptual_hashing = false;
    bool operator==(const ScreenshotsConfig&) const = default;
};

struct AIAnalysisConfig {
    bool enabled = false;
    bool auto_enable = false;  // "autoEnable"
    int32_t batch_size = 0;
    int32_t min_screenshots_for_analysis = 0;
    uint64_t check_interval_minutes = 0;
    std::string model;
    bool operator==(const AIAnalysisConfig&) const = default;
};

struct TrackingConfig {
    bool auto_start = false;  // "autoStart"
    uint64_t idle_threshold_seconds = 0;
    uint64_t save_interval_seconds = 0;
    bool operator==(const TrackingConfig&) const = default;
};

struct SyncConfig {
    bool enabled = false;
    uint64_t interval_minutes = 0;
    uint64_t batch_size = 0;
    bool operator==(const SyncConfig&) const = default;
};

struct AuthConfig {
    bool required = true;
    bool operator==(const AuthConfig&) const = default;
};

struct FeaturesConfig {
    ScreenshotsConfig screenshots;
    AIAnalysisConfig ai_analysis;
    TrackingConfig tracking;
    SyncConfig sync;
    // A file without an "auth" section reads as required = false.
    AuthConfig auth;
    bool operator==(const FeaturesConfig&) const = default;
};

struct PrivacyConfig {
    bool filter_sensitive_content = false;
    uint64_t lock_screen_max_minutes = 0;
    std::vector<std::string> excluded_apps;
    bool operator==(const PrivacyConfig&) const = default;
};

struct LoggingConfig {
    std::string level;
    bool screenshot_capture = false;
    bool ai_analysis = false;
    bool sync = false;
    bool tracking = false;
    bool performance = false;
    bool operator==(const LoggingConfig&) const = default;
};

struct Config {
    AppConfig app;
    FeaturesConfig features;
    PrivacyConfig privacy;
    LoggingConfig logging;

    // Where the search looks: the working folder (fixed candidates are relative to it) and the
    // running executable (whose "../Resources" folder holds the bundled file, when it exists).
    struct Places {
        std::optional<std::filesystem::path> working_dir;
        std::optional<std::filesystem::path> executable;
    };

    // Searches, prints the search and its outcome on standard output, and parses the first file
    // found; the built-in values when none exists. A file found but unreadable or invalid is an
    // error (no fall-back to later candidates or to the built-in values).
    static Result<Config> load();
    static Result<Config> load(const Places& places);

    // Parses the text of a configuration file.
    static Result<Config> parse(std::string_view text);

    static Config defaults();

    // Exactly "demo", case-sensitive.
    bool is_demo() const { return app.environment == "demo"; }

    bool operator==(const Config&) const = default;
};

}  // namespace pelto::config
