// Small text helpers shared by every module: the ASCII rules, UTF-8 checks and decoding, and the
// Unicode rules for comparing names and titles with keywords.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace pelto::text {

// ASCII lower case; bytes >= 0x80 are left as they are.
std::string to_lower(std::string_view s);
// Strips ASCII white space at both ends.
std::string_view trim(std::string_view s);
// is_valid_utf8(s) is defined inline below.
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

namespace detail {
// Whether s is valid UTF-8 from s[i] on, every byte before s[i] being ASCII.
bool is_valid_utf8_from(std::string_view s, std::size_t i);
}  // namespace detail

// Inline, because most texts (times, identifiers, names) are ASCII through and through, and a row
// of the store checks a dozen of them: a few loads settle those here, eight bytes at a time, the
// last load overlapping the one before, and a short text in two overlapping four-byte loads.
inline bool is_valid_utf8(std::string_view s) {
    constexpr std::uint64_t high_bits = 0x8080808080808080ull;
    const char* p = s.data();
    const std::size_t n = s.size();
    if (n >= 8) {
        std::uint64_t word;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&word, p + i, 8);
            if (word & high_bits) return detail::is_valid_utf8_from(s, i);
        }
        std::memcpy(&word, p + n - 8, 8);
        return (word & high_bits) == 0 || detail::is_valid_utf8_from(s, n - 8);
    }
    std::uint32_t bits = 0;
    if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        bits = first | last;
    } else {
        for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
    }
    return (bits & 0x80808080u) == 0 || detail::is_valid_utf8_from(s, 0);
}

}  // namespace pelto::text
