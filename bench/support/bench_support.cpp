#include "support/bench_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
    std::printf("RATIO %s %.*f\n", what.c_str(), digits, *a / *b);
    std::fflush(stdout);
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
