#include "core/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pelto::number {
namespace {

constexpr const char* empty = "cannot parse integer from empty string";
constexpr const char* invalid = "invalid digit found in string";
constexpr const char* too_large = "number too large to fit in target type";

template <typename Int>
struct ParseCase {
    std::string text;
    Int value;  // when `error` is null
    const char* error;
};

// Each text parses to its value, or fails with its error's text.
template <typename Int, typename Parse>
void expect_parses(const std::vector<ParseCase<Int>>& cases, Parse parse) {
    for (const ParseCase<Int>& c : cases) {
        const Result<Int> parsed = parse(c.text);
        if (c.error == nullptr) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
            EXPECT_EQ(*parsed, c.value) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().message, c.error) << c.text;
        }
    }
}

TEST(ParseUnsigned, AcceptsAnOptionalPlusAndDigitsAndNamesWhatIsWrong) {
    const std::vector<ParseCase<uint64_t>> cases = {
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
    expect_parses(cases, [](const std::string& text) { return parse_unsigned(text); });
}

TEST(ParseUnsigned, TheTargetTypeSetsTheLimit) {
    EXPECT_EQ(parse_unsigned<uint32_t>("4294967295").value_or(0), 4294967295u);
    EXPECT_EQ(parse_unsigned<uint32_t>("4294967296").error().message, too_large);
    EXPECT_EQ(parse_unsigned<uint8_t>("255").value_or(0), 255);
    EXPECT_EQ(parse_unsigned<uint8_t>("256").error().message, too_large);
}

TEST(ParseSigned, TakesOneSignAndTheWholeRangeOfItsType) {
    const std::vector<ParseCase<int32_t>> cases = {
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
    expect_parses(cases, [](const std::string& text) { return parse_signed<int32_t>(text); });
}

TEST(RoundedWithin, HoldsAnyDoubleWithinTheBoundsAndNaNAtZero) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int percent;     // within 0..100
        int64_t whole;   // within the whole of int64
        uint32_t count;  // within the whole of uint32
    };
    const std::vector<Case> cases = {
        {0.0, 0, 0, 0},
        {42.4, 42, 42, 42},
        {12.5, 12, 12, 12},  // a tie goes to the even one
        {13.5, 14, 14, 14},
        {99.5, 100, 100, 100},
        {100.4, 100, 100, 100},
        {-0.4, 0, 0, 0},
        {-1.0, 0, -1, 0},
        {-1e300, 0, INT64_MIN, 0},
        {1e300, 100, INT64_MAX, UINT32_MAX},
        {inf, 100, INT64_MAX, UINT32_MAX},
        {-inf, 0, INT64_MIN, 0},
        {nan, 0, 0, 0},
        {-nan, 0, 0, 0},
        {9223372036854775807.0, 100, INT64_MAX, UINT32_MAX},            // 2^63, one past INT64_MAX
        {9223372036854774784.0, 100, 9223372036854774784, UINT32_MAX},  // the largest double under it
        {4294967295.4, 100, 4294967295, UINT32_MAX},
        {4294967296.0, 100, 4294967296, UINT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(rounded_within<int>(c.value, 0, 100), c.percent);
        EXPECT_EQ(rounded_within<int64_t>(c.value), c.whole);
        EXPECT_EQ(rounded_within<uint32_t>(c.value), c.count);
    }
    // NaN outside the bounds lands on the nearer one.
    EXPECT_EQ(rounded_within<int>(nan, 5, 10), 5);
    EXPECT_EQ(rounded_within<int>(nan, -10, -5), -5);
}

}  // namespace
}  // namespace pelto::number
