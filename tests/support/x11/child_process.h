// A child process for tests (Xvfb, dbus-daemon, xdotool): started with an argument list (never a
// shell), optionally with a pipe on one of its descriptors, ended and reaped when destroyed.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace pelto::testing {

class ChildProcess {
public:
    // Starts `argv` (looked up in PATH). With `pipe_fd`, that descriptor of the child is the write
    // end of a pipe whose read end `read_line` reads. Throws std::runtime_error when it cannot
    // start. With `quiet`, the child's standard error goes to /dev/null.
    explicit ChildProcess(std::vector<std::string> argv, std::optional<int> pipe_fd = std::nullopt, bool quiet = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // One line from the pipe, without its line feed; nullopt at end of stream or after
    // `timeout_ms` without a full line.
    std::optional<std::string> read_line(int timeout_ms);
    // Sends `signal` and waits for the child to end; returns its wait status.
    int stop(int signal);
    // Waits for the child to end by itself; returns its exit code (128 + signal when killed).
    int wait();

private:
    pid_t pid_ = -1;
    int read_fd_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

// The processes (of any parent) whose environment holds the entry `name=value`: a test marks its
// environment with a unique entry and so finds what it started, even daemons that detached.
std::vector<pid_t> processes_with_environment(const std::string& entry);

// Runs `argv` to completion; returns its exit code (throws when it cannot start).
int run_command(const std::vector<std::string>& argv);

}  // namespace pelto::testing
