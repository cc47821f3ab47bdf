#include "tracker/unicode_text.h"

#include "core/text.h"

#include <glib.h>

#include <cstdint>
#include <memory>

namespace pelto::tracker {

std::string to_lower_unicode(std::string_view s) {
    if (!text::is_valid_utf8(s)) return text::to_lower(s);
    std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(s.data(), static_cast<gssize>(s.size())), &g_free);
    if (!lowered) return text::to_lower(s);
    return std::string(lowered.get());
}

namespace {

bool is_white_space(uint32_t c) {
    // The White_Space property of the Unicode character database.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence starting at `s[i]`, and its code point; 1 and the byte itself for
// anything malformed, which is never white space above 0x7F.
size_t decode_at(std::string_view s, size_t i, uint32_t& code) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        code = 0xFFFFFFFF;
        return 1;
    }
    code = len == 1 ? b0 : (b0 & (0xFF >> (len + 1)));
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            code = 0xFFFFFFFF;
            return 1;
        }
        code = (code << 6) | (b & 0x3F);
    }
    return len;
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        uint32_t code = 0;
        const size_t len = decode_at(s, begin, code);
        if (!is_white_space(code)) break;
        begin += len;
    }
    size_t end = s.size();
    while (end > begin) {
        // Step back to the first byte of the last sequence.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        uint32_t code = 0;
        const size_t len = decode_at(s, start, code);
        if (start + len != end || !is_white_space(code)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace pelto::tracker
