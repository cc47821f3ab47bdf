// The platform line, the three activity lists, and the small commands that serve the page
// directly: a console line, bringing the settings view forward, and the time-zone name.
#include "commands/bindings.h"
#include "commands/groups.h"
#include "core/log.h"
#include "core/text.h"
#include "net/time_zone.h"
#include "shell/setup.h"

#include <fmt/format.h>

namespace pelto::commands {

namespace {

Result<Answer> get_platform_info(const Call& c) {
    const auto& app = c.state->config->app;
    return Answer::text(fmt::format("{} - {} v{}", c.state->tracker->platform_name(), app.name, app.version));
}

// Runs one activity list query under the store's lock and answers the rows as they came.
template <class Query>
Result<Answer> activity_list(const Call& c, Query&& query) {
    auto rows = c.state->db->with(std::forward<Query>(query));
    if (!rows) return fail("Database error: " + rows.error().message);
    return Answer::activities(*rows);
}

Result<Answer> get_recent_activities(const Call& c) {
    const int32_t limit = c.args.i32("limit");
    return activity_list(c, [limit](db::Database& db) { return db.get_recent_activities(limit); });
}

Result<Answer> get_activities_for_date(const Call& c) {
    const std::string& date = c.args.text("date");
    return activity_list(c, [&date](db::Database& db) { return db.get_activities_for_date(date); });
}

Result<Answer> get_unsynced_activities(const Call& c) {
    const int32_t limit = c.args.i32("limit");
    return activity_list(c, [limit](db::Database& db) { return db.get_unsynced_activities(limit); });
}

// The page's text is escaped so one call is one console line.
Result<Answer> terminal_log(const Call& c) {
    log::out("🔵🔵🔵 BUTTON CLICKED: {}", text::escape_controls(c.args.text("message")));
    return Answer::text("logged");
}

// Every step may fail on its own without stopping the next; the page gets null in every case.
Result<Answer> open_settings(const Call& c) {
    if (c.app) (void)shell::show_settings(*c.app);
    return Answer::null();
}

Result<Answer> get_system_timezone(const Call&) {
    return Answer::text(net::time_zone_name().value_or("Unknown"));
}

}  // namespace

void bind_activity_commands(Bindings& b) {
    b.bind("get_platform_info", get_platform_info);
    b.bind("get_recent_activities", get_recent_activities);
    b.bind("get_activities_for_date", get_activities_for_date);
    b.bind("get_unsynced_activities", get_unsynced_activities);
    b.bind("terminal_log", terminal_log);
    b.bind("open_settings", open_settings);
    b.bind("get_system_timezone", get_system_timezone);
}

}  // namespace pelto::commands
