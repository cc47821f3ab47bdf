// The command handler the shell calls for every named command of the web UI. It matches the name
// against the declared table (commands/table.h) byte for byte; a name the table lacks, or a row no
// command is bound to yet, answers false and nothing else happens (the shell then rejects the
// call). For a served name it decodes the row's keys, runs the command against the managed
// app::AppState and answers the call exactly once: on the delivering thread before returning for
// a sync row, from a task of its own for an async row (dispatch returns at once).
#pragma once

#include "commands/bindings.h"
#include "shell/shell.h"

#include <string>

namespace pelto::commands {

bool dispatch_command(shell::Invocation& invocation);

// The same over the given bindings instead of every group's (tests bind their own commands).
bool dispatch_with(const Bindings& bindings, shell::Invocation& invocation);

// The text of a call that reached a known command without a managed app::AppState.
inline constexpr std::string_view no_state_text = "Application state is not available";

}  // namespace pelto::commands
