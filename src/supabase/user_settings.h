// The portal's per-user settings record, as GET "/api/desktop/settings" answers it and as the web
// UI receives it back.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "db/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelto::supabase {

struct UserSettings {
    int32_t idle_threshold_seconds = static_cast<int32_t>(db::settings::idle_threshold.fallback);
    bool screenshots_enabled = db::settings::screenshots_enabled.fallback;
    std::optional<std::string> user_role;

    bool operator==(const UserSettings&) const = default;
};

// Absent keys take their defaults; null is a wrong type except for `user_role`; a key given twice
// fails with "duplicate field `key`".
Result<UserSettings> parse_user_settings(std::string_view text);

// All three keys in declared order, `user_role` null when none.
json::OrderedJson to_json(const UserSettings& settings);
std::string to_json_text(const UserSettings& settings);

}  // namespace pelto::supabase
