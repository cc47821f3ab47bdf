// A stand-in for the desktop's tray: a StatusNotifierWatcher on the session bus, and the two things
// a person does with a tray menu, for tests in C++ and in Node alike.
//
//   pelto-status-watcher serve          owns org.kde.StatusNotifierWatcher; prints "ready", then
//                                       "item <bus name> <object path>" for each registered icon
//   pelto-status-watcher menu           prints the registered icon's menu, a line per item:
//                                       "<id>\t<enabled 0|1>\t<label>"
//   pelto-status-watcher click <label>  chooses the item with that label, as a click would
//
// The two clients find the icon through the watcher's RegisteredStatusNotifierItems and its menu
// through the icon's "Menu" property (com.canonical.dbusmenu). They exit 1 with a message when
// something is missing.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

constexpr const char* watcher_xml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

std::vector<std::string> items;  // "<bus name><object path>"

void on_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
        const char* arg = nullptr;
        g_variant_get(params, "(&s)", &arg);
        // Either an object path on the caller's connection or a bus name with the default path.
        std::string service = arg[0] == '/' ? sender : arg;
        std::string path = arg[0] == '/' ? arg : "/StatusNotifierItem";
        items.push_back(service + path);
        std::printf("item %s %s\n", service.c_str(), path.c_str());
        std::fflush(stdout);
        g_dbus_connection_emit_signal(bus, nullptr, watcher_path, watcher_name, "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", items.back().c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer) {
    if (std::strcmp(property, "RegisteredStatusNotifierItems") == 0) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        for (const auto& i : items) g_variant_builder_add(&b, "s", i.c_str());
        return g_variant_builder_end(&b);
    }
    if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    return g_variant_new_int32(0);
}

int fail(const std::string& why) {
    std::fprintf(stderr, "pelto-status-watcher: %s\n", why.c_str());
    return 1;
}

int serve() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return fail(error->message);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(watcher_xml, &error);
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    if (!g_dbus_connection_register_object(bus, watcher_path, info->interfaces[0], &vtable, nullptr, nullptr, &error))
        return fail(error->message);
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", watcher_name, 4u /* do not queue */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return fail(error->message);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1) return fail("the watcher's name is taken");
    std::printf("ready\n");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}

struct MenuItem {
    int id;
    bool enabled;
    std::string label;
};

// The registered icon's menu: its bus name, object path and items.
struct Menu {
    std::string service;
    std::string path;
    std::vector<MenuItem> items;
};

GVariant* get_property(GDBusConnection* bus, const std::string& service, const std::string& path, const char* interface,
                       const char* property, GError** error) {
    GVariant* reply = g_dbus_connection_call_sync(bus, service.c_str(), path.c_str(), "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", interface, property),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, error);
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

bool read_menu(GDBusConnection* bus, Menu& menu, std::string& why) {
    GError* error = nullptr;
    GVariant* registered =
        get_property(bus, watcher_name, watcher_path, watcher_name, "RegisteredStatusNotifierItems", &error);
    if (!registered) return why = error->message, false;
    gsize n = 0;
    const char** list = g_variant_get_strv(registered, &n);
    std::string item = n > 0 ? list[n - 1] : "";
    g_free(list);
    g_variant_unref(registered);
    if (item.empty()) return why = "no icon is registered", false;
    const auto slash = item.find('/');
    const std::string service = item.substr(0, slash), item_path = item.substr(slash);

    GVariant* menu_path = get_property(bus, service, item_path, "org.kde.StatusNotifierItem", "Menu", &error);
    if (!menu_path) return why = error->message, false;
    menu.service = service;
    menu.path = g_variant_get_string(menu_path, nullptr);
    g_variant_unref(menu_path);

    const char* no_properties[] = {nullptr};
    GVariant* layout =
        g_dbus_connection_call_sync(bus, service.c_str(), menu.path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                    g_variant_new("(ii^as)", 0, -1, no_properties), G_VARIANT_TYPE("(u(ia{sv}av))"),
                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!layout) return why = error->message, false;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        MenuItem entry{0, true, ""};
        GVariant* props = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &entry.id, &props, nullptr);
        const char* label = nullptr;
        if (g_variant_lookup(props, "label", "&s", &label)) entry.label = label;
        gboolean enabled = TRUE;
        if (g_variant_lookup(props, "enabled", "b", &enabled)) entry.enabled = enabled;
        gboolean visible = TRUE;
        g_variant_lookup(props, "visible", "b", &visible);
        if (visible) menu.items.push_back(entry);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    return true;
}

// The session bus and the menu the registered item exports on it; false with `why` when either fails.
bool session_menu(GDBusConnection*& bus, Menu& menu, std::string& why) {
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        why = error->message;
        g_error_free(error);
        return false;
    }
    return read_menu(bus, menu, why);
}

int print_menu() {
    GDBusConnection* bus = nullptr;
    Menu menu;
    std::string why;
    if (!session_menu(bus, menu, why)) return fail(why);
    for (const auto& item : menu.items) std::printf("%d\t%d\t%s\n", item.id, item.enabled ? 1 : 0, item.label.c_str());
    return 0;
}

int click(const std::string& label) {
    GDBusConnection* bus = nullptr;
    Menu menu;
    std::string why;
    if (!session_menu(bus, menu, why)) return fail(why);
    GError* error = nullptr;
    for (const auto& item : menu.items) {
        if (item.label != label) continue;
        GVariant* reply =
            g_dbus_connection_call_sync(bus, menu.service.c_str(), menu.path.c_str(), "com.canonical.dbusmenu", "Event",
                                        g_variant_new("(isvu)", item.id, "clicked", g_variant_new_int32(0), 0u),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        // An item that ends its process ("Quit") may go before it answers: the click arrived.
        if (!reply && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) return 0;
        if (!reply) return fail(error->message);
        g_variant_unref(reply);
        return 0;
    }
    return fail("no menu item labelled " + label);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve") return serve();
    if (mode == "menu") return print_menu();
    if (mode == "click" && argc == 3) return click(argv[2]);
    std::fprintf(stderr, "usage: pelto-status-watcher serve | menu | click <label>\n");
    return 2;
}
