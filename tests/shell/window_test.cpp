// The real agent's desktop window under Xvfb, openbox and a private session bus (the test runs
// inside tests/support/x11/with-xvfb --dbus), with a fake tray host on that bus: the window, the
// tray menu read and clicked over D-Bus, close-to-tray, quitting, and one copy per session.
#include "app_main/agent_process.h"
#include "support/test_support.h"
#include "support/x11/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelto::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string registered_line = "✅ Registered close-to-tray handler for window 'main'";
const std::string hidden_line = "🔽 Window hidden (app still running in tray)";
constexpr auto limit = std::chrono::seconds(60);

std::string env_or_fail(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set: run under with-xvfb --dbus");
    return v;
}

// Standard output of a short command.
std::string output_of(const std::vector<std::string>& argv) {
    ChildProcess child(argv, 1, true);
    std::string out;
    while (auto line = child.read_line(static_cast<int>(limit / std::chrono::milliseconds(1)))) out += *line + "\n";
    child.wait();
    return out;
}

// Asks `probe` again, as external processes settle, until it answers true or the limit passes.
bool eventually(const std::function<bool()>& probe) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (probe()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The X side: find the agent's window by its process id, read its state, ask to close it.
class Display {
public:
    Display() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) throw std::runtime_error("cannot open the display");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Display() { xcb_disconnect(c_); }

    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        free(r);
        return a;
    }

    // Client windows of `pid` as the window manager lists them (_NET_CLIENT_LIST, _NET_WM_PID).
    std::vector<xcb_window_t> windows_of(pid_t pid) {
        std::vector<xcb_window_t> found;
        for (const xcb_window_t w : cardinals<xcb_window_t>(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
            const auto pids = cardinals<uint32_t>(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            if (!pids.empty() && static_cast<pid_t>(pids[0]) == pid) found.push_back(w);
        }
        return found;
    }

    std::string title(xcb_window_t w) {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024), nullptr);
        std::string t = r ? std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                        static_cast<size_t>(xcb_get_property_value_length(r)))
                          : "";
        free(r);
        return t;
    }

    std::pair<int, int> size(xcb_window_t w) {
        auto* r = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        std::pair<int, int> s = r ? std::pair<int, int>{r->width, r->height} : std::pair<int, int>{0, 0};
        free(r);
        return s;
    }

    bool viewable(xcb_window_t w) {
        auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        free(r);
        return v;
    }

    // Whether the screen inside the window shows a pixel of the page: one that is neither the
    // window's own background (8, 8, 14), which GTK paints before the page's first frame, nor
    // the bare screen's black or white. The page's background shades away from the window's, so
    // its first drawn frame is seen even while the views have nothing to show.
    bool shows_page(xcb_window_t w) {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        auto* at = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
        bool drawn = false;
        if (g != nullptr && at != nullptr) {
            auto* image = xcb_get_image_reply(
                c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, at->dst_x, at->dst_y, g->width, g->height, ~0u),
                nullptr);
            if (image != nullptr) {
                // Depth 24 in 32 bits per pixel: blue, green, red, unused.
                const uint8_t* p = xcb_get_image_data(image);
                const int length = xcb_get_image_data_length(image);
                for (int i = 0; i + 3 < length && !drawn; i += 4) {
                    const uint8_t b = p[i];
                    const uint8_t gr = p[i + 1];
                    const uint8_t r = p[i + 2];
                    const bool background = r == 8 && gr == 8 && b == 14;
                    const bool bare = (r == 0 && gr == 0 && b == 0) || (r == 255 && gr == 255 && b == 255);
                    drawn = !background && !bare;
                }
                free(image);
            }
        }
        free(g);
        free(at);
        return drawn;
    }

    // What a task bar's close button sends: the window manager passes it to the client.
    void request_close(xcb_window_t w) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom("_NET_CLOSE_WINDOW");
        e.data.data32[0] = XCB_CURRENT_TIME;
        e.data.data32[1] = 2;  // from a pager
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

private:
    template <class T>
    std::vector<T> cardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 4096), nullptr);
        std::vector<T> v;
        if (r && r->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) v.push_back(static_cast<T>(data[i]));
        }
        free(r);
        return v;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
};

class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* dir : {"home", "data", "cache", "config", "run", "work"}) fs::create_directories(tmp_ / dir);
        ::chmod((tmp_ / "run").c_str(), 0700);
        watcher_bin_ = env_or_fail("PELTO_BINARY_DIR") + "/tests/support/x11/pelto-status-watcher";
        bus_ = env_or_fail("DBUS_SESSION_BUS_ADDRESS");
    }

    std::map<std::string, std::string> env(bool with_bus = true) const {
        std::map<std::string, std::string> e = {
            {"HOME", (tmp_ / "home").string()},
            {"XDG_DATA_HOME", (tmp_ / "data").string()},
            {"XDG_CACHE_HOME", (tmp_ / "cache").string()},
            {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
            {"XDG_RUNTIME_DIR", (tmp_ / "run").string()},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"DISPLAY", env_or_fail("DISPLAY")},
            {"XAUTHORITY", env_or_fail("XAUTHORITY")},
            {"XDG_SESSION_TYPE", "x11"},
            {"NO_AT_BRIDGE", "1"},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (tmp_ / "no-system-bus").string()},
        };
        if (with_bus) e["DBUS_SESSION_BUS_ADDRESS"] = bus_;
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = std::getenv(name)) e[name] = v;
        return e;
    }

    // The agent's one window "Pelto", once it is mapped.
    xcb_window_t main_window(pid_t pid) {
        std::optional<xcb_window_t> found;
        eventually([&] {
            for (const auto w : x_.windows_of(pid))
                if (x_.title(w) == "Pelto") found = w;
            return found.has_value();
        });
        if (!found) throw std::runtime_error("no window titled Pelto belongs to the agent");
        return *found;
    }

    void screenshot() {
        const fs::path artifacts = fs::path(env_or_fail("PELTO_BINARY_DIR")) / "artifacts";
        fs::create_directories(artifacts);
        EXPECT_EQ(run_command({"import", "-window", "root", (artifacts / "real-window-shell.png").string()}), 0);
    }

    TempDir tmp_;
    Display x_;
    std::string watcher_bin_;
    std::string bus_;
};

TEST_F(ShellWindow, TheWindowTheTrayMenuCloseToTrayAndQuit) {
    ChildProcess watcher({watcher_bin_, "serve"}, 1);
    ASSERT_EQ(watcher.read_line(60000), "ready");

    AgentProcess agent(tmp_ / "work", env());
    ASSERT_TRUE(agent.wait_for_line(registered_line)) << agent.err_text();
    const xcb_window_t window = main_window(agent.pid());
    EXPECT_EQ(x_.size(window), (std::pair<int, int>{1280, 760}));
    EXPECT_TRUE(eventually([&] { return x_.viewable(window); }));

    // The tray icon registers with the host; its menu, read the way a tray host reads it.
    const auto item = watcher.read_line(60000);
    ASSERT_TRUE(item && item->starts_with("item ")) << item.value_or("<none>");
    std::vector<std::string> menu;
    std::istringstream lines(output_of({watcher_bin_, "menu"}));
    for (std::string line; std::getline(lines, line);) menu.push_back(line.substr(line.find('\t') + 1));
    EXPECT_EQ(menu, (std::vector<std::string>{
                        "1\t🖥️  Open Dashboard",
                        "1\t⚙️  Settings...",
                        "0\t─────────────────────",
                        "1\t❌ Quit Pelto",
                    }));

    // Closing hides, every time, and the agent goes on.
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        x_.request_close(window);
        ASSERT_TRUE(agent.wait_for_line(hidden_line, round)) << agent.err_text();
        EXPECT_TRUE(eventually([&] { return !x_.viewable(window); }));
        EXPECT_EQ(::kill(agent.pid(), 0), 0);

        ASSERT_EQ(run_command({watcher_bin_, "click", "⚙️  Settings..."}), 0);
        ASSERT_TRUE(agent.wait_for_line("✅ Emitted show-settings event", round)) << agent.err_text();
        EXPECT_TRUE(eventually([&] { return x_.viewable(window); }));
    }
    const auto& out = agent.out_lines();
    const auto clicked = std::find(out.begin(), out.end(), "⚙️ Settings menu item clicked");
    ASSERT_NE(clicked, out.end());
    ASSERT_LT(clicked + 2, out.end());
    EXPECT_EQ(*(clicked + 1), "✅ Got main window");
    EXPECT_EQ(*(clicked + 2), "✅ Emitted show-settings event");

    // A second copy hands over to the first and ends.
    x_.request_close(window);
    ASSERT_TRUE(agent.wait_for_line(hidden_line, 3));
    EXPECT_TRUE(eventually([&] { return !x_.viewable(window); }));
    {
        AgentProcess second(tmp_ / "work", env());
        EXPECT_EQ(second.wait(), 0) << second.err_text();
        EXPECT_EQ(second.out_lines(),
                  std::vector<std::string>{"Pelto is already running: its window was brought to the front"});
    }
    EXPECT_TRUE(eventually([&] { return x_.viewable(window); }));

    // The saved screen is for a person to look at: it shows the page, not the window before it.
    EXPECT_TRUE(eventually([&] { return x_.shows_page(window); })) << "the page was never drawn in the window";
    screenshot();
    ASSERT_EQ(run_command({watcher_bin_, "click", "❌ Quit Pelto"}), 0);
    EXPECT_EQ(agent.wait(), 0) << agent.err_text();
    // Started as a person starts it, the agent writes its own lines only: no page console line, on
    // either stream, and no failure.
    std::vector<std::string> agent_lines = agent.out_lines();
    std::istringstream err(agent.err_text());
    for (std::string line; std::getline(err, line);) agent_lines.push_back(line);
    std::vector<std::string> console;
    std::copy_if(agent_lines.begin(), agent_lines.end(), std::back_inserter(console),
                 [](const std::string& line) { return line.find("CONSOLE") != std::string::npos; });
    EXPECT_TRUE(console.empty()) << console.size() << " page console lines, the first: " << console.front();
    for (const auto& line : agent_lines) {
        if (line.find("CONSOLE") == std::string::npos) {
            EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
        }
    }
}

TEST_F(ShellWindow, WithoutASessionBusItRunsAloneSaysSoAndStartsNoBus) {
    auto daemons = [] {
        // A bus started on the agent's behalf would be dbus-launch with a forked dbus-daemon.
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream cmdline(entry.path() / "cmdline");
            std::string text((std::istreambuf_iterator<char>(cmdline)), {});
            if (text.starts_with("dbus-launch") || text.find("--fork") != std::string::npos) ++n;
        }
        return n;
    };
    const size_t before = daemons();
    AgentProcess agent(tmp_ / "work", env(false));
    ASSERT_TRUE(agent.wait_for_line(registered_line)) << agent.err_text();
    const xcb_window_t window = main_window(agent.pid());
    EXPECT_TRUE(eventually([&] { return x_.viewable(window); }));
    agent.send_signal(SIGTERM);
    EXPECT_EQ(agent.wait(), 0) << agent.err_text();
    const std::string warning = "⚠️ No D-Bus session bus: running without the single-instance check\n";
    EXPECT_NE(agent.err_text().find(warning), std::string::npos) << agent.err_text();
    EXPECT_EQ(daemons(), before);
}

}  // namespace
}  // namespace pelto::testing
