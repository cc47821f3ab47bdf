// The command handler the shell calls for every named command of the web UI, bound to the one
// app::AppState. It matches the name against the declared table (commands/table.h) byte for byte;
// a name the table lacks, or a row no command is bound to yet, answers false and nothing else
// happens (the shell then rejects the call). For a served name it decodes the row's keys, runs the
// command against the state and answers the call exactly once: on the delivering thread before
// returning for a sync row, from a task of its own for an async row (dispatch returns at once).
#pragma once

#include "app/app_state.h"
#include "commands/bindings.h"
#include "shell/shell.h"

#include <memory>

namespace pelto::commands {

// The handler over every group's commands. Throws std::invalid_argument for a null state, so that
// every command finds the state it is promised.
shell::CommandHandler make_dispatcher(std::shared_ptr<app::AppState> state);

// The same over the given bindings instead of every group's (tests bind their own commands);
// `bindings` must outlive the handler.
shell::CommandHandler make_dispatcher(std::shared_ptr<app::AppState> state, const Bindings& bindings);

}  // namespace pelto::commands
