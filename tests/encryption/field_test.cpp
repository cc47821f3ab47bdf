#include "encryption/field.h"

#include "support/sealed_field.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace pelto::encryption {
namespace {

using ::testing::HasSubstr;

constexpr const char* kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f00123456789abcdef0123456789abcdef";

std::optional<std::string> decrypt_independently(const std::string& sealed, const std::string& key_hex) {
    return testing::open_sealed_field(sealed, key_hex);
}

TEST(EncryptFieldTest, DecryptsToThePlaintextWithTheDocumentedLayout) {
    const std::string plaintexts[] = {
        "",
        "a",
        "ab",
        "abc",
        "exactly sixteen!",
        "Visual Studio Code — main.cpp",
        "Ääkköset ja 🎯 emoji",
        std::string(1000, 'x'),
        std::string("nul\0inside", 10),
    };
    for (const auto& text : plaintexts) {
        auto sealed = encrypt_field(text, kKey);
        ASSERT_TRUE(sealed) << sealed.error().message;
        EXPECT_EQ(sealed->size(), 4 * ((28 + text.size() + 2) / 3)) << text;
        EXPECT_EQ(decrypt_independently(*sealed, kKey), text);
    }
}

TEST(EncryptFieldTest, ShortTextsHaveTheExpectedEncodedForm) {
    auto empty = encrypt_field("", kKey).value();
    EXPECT_EQ(empty.size(), 40u);
    EXPECT_TRUE(empty.ends_with("==")) << empty;
    auto two = encrypt_field("hi", kKey).value();
    EXPECT_EQ(two.size(), 40u);
    EXPECT_EQ(two.find('='), std::string::npos) << two;
}

TEST(EncryptFieldTest, EveryCallDrawsAFreshNonce) {
    const auto first = encrypt_field("same title", kKey).value();
    const auto second = encrypt_field("same title", kKey).value();
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
    EXPECT_EQ(decrypt_independently(second, kKey), "same title");
}

TEST(EncryptFieldTest, UpperCaseKeyIsTheSameKey) {
    std::string upper = kKey;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto sealed = encrypt_field("title", upper);
    ASSERT_TRUE(sealed) << sealed.error().message;
    EXPECT_EQ(decrypt_independently(*sealed, kKey), "title");
}

TEST(EncryptFieldTest, RejectsKeysThatAreNotThirtyTwoHexBytes) {
    const std::string good = kKey;
    const struct {
        std::string key;
        const char* error;
    } cases[] = {
        {"", "Invalid encryption key: expected 32 bytes, got 0"},
        {good.substr(0, 63), "Invalid encryption key: odd number of digits"},
        {good.substr(0, 62), "Invalid encryption key: expected 32 bytes, got 31"},
        {good + "00", "Invalid encryption key: expected 32 bytes, got 33"},
        {"zz" + good.substr(2), "Invalid encryption key: invalid character 'z' at position 0"},
        {good.substr(0, 60) + "ab g", "Invalid encryption key: invalid character ' ' at position 62"},
    };
    for (const auto& c : cases) {
        auto sealed = encrypt_field("secret window title", c.key);
        ASSERT_FALSE(sealed) << c.key;
        EXPECT_EQ(sealed.error().message, c.error);
        EXPECT_THAT(sealed.error().message, ::testing::Not(HasSubstr("secret window title")));
    }
    EXPECT_TRUE(is_valid_key(good));
    EXPECT_FALSE(is_valid_key(good.substr(0, 62)));
    EXPECT_FALSE(is_valid_key("zz" + good.substr(2)));
}

}  // namespace
}  // namespace pelto::encryption
