#include "supabase/user_settings.h"

namespace pelto::supabase {

Result<UserSettings> parse_user_settings(std::string_view text) {
    const json::Json value = PELTO_TRY(json::parse_strict(text));
    const auto reader = PELTO_TRY(json::RecordReader::open(value, "UserSettings"));
    UserSettings settings;
    if (reader.has("idle_threshold_seconds"))
        settings.idle_threshold_seconds = PELTO_TRY(reader.i32("idle_threshold_seconds"));
    if (reader.has("screenshots_enabled"))
        settings.screenshots_enabled = PELTO_TRY(reader.boolean("screenshots_enabled"));
    settings.user_role = PELTO_TRY(reader.optional_string("user_role"));
    return settings;
}

json::OrderedJson to_json(const UserSettings& settings) {
    json::OrderedJson j = json::OrderedJson::object();
    j["idle_threshold_seconds"] = settings.idle_threshold_seconds;
    j["screenshots_enabled"] = settings.screenshots_enabled;
    j["user_role"] = settings.user_role ? json::OrderedJson(*settings.user_role) : json::OrderedJson(nullptr);
    return j;
}

std::string to_json_text(const UserSettings& settings) {
    return json::to_text(to_json(settings));
}

}  // namespace pelto::supabase
