#include "support/seed_store/seed_store.h"

#include "core/json.h"

#include <fmt/format.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pelto::testing {
namespace {

// Single-quoted for /bin/sh, with embedded quotes closed, escaped and reopened.
std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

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
    const char* node = std::getenv("PELTO_NODE");
    const std::string command =
        fmt::format("{} {} {} --day {} --zone {}", shell_quote(node != nullptr && *node != '\0' ? node : "node"),
                    shell_quote(source_dir + "/ui/scripts/materialise.mjs"), shell_quote(fixture_path),
                    shell_quote(where.day), shell_quote(where.zone));
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return fail(fmt::format("cannot start node for {}", fixture_path));
    }
    std::string output;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        output.append(buffer.data(), n);
    }
    const int status = pclose(pipe.release());
    if (status != 0) {
        return fail(fmt::format("materialise failed for {} (exit status {})", fixture_path,
                                WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    }
    return output;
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
