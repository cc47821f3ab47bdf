// Activity records: one stretch of unchanged front application, window title and active state,
// as stored in `activities` and as handed to the web UI. The operations live on db::Database.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelto::db {

struct Activity {
    std::optional<int64_t> id;  // ignored when inserting
    std::string timestamp;      // RFC 3339, UTC
    std::string app_name;
    std::optional<std::string> window_title;
    std::optional<std::string> url;
    std::optional<std::string> file_path;
    int32_t duration_seconds = 0;                   // the active part of the stretch
    std::optional<int32_t> focus_duration_seconds;  // the whole time in front
    bool is_active = true;
    bool is_meeting = false;
    std::optional<std::string> meeting_platform;
    std::optional<std::string> category;
    std::optional<std::string> project_name;
    bool synced_to_cloud = false;               // ignored when inserting
    std::optional<std::string> last_synced_at;  // ignored when inserting
    std::optional<std::string> cloud_id;        // ignored when inserting

    bool operator==(const Activity&) const = default;
};

// Lower-case fragments of operating-system shell processes; an application whose lower-cased name
// contains any of them is stored as "System".
inline constexpr std::array<std::string_view, 21> system_app_names = {
    "loginwindow",
    "login window",
    "windowserver",
    "dock",
    "finder",
    "control center",
    "systemuiserver",
    "notificationcenter",
    "screensaverengine",
    "lockscreen",
    "lock screen",
    "lockapp.exe",
    "logonui.exe",
    "dwm.exe",
    "explorer.exe",
    "searchui.exe",
    "sihost.exe",
    "taskhostw.exe",
    "shellexperiencehost.exe",
    "startmenuexperiencehost.exe",
    "applicationframehost.exe",
};

// The application name as it is stored: "System" for shell processes, otherwise unchanged.
std::string stored_app_name(std::string_view app_name);

struct DatabaseStats {
    int64_t total = 0;
    int64_t unsynced = 0;
    int64_t size_kb = 0;

    bool operator==(const DatabaseStats&) const = default;
};

}  // namespace pelto::db
