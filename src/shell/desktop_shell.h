// The shell with a desktop window: a GTK application ("com.pelto.desktop") with the window
// "main", whose web view shows the embedded page from pelto://localhost/ and talks to the native
// side through the page bridge, and a tray icon with its menu. Taken whenever a display opens.
//
// One copy per session: the application registers on the session bus when it is created, before
// start-up opens the configuration or the store; a second copy asks the first to bring its window
// back and ends. Without a session bus it runs alone and says so once (it never starts a bus).
//
// Quitting (the tray, SIGINT/SIGTERM, the automation view's close) flushes both streams and ends
// the process at once, with the loops still running: no destructor races a loop thread.
#pragma once

#include "shell/shell.h"

#include <memory>

namespace pelto::shell {

struct DesktopOptions {
    bool hidden = false;      // passed by the login item; nothing reads it
    bool automation = false;  // lets a WebDriver session drive the window
};

// Reads the agent's own command-line flags; others are ignored.
DesktopOptions parse_command_line(int argc, char** argv);

// Opens the display for GTK; false when there is none.
bool open_display();

// Flushes standard output and error and ends the process with `code`, running no destructor.
[[noreturn]] void quit_process(int code);

class DesktopShell final : public Shell {
public:
    // Needs open_display() first. Registers the single instance.
    static Result<std::unique_ptr<DesktopShell>> create(DesktopOptions options);
    ~DesktopShell() override;

    // True when another copy was already running: it has been asked to show its window, and this
    // one should end with status 0.
    bool already_running() const;

    Result<int> run(AppContext context) override;

    class Impl;

private:
    explicit DesktopShell(std::unique_ptr<Impl> impl);
    Application* application() override;

    std::unique_ptr<Impl> impl_;
};

}  // namespace pelto::shell
