#include "core/env.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <optional>
#include <string>
#include <vector>

namespace pelto::env {
namespace {

TEST(EnvRead, EachRuleNamesWhatCountsAsNoValue) {
    struct Case {
        std::optional<std::string> value;
        Absent rule;
        std::optional<std::string> read;
    };
    const std::string latin1 = "caf\xE9";
    const std::vector<Case> cases = {
        {std::nullopt, Absent::unset, std::nullopt},
        {std::nullopt, Absent::unset_or_empty, std::nullopt},
        {std::nullopt, Absent::unset_or_not_utf8, std::nullopt},
        {"", Absent::unset, ""},
        {"", Absent::unset_or_empty, std::nullopt},
        {"", Absent::unset_or_not_utf8, ""},
        {latin1, Absent::unset, latin1},
        {latin1, Absent::unset_or_empty, latin1},
        {latin1, Absent::unset_or_not_utf8, std::nullopt},
        {"x y", Absent::unset_or_not_utf8, "x y"},
    };
    for (const Case& c : cases) {
        testing::EnvGuard guard({{"PELTO_ENV_READ_PROBE", c.value}});
        EXPECT_EQ(read("PELTO_ENV_READ_PROBE", c.rule), c.read)
            << c.value.value_or("<unset>") << " rule " << static_cast<int>(c.rule);
    }
}

// Start-up file values fill in for what the process lacks and never change its environment.
TEST(EnvFileValues, FillInOnlyWhatTheProcessLacksForReadsAndChildren) {
    testing::EnvGuard guard(
        {{"PELTO_ENV_FILE_UNSET", std::nullopt}, {"PELTO_ENV_FILE_SET", "process"}, {"PELTO_ENV_FILE_EMPTY", ""}});
    testing::EnvFileValuesGuard file_values({{"PELTO_ENV_FILE_UNSET", "file"},
                                             {"PELTO_ENV_FILE_SET", "file"},
                                             {"PELTO_ENV_FILE_EMPTY", "file"},
                                             {"PELTO_ENV_FILE_UNSET", "second"}});

    EXPECT_EQ(read("PELTO_ENV_FILE_UNSET", Absent::unset), "file") << "the first assignment counts";
    EXPECT_EQ(read("PELTO_ENV_FILE_SET", Absent::unset), "process");
    EXPECT_EQ(read("PELTO_ENV_FILE_EMPTY", Absent::unset), "") << "set to empty still counts as set";
    EXPECT_EQ(read("PELTO_ENV_FILE_EMPTY", Absent::unset_or_empty), std::nullopt);
    EXPECT_EQ(std::getenv("PELTO_ENV_FILE_UNSET"), nullptr) << "the process environment is left as it is";

    const std::vector<std::string> child = for_child();
    const auto entries_of = [&child](const std::string& name) {
        std::vector<std::string> found;
        for (const std::string& entry : child)
            if (entry.rfind(name + "=", 0) == 0) found.push_back(entry);
        return found;
    };
    EXPECT_EQ(entries_of("PELTO_ENV_FILE_UNSET"), std::vector<std::string>{"PELTO_ENV_FILE_UNSET=file"});
    EXPECT_EQ(entries_of("PELTO_ENV_FILE_SET"), std::vector<std::string>{"PELTO_ENV_FILE_SET=process"});
    EXPECT_EQ(entries_of("PELTO_ENV_FILE_EMPTY"), std::vector<std::string>{"PELTO_ENV_FILE_EMPTY="});
    EXPECT_EQ(entries_of("HOME").size(), std::getenv("HOME") ? 1U : 0U) << "the process environment comes along";
}

}  // namespace
}  // namespace pelto::env
