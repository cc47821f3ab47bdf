#include "core/json_writer.h"

#include "core/json.h"
#include "core/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace pelto::json {

namespace {

// The escape JSON requires for each byte up to the backslash: the short forms where JSON has one,
// \u00XX for the other control characters, nothing (size 0) for the bytes written as they are.
struct Escape {
    char text[6];
    unsigned char size;
};
constexpr auto escapes = [] {
    constexpr char hex_digits[] = "0123456789abcdef";
    std::array<Escape, '\\' + 1> table{};
    for (unsigned c = 0; c < 0x20; ++c) table[c] = {{'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]}, 6};
    constexpr std::pair<char, char> short_forms[] = {{'"', '"'},  {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'},
                                                     {'\n', 'n'}, {'\r', 'r'},  {'\t', 't'}};
    for (const auto& [c, letter] : short_forms) table[static_cast<unsigned char>(c)] = {{'\\', letter}, 2};
    return table;
}();

void append_escaped(std::string& out, std::string_view value) {
    size_t plain = 0;  // start of the run of bytes copied unchanged
    for (size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(value.data() + plain, i - plain);
        plain = i + 1;
        out.append(escapes[c].text, escapes[c].size);
    }
    out.append(value.data() + plain, value.size() - plain);
}

template <class T>
void append_integer(std::string& out, T value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

}  // namespace

void append_string(std::string& out, std::string_view value) {
    out += '"';
    if (text::is_valid_utf8(value))
        append_escaped(out, value);
    else
        append_escaped(out, text::to_valid_utf8(value));
    out += '"';
}

void append_value(std::string& out, double value) {
    if (std::isfinite(value))
        out += to_text(Json(value));
    else
        out += "null";
}

void append_value(std::string& out, int64_t value) {
    append_integer(out, value);
}

void append_value(std::string& out, uint64_t value) {
    append_integer(out, value);
}

void append_value(std::string& out, const std::vector<std::string>& values) {
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        append_string(out, values[i]);
    }
    out += ']';
}

}  // namespace pelto::json
