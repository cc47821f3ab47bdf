// What quoting a reply costs when the peer answers with a body made to slow the search for an
// encoded secret: megabytes of broken-off "\u00" escapes with a long token among the secrets, so
// that every few bytes the search reads begin an escape that never completes. The baseline is one
// plain search for the token through the same body. The search reads no further than an encoded
// token can reach past the excerpt (twelve megabytes for this one), and up to there its time should
// grow with the length read and no faster: the RATIO of 8 MB to 4 MB stays near 2.
#include "net/reply_excerpt.h"
#include "support/bench_support.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A token as long as a signed session token with its claims (1.2 KB).
std::vector<std::string> token() {
    std::string text;
    for (std::size_t i = 0; text.size() < 1200; ++i) text += "eyJhbGciOiJIUzI1NiJ9"[i % 20];
    return {text};
}

std::string repeated(std::string_view piece, std::size_t megabytes) {
    const std::size_t bytes = megabytes << 20;
    std::string body;
    body.reserve(bytes);
    while (body.size() < bytes) body += piece;
    return body;
}

std::string hostile_body(std::size_t megabytes) {
    return repeated("\\u00", megabytes);
}

void excerpt(benchmark::State& state, std::size_t megabytes) {
    const auto secrets = token();
    const std::string body = hostile_body(megabytes);
    for (auto _ : state) benchmark::DoNotOptimize(pelto::net::reply_excerpt(body, secrets));
}

void plain_search(benchmark::State& state, std::size_t megabytes) {
    const auto secrets = token();
    const std::string body = hostile_body(megabytes);
    for (auto _ : state) benchmark::DoNotOptimize(body.find(secrets.front()));
}

// The worst body for the rounds of decoding: every encoding undoes something in every round, so
// that each round gives three new texts to look through.
void nested_encodings(benchmark::State& state) {
    const auto secrets = token();
    const std::string body = repeated("&amp;amp;%252525\\\\\\\\", 40);
    for (auto _ : state) benchmark::DoNotOptimize(pelto::net::reply_excerpt(body, secrets));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const std::size_t megabytes : {4, 8, 40}) {
        const std::string size = std::to_string(megabytes) + "mb";
        benchmark::RegisterBenchmark(("hostile_excerpt_" + size).c_str(), excerpt, megabytes)
            ->MinTime(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("plain_search_" + size).c_str(), plain_search, megabytes)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("nested_encodings_40mb", nested_encodings)->Unit(benchmark::kMillisecond);
    pelto::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_ratio("hostile_excerpt_40mb", "hostile_excerpt_40mb", "plain_search_40mb");
    reporter.print_ratio("nested_encodings_40mb", "nested_encodings_40mb", "plain_search_40mb");
    reporter.print_ratio("hostile_excerpt_8mb_per_4mb", "hostile_excerpt_8mb", "hostile_excerpt_4mb");
    return 0;
}
