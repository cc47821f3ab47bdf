#include "shell/setup.h"

#include "core/log.h"

namespace pelto::shell {

namespace {

constexpr std::string_view main_label = "main";

// Show and focus failures are ignored: the window is either there or there is nothing to do.
void bring_back(Window& window) {
    (void)window.show();
    (void)window.set_focus();
}

}  // namespace

std::optional<Status> show_settings(Application& app) {
    auto window = app.get_window(main_label);
    if (!window) return std::nullopt;
    bring_back(*window);
    return app.emit("show-settings", "null");
}

std::vector<MenuItem> tray_menu() {
    return {
        {"dashboard", "🖥️  Open Dashboard", true},
        {"settings", "⚙️  Settings...", true},
        {"sep", "─────────────────────", false},
        {"quit", "❌ Quit Pelto", true},
    };
}

Status setup_app(Application& app) {
    PELTO_TRY_STATUS(app.build_tray(TrayIcon{
        .icon = app.context().default_window_icon,
        .menu = tray_menu(),
        .on_menu_event = handle_tray_menu_event,
        .on_icon_event = handle_tray_icon_event,
    }));
    if (auto window = app.get_window(main_label)) {
        log::out("✅ Registered close-to-tray handler for window 'main'");
        window->on_window_event(handle_main_window_event);
    } else {
        log::err("⚠️ Could not find window 'main' — close-to-tray won't work!");
    }
    return ok();
}

void handle_tray_menu_event(Application& app, const MenuEvent& event) {
    if (event.id == "quit") {
        app.exit(0);
    } else if (event.id == "settings") {
        log::out("⚙️ Settings menu item clicked");
        const std::optional<Status> emitted = show_settings(app);
        if (!emitted) return;
        log::out("✅ Got main window");
        if (*emitted)
            log::out("✅ Emitted show-settings event");
        else
            log::err("❌ Failed to emit event: {}", emitted->error().message);
    } else if (event.id == "dashboard") {
        if (auto window = app.get_window(main_label)) bring_back(*window);
    }
}

void handle_tray_icon_event(Application& app, const TrayIconEvent& event) {
    if (event.kind != TrayIconEvent::Kind::DoubleClick) return;
    if (auto window = app.get_window(main_label)) bring_back(*window);
}

void handle_main_window_event(Window& window, WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::CloseRequested) return;
    event.prevent_close();
    (void)window.hide();
    log::out("🔽 Window hidden (app still running in tray)");
}

}  // namespace pelto::shell
