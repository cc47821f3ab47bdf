// The table that turns window class names into the application names the agent records.
#include "platform/app_names.h"

#include <gtest/gtest.h>

namespace pelto::platform {
namespace {

TEST(AppNames, MapsListedClassesAndKeepsOthers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"TelegramDesktop", "Telegram"},
        {"telegramdesktop", "Telegram"},
        {"zoom", "zoom.us"},
        {"Zoom", "zoom.us"},
        {"Slack", "Slack"},
        {"zoom-helper", "zoom-helper"},
        {"", ""},
    };
    for (const auto& [cls, name] : cases) EXPECT_EQ(app_name_for_class(cls), name) << cls;
}

}  // namespace
}  // namespace pelto::platform
