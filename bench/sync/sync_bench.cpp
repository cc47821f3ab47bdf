// The sync's hot paths. One activity's record with its title and URL sealed is timed beside bare
// AES-256-GCM of the same two fields; one whole run of 1000 activities (Supabase path, against the
// fake servers, store file in a temporary folder) beside the same run's bare work: stepping the
// same SELECT, posting the prepared body with the same HTTP client, and the same UPDATEs in one
// transaction.
#include "core/log.h"
#include "db/database.h"
#include "db/queries.h"
#include "net/codec.h"
#include "support/bench_support.h"
#include "support/fakes/fake_server.h"
#include "support/store_access.h"
#include "sync/manager.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

using namespace pelto;

constexpr const char* kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f00123456789abcdef0123456789abcdef";
constexpr int kRows = 1000;

template <class R>
void check(const R& r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", what, r.error().message.c_str());
        std::exit(1);
    }
}

db::Activity sample_activity(int i) {
    db::Activity a;
    a.id = i + 1;
    a.timestamp = fmt::format("2026-12-17T{:02}:{:02}:{:02}.123+00:00", i / 3600 % 24, i / 60 % 60, i % 60);
    a.app_name = "Visual Studio Code";
    a.window_title = fmt::format("sync_bench.cpp — pelto — Visual Studio Code ({})", i);
    a.url = "https://github.com/example/pelto/blob/main/bench/sync/sync_bench.cpp";
    a.duration_seconds = 42;
    a.focus_duration_seconds = 50;
    a.category = "Development";
    return a;
}

struct World {
    std::filesystem::path path;
    std::unique_ptr<testing::FakeSupabase> supabase;
    std::unique_ptr<testing::FakeGeolocation> geolocation;
    runtime::Shared<db::Database> db;
    runtime::AsyncShared<supabase::SupabaseClient> client;
    std::shared_ptr<sync::SyncManager> manager;
};

World& world() {
    static World w;
    return w;
}

// ---- one record --------------------------------------------------------------------------------

void BM_payload_per_row(benchmark::State& state) {
    World& w = world();
    const db::Activity activity = sample_activity(7);
    const supabase::Location location{"Tampere", "Finland"};
    const sync::RecordContext context = w.manager->read_record_context();
    for (auto _ : state) {
        supabase::ActivityPayload record = w.manager->activity_to_payload_with_location(activity, location, context);
        check(sync::seal_fields(record, kKey), "seal");
        benchmark::DoNotOptimize(record);
    }
}

// AES-256-GCM of the two texts with a fresh nonce each, and nothing else.
void BM_payload_per_row_baseline(benchmark::State& state) {
    const db::Activity activity = sample_activity(7);
    const std::string key = net::hex_decode(kKey).value();
    const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
    unsigned char out[512];
    unsigned char nonce[12];
    unsigned char tag[16];
    for (auto _ : state) {
        for (const std::string* text : {&*activity.window_title, &*activity.url}) {
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            int len = 0;
            RAND_bytes(nonce, sizeof nonce);
            EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key_bytes, nonce);
            EVP_EncryptUpdate(ctx, out, &len, reinterpret_cast<const unsigned char*>(text->data()),
                              static_cast<int>(text->size()));
            EVP_EncryptFinal_ex(ctx, out + len, &len);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag);
            EVP_CIPHER_CTX_free(ctx);
            benchmark::DoNotOptimize(out);
            benchmark::DoNotOptimize(tag);
        }
    }
}

// ---- one run -----------------------------------------------------------------------------------

void reset_rows() {
    check(world().db->with([](db::Database& s) {
        return connection_of(s).execute("UPDATE activities SET synced_to_cloud = 0, cloud_id = NULL");
    }),
          "reset");
}

void mark_all_unsynced(benchmark::State& state) {
    state.PauseTiming();
    world().supabase->clear_requests();  // the fake keeps every body it receives
    world().geolocation->clear_requests();
    reset_rows();
    state.ResumeTiming();
}

void BM_sync_run_1000(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        mark_all_unsynced(state);
        auto run = w.manager->sync_all();
        if (!run || run->failed || run->uploaded.activities != kRows) {
            state.SkipWithError("the run did not upload the batch");
            return;
        }
    }
}

void BM_sync_run_1000_baseline(benchmark::State& state) {
    World& w = world();
    // The body the run sends, prepared once from all 1000 rows (a previous run, or a previous call
    // of this function, has marked them synced).
    std::string body;
    std::vector<std::string> cloud_ids;
    {
        reset_rows();
        auto rows =
            w.db->with([](db::Database& s) { return s.get_unsynced_activities(kRows, db::InvalidText::Replace); });
        check(rows, "read");
        const sync::RecordContext context = w.manager->read_record_context();
        std::vector<supabase::ActivityPayload> records;
        if (rows->size() != kRows) {
            state.SkipWithError("the baseline did not read the batch");
            return;
        }
        for (const auto& a : *rows) records.push_back(w.manager->activity_to_payload_with_location(a, {}, context));
        body = supabase::to_json_text(records, supabase::KeyOrder::Declared);
        for (int i = 0; i < kRows; ++i) cloud_ids.push_back(net::uuid_v4().value());
    }
    const std::string url =
        w.supabase->url() + "/rest/v1/activities?on_conflict=user_id,timestamp,app_name,window_title";
    net::HttpClient http;
    for (auto _ : state) {
        mark_all_unsynced(state);
        w.db->with([&](db::Database& s) {
            auto stmt = connection_of(s).prepare(db::queries::unsynced_activities);
            check(stmt, "prepare");
            check(stmt->bind_all({int64_t{kRows}}), "bind");
            int n = 0;
            while (stmt->step().value_or(false)) ++n;
            benchmark::DoNotOptimize(n);
        });
        net::Request request = net::Request::json(net::Method::Post, url, body, true);
        request.headers.emplace_back("apikey", "anon-key");
        request.headers.emplace_back("Authorization", "Bearer token");
        request.headers.emplace_back("Prefer", "resolution=merge-duplicates");
        check(http.send(request), "post");
        check(w.db->with([&](db::Database& s) {
            return db::sql::in_transaction(connection_of(s), [&]() -> Status {
                auto stmt = PELTO_TRY(connection_of(s).prepare(
                    "UPDATE activities SET synced_to_cloud = 1, last_synced_at = ?1, cloud_id = ?2 WHERE id = ?3"));
                for (int i = 0; i < kRows; ++i) {
                    stmt.reset();
                    PELTO_TRY_STATUS(stmt.bind_all({std::string_view("2026-12-17T10:00:00+00:00"),
                                                    std::string_view(cloud_ids[i]), int64_t{i + 1}}));
                    PELTO_TRY_STATUS(stmt.run());
                }
                return ok();
            });
        }),
              "mark");
    }
}

BENCHMARK(BM_payload_per_row);
BENCHMARK(BM_payload_per_row_baseline);
BENCHMARK(BM_sync_run_1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sync_run_1000_baseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    log::set_sink([](log::Stream, std::string_view) {});  // the run's lines are not what is measured
    World& w = world();
    w.path = std::filesystem::temp_directory_path() / fmt::format("pelto-sync-bench-{}.db", ::getpid());
    auto opened = db::Database::open(w.path.string());
    check(opened, "open");
    w.db = runtime::make_shared_guarded<db::Database>(std::move(*opened));
    check(w.db->with([](db::Database& s) {
        return db::sql::in_transaction(connection_of(s), [&]() -> Status {
            for (int i = 0; i < kRows; ++i) PELTO_TRY(s.insert_activity(sample_activity(i)));
            return ok();
        });
    }),
          "fill");
    w.supabase = std::make_unique<testing::FakeSupabase>();
    w.geolocation = std::make_unique<testing::FakeGeolocation>();
    w.client = runtime::make_shared_async<supabase::SupabaseClient>(w.supabase->url(), "anon-key", net::ClientOptions{},
                                                                    w.geolocation->url());
    w.client->with([](supabase::SupabaseClient& c) { c.set_access_token("token"); });
    w.manager = sync::SyncManager::create(w.db, w.client, "user-1", std::string("org-1"));
    w.manager->api_key.reset();

    pelto::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    w.manager.reset();
    w.db.reset();
    std::filesystem::remove(w.path);
    reporter.print_ratio("sync_payload_per_row", "BM_payload_per_row", "BM_payload_per_row_baseline");
    reporter.print_ratio("sync_run_1000", "BM_sync_run_1000", "BM_sync_run_1000_baseline");
    benchmark::Shutdown();
    return 0;
}
