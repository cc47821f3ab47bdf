// Finding and connecting to the D-Bus system and session buses, one way for every user of them
// (the session-lock check, sleep and wake notices, the test buses).
// The session bus is only ever the one this login already runs: DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus when that socket exists. GLib's own lookup would fall back to "autolaunch:",
// which starts a bus daemon that outlives the agent; without a session bus there is simply none.
#pragma once

#include "core/result.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

namespace pelto::platform::dbus {

enum class Bus { system, session };

// The address to connect to for `bus`: DBUS_SYSTEM_BUS_ADDRESS or the well-known system socket;
// DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus. Fails with "No D-Bus session bus (...)" when
// this login has no session bus.
Result<std::string> bus_address(Bus bus);

struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

// A message-bus connection to `address` that does not end the process when the bus goes away.
Result<ConnectionPtr> connect(const std::string& address);

// `address` when given, else bus_address(bus); then connect.
Result<ConnectionPtr> connect(Bus bus, const std::optional<std::string>& address);

}  // namespace pelto::platform::dbus
