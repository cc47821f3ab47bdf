// The XDG autostart entry in a temporary XDG_CONFIG_HOME; entries are checked with the desktop's
// own validator.
#include "platform/autostart.h"
#include "core/system.h"
#include "platform/tool_runner.h"
#include "shell/shell.h"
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
    const shell::LoginItemPlugin item{.args = {"--hidden"}};
    EXPECT_EQ(item.is_enabled(), false);
    ASSERT_TRUE(item.enable());
    EXPECT_EQ(item.is_enabled(), true);
    const auto own = sys::executable_path();
    ASSERT_TRUE(own);
    EXPECT_NE(testing::read_file(entry).find("\nExec=" + own->string() + " --hidden\n"), std::string::npos);
    ASSERT_TRUE(item.disable());
    EXPECT_EQ(item.is_enabled(), false);
}

}  // namespace
}  // namespace pelto::platform::autostart
