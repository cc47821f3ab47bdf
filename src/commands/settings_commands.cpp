// The configuration as the page sees it, and the two kinds of locally kept settings the page
// changes: the idle threshold and an application's category.
#include "commands/bindings.h"
#include "commands/groups.h"
#include "core/log.h"
#include "db/settings.h"

#include <fmt/format.h>

namespace pelto::commands {

namespace {

constexpr const auto& idle_threshold = db::settings::idle_threshold;

Result<Answer> get_config_info(const Call& c) {
    const config::Config& config = *c.state->config;
    const json::Json info{
        {"app",
         {
             {"environment", config.app.environment},
             {"name", config.app.name},
             {"version", config.app.version},
         }},
        {"features",
         {
             {"ai_analysis_enabled", config.features.ai_analysis.enabled},
             {"auth_required", config.features.auth.required},
             {"screenshots_enabled", config.features.screenshots.enabled},
             {"sync_enabled", config.features.sync.enabled},
         }},
        {"is_demo_mode", config.is_demo()},
    };
    return Answer::text(compact(info));
}

// Always a number. The lock is held across the read and the repair write so no other writer comes
// between them. A missing value or one below the minimum is repaired; a text that does not parse
// is left as it is (and reported again at every call).
Result<Answer> get_idle_threshold(const Call& c) {
    const uint64_t seconds = c.state->db->with([](db::Database& db) -> uint64_t {
        const auto stored = db.get_setting(idle_threshold.key);
        if (!stored) {
            log::err("⚠️ Database error getting idle threshold: {}, using default", stored.error().message);
            return idle_threshold.fallback;
        }
        if (!*stored) {
            (void)idle_threshold.store(db, idle_threshold.fallback);  // best effort
            return idle_threshold.fallback;
        }
        const auto parsed = idle_threshold.parse(**stored);
        if (!parsed) {
            log::err("⚠️ Failed to parse idle threshold: {}, using default", parsed.error().message);
            return idle_threshold.fallback;
        }
        if (!idle_threshold.within_bounds(*parsed)) {
            log::err("⚠️ Invalid idle threshold: {}s (minimum: {}s), using default", *parsed,
                     idle_threshold.minimum);
            (void)idle_threshold.store(db, idle_threshold.fallback);  // best effort
            return idle_threshold.fallback;
        }
        return *parsed;
    });
    return Answer::number(seconds);
}

Result<Answer> set_idle_threshold(const Call& c) {
    const uint64_t seconds = c.args.u64("seconds");
    if (!idle_threshold.within_bounds(seconds))
        return fail(fmt::format("Idle threshold must be at least {} seconds", idle_threshold.minimum));
    const Status stored = c.state->db->with([seconds](db::Database& db) { return idle_threshold.store(db, seconds); });
    if (!stored) return fail("Database error: " + stored.error().message);
    log::out("✅ Idle threshold set to {} seconds", seconds);
    return Answer::text(fmt::format("Idle threshold set to {} seconds", seconds));
}

// Any category text is stored, the empty one included; the changed activities go to the cloud
// again at the next sync.
Result<Answer> set_app_category(const Call& c) {
    const std::string& app_name = c.args.text("appName");
    const std::string& category = c.args.text("category");
    auto changed = c.state->db->with([&](db::Database& db) { return db.update_category_for_app(app_name, category); });
    if (!changed) return fail("Failed to update category: " + changed.error().message);
    return Answer::text(fmt::format("Updated {} activities for '{}' to '{}'", *changed, app_name, category));
}

}  // namespace

void bind_settings_commands(Bindings& b) {
    b.bind("get_config_info", get_config_info);
    b.bind("get_idle_threshold", get_idle_threshold);
    b.bind("set_idle_threshold", set_idle_threshold);
    b.bind("set_app_category", set_app_category);
}

}  // namespace pelto::commands
