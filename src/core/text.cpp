#include "core/text.h"

#include <fmt/format.h>
#include <glib.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace pelto::text {

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trim(std::string_view s) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one. When 0,
// `bad` receives how many bytes form the maximal invalid subpart (at least 1).
size_t utf8_sequence_length(std::string_view s, size_t i, size_t& bad) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    bad = 1;
    if (b0 < 0x80) return 1;
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        const auto b = static_cast<uint8_t>(s[i + k]);
        const uint8_t l = k == 1 ? lo : 0x80;
        const uint8_t h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return 0;
        bad = k + 1;
    }
    return need + 1;
}

}  // namespace

namespace detail {

bool is_valid_utf8_from(std::string_view s, size_t i) {
    size_t bad = 0;
    while (i < s.size()) {
        // Eight bytes at a time again after each other character (a title with one dash).
        for (; i + 8 <= s.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
        }
        // The tail, or the ASCII part of the word that held a high bit.
        while (i < s.size() && static_cast<uint8_t>(s[i]) < 0x80) ++i;
        if (i == s.size()) break;
        const size_t n = utf8_sequence_length(s, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace detail

std::optional<Utf8Char> decode_utf8(std::string_view s, size_t i) {
    size_t bad = 0;
    const size_t length = i < s.size() ? utf8_sequence_length(s, i, bad) : 0;
    if (length == 0) return std::nullopt;
    const auto b0 = static_cast<uint8_t>(s[i]);
    char32_t code = length == 1 ? b0 : (b0 & (0xFF >> (length + 1)));
    for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    return Utf8Char{code, length};
}

std::string to_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    size_t i = 0, bad = 0;
    while (i < s.size()) {
        const size_t n = utf8_sequence_length(s, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace {

void append_escaped(std::string& out, std::string_view s, bool escape_quote_marks) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += escape_quote_marks ? "\\\"" : "\"";
                break;
            case '\\':
                out += escape_quote_marks ? "\\\\" : "\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", u);
                } else {
                    out += c;
                }
        }
    }
}

}  // namespace

std::string quoted(std::string_view s) {
    std::string out = "\"";
    append_escaped(out, s, true);
    out += '"';
    return out;
}

std::string escape_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    append_escaped(out, s, false);
    return out;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && to_lower(s.substr(0, prefix.size())) == to_lower(prefix);
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

bool contains_ci(std::string_view haystack, std::string_view needle) {
    return contains(to_lower(haystack), to_lower(needle));
}

std::string to_lower_unicode(std::string_view s) {
    if (!is_valid_utf8(s)) return to_lower(s);
    std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(s.data(), static_cast<gssize>(s.size())), &g_free);
    if (!lowered) return to_lower(s);
    return std::string(lowered.get());
}

namespace {

// The White_Space property of the Unicode character database.
bool is_white_space(std::optional<Utf8Char> c) {
    if (!c) return false;
    const char32_t u = c->code;
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
    size_t begin = 0;
    for (auto c = decode_utf8(s, begin); is_white_space(c); c = decode_utf8(s, begin)) begin += c->length;
    size_t end = s.size();
    while (end > begin) {
        // Step back to the first byte of the last sequence.
        size_t start = end - 1;
        while (start > begin && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        const auto c = decode_utf8(s, start);
        if (!is_white_space(c) || start + c->length != end) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace pelto::text
