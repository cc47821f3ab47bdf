// What every benchmark program shares: a console reporter that remembers each run's time (and
// counters) so the program can print its comparisons, the RATIO line itself, and a way to rerun
// the program under a private Xvfb when it needs a display and has none.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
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

// A comparison of two bodies measured in alternating rounds on the calling thread's CPU clock, so
// that a busy machine (other processes taking turns on the cores, a load that changes over the
// run) weighs on both alike: each round times a block of calls of one body and then the same
// number of calls of the other (the order swapping every round), and the figure is the median of
// the rounds' ratios. Both bodies must read the same state and leave it as they found it.
struct PairedComparison {
    std::string what;
    std::function<void()> ours;
    std::function<void()> baseline;
};

struct PairedResult {
    double ours_seconds = 0;      // median CPU time of one call
    double baseline_seconds = 0;  // median CPU time of one call
    double ratio = 0;             // median of the rounds' ours/baseline
};

// Runs `rounds` rounds (odd, so the median is one round) of blocks of at least `block_seconds`
// CPU time and prints one table line with both medians; the program ends with print_ratio().
PairedResult compare_paired(const PairedComparison& comparison, int rounds = 21, double block_seconds = 0.02);

// Prints "RATIO <what> <ratio>".
void print_ratio(const std::string& what, double ratio, int digits = 2);

// When no DISPLAY is set, runs this program again under tests/support/x11/with-xvfb with
// `wrapper_args` (e.g. {"--no-wm", "--screen", "2560x1440x24"}) and answers its exit status;
// nullopt when a display is set, when we already run under the wrapper, or when no X server
// could be started.
std::optional<int> rerun_under_xvfb(int argc, char** argv, const std::vector<std::string>& wrapper_args = {});

}  // namespace pelto::bench
