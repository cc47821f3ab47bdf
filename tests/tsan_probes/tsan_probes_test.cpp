// What the thread checker reports, with the project's suppressions, on small programs that pass
// data between `main` and callbacks a GLib main loop dispatches on another thread. The probes run
// as child processes, since the phase running this test stops at its own first report.
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace pelto {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int reported_exit = 66;

struct ProbeCase {
    const char* mode;
    bool reported;
    const char* output;
    // Frames the report must show: the race is ours and one side runs under GLib's dispatch.
    std::vector<std::string> report_mentions;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.mode;
}

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, ReportsExactlyTheRacesOfOurCode) {
    const ProbeCase& c = GetParam();
    const testing::EnvGuard options(
        {{"TSAN_OPTIONS", std::string("suppressions=") + PELTO_TSAN_SUPPRESSIONS +
                              ":halt_on_error=0:exitcode=" + std::to_string(reported_exit) + ":print_suppressions=0"}});
    auto run = platform::run_tool(PELTO_TSAN_PROBE, {c.mode}, {.limit = std::chrono::seconds(120)});
    ASSERT_TRUE(run.has_value()) << run.error().message;

    EXPECT_FALSE(run->timed_out);
    EXPECT_THAT(run->out, HasSubstr(c.output)) << run->err;
    if (c.reported) {
        EXPECT_EQ(run->exit_code, reported_exit) << run->err;
        EXPECT_THAT(run->err, HasSubstr("WARNING: ThreadSanitizer: data race"));
        for (const auto& frame : c.report_mentions) EXPECT_THAT(run->err, HasSubstr(frame));
    } else {
        EXPECT_EQ(run->exit_code, 0) << run->err;
        EXPECT_THAT(run->err, Not(HasSubstr("ThreadSanitizer"))) << run->err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Probe,
    ::testing::Values(
        // A suppression matching any GLib frame would hide this one: the callback's stack holds
        // GLib's dispatcher.
        ProbeCase{"idle-race", true, "counter 2", {"idle_race", "g_main_context_dispatch", "::counter'"}},
        // The hand-off helper marks its object, so what main wrote before is seen as ordered.
        ProbeCase{"invoke-handoff", false, "38 written by main after the loop started, read by the loop", {}},
        // Unmarked, the same hand-off is reported: the checker does not see GLib's own ordering,
        // so the quiet case above is the marks' doing.
        ProbeCase{"bare-handoff", true, "38", {"bare_handoff", "g_main_context_dispatch"}},
        // GDBus's worker thread and the two loops pass messages under GLib's locks only.
        ProbeCase{"bus-round-trip", false, "echoed 20, signals 20", {}}),
    [](const auto& info) {
        std::string name = info.param.mode;
        std::erase(name, '-');
        return name;
    });

}  // namespace
}  // namespace pelto
