// Child processes for tests; see child_process.h.
#include "support/x11/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace pelto::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::optional<int> pipe_fd, bool quiet) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (pipe_fd) {
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, fds[1], *pipe_fd);
    }
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fd) close(fds[1]);
    if (rc != 0) {
        if (pipe_fd) close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    read_fd_ = pipe_fd ? fds[0] : -1;
}

ChildProcess::~ChildProcess() {
    if (!status_) stop(SIGTERM);
    if (read_fd_ >= 0) close(read_fd_);
}

std::optional<std::string> ChildProcess::read_line(int timeout_ms) {
    while (true) {
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (read_fd_ < 0) return std::nullopt;
        pollfd p{.fd = read_fd_, .events = POLLIN};
        if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
        char chunk[256];
        const ssize_t n = read(read_fd_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

int ChildProcess::stop(int signal) {
    if (status_) return *status_;
    kill(pid_, signal);
    return wait();
}

int ChildProcess::wait() {
    if (!status_) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return *status_;
}

int run_command(const std::vector<std::string>& argv) {
    return ChildProcess(argv).wait();
}

std::vector<pid_t> processes_with_environment(const std::string& entry) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = dir.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(dir.path() / "environ", std::ios::binary);
        std::string item;
        while (std::getline(in, item, '\0')) {
            if (item == entry) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return found;
}

}  // namespace pelto::testing
