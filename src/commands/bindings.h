// How a command of the table is served. Each group file of src/commands/ offers one
// `bind_<group>_commands(Bindings&)` that binds its rows by name; bindings.cpp calls them all once.
// A row nobody binds stays unknown to the dispatcher (the shell answers "Command … not found").
//
// To add a group: write `void bind_<group>_commands(Bindings& b)` with one `b.bind("name", fn)`
// per row, declare it in commands/groups.h and add its call to the list in bindings.cpp.
#pragma once

#include "app/app_state.h"
#include "commands/answer.h"
#include "commands/args.h"
#include "commands/table.h"
#include "core/result.h"
#include "shell/shell.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace pelto::commands {

// What one running command gets: its decoded arguments, the shared state and the application
// handle (null outside the running shell, e.g. in tests that dispatch directly).
struct Call {
    const CommandRow& row;
    const Args& args;
    const std::shared_ptr<app::AppState>& state;  // never null
    shell::Application* app;
};

// Runs one command. The answer is its success value or its error text; a thrown exception
// becomes an error answer with its text.
using Handler = std::function<Result<Answer>(const Call&)>;

class Bindings {
public:
    // Every row of the table, none bound yet.
    Bindings();

    // Binds the row named `name`. Throws std::logic_error for a name the table does not have or
    // a row bound twice, so a mistake shows at the first dispatch, in every test.
    void bind(std::string_view name, Handler handler);
    // The handler of the row, or null when it is not bound.
    const Handler* find(const CommandRow& row) const;

private:
    std::vector<Handler> handlers_;  // one per row of the table, by row_index()
};

// The bindings of every group, made once on first use.
const Bindings& bound_commands();

}  // namespace pelto::commands
