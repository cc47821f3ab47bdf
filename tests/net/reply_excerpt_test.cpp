#include "net/reply_excerpt.h"

#include "core/json.h"
#include "net/peer_encodings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace pelto::net {
namespace {

using pelto::testing::every_character_referenced;
using pelto::testing::html_escaped;
using pelto::testing::percent_encoded;

const std::string mark(kSecretMark);
const std::string cut(kCutMark);

std::string a(std::size_t n) {
    return std::string(n, 'a');
}

// The content of the JSON string that holds `text`, written as a peer writes it: non-ASCII
// characters as they are or as "\u" escapes (lower-case hex digits, a pair past U+FFFF).
std::string escaped(const std::string& text, bool ascii_only = false) {
    const std::string quoted = json::Json(text).dump(-1, ' ', ascii_only);
    return quoted.substr(1, quoted.size() - 2);
}

// The hex digits of every "\u" escape in upper case.
std::string upper_hex(std::string text) {
    for (std::size_t at = text.find("\\u"); at != std::string::npos; at = text.find("\\u", at + 2)) {
        for (std::size_t i = at + 2; i < std::min(at + 6, text.size()); ++i)
            text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return text;
}

std::string slashes_escaped(std::string text) {
    for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 2)) text.insert(at, "\\");
    return text;
}

// Every character of an ASCII text as a "\u" escape.
std::string every_character_escaped(const std::string& ascii) {
    std::string text;
    for (const char c : ascii) text += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    return text;
}

std::string withheld(const std::string& text) {
    return fmt::format("[withheld, {} bytes]", text.size());
}

TEST(ReplyExcerpt, WithholdsSecretsThenCutsOnACharacterBoundary) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> secrets;
        bool already_cut;
        std::string want;
    } cases[] = {
        {"short text as it is", R"({"error":"invalid_grant"})", {}, false, R"({"error":"invalid_grant"})"},
        {"empty", "", {"s3cret"}, false, ""},
        {"exactly the limit", a(kExcerptBytes), {}, false, a(kExcerptBytes)},
        {"one byte past it", a(kExcerptBytes + 1), {}, false, a(kExcerptBytes) + cut},
        {"a character across the limit is left out",
         a(kExcerptBytes - 1) + "ä" + a(50),
         {},
         false,
         a(kExcerptBytes - 1) + cut},
        {"a character ending at the limit is kept",
         a(kExcerptBytes - 2) + "ä" + a(50),
         {},
         false,
         a(kExcerptBytes - 2) + "ä" + cut},
        {"the beginning of a longer body is marked", "Bad Gateway", {}, true, "Bad Gateway" + cut},
        {"a secret as sent",
         "token rt-9 refused; rt-9 again",
         {"rt-9"},
         false,
         "token " + mark + " refused; " + mark + " again"},
        {"a secret as a JSON string carries it",
         R"({"password":"p\"w\\ü"})",
         {"p\"w\\ü"},
         false,
         R"({"password":")" + mark + R"("})"},
        {"the longer of two secrets whole", "x-abcdef-x", {"abc", "abcdef"}, false, "x-" + mark + "-x"},
        {"an empty secret withholds nothing", "abc", {""}, false, "abc"},
        {"a secret across the limit goes whole, not in part",
         a(kExcerptBytes - 4) + "secret-value" + a(10),
         {"secret-value"},
         false,
         a(kExcerptBytes - 4) + cut},
        {"the start of a secret at the end of a cut body", "echo: rt-PLA", {"rt-PLANTED"}, true, "echo: " + mark + cut},
        {"a lone end of a whole body is not a secret", "echo: rt-PLA", {"rt-PLANTED"}, false, "echo: rt-PLA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply_excerpt(c.text, c.secrets, c.already_cut), c.want) << c.name;
        EXPECT_LE(reply_excerpt(c.text, c.secrets, c.already_cut).size(), kExcerptBytes + cut.size()) << c.name;
    }
}

// Passwords as a person may choose them: with a quote, a backslash and a slash, a non-ASCII letter,
// and a character past U+FFFF.
const std::string kQuoting = "PLANTED\"7\\zK9/x";
const std::string kLetter = "PLANTED\u00e4K9x";
const std::string kEmoji = "PLANTED\U0001F600K9";

TEST(ReplyExcerpt, ASecretIsWithheldInEveryFormAJsonPeerGivesItBack) {
    const struct {
        const char* name;
        std::string secret;
        std::string form;
        bool marked;  // replaced by the mark; else the whole body is withheld
    } cases[] = {
        {"quote, backslash and slash as sent", kQuoting, kQuoting, true},
        {"escaped once", kQuoting, escaped(kQuoting), true},
        {"escaped twice", kQuoting, escaped(escaped(kQuoting)), true},
        {"slash escaped", kQuoting, slashes_escaped(escaped(kQuoting)), false},
        {"slash escaped, then escaped again", kQuoting, escaped(slashes_escaped(escaped(kQuoting))), false},
        {"every character a \\u escape", kQuoting, every_character_escaped(kQuoting), false},
        {"letter as sent", kLetter, kLetter, true},
        {"letter escaped twice", kLetter, escaped(escaped(kLetter)), true},
        {"letter as \\u00e4", kLetter, escaped(kLetter, true), false},
        {"letter as \\u00E4", kLetter, upper_hex(escaped(kLetter, true)), false},
        {"letter as \\u00e4, escaped again", kLetter, escaped(escaped(kLetter, true)), false},
        {"emoji as sent", kEmoji, kEmoji, true},
        {"emoji as a pair of \\u escapes", kEmoji, escaped(kEmoji, true), false},
        {"emoji as a pair in upper case", kEmoji, upper_hex(escaped(kEmoji, true)), false},
        {"emoji as a pair, escaped again", kEmoji, escaped(escaped(kEmoji, true), true), false},
        {"escaped three times", kQuoting, escaped(escaped(escaped(kQuoting))), false},
        {"every character a \\u escape, then escaped", kQuoting, escaped(every_character_escaped(kQuoting)), false},
        {"every character a \\u escape, then escaped twice", kQuoting,
         escaped(escaped(every_character_escaped(kQuoting))), false},
        {"named HTML references", kQuoting, html_escaped(kQuoting), false},
        {"decimal HTML references", kLetter, every_character_referenced(kLetter), false},
        {"hex HTML references", kEmoji, every_character_referenced(kEmoji, true), false},
        {"named HTML references of escapes", kQuoting, html_escaped(escaped(kQuoting)), false},
        {"percent-encoded", kQuoting, percent_encoded(kQuoting), false},
        {"letter percent-encoded in lower case", kLetter, percent_encoded(kLetter, false), false},
        {"emoji percent-encoded", kEmoji, percent_encoded(kEmoji), false},
        {"escaped, then percent-encoded", kQuoting, percent_encoded(escaped(kQuoting)), false},
        {"four encodings, one inside the other", kEmoji,
         percent_encoded(html_escaped(escaped(every_character_referenced(kEmoji, true)))), false},
        {"percent-encoded four times", kQuoting,
         percent_encoded(percent_encoded(percent_encoded(percent_encoded(kQuoting)))), false},
    };
    for (const auto& c : cases) {
        const std::string text = R"({"error":"invalid login","echo":")" + c.form + R"("})";
        const std::string excerpt = reply_excerpt(text, std::vector{c.secret});
        EXPECT_EQ(excerpt, c.marked ? R"({"error":"invalid login","echo":")" + mark + R"("})" : withheld(text))
            << c.name;
        const std::string once = undo_json_escapes(excerpt);
        EXPECT_EQ(once.find(c.secret), std::string::npos) << c.name;
        EXPECT_EQ(undo_json_escapes(once).find(c.secret), std::string::npos) << c.name;
        EXPECT_FALSE(shows_secret(excerpt, std::vector{c.secret})) << c.name;
        EXPECT_TRUE(shows_secret(text, std::vector{c.secret})) << c.name;
    }
}

// Inputs that fuzzing the excerpt found quoting a secret.
TEST(ReplyExcerpt, BytesThatAreNotUtf8OrANulHideNoSecret) {
    const std::string escapes = R"(pw-PLANTED-\n\"x)";  // a password that holds escapes as typed
    const std::string nul(1, '\0');
    const struct {
        const char* name;
        std::string secret;
        std::string text;
        std::string want;
    } cases[] = {
        {"a lead byte before an escape-like secret", R"(\/)", "\xC3\\/", "\xC3" + mark},
        {"a Latin-1 byte right before the password", escapes, "password:\xe9" + escapes, "password:\xe9" + mark},
        {"a Latin-1 byte two bytes before", escapes, "password:\xe9:" + escapes, "password:\xe9:" + mark},
        {"a four-byte lead three bytes before", escapes, "password:\xF0: " + escapes, "password:\xF0: " + mark},
        {"a four-byte lead right before", "pw-PLANTED", "\xF0pw-PLANTED", "\xF0" + mark},
        {"an escape, a quote and a NUL before an escaped secret", "pw-PLANTED", "\\u0041\"" + nul + "\\u0070w-PLANTED",
         withheld("\\u0041\"" + nul + "\\u0070w-PLANTED")},
        {"a secret that holds a NUL, escaped as a JSON writer does", "pw" + nul + "PLANTED", "echo: pw\\u0000PLANTED",
         "echo: " + mark},
        {"a secret that holds a NUL, as an HTML reference", "pw" + nul + "PLANTED", "echo: pw&#0;PLANTED",
         withheld("echo: pw&#0;PLANTED")},
        {"a secret that holds a byte that is not UTF-8, percent-encoded", "pw\xe9PLANTED", "echo: pw%E9PLANTED",
         withheld("echo: pw%E9PLANTED")},
    };
    for (const auto& c : cases) {
        const std::string excerpt = reply_excerpt(c.text, std::vector{c.secret});
        EXPECT_EQ(excerpt, c.want) << c.name;
        EXPECT_FALSE(shows_secret(excerpt, std::vector{c.secret})) << c.name;
    }
}

TEST(ReplyExcerpt, ASecretShowsThroughFourRoundsOfEveryEncoding) {
    const struct {
        const char* name;
        std::string text;
        std::string secret;
        bool shows;
    } cases[] = {
        {"as it is", "x-pw1-x", "pw1", true},
        {"not there", "x-pw-1-x", "pw1", false},
        {"upper-case names", "&QUOT;&AMP;&LT;&GT;", "\"&<>", true},
        {"hex in either case", "&#X41;&#x6a;%4a%4A\\u004a\\u004A", "AjJJJJ", true},
        {"a reference with leading zeros up to seven digits", "&#0000065;&#x000042;", "AB", true},
        {"eight digits are no reference", "&#00000065;", "A", false},
        {"no semicolon, no reference", "&#65 &quot", "A", false},
        {"a reference past the last character is none", "&#x110000;", "\xF4\x90\x80\x80", false},
        {"the last character", "&#x10FFFF;", "\xF4\x8F\xBF\xBF", true},
        {"a NUL from each encoding", "\\u0000&#0;%00", std::string(3, '\0'), true},
        {"a lone half of a pair is no character", R"(\ud83d!)", "\xED\xA0\xBD!", false},
        {"percent twice, then HTML, under JSON", R"(\u00252526\u00252523x41\u0025253B)", "A", true},
        {"JSON, percent, JSON and HTML in turn", R"(\u00255Cu0026#x41;)", "A", true},
    };
    for (const auto& c : cases) EXPECT_EQ(shows_secret(c.text, std::vector{c.secret}), c.shows) << c.name;
}

TEST(ReplyExcerpt, AnEscapedSecretAtTheEndOfTheExcerptWithholdsTheBody) {
    const std::string letter = escaped(kLetter, true);  // PLANTED\u00e4K9x
    const struct {
        const char* name;
        std::string text;
        bool already_cut;
        std::string want;
    } cases[] = {
        {"across the limit", a(kExcerptBytes - 10) + letter + a(10), false,
         withheld(a(kExcerptBytes - 10) + letter + a(10))},
        {"just past the limit", a(kExcerptBytes) + letter, false, withheld(a(kExcerptBytes) + letter)},
        {"far past the limit, out of reach of the excerpt", a(200 * kExcerptBytes) + letter, false,
         a(kExcerptBytes) + cut},
        {"its beginning ends a cut body", "echo: PLANTED\\u00", true, withheld("echo: PLANTED\\u00")},
        {"the beginning of a letter ends a cut body", "echo: PLANTED\\u00e4K", true, withheld("echo: PLANTED\\u00e4K")},
        {"an escape ends a cut body, no secret begins there", "echo: caf\\u00e9", true, "echo: caf\\u00e9" + cut},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_excerpt(c.text, std::vector{kLetter}, c.already_cut), c.want) << c.name;
}

TEST(ReplyExcerpt, EscapesInABodyWithoutSecretsAreQuotedAsTheyCame) {
    const std::string text = R"({"error":"caf\u00e9 \/ \"x\" \ud83d\ude00 \\u00e4"})";
    EXPECT_EQ(reply_excerpt(text, std::vector<std::string>{"rt-1", "PLANTED\u00e4"}), text);
}

TEST(ReplyExcerpt, JsonEscapesAreUndoneOnce) {
    // What a JSON writer escapes comes back as it was.
    for (const std::string& text :
         {std::string(), std::string("plain"), kQuoting, kLetter, kEmoji, std::string("\x01\x1f\b\f\n\r\t")}) {
        EXPECT_EQ(undo_json_escapes(escaped(text)), text) << text;
        EXPECT_EQ(undo_json_escapes(escaped(text, true)), text) << text;
        EXPECT_EQ(undo_json_escapes(upper_hex(escaped(text, true))), text) << text;
        EXPECT_EQ(undo_json_escapes(slashes_escaped(escaped(text))), text) << text;
    }
    const struct {
        const char* name;
        std::string text;
        bool cut;
        std::string want;
    } cases[] = {
        {"only once", R"(\\u00e4 \\\")", false, R"(\u00e4 \")"},
        {"no escape stays", R"(\x \u12 \u00g0 \)", false, R"(\x \u12 \u00g0 \)"},
        {"a lone half of a pair stays", R"(\ud83d \ude00)", false, R"(\ud83d \ude00)"},
        {"an escape at the end of a whole text stays", R"(ab\u00)", false, R"(ab\u00)"},
        {"an escape broken off by a cut goes", R"(ab\u00)", true, "ab"},
        {"a backslash broken off by a cut goes", R"(ab\)", true, "ab"},
        {"a pair broken off by a cut goes", R"(ab\ud83d\ude)", true, "ab"},
        {"a lone half before more text stays in a cut text", R"(ab\ud83dx)", true, R"(ab\ud83dx)"},
    };
    for (const auto& c : cases) EXPECT_EQ(undo_json_escapes(c.text, c.cut), c.want) << c.name;
}

TEST(ReplyExcerpt, ABodyIsQuotedWithoutAnySecretItsRequestCarried) {
    Request request = Request::json(Method::Post, "https://portal.example/api/x", R"({"refresh_token":"rt-1"})", true);
    request.headers.emplace_back("Authorization", "Bearer at-1");
    request.headers.emplace_back("x-api-key", "pk-1");
    request.headers.emplace_back("apikey", "anon-1");
    request.body_secrets.push_back("rt-1");
    EXPECT_EQ(request.secrets(), (std::vector<std::string>{"rt-1", "at-1", "pk-1", "anon-1"}));

    const Response echoed{
        401, "Authorization: Bearer at-1\nX-API-Key: pk-1\napikey: anon-1\n\n{\"refresh_token\":\"rt-1\"}"};
    EXPECT_EQ(body_excerpt(request, echoed), "Authorization: Bearer " + mark + "\nX-API-Key: " + mark +
                                                 "\napikey: " + mark + "\n\n{\"refresh_token\":\"" + mark + "\"}");
    const Response beginning{503, "<html>Service Unavailable", true};
    EXPECT_EQ(body_excerpt(request, beginning), "<html>Service Unavailable" + cut);
}

TEST(ReplyExcerpt, ASuccessIsLoggedByItsSize) {
    EXPECT_EQ(body_size_text(""), "0 bytes");
    EXPECT_EQ(body_size_text(std::string(2048, 'x')), "2048 bytes");
}

}  // namespace
}  // namespace pelto::net
