// Running external programs; see tool_runner.h.
#include "platform/tool_runner.h"

#include "core/env.h"
#include "core/files.h"
#include "core/log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace pelto::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

using files::UniqueFd;

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(files::os_error(errno));
    Pipe p{UniqueFd(fds[0]), UniqueFd(fds[1])};
    // The reader drains what is left after the tool ended without blocking on a grandchild that
    // still holds the write end.
    ::fcntl(p.read.get(), F_SETFL, O_NONBLOCK);
    return p;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

enum class Detach { OwnGroup, OwnSession };

// Starts `program` with standard input on /dev/null, standard output and error on `out`/`err`
// (the agent's own when -1), and nothing else open.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, int out, int err, Detach detach) {
    SpawnSetup s;
    int rc = posix_spawn_file_actions_addopen(&s.actions_, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && out >= 0) rc = posix_spawn_file_actions_adddup2(&s.actions_, out, 1);
    if (rc == 0 && err >= 0) rc = posix_spawn_file_actions_adddup2(&s.actions_, err, 2);
    // Descriptors opened by other threads (or libraries) without close-on-exec stay behind too.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions_, 3);

    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    flags |= detach == Detach::OwnGroup ? POSIX_SPAWN_SETPGROUP : POSIX_SPAWN_SETSID;
    if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr_, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr_, &all);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&s.attr_, 0);
    if (rc == 0) rc = posix_spawnattr_setflags(&s.attr_, flags);
    if (rc != 0) return fail(files::os_error(rc));

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment = env::for_child();
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    rc = posix_spawnp(&pid, program.c_str(), &s.actions_, &s.attr_, argv.data(), envp.data());
    if (rc != 0) return fail(files::os_error(rc));
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

bool child_exited(pid_t pid, int& status) {
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

// Appends what `fd` has to offer now; answers false at end of stream.
bool read_available(int fd, std::string& into, std::size_t cap, bool& truncated) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const std::size_t room = cap > into.size() ? cap - into.size() : 0;
            const std::size_t take = std::min(room, static_cast<std::size_t>(n));
            into.append(buffer, take);
            if (take < static_cast<std::size_t>(n)) truncated = true;
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Launched programs not yet reaped. Never destroyed: waiter threads may outlive static
// destruction at exit.
struct Launched {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
};

Launched& launched() {
    static auto* state = new Launched;
    return *state;
}

}  // namespace

Result<ToolRun> run_tool(const std::string& program, const std::vector<std::string>& args, ToolOptions options) {
    Pipe out = PELTO_TRY(make_pipe());
    Pipe err = PELTO_TRY(make_pipe());
    const pid_t pid = PELTO_TRY(spawn(program, args, out.write.get(), err.write.get(), Detach::OwnGroup));
    out.write.reset();
    err.write.reset();
    // Told when the tool ends even while something it started still holds the pipes open.
    UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    ToolRun run;
    const auto deadline = SteadyClock::now() + options.limit;
    bool out_open = true;
    bool err_open = true;
    bool exited = false;
    int status = 0;
    while (!exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) {
            // The tool and whatever it started: the group is the tool's own.
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            status = wait_status(pid);
            run.timed_out = true;
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        if (out_open) fds[n++] = {out.read.get(), POLLIN, 0};
        if (err_open) fds[n++] = {err.read.get(), POLLIN, 0};
        if (exit_fd.get() >= 0) fds[n++] = {exit_fd.get(), POLLIN, 0};
        // Without a process descriptor (old kernel) the exit is looked for on a short tick.
        const int tick = exit_fd.get() >= 0 ? static_cast<int>(std::min<int64_t>(left.count(), 60'000)) : 20;
        const int ready = ::poll(fds, n, std::min(tick, static_cast<int>(std::max<int64_t>(left.count(), 1))));
        if (ready < 0 && errno != EINTR) break;
        if (out_open) out_open = read_available(out.read.get(), run.out, options.output_cap, run.truncated);
        if (err_open) err_open = read_available(err.read.get(), run.err, options.output_cap, run.truncated);
        exited = child_exited(pid, status);
    }
    if (exited) {
        // Everything the tool wrote is in the pipes now.
        if (out_open) read_available(out.read.get(), run.out, options.output_cap, run.truncated);
        if (err_open) read_available(err.read.get(), run.err, options.output_cap, run.truncated);
    } else if (!run.timed_out) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        status = wait_status(pid);
    }
    run.exit_code = !run.timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

Status launch_tool(const std::string& program, const std::vector<std::string>& args) {
    const pid_t pid = PELTO_TRY(spawn(program, args, -1, -1, Detach::OwnSession));
    auto& state = launched();
    {
        std::lock_guard lock(state.mutex);
        ++state.running;
    }
    auto reap = [pid, &state] {
        wait_status(pid);
        std::lock_guard lock(state.mutex);
        --state.running;
        state.changed.notify_all();
    };
    try {
        std::thread(reap).detach();
    } catch (const std::system_error& e) {
        // Still started; it stays a zombie until the agent ends, which beats killing it.
        {
            std::lock_guard lock(state.mutex);
            --state.running;
        }
        log::err("⚠️ Cannot watch the started program {}: {}", program, e.what());
    }
    return ok();
}

std::size_t launched_tools_running() {
    auto& state = launched();
    std::lock_guard lock(state.mutex);
    return state.running;
}

bool wait_for_launched_tools(std::chrono::milliseconds limit) {
    auto& state = launched();
    std::unique_lock lock(state.mutex);
    return state.changed.wait_for(lock, limit, [&] { return state.running == 0; });
}

}  // namespace pelto::platform
