#include "net/codec.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <limits>

namespace pelto::net {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_base64_symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

void base64_append(std::string& out, std::string_view bytes) {
    // EVP_EncodeBlock takes an int length; encode in whole 3-byte groups of at most ~768 MiB.
    constexpr size_t kChunk = (static_cast<size_t>(std::numeric_limits<int>::max()) / 4 / 3) * 3;
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::string_view part = bytes.substr(at, kChunk);
        const size_t start = out.size();
        out.resize(start + (part.size() + 2) / 3 * 4 + 1);
        const int written =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                            reinterpret_cast<const unsigned char*>(part.data()), static_cast<int>(part.size()));
        out.resize(start + static_cast<size_t>(written));
    }
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

std::string base64_encode(std::span<const uint8_t> bytes) {
    return base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return fail("invalid Base64: length is not a multiple of 4");
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return fail("invalid Base64: text too long");
    size_t fill = 0;
    while (fill < 2 && fill < text.size() && text[text.size() - 1 - fill] == '=') ++fill;
    for (size_t i = 0; i + fill < text.size(); ++i)
        if (!is_base64_symbol(text[i])) return fail(fmt::format("invalid Base64: invalid symbol at offset {}", i));

    std::string out(text.size() / 4 * 3, '\0');
    const int written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return fail("invalid Base64");
    out.resize(static_cast<size_t>(written) - fill);
    // The canonical form is the only one accepted: stray low bits in the last symbol would
    // otherwise decode silently to the same bytes.
    if (base64_encode(out) != text) return fail("invalid Base64: non-canonical last symbol");
    return out;
}

std::string hex_encode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

Result<std::string> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return fail("odd number of digits");
    for (size_t i = 0; i < text.size(); ++i) {
        if (hex_value(text[i]) < 0) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c < 0x7F) return fail(fmt::format("invalid character '{}' at position {}", text[i], i));
            return fail(fmt::format("invalid character 0x{:02x} at position {}", c, i));
        }
    }
    std::string out(text.size() / 2, '\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(hex_value(text[2 * i]) << 4 | hex_value(text[2 * i + 1]));
    return out;
}

namespace {

std::string uuid_text(unsigned char* b) {
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[b[i] >> 4];
        text += kHex[b[i] & 0xF];
    }
    return text;
}

}  // namespace

Result<std::string> uuid_v4() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) return fail("random source unavailable");
    return uuid_text(b.data());
}

Result<std::vector<std::string>> uuid_v4s(size_t count) {
    std::vector<unsigned char> bytes(count * 16);
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return fail("random source unavailable");
    std::vector<std::string> ids;
    ids.reserve(count);
    for (size_t i = 0; i < count; ++i) ids.push_back(uuid_text(bytes.data() + 16 * i));
    return ids;
}

}  // namespace pelto::net
