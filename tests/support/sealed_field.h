// The receiving side's view of a sealed upload field, written straight against OpenSSL so that it
// checks the agent's encryption independently: Base64 -> nonce | ciphertext | tag, then AES-256-GCM
// decryption, which also checks the tag.
#pragma once

#include <optional>
#include <string>

namespace pelto::testing {

// The plaintext, or none when the text does not open under the key.
std::optional<std::string> open_sealed_field(const std::string& sealed_b64, const std::string& key_hex);

}  // namespace pelto::testing
