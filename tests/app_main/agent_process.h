// Runs the real agent executable as a child process with a chosen environment and working folder,
// and reads its standard output line by line as it arrives, so a test can wait for a line (never
// for a fixed time) before it signals the child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::testing {

// "$PELTO_BINARY_DIR/pelto".
std::filesystem::path agent_executable();

class AgentProcess {
public:
    // Starts "$PELTO_BINARY_DIR/pelto" (or `executable`, a link to it) with `args` in `cwd`, with
    // exactly `env` as its environment.
    AgentProcess(const std::filesystem::path& cwd, const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& args = {}, const std::filesystem::path& executable = {});
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    // Reads until a standard-output line equal to `line` has arrived (`times` times in all). False when the child
    // closes its output first, or after a generous real-time limit (a failure, never a pacing device).
    bool wait_for_line(std::string_view line, size_t times = 1);
    void send_signal(int sig);
    // Reads both streams to their end and reaps the child: the exit status, or 128 + the signal.
    int wait();

    pid_t pid() const { return pid_; }
    const std::vector<std::string>& out_lines() const { return out_lines_; }
    const std::string& err_text() const { return err_; }

private:
    // Reads what is available (waiting at most until `deadline`); false once both streams ended.
    bool pump(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_partial_;
    std::vector<std::string> out_lines_;
    std::string err_;
    int status_ = -1;
};

}  // namespace pelto::testing
