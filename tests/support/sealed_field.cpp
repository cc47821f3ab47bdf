#include "support/sealed_field.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace pelto::testing {

std::optional<std::string> open_sealed_field(const std::string& sealed_b64, const std::string& key_hex) {
    long key_len = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> key(OPENSSL_hexstr2buf(key_hex.c_str(), &key_len),
                                                        [](void* p) { OPENSSL_free(p); });
    if (!key || key_len != 32) return std::nullopt;

    std::string raw(sealed_b64.size() / 4 * 3, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                        reinterpret_cast<const unsigned char*>(sealed_b64.data()), static_cast<int>(sealed_b64.size()));
    if (n < 0) return std::nullopt;
    size_t pad = 0;
    for (auto it = sealed_b64.rbegin(); it != sealed_b64.rend() && *it == '='; ++it) ++pad;
    raw.resize(static_cast<size_t>(n) - pad);
    if (raw.size() < 28) return std::nullopt;

    auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
    const int cipher_len = static_cast<int>(raw.size() - 28);
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string plain(static_cast<size_t>(cipher_len) + 16, '\0');
    int len = 0, tail = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.get(), bytes) != 1) return std::nullopt;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + 12, cipher_len) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, bytes + 12 + cipher_len) != 1) return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) != 1)
        return std::nullopt;
    plain.resize(static_cast<size_t>(len + tail));
    return plain;
}

}  // namespace pelto::testing
