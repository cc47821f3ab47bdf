#include "support/seed_store/seed_store.h"

#include "core/env.h"
#include "core/json.h"
#include "platform/tool_runner.h"

#include <fmt/format.h>

#include <chrono>

namespace pelto::testing {
namespace {

Result<std::optional<int32_t>> optional_i32(const json::RecordReader& r, std::string_view key) {
    const json::Json* v = r.find(key);
    if (v == nullptr || v->is_null()) {
        return std::optional<int32_t>{};
    }
    return std::optional<int32_t>{PELTO_TRY(r.i32(key))};
}

Result<db::Activity> activity_from_json(const json::Json& value) {
    const auto r = PELTO_TRY(json::RecordReader::open(value, "Activity"));
    db::Activity a;
    a.timestamp = PELTO_TRY(r.string("timestamp"));
    a.app_name = PELTO_TRY(r.string("app_name"));
    a.window_title = PELTO_TRY(r.optional_string("window_title"));
    a.url = PELTO_TRY(r.optional_string("url"));
    a.file_path = PELTO_TRY(r.optional_string("file_path"));
    a.duration_seconds = PELTO_TRY(r.i32("duration_seconds"));
    a.focus_duration_seconds = PELTO_TRY(optional_i32(r, "focus_duration_seconds"));
    a.is_active = PELTO_TRY(r.boolean("is_active"));
    a.is_meeting = PELTO_TRY(r.boolean("is_meeting"));
    a.meeting_platform = PELTO_TRY(r.optional_string("meeting_platform"));
    a.category = PELTO_TRY(r.optional_string("category"));
    a.project_name = PELTO_TRY(r.optional_string("project_name"));
    // The store ignores these on insert; they are read so that rows read back compare whole.
    if (const json::Json* id = r.find("id"); id != nullptr && !id->is_null()) a.id = PELTO_TRY(r.i64("id"));
    if (r.find("synced_to_cloud") != nullptr) a.synced_to_cloud = PELTO_TRY(r.boolean("synced_to_cloud"));
    a.last_synced_at = PELTO_TRY(r.optional_string("last_synced_at"));
    a.cloud_id = PELTO_TRY(r.optional_string("cloud_id"));
    return a;
}

}  // namespace

Result<std::vector<db::Activity>> activities_from_json(std::string_view text) {
    const json::Json rows = PELTO_TRY(json::parse_strict(text));
    if (!rows.is_array()) {
        return fail(fmt::format("activity rows must be a JSON array, not {}", json::describe(rows)));
    }
    std::vector<db::Activity> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        auto a = activity_from_json(rows[i]);
        if (!a) {
            return fail(fmt::format("activity row {}: {}", i, a.error().message));
        }
        out.push_back(std::move(*a));
    }
    return out;
}

Result<std::string> materialise_fixture(const std::string& source_dir, const std::string& fixture_path,
                                        const FixturePlacement& where) {
    const std::string node = env::read("PELTO_NODE", env::Absent::unset_or_empty).value_or("node");
    const platform::ToolOptions options{.limit = std::chrono::seconds(60), .output_cap = 256 * 1024 * 1024};
    const platform::ToolRun run = PELTO_TRY(platform::run_tool(
        node, {source_dir + "/ui/scripts/materialise.mjs", fixture_path, "--day", where.day, "--zone", where.zone},
        options));
    if (!run.succeeded() || run.truncated) {
        return fail(fmt::format("materialise failed for {} (exit status {}{}): {}", fixture_path, run.exit_code,
                                run.timed_out ? ", out of time" : "", run.err));
    }
    return run.out;
}

Result<size_t> seed_activities(const db::Database& store, const std::vector<db::Activity>& rows) {
    for (const db::Activity& a : rows) {
        PELTO_TRY(store.insert_activity(a));
    }
    return rows.size();
}

Result<size_t> seed_fixture(const db::Database& store, const std::string& source_dir, const std::string& fixture_path,
                            const FixturePlacement& where) {
    const std::string text = PELTO_TRY(materialise_fixture(source_dir, fixture_path, where));
    const auto rows = PELTO_TRY(activities_from_json(text));
    return seed_activities(store, rows);
}

}  // namespace pelto::testing
