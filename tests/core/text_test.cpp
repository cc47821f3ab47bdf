#include "core/text.h"

#include <gtest/gtest.h>

namespace pelto::text {
namespace {

TEST(Text, Utf8ValidationAndRepair) {
    struct Case {
        std::string in;
        bool valid;
        std::string repaired;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    for (const Case& c : {
             Case{"plain", true, "plain"}, Case{"caf\xC3\xA9", true, "caf\xC3\xA9"},
             Case{"\xF0\x9F\x93\xB8", true, "\xF0\x9F\x93\xB8"}, Case{"caf\xE9", false, "caf" + fffd},  // Latin-1 byte
             Case{"a\xC3", false, "a" + fffd},                            // truncated sequence
             Case{"\xE2\x82x", false, fffd + "x"},                        // one maximal subpart
             Case{"\xC0\xAF", false, fffd + fffd},                        // overlong
             Case{"\xED\xA0\x80", false, fffd + fffd + fffd},             // surrogate
             Case{"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
         }) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(to_valid_utf8(c.in), c.repaired) << c.in;
    }
}

TEST(Text, QuotedEscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(quoted("/home/a"), "\"/home/a\"");
    EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quoted("a\nb\x01"), "\"a\\nb\\u{1}\"");
    EXPECT_EQ(quoted(""), "\"\"");
}

TEST(Text, LowerTrimAndCaseInsensitiveSearch) {
    EXPECT_EQ(to_lower("AbC \xC3\x89"), "abc \xC3\x89");
    EXPECT_EQ(trim("  x y \n"), "x y");
    EXPECT_EQ(trim("   "), "");
    EXPECT_TRUE(contains_ci("My Bank Account", "bank"));
    EXPECT_FALSE(contains_ci("abc", "abcd"));
    EXPECT_TRUE(starts_with_ci("Zoom Meeting", "zoom"));
}

}  // namespace
}  // namespace pelto::text
