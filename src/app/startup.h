// The pieces of start-up that touch the file system and the store: where the data folder is,
// creating it owner-only, the database path, and the configuration values copied into the
// settings table at every start. main() runs them in its fixed order.
#pragma once

#include "config/config.h"
#include "core/result.h"
#include "db/database.h"

#include <filesystem>
#include <string>

namespace pelto::app {

// "<per-user data folder>/pelto"; with no home folder, "pelto" in the working folder ("./pelto").
std::filesystem::path data_dir_location();

// Creates `dir` and any missing parents; `dir` itself is made owner-only (0700) when created.
// An existing folder is fine. Errors carry the system's description.
Status create_data_dir(const std::filesystem::path& dir);

// `dir`/pelto.db as text; fails when the path is not valid UTF-8.
Result<std::string> database_path(const std::filesystem::path& dir);

// Writes ai_min_screenshots_for_analysis, ai_check_interval_minutes, ai_batch_size,
// screenshot_interval_seconds and idle_threshold_seconds from `config`, in that order, as decimal
// text. A failed write is skipped without a message: these are rewritten at every start anyway.
void write_config_settings(const db::Database& db, const config::Config& config);

}  // namespace pelto::app
