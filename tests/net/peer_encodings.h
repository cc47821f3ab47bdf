// How a peer may write text back in its reply besides JSON: as an HTML page or error page writes
// it, and percent-encoded as a URL's query writes it. Written here by hand, apart from the decoders
// under test.
#pragma once

#include "core/text.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelto::testing {

// The characters that markup reads as named references; with `references`, every other non-ASCII
// character as a numeric one too (decimal, or hex with `hex`).
inline std::string html_escaped(const std::string& text, bool references = false, bool hex = false) {
    std::string escaped;
    for (std::size_t at = 0; at < text.size();) {
        const auto character = text::decode_utf8(text, at);
        const std::size_t length = character ? character->length : 1;
        const char c = text[at];
        if (c == '"')
            escaped += "&quot;";
        else if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else if (c == '\'')
            escaped += "&apos;";
        else if (references && length > 1)
            escaped +=
                fmt::format(fmt::runtime(hex ? "&#x{:x};" : "&#{};"), static_cast<std::uint32_t>(character->code));
        else
            escaped.append(text, at, length);
        at += length;
    }
    return escaped;
}

// Every character of a UTF-8 text as an HTML numeric reference, in decimal or in hex.
inline std::string every_character_referenced(const std::string& text, bool hex = false) {
    std::string referenced;
    for (std::size_t at = 0; at < text.size();) {
        const auto character = text::decode_utf8(text, at);
        referenced +=
            fmt::format(fmt::runtime(hex ? "&#x{:x};" : "&#{};"), static_cast<std::uint32_t>(character->code));
        at += character->length;
    }
    return referenced;
}

// Every byte but letters, digits and "-._~" as %XX.
inline std::string percent_encoded(const std::string& text, bool upper = true) {
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-._~").find(c) != std::string_view::npos)
            encoded += c;
        else
            encoded += fmt::format(fmt::runtime(upper ? "%{:02X}" : "%{:02x}"), byte);
    }
    return encoded;
}

}  // namespace pelto::testing
