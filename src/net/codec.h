// Byte and identifier encodings shared by the cloud clients: Base64 (RFC 4648 standard alphabet
// with "=" fill), hexadecimal, and random UUIDs. Bytes travel in std::string.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::net {

std::string base64_encode(std::string_view bytes);
std::string base64_encode(std::span<const uint8_t> bytes);
// Appends the encoding to `out` (a request body built around a large image needs no second copy).
void base64_append(std::string& out, std::string_view bytes);

// Strict decoding: only the standard alphabet, the "=" fill exactly as the encoder writes it, no
// white space, and no stray bits in the last character, so every text has one meaning.
Result<std::string> base64_decode(std::string_view text);

// Lower-case digits, high half first.
std::string hex_encode(std::string_view bytes);
// Accepts both cases. Fails with "odd number of digits" or "invalid character 'x' at position n".
Result<std::string> hex_decode(std::string_view text);

// A random (version 4) UUID in lower-case 8-4-4-4-12 form, from the system's random source.
Result<std::string> uuid_v4();
// `count` of them from one draw of the random source (a synced batch takes a thousand).
Result<std::vector<std::string>> uuid_v4s(size_t count);

}  // namespace pelto::net
