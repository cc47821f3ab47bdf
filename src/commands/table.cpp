#include "commands/table.h"

#include <algorithm>
#include <array>
#include <cstdint>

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

using enum AnswerType;

constexpr CommandRow rows[] = {
    {"get_platform_info", none, S, string},
    {"get_recent_activities", limit_i32, S, activities},
    {"get_activities_for_date", date_text, S, activities},
    {"get_unsynced_activities", limit_i32, S, activities},
    {"terminal_log", message_text, S, string},
    {"open_settings", none, S, null},
    {"get_system_timezone", none, S, string},
    {"start_tracking", none, A, string},
    {"stop_tracking", none, A, string},
    {"get_tracking_health", none, A, string},
    {"enable_screenshots", none, A, string},
    {"disable_screenshots", none, S, string},
    {"is_screenshots_enabled", none, S, boolean},
    {"get_screenshot_interval", none, S, number},
    {"set_screenshot_interval", seconds_u64, S, string},
    {"enable_ai_processing", none, A, string},
    {"disable_ai_processing", none, A, string},
    {"is_ai_processing_enabled", none, A, boolean},
    {"test_ai_analysis", none, A, string},
    {"check_accessibility_permission", none, S, boolean},
    {"check_screen_recording_permission", none, S, boolean},
    {"trigger_screen_recording_prompt", none, S, null},
    {"open_system_settings", panel_text, S, null},
    {"get_recent_screenshots", limit_i32, S, string},
    {"get_screenshots_for_date", date_text, S, string},
    {"get_screenshot_image", screenshot_id_i64, S, string},
    {"get_screenshot_stats", none, S, string},
    {"get_deleted_screenshot_count", date_text, S, number},
    {"get_ai_contexts", limit_i32, S, string},
    {"get_ai_contexts_for_date", date_text, S, string},
    {"delete_screenshot", screenshot_id_i64, A, string},
    {"delete_all_screenshots", none, A, string},
    {"cleanup_old_screenshots", days_i32, A, string},
    {"cleanup_old_activities", retention_days_i64, A, string},
    {"get_db_stats", none, A, string},
    {"check_duplicate_activities", none, S, string},
    {"get_app_diagnostics", none, S, string},
    {"get_config_info", none, S, string},
    {"get_idle_threshold", none, S, number},
    {"set_idle_threshold", seconds_u64, S, string},
    {"set_app_category", app_category, S, string},
    {"fetch_cloud_settings", none, A, string},
    {"sync_setting_to_cloud", key_value, A, null},
    {"enable_autostart", none, A, null},
    {"disable_autostart", none, A, null},
    {"is_autostart_enabled", none, A, boolean},
    {"force_sync", none, A, string},
    {"login_to_supabase", email_password, A, string},
    {"restore_session", none, A, string},
    {"is_logged_in", none, A, boolean},
    {"get_user_info", none, A, string},
    {"clear_credentials", none, S, string},
    {"logout_from_supabase", none, A, string},
    {"force_refresh_session", none, A, string},
    {"delete_activity", id_i64, A, string},
    {"delete_activities_by_pattern", pattern_text, A, string},
};

constexpr size_t row_count = std::size(rows);
static_assert(row_count <= UINT8_MAX, "row positions are kept in bytes");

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
