// The two activity commands the web UI leans on, whole (argument decoding, the store query under
// its lock, the JSON text of the answer), beside the bare store query that returns the same
// 10,000 rows: the ratio says what the command adds to the query it cannot avoid. The two are
// timed in alternating rounds on the thread's CPU clock (bench_support's compare_paired).
#include "app/app_state.h"
#include "commands/dispatch.h"
#include "core/time_text.h"
#include "db/database.h"
#include "support/bench_support.h"
#include "support/platform/fake_tracker.h"
#include "support/store_access.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

namespace {

using namespace std::chrono;
using namespace pelto;

constexpr int day_rows = 10'000;   // all on one day, so the day query answers as many rows as the list
constexpr int other_rows = 5'000;  // on the days before
const std::string the_day = "2024-05-01";
const auto day_start = sys_days{2024y / May / 1};

template <class R>
void check(const R& r, std::string_view what) {
    if (!r) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(), r.error().message.c_str());
        std::exit(1);
    }
}

struct Bench {
    std::filesystem::path path;
    std::shared_ptr<app::AppState> state;
    shell::CommandHandler dispatch;
};

Bench& fixture() {
    static Bench b;
    return b;
}

void fill(db::Database& db) {
    std::mt19937 rng(11);
    const std::array<const char*, 6> apps = {"Firefox", "Code", "Slack", "Terminal", "Zoom", "Files"};
    const std::array<const char*, 4> categories = {"Browsing", "Development", "Communication", "Work"};
    check(db::sql::begin_immediate(connection_of(db)), "begin");
    auto add = [&](sys_time<milliseconds> at, int i) {
        db::Activity a;
        a.timestamp = time_text::to_rfc3339(at);
        a.app_name = apps[rng() % apps.size()];
        a.window_title = fmt::format("Document {} — “notes” \\ {}", i, rng() % 1000);
        if (i % 3 == 0) a.url = fmt::format("https://example.org/page/{}?q=\"{}\"", i, rng() % 100);
        a.duration_seconds = static_cast<int32_t>(rng() % 300);
        a.focus_duration_seconds = a.duration_seconds + static_cast<int32_t>(rng() % 60);
        a.category = categories[rng() % categories.size()];
        check(db.insert_activity(a), "insert");
    };
    for (int i = 0; i < other_rows; ++i) add(day_start - milliseconds(60'000LL * (i + 1)), i);
    for (int i = 0; i < day_rows; ++i) add(day_start + milliseconds(8'640LL * i), i);
    check(db::sql::commit(connection_of(db)), "commit");
}

// One call through the dispatcher, as the shell delivers it; both commands are sync, so the answer
// is there when dispatch returns.
size_t command(std::string_view name, const json::Json& args) {
    size_t answered = 0;
    shell::Invocation call{
        .command = std::string(name),
        .args = args,
        .reply =
            [&](Result<std::string> r) {
                if (!r) {
                    std::fprintf(stderr, "%s\n", r.error().message.c_str());
                    std::exit(1);
                }
                answered = r->size();
            },
    };
    fixture().dispatch(call);
    return answered;
}

// Each command beside the store query it answers from, run under the same lock.
std::vector<bench::PairedComparison> comparisons() {
    const json::Json day_args = {{"date", the_day}};
    const json::Json limit_args = {{"limit", day_rows}};
    return {
        {"activities_for_date_answer",
         [day_args] { benchmark::DoNotOptimize(command("get_activities_for_date", day_args)); },
         [] {
             auto rows =
                 fixture().state->db->with([](db::Database& db) { return db.get_activities_for_date(the_day); });
             benchmark::DoNotOptimize(rows->size());
         }},
        {"recent_activities_answer",
         [limit_args] { benchmark::DoNotOptimize(command("get_recent_activities", limit_args)); },
         [] {
             auto rows = fixture().state->db->with([](db::Database& db) { return db.get_recent_activities(day_rows); });
             benchmark::DoNotOptimize(rows->size());
         }},
    };
}

}  // namespace

int main() {
    Bench& b = fixture();
    b.path = std::filesystem::temp_directory_path() / fmt::format("pelto-commands-bench-{}.db", ::getpid());
    {
        auto db = db::Database::open(b.path.string());
        check(db, "open");
        fill(*db);
        b.state = app::make_app_state(app::AppParts{
            .db = std::move(*db),
            .supabase = supabase::SupabaseClient("https://project.supabase.invalid", "anon"),
            .tracker = std::make_unique<platform::FakeTracker>(),
        });
        b.dispatch = commands::make_dispatcher(b.state);
    }
    // The same rows both ways: the command must answer what the bare query returns.
    const auto bare = b.state->db->with([](db::Database& db) { return db.get_activities_for_date(the_day); });
    check(bare, "query");
    std::printf("store of %d activities, %zu on %s; one answer is %zu bytes\n", day_rows + other_rows, bare->size(),
                the_day.c_str(), command("get_activities_for_date", {{"date", the_day}}));

    std::printf("%-32s %15s %15s\n", "command", "ours", "baseline");
    std::vector<std::pair<std::string, double>> ratios;
    for (const auto& comparison : comparisons())
        ratios.emplace_back(comparison.what, bench::compare_paired(comparison).ratio);
    b.dispatch = nullptr;
    b.state.reset();
    std::filesystem::remove(b.path);
    for (const auto& [what, ratio] : ratios) bench::print_ratio(what, ratio);
    return 0;
}
