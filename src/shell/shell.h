// The window shell as the rest of the agent sees it: start-up hands it the set-up step and the
// command handler, then runs it with the application context until the person quits. The page's
// command calls come in through invoke(); names the handler does not take are rejected here, never
// by the handler.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::shell {

// An image as 8-bit RGBA, rows from the top, 4 bytes a pixel.
struct IconImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    bool operator==(const IconImage&) const = default;
};

// The fixed description of the application: identity, its one window "main" and the icon that
// the window and the tray show.
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string main_window_label;
    std::string main_window_title;
    IconImage default_window_icon;
    bool operator==(const AppContext&) const = default;
};

// Builds the application context. It reads and changes nothing.
AppContext generate_context();

// Builds the context on a thread of its own with an 8 MiB stack (the full context is one very
// large generated body, so the main thread's stack size must not matter) and waits for it.
// Errors: "unable to create thread with 8MiB stack: <system error>", or "generated application
// context failed during its creation: <what>" when `make` throws.
Result<AppContext> create_context_on_own_thread(const std::function<AppContext()>& make = generate_context);

// Runs `body` on a new thread named `name` (at most 15 bytes) with a stack of `stack_bytes` and
// waits for it. Fails with the system's description when the thread cannot be created; `body`
// must not throw.
Status run_on_thread_with_stack(size_t stack_bytes, const char* name, const std::function<void()>& body);

class Application;

// One line of a menu; a disabled line cannot be chosen.
struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    bool operator==(const MenuItem&) const = default;
};

// A menu line was chosen.
struct MenuEvent {
    std::string id;
};

enum class MouseButton { Left, Right, Middle };

// Something the pointer did on the tray icon.
struct TrayIconEvent {
    enum class Kind { Press, Release, DoubleClick, Enter, Move, Leave };
    Kind kind;
    MouseButton button = MouseButton::Left;
};

// Something that happened to a window. A close request closes the window unless a handler calls
// prevent_close().
struct WindowEvent {
    enum class Kind { CloseRequested, Focused, Unfocused, Moved, Resized, Destroyed };
    Kind kind;
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};

// The tray icon: its image, its menu (items in order) and who hears its events. The shell holds
// it until the process ends.
struct TrayIcon {
    IconImage icon;
    std::vector<MenuItem> menu;
    std::function<void(Application&, const MenuEvent&)> on_menu_event;
    std::function<void(Application&, const TrayIconEvent&)> on_icon_event;
};

// A window of the running application. Every operation may be called from any thread; the shell
// carries it out on its event-loop thread.
class Window {
public:
    using EventHandler = std::function<void(Window&, WindowEvent&)>;
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Status show() = 0;
    virtual Status set_focus() = 0;
    virtual Status hide() = 0;
    // Called on the event-loop thread for each event of this window, in place of any earlier one.
    virtual void on_window_event(EventHandler handler) = 0;
};

// The shell's handle for the running application.
class Application {
public:
    virtual ~Application() = default;
    // Ends the application with `code`. Safe from any thread.
    virtual void exit(int code) = 0;
    virtual const AppContext& context() const = 0;
    // The window of that label, or null when there is none (the headless shell has no window).
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    // Sends `event` with its payload (JSON text, "null" for none) to every listener of the page.
    // Done once the event is handed to the page; a page that does not listen yet never sees it.
    // Safe from any thread.
    virtual Status emit(std::string_view event, std::string_view payload_json) = 0;
    // Shows the tray icon with its menu; called on the event-loop thread.
    virtual Status build_tray(TrayIcon tray) = 0;
};

// The answer to one command call: a JSON text, or an error text. The text reaches the page as it
// is, so the order of a record's keys is the order in which the command wrote them. Called
// exactly once, possibly from another thread than the one that delivered the call.
using Reply = std::function<void(Result<std::string>)>;

// One command call of the page.
struct Invocation {
    std::string command;  // compared as bytes
    json::Json args;      // normally an object whose members are the argument keys; null for bytes
    Reply reply;
    Application* app = nullptr;  // the running application; null outside run()
    // Set when the page sent raw bytes instead of a JSON value as the argument body.
    std::optional<std::vector<uint8_t>> bytes;
};

// Answers true when it took the call (and will reply), false when the name is not its.
using CommandHandler = std::function<bool(Invocation&)>;

// Runs once on the main thread after the application is built and before the event loop; an
// error makes the run fail.
using SetupStep = std::function<Status(Application&)>;

class Shell {
public:
    Shell() = default;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    virtual ~Shell() = default;

    Shell& setup(SetupStep step);
    Shell& invoke_handler(CommandHandler handler);

    // Hands one command call to the handler. Names beginning "plugin:" belong to the shell's
    // plugins and never reach the handler; a call nobody takes is rejected with
    // "Command <name> not found".
    void invoke(std::string command, json::Json args, Reply reply);
    // The same for a call whose argument body is raw bytes.
    void invoke_bytes(std::string command, std::vector<uint8_t> bytes, Reply reply);

    // Runs the set-up step and the event loop on the calling thread until the application exits.
    // Answers the exit code, or the error that ended the run (a failed set-up step included).
    virtual Result<int> run(AppContext context) = 0;

protected:
    // The handle of the running application, for invoke(); null outside run().
    virtual Application* application() = 0;

    SetupStep setup_;
    CommandHandler handler_;
};

}  // namespace pelto::shell
