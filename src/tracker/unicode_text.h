// Text rules the tracker needs beyond the ASCII helpers of core: full Unicode lower-casing for
// comparing application names and titles with keywords, and trimming of every Unicode white-space
// character (window titles carry no-break and ideographic spaces as often as plain ones).
#pragma once

#include <string>
#include <string_view>

namespace pelto::tracker {

// Full Unicode lower case of UTF-8 text; bytes that are not valid UTF-8 fall back to ASCII rules.
std::string to_lower_unicode(std::string_view s);

// Strips Unicode White_Space characters (and nothing else) at both ends.
std::string_view trim_unicode(std::string_view s);

}  // namespace pelto::tracker
