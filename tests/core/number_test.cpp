#include "core/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelto::number {
namespace {

constexpr const char* empty = "cannot parse integer from empty string";
constexpr const char* invalid = "invalid digit found in string";
constexpr const char* too_large = "number too large to fit in target type";

TEST(ParseUnsigned, AcceptsAnOptionalPlusAndDigitsAndNamesWhatIsWrong) {
    struct Case {
        std::string text;
        uint64_t value;  // when `error` is null
        const char* error;
    };
    const std::vector<Case> cases = {
        {"0", 0, nullptr},
        {"+120", 120, nullptr},
        {"007", 7, nullptr},
        {"18446744073709551615", UINT64_MAX, nullptr},
        {"", 0, empty},
        {"+", 0, invalid},
        {"++1", 0, invalid},
        {"-5", 0, invalid},
        {" 60", 0, invalid},
        {"60 ", 0, invalid},
        {"60s", 0, invalid},
        {"0x10", 0, invalid},
        {"1.5", 0, invalid},
        {"18446744073709551616", 0, too_large},
        // Read from the left: whichever comes first, the overflow or the bad digit, decides.
        {"99999999999999999999x", 0, too_large},
        {"9x9999999999999999999", 0, invalid},
    };
    for (const Case& c : cases) {
        const Result<uint64_t> parsed = parse_unsigned(c.text);
        if (c.error == nullptr) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
            EXPECT_EQ(*parsed, c.value) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().message, c.error) << c.text;
        }
    }
}

TEST(ParseUnsigned, TheTargetTypeSetsTheLimit) {
    EXPECT_EQ(parse_unsigned<uint32_t>("4294967295").value_or(0), 4294967295u);
    EXPECT_EQ(parse_unsigned<uint32_t>("4294967296").error().message, too_large);
    EXPECT_EQ(parse_unsigned<uint8_t>("255").value_or(0), 255);
    EXPECT_EQ(parse_unsigned<uint8_t>("256").error().message, too_large);
}

TEST(ParseSigned, TakesOneSignAndTheWholeRangeOfItsType) {
    struct Case {
        std::string text;
        int32_t value;  // when `error` is null
        const char* error;
    };
    const std::vector<Case> cases = {
        {"-5", -5, nullptr},
        {"+90", 90, nullptr},
        {"-0", 0, nullptr},
        {"2147483647", INT32_MAX, nullptr},
        {"-2147483648", INT32_MIN, nullptr},
        {"2147483648", 0, too_large},
        {"-2147483649", 0, too_large},
        {"-", 0, invalid},
        {"-+5", 0, invalid},
        {"--5", 0, invalid},
        {" 60", 0, invalid},
        {"", 0, empty},
    };
    for (const Case& c : cases) {
        const Result<int32_t> parsed = parse_signed<int32_t>(c.text);
        if (c.error == nullptr) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
            EXPECT_EQ(*parsed, c.value) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().message, c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace pelto::number
