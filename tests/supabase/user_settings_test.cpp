#include "supabase/user_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelto::supabase {
namespace {

TEST(UserSettingsRecord, ReadAndWrite) {
    struct Case {
        const char* text;
        std::optional<UserSettings> settings;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"{}", UserSettings{300, true, std::nullopt}, ""},
        {R"({"idle_threshold_seconds":-5,"screenshots_enabled":false,"user_role":"admin","x":1})",
         UserSettings{-5, false, "admin"}, ""},
        {R"({"user_role":null})", UserSettings{300, true, std::nullopt}, ""},
        {R"({"idle_threshold_seconds":2147483648})", std::nullopt, "invalid value: integer `2147483648`, expected i32"},
        {R"({"idle_threshold_seconds":"300"})", std::nullopt, "invalid type: string \"300\", expected i32"},
        {R"({"idle_threshold_seconds":300,"idle_threshold_seconds":60})", std::nullopt,
         "duplicate field `idle_threshold_seconds`"},
        {R"({"screenshots_enabled":null})", std::nullopt, "invalid type: null, expected a boolean"},
        {"[]", std::nullopt, "invalid type: sequence, expected struct UserSettings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = parse_user_settings(c.text);
        if (c.settings) {
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(*read, *c.settings);
        } else {
            ASSERT_FALSE(read);
            EXPECT_TRUE(read.error().message.starts_with(c.error)) << read.error().message;
        }
    }
    EXPECT_EQ(to_json_text(*parse_user_settings("{}")),
              R"({"idle_threshold_seconds":300,"screenshots_enabled":true,"user_role":null})");
}

}  // namespace
}  // namespace pelto::supabase
