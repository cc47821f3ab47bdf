#include "db/settings.h"
#include "store_fixture.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelto::db::testing {
namespace {

// What a reader sees of one setting: the value it falls back to or reads (as its stored text),
// and whether that value lies within the setting's bounds.
struct Seen {
    std::string value;
    bool within_bounds;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* os) {
    *os << seen.value << (seen.within_bounds ? " (within bounds)" : " (out of bounds)");
}

template <typename T>
std::pair<std::string_view, std::function<Seen(const Database&)>> reader(const Setting<T>& setting) {
    return {setting.key, [&setting](const Database& db) {
                const T value = setting.stored_or_fallback(db);
                return Seen{setting.text(value), setting.within_bounds(value)};
            }};
}

const std::map<std::string_view, std::function<Seen(const Database&)>>& readers() {
    static const std::map<std::string_view, std::function<Seen(const Database&)>> all = {
        reader(settings::idle_threshold),      reader(settings::screenshot_interval),
        reader(settings::screenshots_enabled), reader(settings::ai_min_screenshots),
        reader(settings::ai_batch_size),       reader(settings::ai_check_interval_minutes),
    };
    return all;
}

class TypedSettings : public StoreTest {
protected:
    Seen seen(std::string_view key) { return readers().at(key)(db()); }
};

TEST_F(TypedSettings, EachReadsItsStoredTextOrFallsBack) {
    struct Case {
        std::string_view key;
        std::optional<std::string> stored;  // none: nothing stored
        Seen seen;
    };
    const Case cases[] = {
        // Seconds of idle: unsigned decimal with an optional "+", at least 60 to be acted on.
        {"idle_threshold_seconds", std::nullopt, {"300", true}},
        {"idle_threshold_seconds", "abc", {"300", true}},
        {"idle_threshold_seconds", "", {"300", true}},
        {"idle_threshold_seconds", "+", {"300", true}},
        {"idle_threshold_seconds", "-5", {"300", true}},
        {"idle_threshold_seconds", " 60", {"300", true}},
        {"idle_threshold_seconds", "60s", {"300", true}},
        {"idle_threshold_seconds", "++1", {"300", true}},
        {"idle_threshold_seconds", "18446744073709551616", {"300", true}},
        {"idle_threshold_seconds", "0", {"0", false}},
        {"idle_threshold_seconds", "59", {"59", false}},
        {"idle_threshold_seconds", "60", {"60", true}},
        {"idle_threshold_seconds", "+120", {"120", true}},
        {"idle_threshold_seconds", "18446744073709551615", {"18446744073709551615", true}},
        // Screenshot interval: 5 to 300 seconds.
        {"screenshot_interval_seconds", std::nullopt, {"10", true}},
        {"screenshot_interval_seconds", "ten", {"10", true}},
        {"screenshot_interval_seconds", "4", {"4", false}},
        {"screenshot_interval_seconds", "5", {"5", true}},
        {"screenshot_interval_seconds", "300", {"300", true}},
        {"screenshot_interval_seconds", "301", {"301", false}},
        // The switch: "true" or "false" exactly.
        {"screenshots_enabled", std::nullopt, {"true", true}},
        {"screenshots_enabled", "TRUE", {"true", true}},
        {"screenshots_enabled", "0", {"true", true}},
        {"screenshots_enabled", "false", {"false", true}},
        // Analysis counts: signed 32-bit decimal, no bound.
        {"ai_min_screenshots_for_analysis", std::nullopt, {"5", true}},
        {"ai_min_screenshots_for_analysis", "five", {"5", true}},
        {"ai_min_screenshots_for_analysis", "2147483648", {"5", true}},
        {"ai_min_screenshots_for_analysis", "-3", {"-3", true}},
        {"ai_min_screenshots_for_analysis", "+7", {"7", true}},
        {"ai_batch_size", std::nullopt, {"10", true}},
        {"ai_batch_size", "", {"10", true}},
        {"ai_batch_size", "25", {"25", true}},
        {"ai_check_interval_minutes", std::nullopt, {"30", true}},
        {"ai_check_interval_minutes", "-1", {"30", true}},
        {"ai_check_interval_minutes", "45", {"45", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.value_or("<none>"));
        exec("DELETE FROM settings");
        if (c.stored) {
            ASSERT_TRUE(db().set_setting(c.key, *c.stored));
        }
        EXPECT_EQ(seen(c.key), c.seen);
    }
}

TEST_F(TypedSettings, AFailedReadFallsBack) {
    ASSERT_TRUE(settings::idle_threshold.store(db(), 45));
    ASSERT_TRUE(settings::screenshots_enabled.store(db(), false));
    exec("DROP TABLE settings");
    EXPECT_EQ(seen("idle_threshold_seconds"), (Seen{"300", true}));
    EXPECT_EQ(seen("screenshots_enabled"), (Seen{"true", true}));
    EXPECT_FALSE(settings::ai_batch_size.store(db(), 3));
}

TEST_F(TypedSettings, StoreWritesTheTextTheReadersRead) {
    ASSERT_TRUE(settings::idle_threshold.store(db(), UINT64_MAX));
    ASSERT_TRUE(settings::ai_min_screenshots.store(db(), -7));
    ASSERT_TRUE(settings::screenshots_enabled.store(db(), false));
    EXPECT_EQ(db().get_setting("idle_threshold_seconds").value(), "18446744073709551615");
    EXPECT_EQ(db().get_setting("ai_min_screenshots_for_analysis").value(), "-7");
    EXPECT_EQ(db().get_setting("screenshots_enabled").value(), "false");
    EXPECT_EQ(settings::idle_threshold.stored(db()), UINT64_MAX);
    EXPECT_EQ(settings::ai_min_screenshots.stored(db()), -7);
    EXPECT_EQ(settings::screenshots_enabled.stored(db()), false);
    EXPECT_EQ(settings::ai_batch_size.stored(db()), std::nullopt);
}

}  // namespace
}  // namespace pelto::db::testing
