// The command handler the shell calls for every named command of the web UI. It matches the name
// exactly (case-sensitive bytes); for a name it knows it reads the arguments, runs the command
// against the managed app::AppState and answers through the call's reply, and for any other name
// it answers false and does nothing else (the shell then rejects the call). It keeps no state of
// its own.
#pragma once

#include "shell/shell.h"

namespace pelto::commands {

bool dispatch_command(shell::Invocation& invocation);

}  // namespace pelto::commands
