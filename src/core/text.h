// Small text helpers shared by every module: the ASCII rules, UTF-8 checks and decoding, and the
// Unicode rules for comparing names and titles with keywords.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelto::text {

// ASCII lower case; bytes >= 0x80 are left as they are.
std::string to_lower(std::string_view s);
// Strips ASCII white space at both ends.
std::string_view trim(std::string_view s);
bool is_valid_utf8(std::string_view s);
// The code point of the well-formed UTF-8 sequence that starts at `s[i]` and its length in bytes;
// none when the bytes there are not one.
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;
};
std::optional<Utf8Char> decode_utf8(std::string_view s, std::size_t i);
// Replaces every invalid UTF-8 sequence with U+FFFD (one per maximal invalid subpart).
std::string to_valid_utf8(std::string_view s);
// The text between double quotes, with a double quote or backslash preceded by a backslash and
// control characters escaped (\n, \r, \t, \0, \u{..}), the way paths are shown in log lines.
std::string quoted(std::string_view s);
// The control characters escaped as quoted() escapes them, and nothing else changed: outside text
// written into one log line can neither break it nor forge another.
std::string escape_controls(std::string_view s);
bool starts_with_ci(std::string_view s, std::string_view prefix);
bool contains(std::string_view haystack, std::string_view needle);
bool contains_ci(std::string_view haystack, std::string_view needle);

// Full Unicode lower case of UTF-8 text; text that is not valid UTF-8 falls back to to_lower.
std::string to_lower_unicode(std::string_view s);
// Strips Unicode White_Space characters (and nothing else) at both ends: window titles carry
// no-break and ideographic spaces as often as plain ones.
std::string_view trim_unicode(std::string_view s);

}  // namespace pelto::text
