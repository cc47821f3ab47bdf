// The window shell as the rest of the agent sees it: start-up hands it the two plugins, the set-up
// step, the managed state and the command handler, then runs it with the application context until
// the person quits. The page's command calls come in through invoke(); names the handler does not
// take are rejected here, never by the handler.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace pelto::shell {

// Opens links and settings panes for the page.
struct LinkOpenerPlugin {
    bool operator==(const LinkOpenerPlugin&) const = default;
};

// Starts the agent at login with `args` (the login item passes "--hidden", which nothing reads),
// through the desktop's autostart entry. Registering it with the shell also makes it managed
// state, so commands reach it through the application's state. Errors are the system's text
// naming the file or folder concerned.
struct LoginItemPlugin {
    std::vector<std::string> args;
    // The program started at login; this executable when empty.
    std::string executable;

    Status enable() const;
    Status disable() const;
    Result<bool> is_enabled() const;
    bool operator==(const LoginItemPlugin&) const = default;
};

// The fixed description of the application: identity and its one window "main".
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string main_window_label;
    std::string main_window_title;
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

// State the shell keeps for the commands, keyed by type: one value per type, registered once.
class ManagedState {
public:
    // Answers false, and keeps the first, when a value of this type is already managed.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }
    // The managed value of this type, or null.
    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

// One window of the application. Callable from any thread; each step may fail on its own.
class Window {
public:
    virtual ~Window() = default;
    // Makes the window visible, also when it was hidden to the tray.
    virtual Status show() = 0;
    // Gives the window the keyboard focus.
    virtual Status set_focus() = 0;
    virtual Status hide() = 0;
};

// The shell's handle for the running application.
class Application {
public:
    virtual ~Application() = default;
    // Ends the event loop; the shell's run then answers `code`. Safe from any thread.
    virtual void exit(int code) = 0;
    virtual const AppContext& context() const = 0;
    virtual const ManagedState& state() const = 0;
    // The window with this label ("main"), or null when there is none (the headless shell has no
    // window at all). Safe from any thread.
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    // Sends `event` to every listener of the page with `payload_json` (JSON text, "null" for no
    // payload). An event nobody listens to reaches nobody and is not an error. Safe from any thread.
    virtual Status emit(std::string_view event, std::string_view payload_json) = 0;
};

// The answer to one command call: on success the answer's compact JSON text (encoded once by
// whoever answers, and passed on as it is), on failure the error text. Called exactly once,
// possibly from another thread than the one that delivered the call.
using Reply = std::function<void(Result<std::string>)>;

// One command call of the page.
struct Invocation {
    std::string command;  // compared as bytes
    json::Json args;      // normally an object whose members are the argument keys; null for bytes
    Reply reply;
    std::shared_ptr<const ManagedState> state;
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

    Shell& plugin(LinkOpenerPlugin p);
    Shell& plugin(LoginItemPlugin p);
    Shell& setup(SetupStep step);
    // Registers `value` as managed state; false when a value of this type already is.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return state_->manage(std::move(value));
    }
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

    const std::optional<LinkOpenerPlugin>& link_opener() const { return link_opener_; }
    const std::optional<LoginItemPlugin>& login_item() const { return login_item_; }

protected:
    // The handle of the running application, for invoke(); null outside run().
    virtual Application* application() = 0;

    std::optional<LinkOpenerPlugin> link_opener_;
    std::optional<LoginItemPlugin> login_item_;
    SetupStep setup_;
    CommandHandler handler_;
    std::shared_ptr<ManagedState> state_ = std::make_shared<ManagedState>();
};

}  // namespace pelto::shell
