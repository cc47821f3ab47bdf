#include "app_main/agent_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace pelto::testing {

namespace {

constexpr auto read_limit = std::chrono::seconds(60);

}  // namespace

std::filesystem::path agent_executable() {
    const char* bin = std::getenv("PELTO_BINARY_DIR");
    if (bin == nullptr) throw std::runtime_error("PELTO_BINARY_DIR is not set");
    return std::filesystem::path(bin) / "pelto";
}

AgentProcess::AgentProcess(const std::filesystem::path& cwd, const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& args, const std::filesystem::path& executable) {
    const std::string exe = executable.empty() ? agent_executable().string() : executable.string();

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    // The child starts with default signal dispositions and an empty mask, whatever the test
    // runner inherited.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const int rc = posix_spawn(&pid_, exe.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (rc != 0) throw std::runtime_error("cannot start " + exe);
}

AgentProcess::~AgentProcess() {
    if (status_ < 0 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
}

bool AgentProcess::pump(std::chrono::steady_clock::time_point deadline) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    const int open_count = (out_fd_ >= 0) + (err_fd_ >= 0);
    if (open_count == 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) return false;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(fds[i].fd);
            (i == 0 ? out_fd_ : err_fd_) = -1;
            continue;
        }
        if (i == 1) {
            err_.append(buffer, static_cast<size_t>(got));
            continue;
        }
        out_partial_.append(buffer, static_cast<size_t>(got));
        for (size_t nl; (nl = out_partial_.find('\n')) != std::string::npos;) {
            out_lines_.push_back(out_partial_.substr(0, nl));
            out_partial_.erase(0, nl + 1);
        }
    }
    return true;
}

bool AgentProcess::wait_for_line(std::string_view line, size_t times) {
    const auto deadline = std::chrono::steady_clock::now() + read_limit;
    for (size_t seen = 0, found = 0;;) {
        for (; seen < out_lines_.size(); ++seen)
            if (out_lines_[seen] == line && ++found == times) return true;
        if (out_fd_ < 0 || !pump(deadline)) return false;
    }
}

void AgentProcess::send_signal(int sig) {
    ::kill(pid_, sig);
}

int AgentProcess::wait() {
    const auto deadline = std::chrono::steady_clock::now() + read_limit;
    while (pump(deadline)) {
    }
    if (out_fd_ >= 0 || err_fd_ >= 0) ::kill(pid_, SIGKILL);  // hung: end it so the test can report
    if (!out_partial_.empty()) out_lines_.push_back(std::exchange(out_partial_, {}));
    if (status_ < 0) {
        int raw = 0;
        if (::waitpid(pid_, &raw, 0) != pid_) throw std::runtime_error("waitpid failed");
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    // The shipped agent writes a broken threading rule and carries on; a test run of it fails.
    for (std::string_view rule : {"lock order violated: ", "not on the GTK thread: "}) {
        if (err_.find(rule) != std::string::npos) ADD_FAILURE() << "the agent broke a threading rule:\n" << err_;
    }
    return status_;
}

}  // namespace pelto::testing
