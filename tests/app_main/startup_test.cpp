#include "app_main/agent_process.h"
#include "core/json.h"
#include "core/text.h"
#include "db/database.h"
#include "support/test_support.h"
#include "support/x11/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace pelto::testing {
namespace {

namespace fs = std::filesystem;

const std::string last_start_up_line = "Screenshot capture initialized (disabled by default)";
const std::string headless_line = "No display to open: running without the window and the tray icon\n";

// A complete, valid configuration file.
json::Json config_json() {
    return json::Json::parse(R"({
      "app": {"name": "Probe Agent", "version": "9.8.7", "environment": "staging"},
      "features": {
        "screenshots": {"enabled": true, "autoEnable": true, "interval_seconds": 90,
                        "compression_quality": 80, "perceptual_hashing": true},
        "ai_analysis": {"enabled": true, "autoEnable": false, "batch_size": -3,
                        "min_screenshots_for_analysis": 7, "check_interval_minutes": 45, "model": "m"},
        "tracking": {"autoStart": true, "idle_threshold_seconds": 300, "save_interval_seconds": 60},
        "sync": {"enabled": true, "interval_minutes": 2, "batch_size": 100}
      },
      "privacy": {"filter_sensitive_content": true, "lock_screen_max_minutes": 60, "excluded_apps": []},
      "logging": {"level": "info", "screenshot_capture": false, "ai_analysis": false, "sync": false,
                  "tracking": false, "performance": false}
    })");
}

// A .env with `mode` whatever the umask: one that others may write is not applied.
fs::path write_dotenv(const fs::path& dir, const std::string& text, mode_t mode = 0600) {
    const fs::path file = dir / ".env";
    write_file(file, text);
    ::chmod(file.c_str(), mode);
    return file;
}

class AgentStartup : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home_);
        fs::create_directories(data_home_);
        // Deep enough that the configuration search ("../", "../../") stays inside the temp folder.
        fs::create_directories(cwd_);
    }

    std::map<std::string, std::string> env() const { return env(home_, data_home_); }
    std::map<std::string, std::string> env(const fs::path& home, const fs::path& data_home) const {
        std::map<std::string, std::string> e = {
            {"HOME", home.string()},
            {"XDG_DATA_HOME", data_home.string()},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
            // No system bus here: sleep and wake notices are unavailable, start-up goes on.
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (tmp_ / "no-bus").string()},
        };
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = std::getenv(name)) e[name] = v;
        return e;
    }

    void write_config(const json::Json& config) const { write_file(cwd_ / "pelto.config.json", json::to_text(config)); }
    fs::path data_dir() const { return data_home_ / "pelto"; }

    // The data folder and the store hold screenshots and titles: owner-only.
    void expect_owner_only_store() const {
        struct stat dir {
        }, file{};
        ASSERT_EQ(::stat(data_dir().c_str(), &dir), 0);
        ASSERT_EQ(::stat((data_dir() / "pelto.db").c_str(), &file), 0);
        EXPECT_EQ(dir.st_mode & 0777, 0700u);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
    }

    TempDir tmp_;
    fs::path home_ = tmp_ / "home";
    fs::path data_home_ = tmp_ / "data";
    fs::path cwd_ = tmp_ / "a" / "b" / "work";
};

// Standard output from the "🎯 Running" line on, without the one line the sleep-and-wake module
// prints about itself between the tracker line and the Supabase line.
std::vector<std::string> start_up_lines(const std::vector<std::string>& out) {
    auto first = std::find_if(out.begin(), out.end(), [](const std::string& l) { return l.starts_with("🎯 Running"); });
    std::vector<std::string> lines(first, out.end());
    auto tracker = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("Activity tracker initialized"); });
    if (tracker != lines.end() && tracker + 2 < lines.end() && *(tracker + 2) == "Supabase client initialized")
        lines.erase(tracker + 1);
    return lines;
}

// The entries of /proc/<pid>/environ or cmdline.
std::vector<std::string> nul_separated(const std::string& text) {
    std::vector<std::string> parts;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

std::string setting(const db::Database& db, const std::string& key) {
    auto value = db.get_setting(key);
    return value && *value ? **value : "<none>";
}

TEST_F(AgentStartup, PrintsTheStartUpLinesInOrderAndCopiesTheConfigIntoSettings) {
    write_config(config_json());
    fs::create_directories(data_dir());
    {
        auto db = db::Database::open((data_dir() / "pelto.db").string());
        ASSERT_TRUE(db) << db.error().message;
        ASSERT_TRUE(db->set_setting("idle_threshold_seconds", "600"));  // set by a command last run
    }

    AgentProcess agent(cwd_, env());
    ASSERT_TRUE(agent.wait_for_line(last_start_up_line)) << agent.err_text();
    agent.send_signal(SIGTERM);
    ASSERT_EQ(agent.wait(), 0) << agent.err_text();

    EXPECT_EQ(start_up_lines(agent.out_lines()),
              (std::vector<std::string>{
                  "🎯 Running: Probe Agent v9.8.7 (staging)",
                  "Database initialized at: \"" + (data_dir() / "pelto.db").string() + "\"",
                  "Activity tracker initialized for: Linux",
                  "Supabase client initialized",
                  "⚙️  Config loaded: AI requires 7+ screenshots, checks every 45 min",
                  last_start_up_line,
              }));
    EXPECT_EQ(agent.err_text().find("Failed"), std::string::npos) << agent.err_text();

    auto db = db::Database::open((data_dir() / "pelto.db").string());
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(setting(*db, "ai_min_screenshots_for_analysis"), "7");
    EXPECT_EQ(setting(*db, "ai_check_interval_minutes"), "45");
    EXPECT_EQ(setting(*db, "ai_batch_size"), "-3");
    EXPECT_EQ(setting(*db, "screenshot_interval_seconds"), "90");
    EXPECT_EQ(setting(*db, "idle_threshold_seconds"), "300");
}

TEST_F(AgentStartup, WithoutAConfigFileRunsOnDefaultsUntilSignalledAndExitsZero) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        AgentProcess agent(cwd_, env());
        ASSERT_TRUE(agent.wait_for_line(last_start_up_line)) << agent.err_text();
        agent.send_signal(sig);
        EXPECT_EQ(agent.wait(), 0) << agent.err_text();
        EXPECT_EQ(start_up_lines(agent.out_lines()).front(), "🎯 Running: Pelto Desktop v0.1.0 (production)");

        expect_owner_only_store();
    }
}

TEST_F(AgentStartup, ADotEnvAboveTheWorkingFolderIsReadFirst) {
    // Read before anything else: here it places the data folder, which the environment leaves unset.
    const fs::path from_dotenv = tmp_ / "from-dotenv";
    write_dotenv(tmp_ / "a", "XDG_DATA_HOME=" + from_dotenv.string() + "\n");
    auto environment = env();
    environment.erase("XDG_DATA_HOME");

    AgentProcess agent(cwd_, environment);
    ASSERT_TRUE(agent.wait_for_line(last_start_up_line)) << agent.err_text();
    agent.send_signal(SIGTERM);
    ASSERT_EQ(agent.wait(), 0) << agent.err_text();

    EXPECT_TRUE(fs::exists(from_dotenv / "pelto" / "pelto.db"));
    EXPECT_FALSE(fs::exists(data_dir()));
}

// Libraries read the environment themselves (the HTTP client its proxies, the toolkit its
// settings), so the file's variables belong in the process environment, put there before the
// agent starts anything: the process keeps its id, its arguments and the name it was started by.
TEST_F(AgentStartup, ADotEnvAddsItsVariablesToTheProcessEnvironmentOfTheSameProcess) {
    write_dotenv(tmp_ / "a", "PELTO_DOTENV_ADDED=from-file\nPELTO_DOTENV_KEPT=from-file\n");
    const fs::path link = tmp_ / "agent-by-link";
    fs::create_symlink(agent_executable(), link);
    auto environment = env();
    environment["PELTO_DOTENV_KEPT"] = "from-environment";

    AgentProcess agent(cwd_, environment, {"--hidden", "two words"}, link);
    ASSERT_TRUE(agent.wait_for_line(last_start_up_line)) << agent.err_text();
    const fs::path proc = "/proc/" + std::to_string(agent.pid());
    const auto environ_entries = nul_separated(read_file(proc / "environ"));
    const auto cmdline = nul_separated(read_file(proc / "cmdline"));
    const auto comm = read_file(proc / "comm");
    agent.send_signal(SIGTERM);
    ASSERT_EQ(agent.wait(), 0) << agent.err_text();  // the process this test started is the agent

    EXPECT_THAT(environ_entries, ::testing::Contains("PELTO_DOTENV_ADDED=from-file").Times(1));
    EXPECT_THAT(environ_entries, ::testing::Contains("PELTO_DOTENV_KEPT=from-environment").Times(1));
    EXPECT_THAT(environ_entries, ::testing::Not(::testing::Contains("PELTO_DOTENV_KEPT=from-file")));
    EXPECT_EQ(cmdline, (std::vector<std::string>{link.string(), "--hidden", "two words"}));
    EXPECT_EQ(comm, "agent-by-link\n");
    EXPECT_EQ(start_up_lines(agent.out_lines()).front(), "🎯 Running: Pelto Desktop v0.1.0 (production)");
    EXPECT_EQ(std::count_if(agent.out_lines().begin(), agent.out_lines().end(),
                            [](const std::string& l) { return l.starts_with("🎯 Running"); }),
              1);
}

// One agent's own folders, the working folder two levels down, and a folder where the marker
// library leaves its marks.
struct Tree {
    explicit Tree(const fs::path& at) : root(at) {
        for (const auto& dir : {home, data_home, cwd, marks}) fs::create_directories(dir);
    }
    fs::path root, home = root / "home", data_home = root / "data", parent = root / "a" / "b", cwd = parent / "work",
                   marks = root / "marks";
};

std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

void give_to(const fs::path& top, uid_t uid) {
    ASSERT_EQ(::lchown(top.c_str(), uid, uid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(top))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0);
}

// The variables of a .env reach the agent before the dynamic loader does (LD_PRELOAD here), so a
// file that someone else could have written must change nothing; it says so in one line, and no
// file further up stands in for it. A variable that the agent uses (PORTAL_URL) and one it does
// not are held back alike.
TEST_F(AgentStartup, ADotEnvActsOnlyWhenThePersonOrRootOwnsItAndNoOneElseMayWriteIt) {
    constexpr uid_t other_uid = 4242;  // no account: someone else on the machine
    constexpr uid_t agent_uid = 4243;  // the person, when the agent is started as another uid
    const std::string plain = "PELTO_DOTENV_PLAIN=from-file";
    const std::string portal = "PORTAL_URL=http://127.0.0.1:9/from-file";
    struct Case {
        const char* name;
        std::function<void(const Tree&, const fs::path& marker)> arrange;
        fs::path Tree::*refused;  // where the ignored file is; null when the file applies
        std::string why;
        bool started_as_another_uid = false;  // through setpriv, the tree then belonging to that uid
        bool needs_root = false;
    };
    const auto place = [&](const fs::path& dir, const fs::path& marker, mode_t mode) {
        return write_dotenv(dir, "LD_PRELOAD=" + marker.string() + "\n" + plain + "\n" + portal + "\n", mode);
    };
    const std::vector<Case> cases = {
        {"another uid's file above the working folder",
         [&](const Tree& t, const fs::path& m) {
             ASSERT_EQ(::chown(place(t.parent, m, 0644).c_str(), other_uid, other_uid), 0);
         },
         &Tree::parent, "owned by uid 4242, neither by you nor by root", false, true},
        {"the person's own file, writable by everyone",
         [&](const Tree& t, const fs::path& m) { place(t.parent, m, 0666); }, &Tree::parent,
         "writable by group or others (mode 0666)"},
        {"a refused file in the working folder, the person's own file above",
         [&](const Tree& t, const fs::path& m) {
             place(t.cwd, m, 0620);
             place(t.parent, m, 0600);
         },
         &Tree::cwd, "writable by group or others (mode 0620)"},
        {"the person's own file, owner-only", [&](const Tree& t, const fs::path& m) { place(t.parent, m, 0600); },
         nullptr, ""},
        {"the person's own file, the agent started as another uid",
         [&](const Tree& t, const fs::path& m) { place(t.parent, m, 0600); }, nullptr, "", true, true},
        {"a .env folder in the working folder, the person's own file above",
         [&](const Tree& t, const fs::path& m) {
             fs::create_directories(t.cwd / ".env" / "bin");
             place(t.parent, m, 0600);
         },
         nullptr, ""},
    };
    std::vector<std::string> skipped;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) {
            skipped.emplace_back(c.name);
            continue;
        }
        const Tree tree(tmp_ / ("case-" + std::to_string(index++)));
        fs::path executable = agent_executable(), marker = PELTO_MARKER_LIBRARY;
        if (c.started_as_another_uid) {
            // Copies the other uid can surely reach, whatever the build folder's modes.
            fs::copy_file(executable, tree.root / "pelto");
            fs::copy_file(marker, tree.root / "marker.so");
            executable = tree.root / "pelto";
            marker = tree.root / "marker.so";
        }
        c.arrange(tree, marker);
        auto environment = env(tree.home, tree.data_home);
        environment["PELTO_MARKER_DIR"] = tree.marks.string();
        // The sanitizer's runtime must come first among the libraries unless told otherwise, and
        // the marker library is put first when the file applies.
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment["ASAN_OPTIONS"] = (asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
        std::vector<std::string> args;
        if (c.started_as_another_uid) {
            give_to(tree.root, agent_uid);
            ::chmod(tmp_.path().c_str(), 0711);
            const std::string id = std::to_string(agent_uid);
            args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", executable.string()};
            executable = "/usr/bin/setpriv";
        }

        AgentProcess agent(tree.cwd, environment, args, executable);
        ASSERT_TRUE(agent.wait_for_line(last_start_up_line)) << agent.err_text();
        const auto environ_entries = nul_separated(read_file("/proc/" + std::to_string(agent.pid()) + "/environ"));
        agent.send_signal(SIGTERM);
        ASSERT_EQ(agent.wait(), 0) << agent.err_text();

        const bool applied = c.refused == nullptr;
        const int times = applied ? 1 : 0;
        EXPECT_EQ(start_up_lines(agent.out_lines()).front(), "🎯 Running: Pelto Desktop v0.1.0 (production)");
        EXPECT_THAT(environ_entries, ::testing::Contains(plain).Times(times));
        EXPECT_THAT(environ_entries, ::testing::Contains(portal).Times(times));
        EXPECT_THAT(environ_entries, ::testing::Contains("LD_PRELOAD=" + marker.string()).Times(times));
        if (applied) {
            EXPECT_THAT(entries_of(tree.marks), ::testing::Contains(std::to_string(agent.pid())));
            EXPECT_EQ(agent.err_text().find(".env"), std::string::npos) << agent.err_text();
        } else {
            EXPECT_THAT(entries_of(tree.marks), ::testing::IsEmpty());
            const std::string line = "Ignoring " + text::quoted(((tree.*c.refused) / ".env").string()) + ": " + c.why;
            EXPECT_TRUE(agent.err_text().starts_with(line + "\n")) << agent.err_text();
            EXPECT_EQ(agent.err_text().find(".env", line.size()), std::string::npos) << agent.err_text();
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << "needs root to make files and start the agent as another uid: "
                     << ::testing::PrintToString(skipped);
}

TEST_F(AgentStartup, TightensWiderModesRemovesWriteLeftoversAndStartsNoBus) {
    fs::create_directories(data_dir());
    write_file(data_dir() / "pelto.db", "");
    ::chmod(data_dir().c_str(), 0755);
    ::chmod((data_dir() / "pelto.db").c_str(), 0644);
    // What writes of the credentials and the key cache cut short by a crash leave behind.
    write_file(home_ / "..pelto_credentials.json.Ab12Cd", "token");
    write_file(home_ / "..pelto_encryption_key.json.Ef34Gh", "key");

    // Without a session bus address nothing may start one; a daemon started for the agent would
    // inherit this marked environment.
    auto environment = env();
    const std::string marker = tmp_.path().filename().string();
    environment["PELTO_TEST_MARKER"] = marker;
    environment["XDG_RUNTIME_DIR"] = tmp_.path().string();
    environment.erase("DBUS_SESSION_BUS_ADDRESS");
    {
        AgentProcess agent(cwd_, environment);
        ASSERT_TRUE(agent.wait_for_line(last_start_up_line)) << agent.err_text();
        agent.send_signal(SIGTERM);
        ASSERT_EQ(agent.wait(), 0) << agent.err_text();
    }

    expect_owner_only_store();
    EXPECT_EQ(std::distance(fs::directory_iterator(home_), {}), 0);
    EXPECT_THAT(processes_with_environment("PELTO_TEST_MARKER=" + marker), ::testing::IsEmpty());
}

TEST_F(AgentStartup, DemoLineFollowsTheRunningLineOnlyForExactlyDemo) {
    for (const std::string environment : {"demo", "Demo"}) {
        SCOPED_TRACE(environment);
        auto config = config_json();
        config["app"]["environment"] = environment;
        write_config(config);
        AgentProcess agent(cwd_, env());
        ASSERT_TRUE(agent.wait_for_line(last_start_up_line)) << agent.err_text();
        agent.send_signal(SIGTERM);
        ASSERT_EQ(agent.wait(), 0);
        const auto lines = start_up_lines(agent.out_lines());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "🎯 Running: Probe Agent v9.8.7 (" + environment + ")");
        EXPECT_EQ(lines[1] == "🎬 DEMO MODE: Screenshots, AI, Sync, and Auth disabled", environment == "demo");
    }
}

TEST_F(AgentStartup, StartUpFailuresStopWithOneMessageAndStatus101) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message_start;
        bool running_line;
    };
    const Case cases[] = {
        {"broken config file", [&] { write_file(cwd_ / "pelto.config.json", "{\"app\": "); },
         "Failed to load config file: ", false},
        {"file where the data folder goes", [&] { write_file(data_dir(), "not a folder"); },
         "Failed to create data directory: File exists (os error 17)", true},
        {"folder where the database goes", [&] { fs::create_directories(data_dir() / "pelto.db"); },
         "Failed to initialize database: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_dir());
        fs::remove(cwd_ / "pelto.config.json");
        c.arrange();
        AgentProcess agent(cwd_, env());
        EXPECT_EQ(agent.wait(), 101);  // ends by itself
        // Without a display the agent says first that it runs headless.
        std::string err = agent.err_text();
        ASSERT_TRUE(err.starts_with(headless_line)) << err;
        err.erase(0, headless_line.size());
        EXPECT_TRUE(err.starts_with(c.message_start)) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        const auto& out = agent.out_lines();
        EXPECT_EQ(std::any_of(out.begin(), out.end(), [](auto& l) { return l.starts_with("🎯 Running"); }),
                  c.running_line);
        EXPECT_EQ(std::find(out.begin(), out.end(), last_start_up_line), out.end());
    }
}

}  // namespace
}  // namespace pelto::testing
