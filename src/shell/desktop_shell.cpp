#include "shell/desktop_shell.h"

#include "core/env.h"
#include "core/files.h"
#include "core/glib_error.h"
#include "core/handoff.h"
#include "core/log.h"
#include "core/system.h"
#include "platform/dbus.h"
#include "runtime/lock_order.h"
#include "runtime/runtime.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/headless_shell.h"
#include "shell/links.h"
#include "shell/render_policy.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <source_location>
#include <stop_token>

namespace pelto::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* app_id = "com.pelto.desktop";
constexpr const char* scheme = "pelto";
constexpr const char* start_page = "pelto://localhost/";
constexpr const char* message_handler = "pelto";

// ---- threads ------------------------------------------------------------------------------

bool on_ui_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

// Runs `task` on the GTK thread, later.
void post_to_ui(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    handoff::sent(boxed);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            handoff::received(data);
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed,
        [](gpointer data) {
            handoff::received(data);  // also where the source goes without running
            delete static_cast<std::function<void()>*>(data);
        });
}

// Runs `task` on the GTK thread and waits for its result; at once when already there.
template <class T>
T run_on_ui(std::function<T()> task) {
    if (on_ui_thread()) return task();
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    post_to_ui([task = std::move(task), done] { done->set_value(task()); });
    return result.get();
}

// WebKit's and JavaScriptCore's objects, and the engine's strings inside them, belong to the GTK
// thread: touched from another they break without a word, later, somewhere in the engine. Each
// place that calls them says so here, and a call from elsewhere is a broken rule named by its line.
void expect_gtk_thread(std::source_location where = std::source_location::current()) {
    if (on_ui_thread()) return;
    runtime::rule_broken(
        fmt::format("not on the GTK thread: {}:{}", fs::path(where.file_name()).filename().string(), where.line()));
}

// One thread that runs the page's calls in order, so a command that waits on a system tool never
// holds up the window or the tray. Its end stops the thread, dropping the calls not begun (the
// window is gone); a call still running is left to end by itself, as every task is.
class CommandWorker {
public:
    CommandWorker() : queue_(std::make_shared<Queue>()) {
        thread_.start("command worker", [q = queue_] {
            for (;;) {
                std::function<void()> task;
                {
                    std::unique_lock lock(q->mutex);
                    if (!q->ready.wait(lock, q->stop.get_token(), [&] { return !q->tasks.empty(); })) return;
                    task = std::move(q->tasks.front());
                    q->tasks.pop_front();
                }
                task();
            }
        });
    }
    ~CommandWorker() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(queue_->mutex);
            dropped.swap(queue_->tasks);
        }
        queue_->stop.request_stop();
    }
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(queue_->mutex);
            queue_->tasks.push_back(std::move(task));
        }
        queue_->ready.notify_one();
    }

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::stop_source stop;
        std::deque<std::function<void()>> tasks;
    };
    std::shared_ptr<Queue> queue_;
    runtime::TaskSet thread_;
};

// ---- folders ------------------------------------------------------------------------------

// Creates `dir` and its parents; the last one owner-only.
Result<fs::path> owner_only_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
    if (::chmod(dir.c_str(), 0700) != 0)
        return fail(fmt::format("cannot protect {}: {}", dir.string(), files::os_error(errno)));
    return dir;
}

fs::path user_cache_dir() {
    return sys::xdg_dir(sys::XdgDir::cache).value_or(sys::temp_dir() / ".cache");
}

fs::path runtime_dir() {
    return sys::xdg_dir(sys::XdgDir::runtime).value_or(user_cache_dir());
}

GdkPixbuf* pixbuf_of(const IconImage& icon) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace

// ---- command line, display, quit ------------------------------------------------------------

DesktopOptions parse_command_line(int argc, char** argv) {
    DesktopOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--hidden") options.hidden = true;
        if (arg == "--automation") options.automation = true;
    }
    return options;
}

bool open_display() {
    return gtk_init_check(nullptr, nullptr);
}

void quit_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

// ---- the running application ----------------------------------------------------------------

class DesktopShell::Impl {
public:
    class MainWindow;
    class App;

    // Defined below App: building the members may destroy `app_`, which needs App complete.
    explicit Impl(DesktopOptions options);

    DesktopOptions options_;
    GtkApplication* gtk_app_ = nullptr;
    bool remote_ = false;
    bool activated_ = false;
    std::optional<Error> setup_error_;

    std::unique_ptr<App> app_;
    std::unique_ptr<Bridge> bridge_;
    CommandWorker worker_;
    std::string token_ = random_token();

    GtkWidget* window_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    WebKitWebView* view_ = nullptr;  // the main view
    std::shared_ptr<MainWindow> main_window_;
    AppIndicator* indicator_ = nullptr;
    std::optional<TrayIcon> tray_;

    Status register_instance();
    void activate(Shell& shell);
    Status build_window();
    WebKitWebView* new_view(bool automation);
    void show_view(WebKitWebView* view);
    Status build_tray(TrayIcon tray);
};

class DesktopShell::Impl::MainWindow final : public Window {
public:
    MainWindow(Impl& impl, std::string label) : impl_(impl), label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    Status show() override {
        return run_on_ui<Status>([this]() -> Status {
            gtk_widget_show(impl_.window_);
            return ok();
        });
    }
    Status set_focus() override {
        return run_on_ui<Status>([this]() -> Status {
            gtk_window_present(GTK_WINDOW(impl_.window_));
            return ok();
        });
    }
    Status hide() override {
        return run_on_ui<Status>([this]() -> Status {
            gtk_widget_hide(impl_.window_);
            return ok();
        });
    }
    void on_window_event(EventHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    // On the GTK thread: answers whether the close was prevented.
    bool dispatch(WindowEvent::Kind kind) {
        EventHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        WindowEvent event{kind};
        if (handler) handler(*this, event);
        return event.close_prevented;
    }

private:
    Impl& impl_;
    std::string label_;
    std::mutex mutex_;
    EventHandler handler_;
};

class DesktopShell::Impl::App final : public Application {
public:
    App(Impl& impl, AppContext context) : impl_(impl), context_(std::move(context)) {}

    void exit(int code) override { quit_process(code); }
    const AppContext& context() const override { return context_; }
    std::shared_ptr<Window> get_window(std::string_view label) override {
        if (label != context_.main_window_label) return nullptr;
        return run_on_ui<std::shared_ptr<Window>>([this]() -> std::shared_ptr<Window> { return impl_.main_window_; });
    }
    Status emit(std::string_view event, std::string_view payload_json) override {
        std::string script = emit_script(event, payload_json);
        return run_on_ui<Status>([this, script]() -> Status {
            expect_gtk_thread();
            if (!impl_.view_) return fail("there is no page to send events to");
            webkit_web_view_evaluate_javascript(impl_.view_, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
            return ok();
        });
    }
    Status build_tray(TrayIcon tray) override { return impl_.build_tray(std::move(tray)); }

private:
    Impl& impl_;
    AppContext context_;
};

DesktopShell::Impl::Impl(DesktopOptions options) : options_(options) {}

Status DesktopShell::Impl::register_instance() {
    if (!platform::dbus::bus_address(platform::dbus::Bus::session)) {
        log::err("⚠️ No D-Bus session bus: running without the single-instance check");
        // Keep GLib and the toolkit from launching a bus of their own that would outlive us.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
        g_application_set_flags(G_APPLICATION(gtk_app_), G_APPLICATION_NON_UNIQUE);
        return ok();
    }
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(gtk_app_), nullptr, &error))
        return fail("cannot register on the session bus: " + glib::take_error(error, "unknown error"));
    remote_ = g_application_get_is_remote(G_APPLICATION(gtk_app_));
    if (remote_) {
        g_application_activate(G_APPLICATION(gtk_app_));
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gtk_app_)))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        log::out("Pelto is already running: its window was brought to the front");
    }
    return ok();
}

Status DesktopShell::Impl::build_tray(TrayIcon tray) {
    tray_ = std::move(tray);
    auto dir = owner_only_dir(runtime_dir() / "pelto");
    if (!dir) return fail("cannot write the tray icon: " + dir.error().message);
    GdkPixbuf* pixbuf = pixbuf_of(tray_->icon);
    GError* error = nullptr;
    const fs::path png = *dir / "pelto-tray.png";
    const bool saved = gdk_pixbuf_save(pixbuf, png.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return fail("cannot write the tray icon: " + glib::take_error(error, "unknown error"));

    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : tray_->menu) {
        GtkWidget* line = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(line, item.enabled);
        g_object_set_data_full(G_OBJECT(line), "pelto-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(line, "activate", G_CALLBACK(+[](GtkMenuItem* line, gpointer data) {
                             auto* impl = static_cast<Impl*>(data);
                             const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(line), "pelto-id"));
                             if (impl->tray_ && impl->tray_->on_menu_event)
                                 impl->tray_->on_menu_event(*impl->app_, MenuEvent{id ? id : ""});
                         }),
                         this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), line);
    }
    gtk_widget_show_all(menu);

    indicator_ =
        app_indicator_new_with_path(app_id, "pelto-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir->c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    return ok();
}

WebKitWebView* DesktopShell::Impl::new_view(bool automation) {
    expect_gtk_thread();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              content_, "settings", settings_, "is-controlled-by-automation",
                                              automation ? TRUE : FALSE, nullptr));
    const GdkRGBA background{8 / 255.0, 8 / 255.0, 14 / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);

    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) -> gboolean {
                         expect_gtk_thread();
                         auto* impl = static_cast<Impl*>(data);
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         auto* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         const std::string_view address = uri ? uri : "";
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             // No second window: what may leave opens outside, the rest goes nowhere.
                             webkit_policy_decision_ignore(decision);
                             if (is_openable_link(address)) {
                                 std::string link(address);
                                 impl->worker_.post([link] { (void)open_link(link); });
                             }
                             return TRUE;
                         }
                         // The page never leaves its own scheme (a dropped file must not replace it);
                         // about:blank is where an automation view starts.
                         if (address.starts_with(start_page) || address == "about:blank") return FALSE;
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { quit_process(0); }), nullptr);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                         expect_gtk_thread();
                         log::err("❌ The page's process ended ({}); reloading the page",
                                  reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
                         webkit_web_view_reload(view);
                     }),
                     nullptr);
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) -> gboolean {
                         log::err("❌ Failed to load {}: {}", uri ? uri : "", error ? error->message : "");
                         return FALSE;
                     }),
                     nullptr);
    return view;
}

void DesktopShell::Impl::show_view(WebKitWebView* view) {
    expect_gtk_thread();
    if (view_) gtk_widget_destroy(GTK_WIDGET(view_));
    view_ = view;
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
}

Status DesktopShell::Impl::build_window() {
    expect_gtk_thread();
    const AppContext& context = app_->context();

    auto data_dir = sys::xdg_dir(sys::XdgDir::data);
    if (!data_dir) return fail("cannot find the data folder for the web view");
    auto webview_dir = owner_only_dir(*data_dir / "pelto" / "webview");
    if (!webview_dir) return fail(webview_dir.error().message);
    auto cache_dir = owner_only_dir(user_cache_dir() / "pelto");
    if (!cache_dir) return fail(cache_dir.error().message);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", webview_dir->c_str(), "base-cache-directory", cache_dir->c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    // One page, served from this process: WebKit's caches of resources and of pages left behind
    // would only hold second copies (decoded screenshots among them) for as long as WebKit likes.
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(
        web_context_, scheme,
        +[](WebKitURISchemeRequest* request, gpointer) {
            expect_gtk_thread();
            const char* uri = webkit_uri_scheme_request_get_uri(request);
            GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
            const std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
            const std::string path = parsed ? g_uri_get_path(parsed) : "";
            if (parsed) g_uri_unref(parsed);
            auto asset =
                host == "localhost" ? resolve_asset(embedded_asset, path) : Result<Asset>(fail("unknown host"));
            if (!asset) {
                GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", asset.error().message.c_str());
                webkit_uri_scheme_request_finish_error(request, error);
                g_error_free(error);
                return;
            }
            auto* bytes = new std::string(std::move(asset->bytes));
            GBytes* body = g_bytes_new_with_free_func(
                bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
            GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
            webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(body)),
                                             asset->content_type.c_str());
            g_object_unref(stream);
            g_bytes_unref(body);
        },
        nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             expect_gtk_thread();
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "pelto");
                             webkit_application_info_set_version(info, 0, 1, 0);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(
                                 session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                     expect_gtk_thread();
                                     auto* impl = static_cast<Impl*>(data);
                                     WebKitWebView* view = impl->new_view(true);
                                     impl->show_view(view);
                                     return view;
                                 }),
                                 data);
                         }),
                         this);
    }

    content_ = webkit_user_content_manager_new();
    const std::string script = page_script(token_, message_handler);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, message_handler, nullptr);
    g_signal_connect(content_, "script-message-with-reply-received::pelto",
                     G_CALLBACK((+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) -> gboolean {
                         expect_gtk_thread();
                         auto* impl = static_cast<Impl*>(data);
                         char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
                         const std::string message = text ? text : "";
                         g_free(text);
                         const char* uri = impl->view_ ? webkit_web_view_get_uri(impl->view_) : nullptr;
                         // All views share this content manager, and only the main view exists at a time.
                         const Sender sender{.main_view = impl->view_ != nullptr, .page_uri = uri ? uri : ""};
                         webkit_script_message_reply_ref(reply);
                         JSCContext* js = jsc_value_get_context(value);
                         g_object_ref(js);
                         impl->bridge_->receive(message, sender, [reply, js](std::string envelope) {
                             expect_gtk_thread();
                             JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
                             webkit_script_message_reply_return_value(reply, answer);
                             g_object_unref(answer);
                             webkit_script_message_reply_unref(reply);
                             g_object_unref(js);
                         });
                         return TRUE;
                     })),
                     this);

    settings_ = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings_, FALSE);
    if (gl_is_software("/dev/dri", [](const char* name) { return env::read(name, env::Absent::unset_or_empty); }))
        webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The window tests read the page's progress from its console; a person's log would get every
    // line of it, all day long.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings_, options_.automation ? TRUE : FALSE);

    window_ = gtk_application_window_new(gtk_app_);
    gtk_window_set_title(GTK_WINDOW(window_), context.main_window_title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), 1280, 760);
    GdkGeometry hints{};
    hints.min_width = 1100;
    hints.min_height = 650;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    GdkPixbuf* icon = pixbuf_of(context.default_window_icon);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
    gtk_widget_set_name(window_, "pelto-main");
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "#pelto-main { background-color: rgb(8, 8, 14); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    main_window_ = std::make_shared<MainWindow>(*this, context.main_window_label);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         return static_cast<Impl*>(data)->main_window_->dispatch(WindowEvent::Kind::CloseRequested);
                     }),
                     this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<Impl*>(data)->main_window_->dispatch(WindowEvent::Kind::Focused);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<Impl*>(data)->main_window_->dispatch(WindowEvent::Kind::Unfocused);
                         return FALSE;
                     }),
                     this);

    WebKitWebView* view = new_view(false);
    show_view(view);
    webkit_web_view_load_uri(view, start_page);
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    return ok();
}

void DesktopShell::Impl::activate(Shell& shell) {
    if (activated_) {
        // Another copy was started: bring the window back.
        if (main_window_) {
            (void)main_window_->show();
            (void)main_window_->set_focus();
        }
        return;
    }
    activated_ = true;
    (void)shell;
}

// ---- the shell ------------------------------------------------------------------------------

Result<std::unique_ptr<DesktopShell>> DesktopShell::create(DesktopOptions options) {
    auto impl = std::make_unique<Impl>(options);
    impl->gtk_app_ = gtk_application_new(app_id, G_APPLICATION_DEFAULT_FLAGS);
    PELTO_TRY_STATUS(impl->register_instance());
    return std::unique_ptr<DesktopShell>(new DesktopShell(std::move(impl)));
}

DesktopShell::DesktopShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DesktopShell::~DesktopShell() = default;

bool DesktopShell::already_running() const {
    return impl_->remote_;
}

Application* DesktopShell::application() {
    return impl_->app_.get();
}

Result<int> DesktopShell::run(AppContext context) {
    if (impl_->app_) return fail("the shell runs only once");
    if (impl_->remote_) return fail("another copy of Pelto is running");

    impl_->app_ = std::make_unique<Impl::App>(*impl_, std::move(context));
    impl_->bridge_ = std::make_unique<Bridge>(
        *this, *impl_->app_,
        Bridge::Options{
            .token = impl_->token_,
            .to_worker = [worker = &impl_->worker_](std::function<void()> task) { worker->post(std::move(task)); },
            .to_ui = post_to_ui});

    // SIGINT and SIGTERM are blocked in every thread; they arrive here through a signalfd.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    block_quit_signals();
    const int signals = ::signalfd(-1, &mask, SFD_CLOEXEC);
    if (signals < 0) return fail("cannot watch the quit signals: " + files::os_error(errno));
    g_unix_fd_add(
        signals, G_IO_IN, +[](gint, GIOCondition, gpointer) -> gboolean { quit_process(0); }, nullptr);

    struct Activation {
        DesktopShell* shell;
        bool first = true;
    } activation{this};
    g_signal_connect(impl_->gtk_app_, "activate", G_CALLBACK(+[](GApplication* gtk_app, gpointer data) {
                         auto* a = static_cast<Activation*>(data);
                         Impl& impl = *a->shell->impl_;
                         if (!a->first) {
                             impl.activate(*a->shell);
                             return;
                         }
                         a->first = false;
                         impl.activate(*a->shell);
                         if (auto built = impl.build_window(); !built) {
                             impl.setup_error_ = built.error();
                             g_application_quit(gtk_app);
                             return;
                         }
                         if (a->shell->setup_) {
                             if (auto set_up = a->shell->setup_(*impl.app_); !set_up) {
                                 impl.setup_error_ = set_up.error();
                                 g_application_quit(gtk_app);
                             }
                         }
                     }),
                     &activation);
    g_application_hold(G_APPLICATION(impl_->gtk_app_));
    const int status = g_application_run(G_APPLICATION(impl_->gtk_app_), 0, nullptr);
    if (impl_->setup_error_) return fail(impl_->setup_error_->message);
    return status;
}

}  // namespace pelto::shell
