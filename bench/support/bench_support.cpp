#include "support/bench_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace pelto::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        times_[name] = run.GetAdjustedRealTime();
        for (const auto& [counter, value] : run.counters) times_[name + "." + counter] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
}

std::optional<double> RatioReporter::find(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end()) return std::nullopt;
    return it->second;
}

void RatioReporter::print_ratio(const std::string& what, const std::string& ours, const std::string& baseline,
                                int digits) const {
    const auto a = find(ours);
    const auto b = find(baseline);
    if (!a || !b || *b <= 0) return;
    bench::print_ratio(what, *a / *b, digits);
}

void print_ratio(const std::string& what, double ratio, int digits) {
    std::printf("RATIO %s %.*f\n", what.c_str(), digits, ratio);
    std::fflush(stdout);
}

namespace {

// CPU time of the calling thread: time spent waiting for a core while others run is not in it.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double time_block(const std::function<void()>& body, int calls) {
    const double start = thread_cpu_seconds();
    for (int i = 0; i < calls; ++i) body();
    return thread_cpu_seconds() - start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

PairedResult compare_paired(const PairedComparison& comparison, int rounds, double block_seconds) {
    // One call of each first: kept statements prepared, caches and the allocator warm.
    comparison.ours();
    comparison.baseline();
    // The slower body sets the block's number of calls, so neither block is too short to time.
    int calls = 1;
    while (std::max(time_block(comparison.ours, calls), time_block(comparison.baseline, calls)) < block_seconds &&
           calls < (1 << 20))
        calls *= 2;

    std::vector<double> ours;
    std::vector<double> baseline;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double a = 0;
        double b = 0;
        if (round % 2 == 0) {
            a = time_block(comparison.ours, calls);
            b = time_block(comparison.baseline, calls);
        } else {
            b = time_block(comparison.baseline, calls);
            a = time_block(comparison.ours, calls);
        }
        ours.push_back(a / calls);
        baseline.push_back(b / calls);
        if (b > 0) ratios.push_back(a / b);
    }
    PairedResult result{median(ours), median(baseline), ratios.empty() ? 0 : median(ratios)};
    std::printf("%-32s %12.1f us %12.1f us  (%d rounds of %d calls, CPU time)\n", comparison.what.c_str(),
                result.ours_seconds * 1e6, result.baseline_seconds * 1e6, rounds, calls);
    std::fflush(stdout);
    return result;
}

std::optional<int> rerun_under_xvfb(int argc, char** argv, const std::vector<std::string>& wrapper_args) {
    const char* display = std::getenv("DISPLAY");
    if ((display != nullptr && *display != '\0') || std::getenv("PELTO_WITH_XVFB") != nullptr) return std::nullopt;
    const std::filesystem::path script = std::filesystem::path(PELTO_SOURCE_DIR) / "tests/support/x11/with-xvfb";
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || !std::filesystem::exists(script)) return std::nullopt;

    std::vector<std::string> args{script.string()};
    args.insert(args.end(), wrapper_args.begin(), wrapper_args.end());
    args.push_back("--");
    args.push_back(self);
    args.insert(args.end(), argv + 1, argv + argc);
    std::vector<char*> c_args;
    for (auto& a : args) c_args.push_back(a.data());
    c_args.push_back(nullptr);

    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        execv(c_args[0], c_args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status)) return std::nullopt;
    const int code = WEXITSTATUS(status);
    if (code == 90 || code == 127) return std::nullopt;  // the wrapper could not start X
    return code;
}

}  // namespace pelto::bench
