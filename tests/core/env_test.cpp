#include "core/env.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelto::env
