// Links that leave the window: which addresses open, and that an address reaches xdg-open as one
// argument, never through a shell.
#include "shell/links.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace pelto::shell {
namespace {

using testing::EnvGuard;
using testing::TempDir;

TEST(Links, OnlyMailtoTelAndWebAddressesWithAWordAfterTheSchemeOpen) {
    const std::pair<const char*, bool> cases[] = {
        {"https://pelto.example/help", true},
        {"http://localhost:3000/login", true},
        {"mailto:support@pelto.example", true},
        {"tel:0123456", true},
        {"https://a.b", true},
        {"https://ab", true},
        {"https://a", false},  // a word character and at least one more
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https://-x.example", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"HTTPS://pelto.example", false},
        {" https://pelto.example", false},
        {"mailto:", false},
        {"tel:+4912345", false},
        {"ftp://files.example", false},
        {"", false},
    };
    for (const auto& [address, open] : cases) EXPECT_EQ(is_openable_link(address), open) << address;
}

TEST(Links, OnlyOpenableAddressesStartXdgOpenWithTheAddressAsItsOneArgument) {
    std::vector<std::vector<std::string>> started;
    const ProgramLauncher record = [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return ok();
    };
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "https://"}) {
        const Status opened = open_link(refused, record);
        ASSERT_FALSE(opened) << refused;
        EXPECT_EQ(opened.error().message, std::string("Not allowed to open path ") + refused);
    }
    EXPECT_TRUE(started.empty());
    ASSERT_TRUE(open_link("mailto:a@b.example", record));
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", "mailto:a@b.example"}}));
}

TEST(Links, AShellExpressionInTheAddressReachesXdgOpenUntouched) {
    TempDir dir;
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    const auto out = dir / "args";
    // A fake xdg-open that writes each argument on a line of its own, then renames the file into
    // place so the test never reads it half written.
    testing::write_file(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                              out.string() + ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" +
                                              out.string() + "\"\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const auto marker = dir / "ran";
    const std::string address = "https://x.example/$(touch " + marker.string() + ")`id`;a=1 b";

    EnvGuard path({{"PATH", bin.string() + ":/usr/bin:/bin"}});
    ASSERT_TRUE(open_link(address));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(out)) << "the fake xdg-open never ran";
    EXPECT_EQ(testing::read_file(out), address + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));

    unsetenv("PATH");
    EXPECT_FALSE(launch_program({"pelto-no-such-program"}));
}

}  // namespace
}  // namespace pelto::shell
