// The application's own icon, drawn in code so the executable needs no image file: the window's
// icon and the tray icon.
#pragma once

#include "shell/shell.h"

namespace pelto::shell {

// 32 x 32 pixels, 8-bit RGBA (4,096 bytes).
IconImage default_window_icon();

}  // namespace pelto::shell
