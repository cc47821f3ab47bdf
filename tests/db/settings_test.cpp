#include "db/settings.h"
#include "store_fixture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelto::db::testing {
namespace {

class IdleThresholdSetting : public StoreTest {};

TEST_F(IdleThresholdSetting, IsAnUnsignedDecimalOrThreeHundred) {
    const std::vector<std::pair<std::optional<std::string>, uint64_t>> cases = {
        {std::nullopt, 300},
        {"abc", 300},
        {"", 300},
        {"+", 300},
        {"-5", 300},
        {" 60", 300},
        {"60s", 300},
        {"0", 0},
        {"+120", 120},
        {"++1", 300},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 300},
    };
    for (const auto& [stored, expected] : cases) {
        exec("DELETE FROM settings WHERE key = 'idle_threshold_seconds'");
        if (stored) {
            ASSERT_TRUE(db().set_setting("idle_threshold_seconds", *stored));
        }
        EXPECT_EQ(idle_threshold_seconds(db()), expected) << stored.value_or("<none>");
    }
}

TEST_F(IdleThresholdSetting, AFailedReadGivesThreeHundred) {
    ASSERT_TRUE(db().set_setting("idle_threshold_seconds", "45"));
    exec("DROP TABLE settings");
    EXPECT_EQ(idle_threshold_seconds(db()), 300u);
}

}  // namespace
}  // namespace pelto::db::testing
