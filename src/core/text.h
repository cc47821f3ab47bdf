// Small text helpers shared by every module.
#pragma once

#include <string>
#include <string_view>

namespace pelto::text {

// ASCII lower case; bytes >= 0x80 are left as they are.
std::string to_lower(std::string_view s);
// Strips ASCII white space at both ends.
std::string_view trim(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Replaces every invalid UTF-8 sequence with U+FFFD (one per maximal invalid subpart).
std::string to_valid_utf8(std::string_view s);
// The text between double quotes, with a double quote or backslash preceded by a backslash and
// control characters escaped (\n, \r, \t, \0, \u{..}), the way paths are shown in log lines.
std::string quoted(std::string_view s);
// The control characters escaped as quoted() escapes them, and nothing else changed: outside text
// written into one log line can neither break it nor forge another.
std::string escape_controls(std::string_view s);
bool starts_with_ci(std::string_view s, std::string_view prefix);
bool contains_ci(std::string_view haystack, std::string_view needle);

}  // namespace pelto::text
