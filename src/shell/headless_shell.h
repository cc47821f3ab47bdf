// The shell without a desktop window: it runs the set-up step and then waits, without busy work,
// until the person ends the agent with SIGINT or SIGTERM (exit code 0) or something calls
// Application::exit. The signals are read from a signalfd, so no work happens in a signal handler;
// they must be blocked in every thread (block_quit_signals() first thing in main, before any
// thread exists) or one of them would end the process with its default action.
#pragma once

#include "core/files.h"
#include "shell/shell.h"

#include <atomic>
#include <memory>

namespace pelto::shell {

// Blocks SIGINT and SIGTERM in the calling thread; threads created afterwards inherit the mask.
void block_quit_signals();

class HeadlessShell final : public Shell {
public:
    static Result<std::unique_ptr<HeadlessShell>> create();
    ~HeadlessShell() override;

    Result<int> run(AppContext context) override;

private:
    class App;
    explicit HeadlessShell(int exit_fd);
    Application* application() override;

    files::UniqueFd exit_fd_;  // eventfd written by Application::exit
    std::unique_ptr<App> app_;
    std::atomic<bool> running_{false};
};

}  // namespace pelto::shell
