// The tool runner and the settings opener against stub tools: small scripts written into a temp
// folder that comes first on PATH.
#include "platform/tool_runner.h"
#include "platform/settings_opener.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace pelto::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::EnvGuard;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TempDir;

class StubTools {
public:
    StubTools() : path_guard_({{"PATH", dir_.path().string() + ":" + std::getenv("PATH")}}) {}

    void add(const std::string& name, const std::string& body) {
        const fs::path file = dir_ / name;
        testing::write_file(file, "#!/bin/sh\n" + body);
        fs::permissions(file, fs::perms::owner_all);
    }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    EnvGuard path_guard_;
};

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

// Children of this process that have ended but were not reaped.
std::vector<int> zombie_children() {
    std::vector<int> zombies;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // pid (comm) state ppid ...: comm may hold blanks, so read after the last ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (state == "Z" && ppid == self) zombies.push_back(std::stoi(name));
    }
    return zombies;
}

// Gone, or a zombie waiting for whoever adopted it: no longer running either way.
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.substr(close + 2, 1) == "Z";
}

TEST(ToolRunner, ArgumentsArriveUnchangedAndNoShellRunsThem) {
    StubTools tools;
    tools.add("argdump", "for a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done\n");
    TempDir scratch;
    const std::string marker = (scratch / "ran").string();
    const std::vector<std::string> args{
        "two words", "a;b", "$(touch " + marker + ")", "`touch " + marker + "`", "\"double\" 'single'", "", "*", "|&>",
    };
    auto run = run_tool("argdump", args);
    ASSERT_TRUE(run) << run.error().message;
    std::string expected;
    for (const auto& a : args) expected += a + "\n--\n";
    EXPECT_EQ(run->out, expected);
    EXPECT_EQ(run->exit_code, 0);
    EXPECT_TRUE(run->succeeded());
    EXPECT_FALSE(fs::exists(marker));
}

TEST(ToolRunner, AToolGetsTheAgentsEnvironment) {
    StubTools tools;
    tools.add("envdump", "printf '%s|%s' \"${PELTO_TOOL_UNSET-unset}\" \"$PELTO_TOOL_FROM_AGENT\"\n");
    EnvGuard env({{"PELTO_TOOL_UNSET", std::nullopt}, {"PELTO_TOOL_FROM_AGENT", "agent"}});
    auto run = run_tool("envdump", {});
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->out, "unset|agent");
}

TEST(ToolRunner, CapturesBothStreamsAndTheExitStatus) {
    StubTools tools;
    tools.add("chatty", "echo to-out; echo to-err >&2; printf 'no line end'; exit 3\n");
    auto run = run_tool("chatty", {});
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->out, "to-out\nno line end");
    EXPECT_EQ(run->err, "to-err\n");
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_FALSE(run->timed_out);
    EXPECT_FALSE(run->succeeded());
    EXPECT_FALSE(run->truncated);
}

TEST(ToolRunner, AToolEndedBySignalHasNoExitCode) {
    StubTools tools;
    tools.add("suicide", "kill -9 $$\n");
    auto run = run_tool("suicide", {});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, -1);
    EXPECT_FALSE(run->succeeded());
}

TEST(ToolRunner, OutputBeyondTheCapIsReadAndDropped) {
    StubTools tools;
    // Far more than a pipe holds: a runner that stopped reading at the cap would never see the end.
    tools.add("flood", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; echo done >&2\n");
    auto run = run_tool("flood", {}, {.limit = 10s, .output_cap = 1000});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->out.size(), 1000u);
    EXPECT_EQ(run->err.size(), 1000u);
    EXPECT_TRUE(run->truncated);
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->exit_code, 0);
}

TEST(ToolRunner, AMissingProgramGivesTheSystemsText) {
    StubTools tools;
    auto run = run_tool("pelto-no-such-tool", {"x"});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, "No such file or directory (os error 2)");
    tools.add("not-executable", "exit 0\n");
    fs::permissions(tools / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
    auto denied = run_tool((tools / "not-executable").string(), {});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message, "Permission denied (os error 13)");
    auto launched = launch_tool("pelto-no-such-tool", {});
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().message, "No such file or directory (os error 2)");
}

TEST(ToolRunner, ANeverEndingToolIsKilledWithWhatItStartedAndReaped) {
    StubTools tools;
    TempDir scratch;
    const std::string pids = (scratch / "pids").string();
    // A grandchild holds the output pipes open: the runner must not wait for their end.
    tools.add("forever", "sleep 1000 & echo $$ $! > " + pids + "\necho begun\nwait\n");
    const auto started = std::chrono::steady_clock::now();
    auto run = run_tool("forever", {}, {.limit = 300ms});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_TRUE(run->timed_out);
    EXPECT_EQ(run->exit_code, -1);
    EXPECT_FALSE(run->succeeded());
    EXPECT_EQ(run->out, "begun\n");
    EXPECT_LT(took, 5s);

    const auto ids = split(testing::read_file(pids), ' ');
    ASSERT_EQ(ids.size(), 2u);
    const pid_t tool = std::stoi(ids[0]);
    const pid_t grandchild = std::stoi(ids[1]);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(tool))) << "the tool was not reaped";
    EXPECT_THAT(zombie_children(), IsEmpty());
    // SIGKILL was sent to the grandchild; give the kernel a bounded moment to deliver it.
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!ended(grandchild) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended(grandchild));
}

// Restores the calling thread's signal mask and SIGUSR1's disposition.
class SignalGuard {
public:
    SignalGuard() {
        sigset_t quit;
        sigemptyset(&quit);
        sigaddset(&quit, SIGINT);
        sigaddset(&quit, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &quit, &saved_mask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGUSR1, &ignore, &saved_usr1_);
    }
    ~SignalGuard() {
        pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
        sigaction(SIGUSR1, &saved_usr1_, nullptr);
    }

private:
    sigset_t saved_mask_;
    struct sigaction saved_usr1_ {};
};

TEST(ToolRunner, AToolStartsCleanWhateverTheAgentHasOpenOrBlocked) {
    StubTools tools;
    tools.add("signals", "exec grep -E '^Sig(Blk|Ign):' /proc/self/status\n");
    // ls itself holds the folder it lists open as descriptor 3.
    tools.add("descriptors", "exec ls -1 /proc/self/fd\n");
    tools.add("input", "if read line; then echo \"read: $line\"; else echo eof; fi\n");

    // As the agent does: SIGINT and SIGTERM blocked, and a descriptor without close-on-exec.
    SignalGuard signals;
    TempDir scratch;
    testing::write_file(scratch / "leak", "x");
    const int leaked = ::open((scratch / "leak").c_str(), O_RDONLY);
    ASSERT_GE(leaked, 0);
    const int leaked_high = ::fcntl(leaked, F_DUPFD, 40);

    auto sig = run_tool("signals", {});
    ASSERT_TRUE(sig);
    const auto lines = split(sig->out, '\n');
    ASSERT_EQ(lines.size(), 2u) << sig->out;
    EXPECT_EQ(lines[0], "SigBlk:\t0000000000000000");
    ASSERT_TRUE(lines[1].starts_with("SigIgn:\t")) << lines[1];
    // Signals 1 to 31 are at their defaults. glibc's spawn leaves its own two internal signals
    // (32 and 33, which no program but glibc's threads uses) ignored in every child.
    EXPECT_EQ(std::stoull(lines[1].substr(8), nullptr, 16) & 0x7fffffffull, 0u) << lines[1];

    auto fds = run_tool("descriptors", {});
    ASSERT_TRUE(fds);
    EXPECT_THAT(split(fds->out, '\n'), ElementsAre("0", "1", "2", "3"));

    auto in = run_tool("input", {}, {.limit = 3s});
    ASSERT_TRUE(in);
    EXPECT_EQ(in->out, "eof\n");
    EXPECT_FALSE(in->timed_out);

    ::close(leaked);
    ::close(leaked_high);
}

TEST(SettingsOpener, OneFixedTableChoosesTheProgramAndPage) {
    struct Case {
        std::string panel;
        std::optional<Command> command;
    };
    const Case cases[] = {
        {"accessibility", Command{"gnome-control-center", "universal-access"}},
        {"screen_recording", Command{"gnome-control-center", "screen"}},
        {"screen-recording", Command{"gnome-control-center", "screen"}},
        {"Accessibility", std::nullopt},
        {"", std::nullopt},
        {"screen recording", std::nullopt},
        {"accessibility ", std::nullopt},
        {"universal-access", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_command(c.panel), c.command) << "panel \"" << c.panel << "\"";
}

TEST(SettingsOpener, StartsTheChosenVectorAndNothingForAnUnknownName) {
    StubTools tools;
    TempDir scratch;
    const std::string record = (scratch / "record").string();
    // The three launches run at once: each appends its whole line in one write, so that lines
    // cannot interleave.
    tools.add("gnome-control-center",
              "line=$(printf '%s|' \"$0\" \"$@\"); printf '%s\\n' \"$line\" >> " + record + "\n");
    const std::string program = (tools / "gnome-control-center").string();

    for (const std::string panel : {"accessibility", "screen_recording", "screen-recording"}) {
        ASSERT_TRUE(open_settings_panel(panel));
    }
    for (const std::string panel : {"Accessibility", "", "screen recording", "$(reboot)"}) {
        auto opened = open_settings_panel(panel);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, "Unknown settings panel");
    }
    ASSERT_TRUE(wait_for_launched_tools(10s));
    auto lines = split(testing::read_file(record), '\n');
    std::sort(lines.begin(), lines.end());
    EXPECT_THAT(lines, ElementsAre(program + "|screen|", program + "|screen|", program + "|universal-access|"));
}

TEST(SettingsOpener, AProgramThatCannotStartGivesTheSystemsText) {
    EnvGuard path({{"PATH", std::optional<std::string>("/nonexistent-pelto-path")}});
    auto opened = open_settings_panel("accessibility");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "Failed to open settings: No such file or directory (os error 2)");
}

TEST(SettingsOpener, ManyOpenedWindowsLeaveNoZombie) {
    StubTools tools;
    tools.add("gnome-control-center", "exit 0\n");
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(open_settings_panel(i % 2 ? "accessibility" : "screen_recording"));
    ASSERT_TRUE(wait_for_launched_tools(20s)) << launched_tools_running() << " not reaped";
    EXPECT_EQ(launched_tools_running(), 0u);
    EXPECT_THAT(zombie_children(), IsEmpty());
}

TEST(SettingsOpener, TheOpenedProgramIsNeitherWaitedForNorKilled) {
    StubTools tools;
    TempDir scratch;
    const std::string go = (scratch / "go").string();
    const std::string done = (scratch / "done").string();
    // Runs until the test lets it end.
    tools.add("gnome-control-center", "while [ ! -e " + go + " ]; do sleep 0.02; done; touch " + done + "\n");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(open_settings_panel("accessibility"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(launched_tools_running(), 1u);
    testing::write_file(go, "");
    ASSERT_TRUE(wait_for_launched_tools(20s));
    EXPECT_TRUE(fs::exists(done)) << "the program was ended before it finished";
}

}  // namespace
}  // namespace pelto::platform
