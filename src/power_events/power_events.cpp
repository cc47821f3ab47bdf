// Sleep and wake notices from logind; see power_events.h.
#include "power_events/power_events.h"

#include "core/log.h"

#include <gio/gio.h>

#include <mutex>
#include <thread>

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

std::string take_error(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown D-Bus error";
    if (error != nullptr) g_error_free(error);
    return message;
}

}  // namespace

struct PowerMonitor::Impl {
    MonitorOptions options;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    guint owner_subscription = 0;
    guint sleep_subscription = 0;
    // The unique name owning "org.freedesktop.login1"; read and written on the monitor's
    // thread only (and before it starts).
    std::string logind_owner;
    std::thread thread;

    ~Impl() {
        if (thread.joinable()) {
            // Unsubscribing on the monitor's own context guarantees no callback runs afterwards.
            g_main_context_invoke(
                context,
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<Impl*>(data);
                    self->unsubscribe();
                    g_main_loop_quit(self->loop);
                    return G_SOURCE_REMOVE;
                },
                this);
            thread.join();
        }
        unsubscribe();
        if (connection != nullptr) g_object_unref(connection);
        if (loop != nullptr) g_main_loop_unref(loop);
        if (context != nullptr) g_main_context_unref(context);
    }

    void unsubscribe() {
        if (owner_subscription != 0) g_dbus_connection_signal_unsubscribe(connection, owner_subscription);
        if (sleep_subscription != 0) g_dbus_connection_signal_unsubscribe(connection, sleep_subscription);
        owner_subscription = sleep_subscription = 0;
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

    Status connect() {
        GError* error = nullptr;
        std::string address;
        if (options.bus_address) {
            address = *options.bus_address;
        } else {
            gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
            if (found == nullptr) return fail(take_error(error));
            address = found;
            g_free(found);
        }
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection == nullptr) return fail(take_error(error));
        // The connection must not end the process when the bus goes away.
        g_dbus_connection_set_exit_on_close(connection, FALSE);

        // Subscribed before the owner is asked, so that no change of owner can slip between.
        owner_subscription = g_dbus_connection_signal_subscribe(
            connection, bus_driver, bus_driver, "NameOwnerChanged", "/org/freedesktop/DBus", logind_name,
            G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this, nullptr);
        sleep_subscription = g_dbus_connection_signal_subscribe(
            connection, nullptr, "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1",
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection, bus_driver, "/org/freedesktop/DBus", bus_driver, "GetNameOwner",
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
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);
    // Signal callbacks run on the context that was the thread default when subscribing.
    g_main_context_push_thread_default(impl->context);
    Status connected = impl->connect();
    g_main_context_pop_thread_default(impl->context);
    if (!connected) return std::unexpected(std::move(connected.error()));
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] {
        g_main_context_push_thread_default(raw->context);
        g_main_loop_run(raw->loop);
        g_main_context_pop_thread_default(raw->context);
    });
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
