// The page's way to the native side. A script put into the top frame of the main view at document
// start defines window.pelto (invoke, listen); each invoke posts one message, a JSON array
// [token, name, args as JSON text], and gets back one JSON envelope, {"ok":true,"value":...} or
// {"ok":false,"error":"..."}. The token is random per run and known only to that script, so a
// message from a subframe, from the page's own code posting directly, or from a view that is not
// the main view on pelto://localhost/ is refused and runs nothing.
//
// Names without "plugin:" go to the shell's command handler; of the shell's own commands only
// those the page uses are answered here, every other "plugin:" name is refused. Calls run on one
// command worker, so a slow command never blocks the window; answers are delivered on the UI
// thread, exactly once per call.
#pragma once

#include "core/result.h"
#include "shell/links.h"
#include "shell/shell.h"

#include <functional>
#include <string>
#include <string_view>

namespace pelto::shell {

// Who posted a message, as far as the web view can tell.
struct Sender {
    bool main_view = false;  // the view shown in window "main"
    std::string page_uri;    // the address of that view's page when the message arrived
};

// A message of the page script.
struct PageCall {
    std::string token;
    std::string command;
    std::string args;  // JSON text, passed on as it is
};

Result<PageCall> parse_page_call(std::string_view message);

// The refusal every call gets that it may not make.
std::string refusal_text(std::string_view command);

// The answer envelope around a JSON text value, inserted as it is, or around an error text.
std::string envelope(const Result<std::string>& value_json);

// The script that defines window.pelto in the page, carrying `token`; `handler` is the name of
// the script message handler.
std::string page_script(std::string_view token, std::string_view handler);

// The script that hands one event with its payload (JSON text) to the page's listeners.
std::string emit_script(std::string_view event, std::string_view payload_json);

// A fresh random token (hex).
std::string random_token();

class Bridge {
public:
    // Runs a task later on another thread (the command worker, or the UI thread).
    using Post = std::function<void(std::function<void()>)>;
    // Delivers one envelope to the page; called on the UI thread.
    using Answer = std::function<void(std::string envelope)>;

    struct Options {
        std::string token;
        Post to_worker;
        Post to_ui;
        ProgramLauncher launch = launch_program;
    };

    Bridge(Shell& shell, Application& app, Options options);

    // One message of the page, on the UI thread. `answer` is called exactly once.
    void receive(std::string_view message, const Sender& sender, Answer answer);

private:
    void route(const PageCall& call, const std::function<void(Result<std::string>)>& done);

    Shell& shell_;
    Application& app_;
    Options options_;
};

}  // namespace pelto::shell
