#include "core/system.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelto::sys {
namespace {

namespace fs = std::filesystem;

// The base folders follow one rule: an absolute value wins, anything else falls back to home, and
// the runtime folder has nothing under home to fall back to.
TEST(XdgDir, AnAbsoluteValueWinsElseTheFolderUnderHome) {
    struct Case {
        XdgDir which;
        const char* variable;
        std::optional<std::string> value;
        std::optional<fs::path> dir;
    };
    const std::vector<Case> cases = {
        {XdgDir::data, "XDG_DATA_HOME", "/x/data", fs::path("/x/data")},
        {XdgDir::data, "XDG_DATA_HOME", std::nullopt, fs::path("/home/p/.local/share")},
        {XdgDir::config, "XDG_CONFIG_HOME", "/x/config", fs::path("/x/config")},
        {XdgDir::config, "XDG_CONFIG_HOME", "relative/config", fs::path("/home/p/.config")},
        {XdgDir::cache, "XDG_CACHE_HOME", "", fs::path("/home/p/.cache")},
        {XdgDir::cache, "XDG_CACHE_HOME", "/x/cache", fs::path("/x/cache")},
        {XdgDir::runtime, "XDG_RUNTIME_DIR", "/run/user/1", fs::path("/run/user/1")},
        {XdgDir::runtime, "XDG_RUNTIME_DIR", "run", std::nullopt},
        {XdgDir::runtime, "XDG_RUNTIME_DIR", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        testing::EnvGuard guard({{"HOME", std::optional<std::string>("/home/p")}, {c.variable, c.value}});
        EXPECT_EQ(xdg_dir(c.which), c.dir) << c.variable << "=" << c.value.value_or("<unset>");
    }
}

}  // namespace
}  // namespace pelto::sys
