// Store queries on a realistic file: 500,000 activities over a year and 50,000 screenshots with
// their image bytes. Each query is timed beside a floor the store cannot beat: the same kept
// statement (the store's own SQL text) stepped through every row, reading every column as SQLite
// hands it out, through the cheapest call it offers (one value per column, its storage class and
// contents read from that: the work any reader of these rows must do), without building records
// or checking types or text. The ratio says what the record building and checks add. The two are timed in alternating
// rounds on the thread's CPU clock (bench_support's compare_paired), so a busy machine moves both.
#include "core/system.h"
#include "db/database.h"
#include "db/queries.h"
#include "support/bench_support.h"
#include "support/store_access.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

namespace {

using namespace std::chrono;
using pelto::db::Database;
namespace sql = pelto::db::sql;

constexpr int activity_count = 500'000;
constexpr int screenshot_count = 50'000;
constexpr int screenshot_days = 100;  // about 500 captures a day: a minute apart over a working day
constexpr size_t image_bytes = 2048;
constexpr int recent_limit = 10'000;
constexpr int pending_limit = 10;  // the analysis batch size
const auto first_day = sys_days{2024y / March / 5};
const std::string activity_day = "2024-09-15";
const std::string screenshot_day = "2024-04-20";

std::string stamp(sys_time<milliseconds> t) {
    return pelto::time_text::to_rfc3339(t);
}

template <class R>
void check(const R& s, std::string_view what) {
    if (!s) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(), s.error().message.c_str());
        std::exit(1);
    }
}

struct Store {
    std::filesystem::path path;
    std::optional<Database> db;
};

Store& store() {
    static Store s;
    return s;
}

void fill(Database& db) {
    const auto& conn = connection_of(db);
    std::mt19937 rng(7);
    const std::array<const char*, 8> apps = {"Safari", "Xcode", "Slack", "Terminal", "Zoom", "Mail", "Notes", "Figma"};
    const std::array<const char*, 5> categories = {"Browsing", "Development", "Communication", "Design", "Work"};

    check(sql::begin_immediate(conn), "begin");
    auto insert = conn.prepare(
        "INSERT INTO activities (timestamp, app_name, window_title, duration_seconds, focus_duration_seconds, "
        "is_active, is_meeting, meeting_platform, category, synced_to_cloud, cloud_id) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, ?7, ?8, ?9, ?10, ?11)");
    check(insert, "prepare activities");
    const auto year = duration_cast<milliseconds>(days{365});
    for (int i = 0; i < activity_count; ++i) {
        const auto t = sys_time<milliseconds>(first_day) + year * i / activity_count + milliseconds(rng() % 1000);
        const int app = static_cast<int>(rng() % apps.size());
        const std::string ts = stamp(t);
        const std::string title =
            fmt::format("{} window {} — project notes and a longer title", apps[app], rng() % 500);
        const bool synced = i < activity_count * 9 / 10;
        const std::string cloud = fmt::format("00000000-0000-4000-8000-{:012}", i);
        check(insert->bind_all({std::string_view(ts), std::string_view(apps[app]), std::string_view(title),
                                int64_t(rng() % 300), int64_t(rng() % 600), int64_t{1}, int64_t{app == 4},
                                app == 4 ? sql::Value(std::string_view("Zoom")) : sql::Value(),
                                std::string_view(categories[app % categories.size()]), int64_t{synced},
                                synced ? sql::Value(std::string_view(cloud)) : sql::Value()}),
              "bind activity");
        check(insert->run(), "insert activity");
        insert->reset();
    }

    auto shot = conn.prepare(
        "INSERT INTO screenshots (timestamp, compressed_image, image_hash, file_size_bytes, window_title, app_name, "
        "is_duplicate, sent_to_ai, ai_context_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    check(shot, "prepare screenshots");
    std::vector<uint8_t> image(image_bytes);
    const auto span = duration_cast<milliseconds>(days{screenshot_days});
    for (int i = 0; i < screenshot_count; ++i) {
        for (auto& b : image) b = static_cast<uint8_t>(rng());
        const auto t = sys_time<milliseconds>(first_day) + span * i / screenshot_count;
        const std::string ts = stamp(t);
        const bool analysed = i < screenshot_count * 9 / 10;  // the newest tenth waits for analysis
        const std::string hash = std::to_string(rng());
        check(shot->bind_all({std::string_view(ts), sql::Blob(image), std::string_view(hash), int64_t(image.size()),
                              std::string_view("Editor — report.md"), std::string_view(apps[i % apps.size()]),
                              int64_t{i % 7 == 0}, int64_t{analysed},
                              analysed ? sql::Value(std::string_view("ctx")) : sql::Value()}),
              "bind screenshot");
        check(shot->run(), "insert screenshot");
        shot->reset();
    }
    check(sql::commit(conn), "commit");
}

// Binds and steps the store's kept statement through every row, reading each column once as a
// value in its own storage class; answers a sum of what was read so none of it can be skipped.
template <class... Values>
int64_t step_bare(std::string_view sql_text, Values... values) {
    auto stmt = connection_of(*store().db).prepare_kept(sql_text);
    if (!stmt) std::abort();
    if (!stmt->bind_all({sql::Value(values)...})) std::abort();
    sqlite3_stmt* s = stmt->handle();
    const int columns = sqlite3_column_count(s);
    int64_t sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int col = 0; col < columns; ++col) {
            sqlite3_value* v = sqlite3_column_value(s, col);
            switch (sqlite3_value_type(v)) {
                case SQLITE_INTEGER:
                    sum += sqlite3_value_int64(v);
                    break;
                case SQLITE_FLOAT:
                    sum += static_cast<int64_t>(sqlite3_value_double(v));
                    break;
                case SQLITE_TEXT:
                    sum += *sqlite3_value_text(v) + sqlite3_value_bytes(v);
                    break;
                case SQLITE_BLOB: {
                    const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(v));
                    const int size = sqlite3_value_bytes(v);
                    if (size > 0) sum += bytes[0] + size;
                    break;
                }
                default:
                    break;
            }
        }
    }
    return sum;
}

// Each query beside its floor: the store's call, then the bare steps over the same statement.
std::vector<pelto::bench::PairedComparison> comparisons() {
    const Database& db = *store().db;
    const auto shot_day = pelto::db::queries::day_bounds(screenshot_day);
    return {
        {"recent_activities_10k",
         [&db] { benchmark::DoNotOptimize(db.get_recent_activities(recent_limit).value().size()); },
         [] { benchmark::DoNotOptimize(step_bare(pelto::db::queries::recent_activities, int64_t{recent_limit})); }},
        {"activities_for_date",
         [&db] { benchmark::DoNotOptimize(db.get_activities_for_date(activity_day).value().size()); },
         [] {
             benchmark::DoNotOptimize(
                 step_bare(pelto::db::queries::activities_for_date, std::string_view(activity_day)));
         }},
        {"screenshots_for_date",
         [&db] { benchmark::DoNotOptimize(db.get_screenshots_for_date(screenshot_day).value().size()); },
         [shot_day] {
             benchmark::DoNotOptimize(step_bare(pelto::db::queries::screenshots_for_date,
                                                std::string_view(shot_day.first), std::string_view(shot_day.last)));
         }},
        {"screenshots_for_ai",
         [&db] { benchmark::DoNotOptimize(db.get_screenshots_for_ai(pending_limit).value().size()); },
         [] { benchmark::DoNotOptimize(step_bare(pelto::db::queries::screenshots_for_ai, int64_t{pending_limit})); }},
    };
}

}  // namespace

int main() {
    Store& s = store();
    s.path = std::filesystem::temp_directory_path() / fmt::format("pelto-store-bench-{}.db", ::getpid());
    {
        auto opened = Database::open(s.path.string());
        check(opened, "open");
        s.db.emplace(std::move(*opened));
    }
    const auto started = steady_clock::now();
    fill(*s.db);
    std::printf("filled %d activities and %d screenshots in %.1f s (%.0f MB)\n", activity_count, screenshot_count,
                duration<double>(steady_clock::now() - started).count(),
                std::filesystem::file_size(s.path) / 1048576.0);

    std::printf("%-32s %15s %15s\n", "query", "ours", "baseline");
    std::vector<std::pair<std::string, double>> ratios;
    for (const auto& comparison : comparisons())
        ratios.emplace_back(comparison.what, pelto::bench::compare_paired(comparison).ratio);
    s.db.reset();
    std::filesystem::remove(s.path);
    for (const auto& [what, ratio] : ratios) pelto::bench::print_ratio(what, ratio);
    return 0;
}
