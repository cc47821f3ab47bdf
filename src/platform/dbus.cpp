// D-Bus addresses and connections; see dbus.h.
#include "platform/dbus.h"

#include "core/env.h"
#include "core/glib_error.h"

#include <sys/stat.h>

namespace pelto::platform::dbus {
namespace {

constexpr const char* system_bus_default = "unix:path=/var/run/dbus/system_bus_socket";

}  // namespace

Result<std::string> bus_address(Bus bus) {
    if (bus == Bus::system)
        return env::read("DBUS_SYSTEM_BUS_ADDRESS", env::Absent::unset_or_empty).value_or(system_bus_default);
    if (auto address = env::read("DBUS_SESSION_BUS_ADDRESS", env::Absent::unset_or_empty)) return *address;
    if (auto runtime = env::read("XDG_RUNTIME_DIR", env::Absent::unset_or_empty)) {
        const std::string socket = *runtime + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            // The address syntax escapes every byte outside a small set.
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return fail("No D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus does not exist)");
}

Result<ConnectionPtr> connect(const std::string& address) {
    GError* error = nullptr;
    ConnectionPtr connection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection) return fail(glib::take_error(error, "unknown D-Bus error"));
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    return connection;
}

Result<ConnectionPtr> connect(Bus bus, const std::optional<std::string>& address) {
    if (address) return connect(*address);
    return connect(PELTO_TRY(bus_address(bus)));
}

}  // namespace pelto::platform::dbus
