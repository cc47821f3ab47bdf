// What every benchmark program shares: a console reporter that remembers each run's time (and
// counters) so the program can print its comparisons, the RATIO line itself, and a way to rerun
// the program under a private Xvfb when it needs a display and has none.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelto::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // No colour codes, so every RATIO line starts at the beginning of its line.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override;

    // Real time per iteration of a benchmark, by its registered name (with "/args" when it has
    // arguments); a counter reads as "<name>.<counter>".
    std::optional<double> find(const std::string& name) const;

    // Prints "RATIO <what> <ours/baseline>" when both are known and the baseline is positive.
    void print_ratio(const std::string& what, const std::string& ours, const std::string& baseline,
                     int digits = 2) const;

private:
    std::map<std::string, double> times_;
};

// When no DISPLAY is set, runs this program again under tests/support/x11/with-xvfb with
// `wrapper_args` (e.g. {"--no-wm", "--screen", "2560x1440x24"}) and answers its exit status;
// nullopt when a display is set, when we already run under the wrapper, or when no X server
// could be started.
std::optional<int> rerun_under_xvfb(int argc, char** argv, const std::vector<std::string>& wrapper_args = {});

}  // namespace pelto::bench
