// Small programs for the thread checker itself: each mode does one thing with a GLib main loop on
// another thread and prints what it did, and tsan_probes_test reads the checker's report on it.
//   idle-race       main and an idle callback both bump an unlocked counter (must be reported)
//   invoke-handoff  main hands a string to MainLoopThread::stop's last step (must stay quiet)
//   bare-handoff    the same hand-off through g_main_context_invoke with nothing marked
//   bus-round-trip  calls and signals between two GDBus peers over a socket (must stay quiet)
#include "platform/main_loop_thread.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using pelto::platform::MainLoopThread;

// The probes wait for the loop's side with relaxed atomics: those order nothing for the checker,
// so any report is about the hand-off under test, and no waiting hides one.
void wait_for(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_relaxed)) std::this_thread::yield();
}

int counter = 0;  // unlocked on purpose

int idle_race() {
    static std::atomic<bool> ran{false};
    MainLoopThread loop;
    loop.start();
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer) -> gboolean {
            ++counter;
            ran.store(true, std::memory_order_relaxed);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    g_source_attach(idle, loop.context());
    g_source_unref(idle);
    ++counter;
    wait_for(ran);
    loop.stop();
    std::printf("counter %d\n", counter);
    return 0;
}

int invoke_handoff() {
    MainLoopThread loop;
    loop.start();
    std::string text = "written by main after the loop started";
    std::size_t seen = 0;
    loop.stop([&] {
        seen = text.size();
        text += ", read by the loop";
    });
    std::printf("%zu %s\n", seen, text.c_str());
    return 0;
}

int bare_handoff() {
    struct Box {
        std::string text;
        std::size_t seen = 0;
        std::atomic<bool> done{false};
    };
    MainLoopThread loop;
    loop.start();
    Box box;
    box.text = "written by main after the loop started";
    g_main_context_invoke(
        loop.context(),
        [](gpointer data) -> gboolean {
            auto* b = static_cast<Box*>(data);
            b->seen = b->text.size();
            b->done.store(true, std::memory_order_relaxed);
            return G_SOURCE_REMOVE;
        },
        &box);
    wait_for(box.done);
    loop.stop();
    std::printf("%zu\n", box.seen);
    return 0;
}

// ---- bus round trip -------------------------------------------------------------------------

constexpr const char* interface_xml = R"(<node>
  <interface name="com.pelto.Probe">
    <method name="Echo"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
    <signal name="Echoed"><arg type="s"/></signal>
  </interface>
</node>)";
constexpr const char* object_path = "/com/pelto/Probe";
constexpr const char* interface_name = "com.pelto.Probe";
constexpr int rounds = 20;

// The server's side: answers Echo with its argument and also sends it back as a signal.
struct Server {
    GDBusNodeInfo* node = nullptr;
    GDBusServer* server = nullptr;
    std::vector<GDBusConnection*> peers;  // touched on the server's loop only
};

void on_method(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const gchar* text = nullptr;
    g_variant_get(parameters, "(&s)", &text);
    g_dbus_connection_emit_signal(connection, nullptr, object_path, interface_name, "Echoed",
                                  g_variant_new("(s)", text), nullptr);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", text));
}

const GDBusInterfaceVTable vtable{on_method, nullptr, nullptr, {}};

gboolean on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer data) {
    auto* s = static_cast<Server*>(data);
    s->peers.push_back(G_DBUS_CONNECTION(g_object_ref(connection)));
    g_dbus_connection_register_object(connection, object_path, s->node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    return TRUE;
}

// The client's side: what the signals brought, under our own lock.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;
};

void on_echoed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
    auto* received = static_cast<Received*>(data);
    const gchar* text = nullptr;
    g_variant_get(parameters, "(&s)", &text);
    {
        const std::lock_guard lock(received->mutex);
        received->texts.emplace_back(text);
    }
    received->changed.notify_all();
}

int fail(const char* what, GError* error) {
    std::fprintf(stderr, "%s: %s\n", what, error != nullptr ? error->message : "failed");
    if (error != nullptr) g_error_free(error);
    return 2;
}

int bus_round_trip() {
    GError* error = nullptr;
    gchar* dir = g_dir_make_tmp("pelto-probe-XXXXXX", &error);
    if (dir == nullptr) return fail("temporary folder", error);
    const std::string address = std::string("unix:path=") + dir + "/bus";

    Server server;
    server.node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    MainLoopThread server_loop;
    gchar* guid = g_dbus_generate_guid();
    server.server = server_loop.with_default([&] {
        GDBusServer* made = g_dbus_server_new_sync(address.c_str(), G_DBUS_SERVER_FLAGS_AUTHENTICATION_ALLOW_ANONYMOUS,
                                                   guid, nullptr, nullptr, &error);
        if (made != nullptr) {
            g_signal_connect(made, "new-connection", G_CALLBACK(on_new_connection), &server);
            g_dbus_server_start(made);
        }
        return made;
    });
    g_free(guid);
    if (server.server == nullptr) return fail("server", error);
    server_loop.start();

    GDBusConnection* client = g_dbus_connection_new_for_address_sync(
        address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, &error);
    if (client == nullptr) return fail("client", error);
    Received received;
    MainLoopThread client_loop;
    const guint subscription = client_loop.with_default([&] {
        return g_dbus_connection_signal_subscribe(client, nullptr, interface_name, "Echoed", object_path, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, on_echoed, &received, nullptr);
    });
    client_loop.start();

    int echoed = 0;
    for (int i = 0; i < rounds; ++i) {
        const std::string text = "round " + std::to_string(i);
        GVariant* reply = g_dbus_connection_call_sync(client, nullptr, object_path, interface_name, "Echo",
                                                      g_variant_new("(s)", text.c_str()), G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
        if (reply == nullptr) return fail("call", error);
        const gchar* answer = nullptr;
        g_variant_get(reply, "(&s)", &answer);
        if (text == answer) ++echoed;
        g_variant_unref(reply);
    }
    std::size_t signals = 0;
    {
        std::unique_lock lock(received.mutex);
        // A limit only against a hang; the signals come long before it.
        received.changed.wait_for(lock, std::chrono::seconds(30), [&] { return received.texts.size() >= rounds; });
        signals = received.texts.size();
    }

    g_dbus_connection_signal_unsubscribe(client, subscription);
    g_dbus_connection_close_sync(client, nullptr, nullptr);
    client_loop.stop();
    g_object_unref(client);
    server_loop.stop([&] {
        g_dbus_server_stop(server.server);
        for (GDBusConnection* peer : server.peers) {
            g_dbus_connection_close_sync(peer, nullptr, nullptr);
            g_object_unref(peer);
        }
    });
    g_object_unref(server.server);
    g_dbus_node_info_unref(server.node);
    std::filesystem::remove_all(dir);
    g_free(dir);
    std::printf("echoed %d, signals %zu\n", echoed, signals);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "idle-race") return idle_race();
    if (mode == "invoke-handoff") return invoke_handoff();
    if (mode == "bare-handoff") return bare_handoff();
    if (mode == "bus-round-trip") return bus_round_trip();
    std::fprintf(stderr, "usage: %s idle-race|invoke-handoff|bare-handoff|bus-round-trip\n", argv[0]);
    return 2;
}
