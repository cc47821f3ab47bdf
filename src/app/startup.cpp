#include "app/startup.h"

#include "core/files.h"
#include "core/system.h"
#include "core/text.h"
#include "db/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace pelto::app {

namespace fs = std::filesystem;

fs::path data_dir_location() {
    const fs::path base = sys::xdg_dir(sys::XdgDir::data).value_or(fs::path("."));
    return base / "pelto";
}

Status create_data_dir(const fs::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path()) {
        fs::create_directories(dir.parent_path(), ec);
        if (ec) return fail(files::os_error(ec.value()));
    }
    // The folder holds screenshots and window titles: owner-only from the moment it exists.
    if (::mkdir(dir.c_str(), 0700) == 0) return ok();
    const int error = errno;
    if (error == EEXIST && fs::is_directory(dir, ec)) return files::restrict_mode(dir, 0700);
    return fail(files::os_error(error));
}

Result<std::string> database_path(const fs::path& dir) {
    std::string path = (dir / "pelto.db").string();
    if (!text::is_valid_utf8(path))
        return fail("Database path is not valid UTF-8: " + text::quoted(text::to_valid_utf8(path)));
    return path;
}

void write_config_settings(const db::Database& db, const config::Config& config) {
    const auto& f = config.features;
    const std::pair<std::string_view, std::string> settings[] = {
        {db::settings::ai_min_screenshots.key, std::to_string(f.ai_analysis.min_screenshots_for_analysis)},
        {db::settings::ai_check_interval_minutes.key, std::to_string(f.ai_analysis.check_interval_minutes)},
        {db::settings::ai_batch_size.key, std::to_string(f.ai_analysis.batch_size)},
        {db::settings::screenshot_interval.key, std::to_string(f.screenshots.interval_seconds)},
        {db::settings::idle_threshold.key, std::to_string(f.tracking.idle_threshold_seconds)},
    };
    // Dropped on purpose: every start writes them again, and a store that refuses them still
    // answers with the defaults.
    for (const auto& [key, value] : settings) (void)db.set_setting(key, value);
}

}  // namespace pelto::app
