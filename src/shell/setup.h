// The shell's set-up step: runs once on the main thread when the application is built, before
// the event loop. The tray and close-to-tray belong to the desktop window; the headless shell has
// neither, so here the step has nothing to build yet.
#pragma once

#include "core/result.h"
#include "shell/shell.h"

namespace pelto::shell {

Status setup_app(Application& app);

}  // namespace pelto::shell
