#include "net/reply_excerpt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelto::net {
namespace {

const std::string mark(kSecretMark);
const std::string cut(kCutMark);

std::string a(std::size_t n) {
    return std::string(n, 'a');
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
