// The XDG autostart entry in a temporary XDG_CONFIG_HOME; entries are checked with the desktop's
// own validator.
#include "platform/autostart.h"
#include "core/system.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pelto::platform::autostart {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::TempDir;

class Autostart : public ::testing::Test {
protected:
    TempDir home;
    TempDir config;
    EnvGuard env{{{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", config.path().string()}}};
    fs::path entry = config / "autostart" / "pelto.desktop";
    fs::path program = "/opt/pelto/bin/pelto";
};

TEST_F(Autostart, EnableAndDisableSwitchTheEntry) {
    ASSERT_EQ(entry_path(), entry);
    EXPECT_EQ(is_enabled(), false);
    ASSERT_TRUE(enable(program, {"--hidden"}));
    EXPECT_EQ(is_enabled(), true);
    EXPECT_EQ(testing::read_file(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Pelto\n"
              "Comment=Start Pelto when you log in\n"
              "Exec=/opt/pelto/bin/pelto --hidden\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // Enabling again rewrites the same entry.
    ASSERT_TRUE(enable(program, {"--hidden"}));
    EXPECT_EQ(is_enabled(), true);
    ASSERT_TRUE(disable());
    EXPECT_EQ(is_enabled(), false);
    EXPECT_FALSE(fs::exists(entry));
    // Nothing left to remove is still success.
    ASSERT_TRUE(disable());
    EXPECT_EQ(is_enabled(), false);
}

TEST_F(Autostart, ExecQuotesWhatTheDesktopWouldOtherwiseSplitOrExpand) {
    struct Case {
        std::string program;
        std::string exec;
    };
    const Case cases[] = {
        {"/opt/pelto/pelto", "/opt/pelto/pelto --hidden"},
        {"/opt/My Apps/pelto", "\"/opt/My Apps/pelto\" --hidden"},
        {"/opt/100%/pelto", "/opt/100%%/pelto --hidden"},
        {"/opt/a$b/pelto", "\"/opt/a\\\\$b/pelto\" --hidden"},
        {"/opt/\"q\"/pelto", "\"/opt/\\\\\"q\\\\\"/pelto\" --hidden"},
        {"/opt/back\\slash/pelto", "\"/opt/back\\\\\\\\slash/pelto\" --hidden"},
        {"/opt/it's;(x)/pelto", "\"/opt/it's;(x)/pelto\" --hidden"},
    };
    for (const auto& c : cases) {
        auto text = desktop_entry(c.program, {"--hidden"});
        ASSERT_TRUE(text) << text.error().message;
        EXPECT_NE(text->find("\nExec=" + c.exec + "\n"), std::string::npos) << c.program << "\n" << *text;
    }
}

TEST_F(Autostart, TheEntryPassesTheDesktopValidatorWithAnAwkwardPath) {
    for (const std::string path : {"/opt/My Apps/pelto", "/home/a b/it's \"$HOME\" 100%/pelto"}) {
        ASSERT_TRUE(enable(path, {"--hidden"}));
        auto check = run_tool("desktop-file-validate", {entry.string()});
        ASSERT_TRUE(check) << "desktop-file-validate: " << check.error().message << " (scripts/install-deps)";
        EXPECT_TRUE(check->succeeded()) << check->out << check->err;
        EXPECT_EQ(check->out + check->err, "") << path;
    }
}

TEST_F(Autostart, AnEntrySwitchedOffOrNotAFileIsNotEnabled) {
    struct Case {
        std::string body;
        bool enabled;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=pelto\n", true},
        {"[Desktop Entry]\nExec=pelto\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=pelto\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=pelto\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=pelto\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=pelto\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\nExec=pelto\n#Hidden=true\n", true},
        {"[Desktop Entry]\nExec=pelto\n[Desktop Action x]\nHidden=true\n", true},
    };
    fs::create_directories(entry.parent_path());
    for (const auto& c : cases) {
        testing::write_file(entry, c.body);
        EXPECT_EQ(is_enabled(), c.enabled) << c.body;
    }
    fs::remove(entry);
    fs::create_directory(entry);
    EXPECT_EQ(is_enabled(), false);
}

TEST_F(Autostart, AFolderThatCannotBeMadeGivesTheSystemsTextWithThePath) {
    // A regular file where the folder belongs stops root as well as anyone else.
    testing::write_file(config / "autostart", "");
    auto enabled = enable(program, {"--hidden"});
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message,
              "Cannot create " + (config / "autostart").string() + ": Not a directory (os error 20)");
    EXPECT_EQ(is_enabled(), false);
    EXPECT_TRUE(disable());
}

TEST_F(Autostart, ARelativeConfigHomeIsIgnored) {
    EnvGuard relative({{"XDG_CONFIG_HOME", std::optional<std::string>("relative/config")}});
    EXPECT_EQ(entry_path(), home / ".config" / "autostart" / "pelto.desktop");
    EnvGuard unset({{"XDG_CONFIG_HOME", std::optional<std::string>()}});
    EXPECT_EQ(entry_path(), home / ".config" / "autostart" / "pelto.desktop");
    ASSERT_TRUE(enable(program, {"--hidden"}));
    EXPECT_TRUE(fs::is_regular_file(home / ".config" / "autostart" / "pelto.desktop"));
    EXPECT_EQ(is_enabled(), true);
}

TEST_F(Autostart, TheLoginItemStartsThisProgramWithItsArguments) {
    const LoginItem item{.args = {"--hidden"}};
    EXPECT_EQ(item.is_enabled(), false);
    ASSERT_TRUE(item.enable());
    EXPECT_EQ(item.is_enabled(), true);
    const auto own = sys::executable_path();
    ASSERT_TRUE(own);
    EXPECT_NE(testing::read_file(entry).find("\nExec=" + own->string() + " --hidden\n"), std::string::npos);
    ASSERT_TRUE(item.disable());
    EXPECT_EQ(item.is_enabled(), false);
}

// Once a package upgrade has replaced or removed the running program's file, /proc/self/exe reads
// "<path> (deleted)". The entry then names the file now at <path> if it is a program, and
// otherwise the login item fails and writes nothing.
TEST_F(Autostart, AfterAnUpgradeTheLoginItemNamesOnlyAProgramThatIsThere) {
    enum class Now { Program, Removed, NotExecutable, Folder };
    struct Case {
        const char* what;
        Now now;
        bool registered;
    };
    const Case cases[] = {
        {"replaced by a new program", Now::Program, true},
        {"removed", Now::Removed, false},
        {"replaced by a file that is not a program", Now::NotExecutable, false},
        {"replaced by a folder", Now::Folder, false},
    };
    TempDir bin;
    const fs::path installed = bin / "My Apps" / "pelto";
    const std::string running = installed.string() + " (deleted)";
    const LoginItem item{.args = {"--hidden"}, .executable = running};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(installed.parent_path());
        fs::create_directories(installed.parent_path());
        ASSERT_TRUE(disable());
        if (c.now == Now::Program || c.now == Now::NotExecutable) {
            testing::write_file(installed, "#!/bin/sh\n");
            fs::permissions(installed, c.now == Now::Program ? fs::perms(0755) : fs::perms(0644));
        }
        if (c.now == Now::Folder) fs::create_directory(installed);

        const Status enabled = item.enable();
        if (c.registered) {
            ASSERT_TRUE(enabled) << enabled.error().message;
            EXPECT_NE(testing::read_file(entry).find("\nExec=\"" + installed.string() + "\" --hidden\n"),
                      std::string::npos)
                << testing::read_file(entry);
        } else {
            ASSERT_FALSE(enabled);
            EXPECT_EQ(enabled.error().message, "The program's file is not there: \"" + installed.string() + "\"");
            EXPECT_FALSE(fs::exists(entry));
        }
        EXPECT_EQ(item.is_enabled(), c.registered);
    }

    // An entry made earlier stays as it was when the program has gone since.
    fs::remove_all(installed.parent_path());
    ASSERT_TRUE(enable(program, {"--hidden"}));
    const std::string before = testing::read_file(entry);
    EXPECT_FALSE(item.enable());
    EXPECT_EQ(testing::read_file(entry), before);
}

// A program whose path carries no mark is named as it is, or not at all when it is not there.
TEST_F(Autostart, TheProgramToStartIsTheRunningPathWhenItIsAProgram) {
    const auto own = sys::executable_path();
    ASSERT_TRUE(own);
    EXPECT_EQ(program_to_start(*own), *own);
    const auto missing = program_to_start("/nonexistent/pelto");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "The program's file is not there: \"/nonexistent/pelto\"");
}

}  // namespace
}  // namespace pelto::platform::autostart
