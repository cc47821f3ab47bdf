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

TEST(UnicodeText, TrimsOnlyWhiteSpace) {
    EXPECT_EQ(trim_unicode("\t\u2003a b\u00A0\n"), "a b");
    EXPECT_EQ(trim_unicode("\u200Bx\u200B"), "\u200Bx\u200B");  // zero-width space is no White_Space
    EXPECT_EQ(trim_unicode("\u3000"), "");
    EXPECT_EQ(trim_unicode("\xff "), "\xff");
    EXPECT_EQ(to_lower_unicode("ÄÖ Zoom"), "äö zoom");
    EXPECT_EQ(to_lower_unicode("AB\xff"), "ab\xff");
    // A sequence cut short at either end is no white space and stays.
    EXPECT_EQ(trim_unicode("\xE3\x80 x \xE3\x80"), "\xE3\x80 x \xE3\x80");
}

TEST(UnicodeText, DecodesOneWellFormedSequence) {
    EXPECT_EQ(decode_utf8("a", 0)->code, U'a');
    EXPECT_EQ(decode_utf8("x\u00E9", 1)->code, U'\u00E9');
    EXPECT_EQ(decode_utf8("\u3000", 0)->length, 3u);
    EXPECT_EQ(decode_utf8("\U0001F3A7", 0)->code, U'\U0001F3A7');
    EXPECT_FALSE(decode_utf8("\xC0\xAF", 0));  // overlong
    EXPECT_FALSE(decode_utf8("\xE3\x80", 0));  // cut short
    EXPECT_FALSE(decode_utf8("a", 1));         // past the end
}

// Short, word-sized and long texts take different paths through the check: every length up to
// a few words, with a high byte at every place.
TEST(Text, AsciiOfAnyLengthAndAHighByteAtAnyPlace) {
    for (size_t length = 0; length <= 37; ++length) {
        const std::string ascii(length, 'a');
        EXPECT_TRUE(is_valid_utf8(ascii)) << length;
        EXPECT_FALSE(is_valid_utf8(ascii + "\xC3")) << "cut at the end, " << length;
        for (size_t at = 0; at < length; ++at) {
            std::string bad = ascii;
            bad[at] = '\xFF';
            EXPECT_FALSE(is_valid_utf8(bad)) << length << " at " << at;
            std::string good = ascii;
            good.replace(at, 1, "\u00E9");
            EXPECT_TRUE(is_valid_utf8(good)) << length << " at " << at;
            // After a valid character the ASCII that follows is still read: a later bad byte counts.
            std::string late = "\u2014" + ascii;
            late[3 + at] = '\xFF';
            EXPECT_FALSE(is_valid_utf8(late)) << "after a dash, " << length << " at " << at;
            late[3 + at] = '\xC3';
            EXPECT_FALSE(is_valid_utf8(late)) << "cut after a dash, " << length << " at " << at;
        }
    }
}

}  // namespace
}  // namespace pelto::text
