#include "commands/table.h"

#include <algorithm>
#include <array>

namespace pelto::commands {

namespace {

using enum ArgType;

constexpr ArgKey limit_i32[] = {{"limit", int32}};
constexpr ArgKey date_text[] = {{"date", text}};
constexpr ArgKey message_text[] = {{"message", text}};
constexpr ArgKey seconds_u64[] = {{"seconds", uint64}};
constexpr ArgKey panel_text[] = {{"panel", text}};
constexpr ArgKey screenshot_id_i64[] = {{"screenshotId", int64}};
constexpr ArgKey days_i32[] = {{"days", int32}};
constexpr ArgKey retention_days_i64[] = {{"retentionDays", int64}};
constexpr ArgKey app_category[] = {{"appName", text}, {"category", text}};
constexpr ArgKey key_value[] = {{"key", text}, {"value", text}};
constexpr ArgKey email_password[] = {{"email", text}, {"password", text}};
constexpr ArgKey id_i64[] = {{"id", int64}};
constexpr ArgKey pattern_text[] = {{"windowTitlePattern", text}};

constexpr std::span<const ArgKey> none;

constexpr Runs S = Runs::sync;
constexpr Runs A = Runs::async;

constexpr CommandRow rows[] = {
    {"get_platform_info", none, S},
    {"get_recent_activities", limit_i32, S},
    {"get_activities_for_date", date_text, S},
    {"get_unsynced_activities", limit_i32, S},
    {"terminal_log", message_text, S},
    {"open_settings", none, S},
    {"get_system_timezone", none, S},
    {"start_tracking", none, A},
    {"stop_tracking", none, A},
    {"get_tracking_health", none, A},
    {"enable_screenshots", none, A},
    {"disable_screenshots", none, S},
    {"is_screenshots_enabled", none, S},
    {"get_screenshot_interval", none, S},
    {"set_screenshot_interval", seconds_u64, S},
    {"enable_ai_processing", none, A},
    {"disable_ai_processing", none, A},
    {"is_ai_processing_enabled", none, A},
    {"test_ai_analysis", none, A},
    {"check_accessibility_permission", none, S},
    {"check_screen_recording_permission", none, S},
    {"trigger_screen_recording_prompt", none, S},
    {"open_system_settings", panel_text, S},
    {"get_recent_screenshots", limit_i32, S},
    {"get_screenshots_for_date", date_text, S},
    {"get_screenshot_image", screenshot_id_i64, S},
    {"get_screenshot_stats", none, S},
    {"get_deleted_screenshot_count", date_text, S},
    {"get_ai_contexts", limit_i32, S},
    {"get_ai_contexts_for_date", date_text, S},
    {"delete_screenshot", screenshot_id_i64, A},
    {"delete_all_screenshots", none, A},
    {"cleanup_old_screenshots", days_i32, A},
    {"cleanup_old_activities", retention_days_i64, A},
    {"get_db_stats", none, A},
    {"check_duplicate_activities", none, S},
    {"get_app_diagnostics", none, S},
    {"get_config_info", none, S},
    {"get_idle_threshold", none, S},
    {"set_idle_threshold", seconds_u64, S},
    {"set_app_category", app_category, S},
    {"fetch_cloud_settings", none, A},
    {"sync_setting_to_cloud", key_value, A},
    {"enable_autostart", none, A},
    {"disable_autostart", none, A},
    {"is_autostart_enabled", none, A},
    {"force_sync", none, A},
    {"login_to_supabase", email_password, A},
    {"restore_session", none, A},
    {"is_logged_in", none, A},
    {"get_user_info", none, A},
    {"clear_credentials", none, S},
    {"logout_from_supabase", none, A},
    {"force_refresh_session", none, A},
    {"delete_activity", id_i64, A},
    {"delete_activities_by_pattern", pattern_text, A},
};

constexpr size_t row_count = std::size(rows);

// Row positions ordered by name length, so a lookup only compares names of the caller's length.
constexpr std::array<uint8_t, row_count> by_length = [] {
    std::array<uint8_t, row_count> order{};
    for (size_t i = 0; i < row_count; ++i) order[i] = static_cast<uint8_t>(i);
    std::sort(order.begin(), order.end(), [](uint8_t a, uint8_t b) {
        return rows[a].name.size() != rows[b].name.size() ? rows[a].name.size() < rows[b].name.size() : a < b;
    });
    return order;
}();

}  // namespace

std::span<const CommandRow> command_table() {
    return rows;
}

const CommandRow* find_command(std::string_view name) {
    const auto* first = std::lower_bound(by_length.begin(), by_length.end(), name.size(),
                                         [](uint8_t row, size_t size) { return rows[row].name.size() < size; });
    for (auto* it = first; it != by_length.end() && rows[*it].name.size() == name.size(); ++it)
        if (rows[*it].name == name) return &rows[*it];
    return nullptr;
}

size_t row_index(const CommandRow& row) {
    return static_cast<size_t>(&row - rows);
}

}  // namespace pelto::commands
