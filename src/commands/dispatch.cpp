#include "commands/dispatch.h"

namespace pelto::commands {

// No command is served yet: every name is left to the shell to reject.
bool dispatch_command(shell::Invocation&) {
    return false;
}

}  // namespace pelto::commands
