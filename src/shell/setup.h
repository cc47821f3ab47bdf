// The shell's set-up step and the handlers of the tray and the main window. They run on the
// event-loop thread, one event at a time, use nothing but the application handle, and are plain
// functions so that they can be tested without a display.
#pragma once

#include "core/result.h"
#include "shell/shell.h"

#include <optional>
#include <vector>

namespace pelto::shell {

// The tray menu, in order.
std::vector<MenuItem> tray_menu();

// Builds the tray icon and its menu and makes closing the window "main" hide it.
Status setup_app(Application& app);

// Brings the window "main" back and asks its page to show the settings: none when there is no
// such window, else whether the page was told (showing and focusing it may fail unnoticed).
std::optional<Status> show_settings(Application& app);

// A chosen menu line: "dashboard" and "settings" bring the window back, "quit" ends the process.
void handle_tray_menu_event(Application& app, const MenuEvent& event);

// Only a double click does something: it brings the window back.
void handle_tray_icon_event(Application& app, const TrayIconEvent& event);

// A close request hides the window instead, so the page and its state live on.
void handle_main_window_event(Window& window, WindowEvent& event);

}  // namespace pelto::shell
