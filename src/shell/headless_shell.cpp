#include "shell/headless_shell.h"

#include "core/files.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace pelto::shell {

namespace {

sigset_t quit_signals() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    return mask;
}

}  // namespace

void block_quit_signals() {
    const sigset_t mask = quit_signals();
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

class HeadlessShell::App final : public Application {
public:
    App(int exit_fd, AppContext context) : exit_fd_(exit_fd), context_(std::move(context)) {}

    void exit(int code) override {
        exit_code_.store(code);
        const uint64_t one = 1;
        // An eventfd write of 1 cannot block or fail short of a full counter.
        [[maybe_unused]] const ssize_t n = ::write(exit_fd_, &one, sizeof one);
    }
    const AppContext& context() const override { return context_; }
    std::shared_ptr<Window> get_window(std::string_view) override { return nullptr; }
    Status emit(std::string_view, std::string_view) override { return fail("there is no window to send events to"); }
    // Nothing can show a tray icon without a display; the agent runs on without one.
    Status build_tray(TrayIcon) override { return ok(); }
    int exit_code() const { return exit_code_.load(); }

private:
    int exit_fd_;
    AppContext context_;
    std::atomic<int> exit_code_{0};
};

Result<std::unique_ptr<HeadlessShell>> HeadlessShell::create() {
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0) return fail("cannot create the shell's exit event: " + files::os_error(errno));
    return std::unique_ptr<HeadlessShell>(new HeadlessShell(fd));
}

HeadlessShell::HeadlessShell(int exit_fd) : exit_fd_(exit_fd) {}

HeadlessShell::~HeadlessShell() = default;

Application* HeadlessShell::application() {
    return running_.load() ? app_.get() : nullptr;
}

Result<int> HeadlessShell::run(AppContext context) {
    if (app_) return fail("the shell runs only once");
    const sigset_t mask = quit_signals();
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    files::UniqueFd signals(::signalfd(-1, &mask, SFD_CLOEXEC));
    if (signals.get() < 0) return fail("cannot watch the quit signals: " + files::os_error(errno));

    app_ = std::make_unique<App>(exit_fd_.get(), std::move(context));
    running_.store(true);
    if (setup_) {
        if (auto set_up = setup_(*app_); !set_up) {
            running_.store(false);
            return fail(set_up.error().message);
        }
    }

    pollfd fds[2] = {{signals.get(), POLLIN, 0}, {exit_fd_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            running_.store(false);
            return fail("the shell's event loop failed: " + files::os_error(errno));
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            [[maybe_unused]] const ssize_t n = ::read(signals.get(), &info, sizeof info);
            running_.store(false);
            return 0;
        }
        if (fds[1].revents & POLLIN) {
            running_.store(false);
            return app_->exit_code();
        }
    }
}

}  // namespace pelto::shell
