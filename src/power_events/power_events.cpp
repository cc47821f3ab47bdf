// Sleep and wake notices from logind; see power_events.h.
#include "power_events/power_events.h"

#include "core/log.h"
#include "platform/dbus.h"
#include "platform/main_loop_thread.h"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>

namespace pelto::power_events {

std::atomic<bool> IS_ASLEEP{false};

void on_sleep() {
    log::out("💤 Computer going to sleep");
    IS_ASLEEP.store(true);
}

void on_wake() {
    log::out("⏰ Computer woke up");
    IS_ASLEEP.store(false);
}

namespace {

constexpr const char* logind_name = "org.freedesktop.login1";
constexpr const char* bus_driver = "org.freedesktop.DBus";

}  // namespace

struct PowerMonitor::Impl {
    MonitorOptions options;
    platform::MainLoopThread loop;
    platform::dbus::ConnectionPtr connection;
    guint owner_subscription = 0;
    guint sleep_subscription = 0;
    gulong closed_handler = 0;
    GSource* retry_source = nullptr;
    std::chrono::milliseconds next_retry{0};
    // The unique name owning "org.freedesktop.login1"; read and written on the monitor's
    // thread only (and before it starts).
    std::string logind_owner;

    ~Impl() {
        // Torn down on the monitor's own thread: no callback runs afterwards.
        const auto teardown = [this] {
            cancel_retry();
            drop_connection();
        };
        loop.stop(teardown);
        teardown();
    }

    void drop_connection() {
        if (!connection) return;
        if (owner_subscription != 0) g_dbus_connection_signal_unsubscribe(connection.get(), owner_subscription);
        if (sleep_subscription != 0) g_dbus_connection_signal_unsubscribe(connection.get(), sleep_subscription);
        if (closed_handler != 0) g_signal_handler_disconnect(connection.get(), closed_handler);
        owner_subscription = sleep_subscription = 0;
        closed_handler = 0;
        connection.reset();
        logind_owner.clear();
    }

    void cancel_retry() {
        if (retry_source == nullptr) return;
        g_source_destroy(retry_source);
        g_source_unref(retry_source);
        retry_source = nullptr;
    }

    void notify_connection(bool connected) {
        if (!options.connection_observer) return;
        try {
            options.connection_observer(connected);
        } catch (...) {
            // An observer's failure must not end the monitor's thread.
        }
    }

    static void on_owner_changed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer data) {
        if (g_strcmp0(sender, bus_driver) != 0) return;
        const gchar* name = nullptr;
        const gchar* old_owner = nullptr;
        const gchar* new_owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
        if (g_strcmp0(name, logind_name) != 0) return;
        static_cast<Impl*>(data)->logind_owner = new_owner;
    }

    static void on_prepare_for_sleep(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                     GVariant* parameters, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The bus does not check a signal's signature: anyone may send PrepareForSleep with other
        // arguments, and unpacking those as "(b)" would misread them (as a wake notice).
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
        gboolean sleeping = FALSE;
        g_variant_get(parameters, "(b)", &sleeping);
        Notice notice{.accepted = false, .sleeping = sleeping != FALSE, .sender = sender != nullptr ? sender : ""};
        notice.accepted = !self->logind_owner.empty() && notice.sender == self->logind_owner;
        if (!notice.accepted) {
            log::err("⚠️  Ignored a sleep notice from {}, which does not own {}", notice.sender, logind_name);
        } else if (notice.sleeping) {
            on_sleep();
        } else {
            on_wake();
        }
        if (self->options.observer) {
            try {
                self->options.observer(notice);
            } catch (...) {
                // An observer's failure must not end the monitor's thread.
            }
        }
    }

    // Runs on the monitor's thread when the bus connection closed (the daemon went away).
    static void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->drop_connection();
        if (IS_ASLEEP.exchange(false)) {
            log::err("⚠️  Lost the system bus while asleep: counting the computer as awake");
        } else {
            log::err("⚠️  Lost the system bus: sleep notices are missed until it is back");
        }
        self->next_retry = self->options.first_retry;
        self->notify_connection(false);
        self->schedule_retry();
    }

    void schedule_retry() {
        cancel_retry();
        retry_source = g_timeout_source_new(static_cast<guint>(next_retry.count()));
        g_source_set_callback(
            retry_source,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Impl*>(data);
                g_source_unref(self->retry_source);
                self->retry_source = nullptr;
                if (self->connect()) {
                    log::out("✅ Linux power event monitoring enabled");
                    self->notify_connection(true);
                } else {
                    self->next_retry = std::min(self->next_retry * 2, self->options.longest_retry);
                    self->schedule_retry();
                }
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(retry_source, loop.context());
    }

    // Must run with `context` as the thread default: signal callbacks run on the context that was
    // the thread default when subscribing.
    Status connect() {
        connection = PELTO_TRY(platform::dbus::connect(platform::dbus::Bus::system, options.bus_address));
        closed_handler = g_signal_connect(connection.get(), "closed", G_CALLBACK(on_closed), this);

        // Subscribed before the owner is asked, so that no change of owner can slip between.
        owner_subscription = g_dbus_connection_signal_subscribe(
            connection.get(), bus_driver, bus_driver, "NameOwnerChanged", "/org/freedesktop/DBus", logind_name,
            G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this, nullptr);
        sleep_subscription = g_dbus_connection_signal_subscribe(
            connection.get(), nullptr, "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1",
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, this, nullptr);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection.get(), bus_driver, "/org/freedesktop/DBus", bus_driver, "GetNameOwner",
            g_variant_new("(s)", logind_name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply != nullptr) {
            const gchar* owner = nullptr;
            g_variant_get(reply, "(&s)", &owner);
            logind_owner = owner;
            g_variant_unref(reply);
        } else {
            g_error_free(error);  // no owner yet: every notice is ignored until one appears
        }
        return ok();
    }
};

PowerMonitor::PowerMonitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PowerMonitor::~PowerMonitor() = default;

Result<std::unique_ptr<PowerMonitor>> PowerMonitor::start(MonitorOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    Status connected = impl->loop.with_default([&] { return impl->connect(); });
    if (!connected) return std::unexpected(std::move(connected.error()));
    impl->loop.start();
    return std::unique_ptr<PowerMonitor>(new PowerMonitor(std::move(impl)));
}

void setup_power_notifications() {
    static std::once_flag once;
    static std::unique_ptr<PowerMonitor> monitor;
    std::call_once(once, [] {
        auto started = PowerMonitor::start({});
        if (!started) {
            log::err("⚠️  Power event monitoring unavailable (no system bus): {}", started.error().message);
            return;
        }
        monitor = std::move(*started);
        log::out("✅ Linux power event monitoring enabled");
    });
}

}  // namespace pelto::power_events
