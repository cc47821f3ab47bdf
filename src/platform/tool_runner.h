// Running external programs. Every program the agent starts goes through here, always as an
// argument vector handed to posix_spawnp (never through a shell), with standard input on
// /dev/null, no descriptor but 0, 1 and 2, an empty signal mask and default signal handlers (the
// agent blocks SIGINT and SIGTERM in every thread, and a child must not inherit that).
//
// Two modes: `run_tool` waits for a tool under a time limit and captures what it writes; a tool
// still running at the limit is killed (with everything it started) and reaped. `launch_tool`
// starts a program the person goes on using (a settings window, a browser): nobody waits for it
// and nothing kills it, but a waiter reaps it when it ends, so it never stays a zombie.
#pragma once

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace pelto::platform {

struct ToolOptions {
    std::chrono::milliseconds limit{10'000};
    // Bytes kept of each output stream; the rest is read and dropped so the tool never blocks.
    std::size_t output_cap = 1024 * 1024;
};

struct ToolRun {
    // The exit status; -1 when the tool was ended by a signal (also after a time-out).
    int exit_code = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
    bool truncated = false;  // one of the streams wrote more than the cap

    bool succeeded() const { return !timed_out && exit_code == 0; }
};

// Runs `program` (looked up in PATH) with `args` and waits for it. Fails only when it cannot be
// started, with the system's text ("No such file or directory (os error 2)"); a tool that ends
// without success or runs out of time is a ToolRun that did not succeed.
Result<ToolRun> run_tool(const std::string& program, const std::vector<std::string>& args, ToolOptions options = {});

// Starts `program` with `args` without waiting. Its standard output and error are the agent's.
// Fails only when it cannot be started, with the system's text.
Status launch_tool(const std::string& program, const std::vector<std::string>& args);

// How many launched programs have not been reaped yet; waits, at most `limit` of real time, until
// none is left and answers whether that happened. For an orderly shutdown and for tests.
std::size_t launched_tools_running();
bool wait_for_launched_tools(std::chrono::milliseconds limit);

}  // namespace pelto::platform
