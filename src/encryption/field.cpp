#include "encryption/field.h"

#include "net/codec.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace pelto::encryption {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// GCM's limit for one message: 2^39 - 256 bits.
constexpr uint64_t kMaxPlaintext = (uint64_t{1} << 36) - 32;
// EVP takes int lengths; longer texts go through in chunks.
constexpr size_t kChunk = size_t{1} << 30;

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Key bytes are wiped when they go out of scope.
struct SecretBytes {
    std::string bytes;
    ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string openssl_error() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "the cipher reported an error";
    char buffer[256] = {};
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

}  // namespace

bool is_valid_key(std::string_view key_hex) {
    if (key_hex.size() != kKeyBytes * 2) return false;
    return net::hex_decode(key_hex).has_value();
}

Result<std::string> encrypt_field(std::string_view plaintext, std::string_view key_hex) {
    auto decoded = net::hex_decode(key_hex);
    if (!decoded) return fail(fmt::format("Invalid encryption key: {}", decoded.error().message));
    SecretBytes key{std::move(*decoded)};
    if (key.bytes.size() != kKeyBytes)
        return fail(fmt::format("Invalid encryption key: expected {} bytes, got {}", kKeyBytes, key.bytes.size()));
    if (plaintext.size() > kMaxPlaintext) return fail("Encryption failed: text too long for one message");

    // Layout: nonce, then ciphertext, then tag, all in one buffer.
    std::string sealed(kNonceBytes + plaintext.size() + kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    if (RAND_bytes(out, static_cast<int>(kNonceBytes)) != 1)
        return fail(fmt::format("Encryption failed: {}", openssl_error()));

    std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail("Encryption failed: out of memory");
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.bytes.data()),
                           out) != 1)
        return fail(fmt::format("Encryption failed: {}", openssl_error()));

    size_t written = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plaintext.data());
    for (size_t at = 0; at < plaintext.size(); at += kChunk) {
        const int chunk = static_cast<int>(std::min(kChunk, plaintext.size() - at));
        int produced = 0;
        if (EVP_EncryptUpdate(ctx.get(), out + kNonceBytes + written, &produced, in + at, chunk) != 1)
            return fail(fmt::format("Encryption failed: {}", openssl_error()));
        written += static_cast<size_t>(produced);
    }
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out + kNonceBytes + written, &tail) != 1)
        return fail(fmt::format("Encryption failed: {}", openssl_error()));
    written += static_cast<size_t>(tail);
    if (written != plaintext.size()) return fail("Encryption failed: unexpected ciphertext length");
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            out + kNonceBytes + written) != 1)
        return fail(fmt::format("Encryption failed: {}", openssl_error()));

    return net::base64_encode(sealed);
}

}  // namespace pelto::encryption
