// Private D-Bus daemon and fake logind for tests; see private_bus.h.
#include "support/x11/private_bus.h"

#include "platform/dbus.h"
#include "platform/main_loop_thread.h"

#include <gio/gio.h>
#include <signal.h>

#include <atomic>
#include <stdexcept>

namespace pelto::testing {

PrivateBus::PrivateBus() : PrivateBus(std::string()) {}

PrivateBus::PrivateBus(const std::string& address) {
    std::vector<std::string> argv{"dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=3"};
    if (!address.empty()) argv.push_back("--address=" + address);
    daemon_ = std::make_unique<ChildProcess>(std::move(argv), 3);
    auto line = daemon_->read_line(10000);
    if (!line || line->empty()) throw std::runtime_error("dbus-daemon did not report its address");
    address_ = address.empty() ? *line : address;
}

void PrivateBus::kill() {
    if (daemon_) daemon_->stop(SIGKILL);
}

namespace {

constexpr const char* introspection = R"(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession">
      <arg name="session_id" type="s" direction="in"/>
      <arg name="object_path" type="o" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg name="start" type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
  </interface>
</node>)";

constexpr const char* session_path = "/org/freedesktop/login1/session/_31";
// logind's name for the caller's own session, which a client without a session id asks.
constexpr const char* auto_session_path = "/org/freedesktop/login1/session/auto";

}  // namespace

struct FakeLogind::Impl {
    platform::MainLoopThread loop;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::vector<guint> registrations;
    std::atomic<bool> locked{false};
    std::atomic<bool> refusing{false};

    ~Impl() {
        loop.stop();
        for (guint id : registrations) g_dbus_connection_unregister_object(connection, id);
        if (connection != nullptr) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (node != nullptr) g_dbus_node_info_unref(node);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
        if (static_cast<Impl*>(data)->refusing.load()) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                       "refused by the test");
            return;
        }
        if (g_strcmp0(method, "GetSession") == 0) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", session_path));
            return;
        }
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "unknown method");
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                     GError** error, gpointer data) {
        if (static_cast<Impl*>(data)->refusing.load()) {
            g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "refused by the test");
            return nullptr;
        }
        return g_variant_new_boolean(static_cast<Impl*>(data)->locked.load());
    }
};

FakeLogind::FakeLogind(const std::string& address, bool own_name) : impl_(std::make_unique<Impl>()) {
    // Set up with the loop's context as the default, so that its calls arrive on the loop's thread.
    impl_->loop.with_default([&] { set_up(address, own_name); });
    impl_->loop.start();
}

void FakeLogind::set_up(const std::string& address, bool own_name) {
    auto connected = platform::dbus::connect(address);
    if (!connected) throw std::runtime_error("fake logind cannot connect: " + connected.error().message);
    impl_->connection = connected->release();
    GError* error = nullptr;
    if (own_name) {
        impl_->node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable = {Impl::on_call, Impl::on_get_property, nullptr, {}};
        impl_->registrations.push_back(g_dbus_connection_register_object(impl_->connection, "/org/freedesktop/login1",
                                                                         impl_->node->interfaces[0], &vtable,
                                                                         impl_.get(), nullptr, nullptr));
        for (const char* path : {session_path, auto_session_path})
            impl_->registrations.push_back(g_dbus_connection_register_object(
                impl_->connection, path, impl_->node->interfaces[1], &vtable, impl_.get(), nullptr, nullptr));
        GVariant* reply = g_dbus_connection_call_sync(
            impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        guint32 result = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        } else {
            g_error_free(error);
        }
        if (result != 1 /* PRIMARY_OWNER */)
            throw std::runtime_error("fake logind could not own org.freedesktop.login1");
    }
}

FakeLogind::~FakeLogind() = default;

std::string FakeLogind::unique_name() const {
    return g_dbus_connection_get_unique_name(impl_->connection);
}

void FakeLogind::emit_prepare_for_sleep(bool sleeping) {
    g_dbus_connection_emit_signal(impl_->connection, nullptr, "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  g_variant_new("(b)", sleeping ? TRUE : FALSE), nullptr);
    g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr);
}

void FakeLogind::set_locked(bool locked) {
    impl_->locked.store(locked);
}

void FakeLogind::set_refusing(bool refusing) {
    impl_->refusing.store(refusing);
}

}  // namespace pelto::testing
