#include "core/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pelto::json {
namespace {

TEST(JsonWrite, AssembledObjectsSortKeysDeclaredRecordsKeepFieldOrder) {
    Json assembled;
    assembled["zeta"] = 1;
    assembled["alpha"] = 2;
    assembled["mid"] = Json::object({{"b", 1}, {"a", 2}});
    EXPECT_EQ(to_text(assembled), R"({"alpha":2,"mid":{"a":2,"b":1},"zeta":1})");

    OrderedJson record;
    record["zeta"] = 1;
    record["alpha"] = 2;
    EXPECT_EQ(to_text(record), R"({"zeta":1,"alpha":2})");
}

TEST(JsonWrite, Float32InItsOwnShortestForm) {
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c : {Case{0.85f, "0.85"}, Case{0.1f, "0.1"}, Case{1.0f, "1.0"}, Case{0.95f, "0.95"},
                          Case{123.456f, "123.456"}, Case{1e-7f, "1e-07"}}) {
        Json j = f32(c.value);
        EXPECT_EQ(to_text(j), c.text) << c.value;
        EXPECT_EQ(static_cast<float>(j.get<double>()), c.value);
    }
}

TEST(JsonWrite, InvalidUtf8IsReplacedNotThrown) {
    Json j = {{"t", std::string("a\xff"
                                "b")}};
    EXPECT_EQ(to_text(j),
              "{\"t\":\"a\xEF\xBF\xBD"
              "b\"}");
}

TEST(JsonWrite, PrettyFormHasTwoSpaceIndentAndNoTrailingNewline) {
    OrderedJson j;
    j["a"] = "x";
    j["b"] = nullptr;
    EXPECT_EQ(to_pretty_text(j), "{\n  \"a\": \"x\",\n  \"b\": null\n}");
}

TEST(JsonParse, StrictReaderErrors) {
    struct Case {
        const char* text;
        const char* error_part;  // empty: parses
    };
    for (const Case& c : {
             Case{R"({"a":1})", ""},
             Case{R"({"a":1,"a":2})", "duplicate field `a`"},
             Case{R"({"x":{"a":1,"a":2}})", "duplicate field `a`"},
             Case{R"([{"a":1},{"a":2}])", ""},
             Case{R"({"a":1} x)", "line 1"},
             Case{"{\n\"a\": tru}", "line 2"},
             Case{"", "parse error"},
         }) {
        auto r = parse_strict(c.text);
        if (std::string(c.error_part).empty()) {
            EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error().message;
        } else {
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << r.error().message;
        }
    }
}

TEST(JsonParse, ErrorsDoNotQuoteTheInput) {
    auto r = parse_strict(R"({"token": "secret-value)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.find("secret"), std::string::npos) << r.error().message;
}

TEST(JsonParse, NestingPastTheLimitIsRefusedWithItsPosition) {
    const auto nested = [](size_t levels, std::string_view open, std::string_view close) {
        std::string text;
        for (size_t i = 0; i < levels; ++i) text += open;
        for (size_t i = 0; i < levels; ++i) text += close;
        return text;
    };
    EXPECT_TRUE(parse_strict(nested(128, "[", "]")));
    EXPECT_TRUE(parse_strict(nested(128, "{\"a\":", "}").replace(128 * 5, 0, "1")));
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(parse_strict("[\"" + std::string(500, '[') + "\\\"[\"]"));

    const auto deep = parse_strict(nested(129, "[", "]"));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 129");
    const auto lines = parse_strict("{\n  \"a\": " + nested(200, "[", "]") + "}");
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().message, "recursion limit exceeded at line 2 column 135");
    // A hundred thousand levels, which once overflowed the stack when written, are refused.
    EXPECT_FALSE(parse_strict(nested(100000, "[", "]")));
}

TEST(RecordReader, ASecretRecordNeverQuotesABareString) {
    EXPECT_EQ(RecordReader::open_secret(Json("sk-live-123"), "Key").error().message,
              "invalid type: string, expected struct Key");
    EXPECT_EQ(RecordReader::open_secret(Json(5), "Key").error().message,
              RecordReader::open(Json(5), "Key").error().message);
    EXPECT_TRUE(RecordReader::open_secret(Json::object(), "Key"));
}

TEST(RecordReader, TypedReadsAndTheirErrors) {
    auto doc = parse_strict(R"({"u":60,"f":60.0,"neg":-1,"big":256,"s":"x","b":true,"n":null,"list":["a",1],
                                "obj":{},"arr":[]})")
                   .value();
    auto r = RecordReader::open(doc, "Thing").value();
    EXPECT_EQ(r.u64("u").value(), 60u);
    EXPECT_EQ(r.u64("f").error().message, "invalid type: floating point `60.0`, expected u64");
    EXPECT_EQ(r.u64("neg").error().message, "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(r.i32("neg").value(), -1);
    EXPECT_EQ(r.u8("big").error().message, "invalid value: integer `256`, expected u8");
    EXPECT_EQ(r.u8("u").value(), 60);
    EXPECT_EQ(r.boolean("s").error().message, "invalid type: string \"x\", expected a boolean");
    EXPECT_EQ(r.string("missing").error().message, "missing field `missing`");
    EXPECT_FALSE(r.optional_string("n").value().has_value());
    EXPECT_FALSE(r.optional_string("missing").value().has_value());
    EXPECT_EQ(r.optional_string("s").value(), "x");
    EXPECT_FALSE(r.strings("list").has_value());
    EXPECT_TRUE(r.record("obj", "Inner").has_value());
    EXPECT_EQ(r.record("arr", "Inner").error().message, "invalid type: sequence, expected struct Inner");
    EXPECT_EQ(RecordReader::open(Json("x"), "Config").error().message,
              "invalid type: string \"x\", expected struct Config");
}

template <class T>
Status only_error(const Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return ok();
}

// Errors of a record read from a document end with the place they concern: the closing brace of an
// object that lacks a key, the last byte of a value of the wrong type, a repeated key.
TEST(Document, RecordErrorsNameTheirPlace) {
    struct Case {
        const char* name;
        std::string text;
        std::function<Status(const RecordReader&)> read;
        std::string error;
    };
    const auto read_string = [](const char* key) {
        return [key](const RecordReader& r) { return only_error(r.string(key)); };
    };
    const std::vector<Case> cases = {
        {"wrong type on its line", "{\n  \"x\": 5\n}", read_string("x"),
         "invalid type: integer `5`, expected a string at line 2 column 8"},
        {"missing key at the closing brace", "{\n  \"x\": 5\n}", read_string("y"),
         "missing field `y` at line 3 column 1"},
        {"inside a nested record", R"({"in": {"k": true}})",
         [](const RecordReader& r) -> Status {
             const auto inner = PELTO_TRY(r.record("in", "Inner"));
             return only_error(inner.string("k"));
         },
         "invalid type: boolean `true`, expected a string at line 1 column 17"},
        {"nested record of the wrong type", R"({"in": [1]})",
         [](const RecordReader& r) { return only_error(r.record("in", "Inner")); },
         "invalid type: sequence, expected struct Inner at line 1 column 10"},
        {"list item", R"({"l":["a",1]})", [](const RecordReader& r) { return only_error(r.strings("l")); },
         "invalid type: integer `1`, expected a string at line 1 column 11"},
        {"optional text", R"({"o":  false})", [](const RecordReader& r) { return only_error(r.optional_string("o")); },
         "invalid type: boolean `false`, expected a string at line 1 column 12"},
        {"columns count bytes", "{\"\xC3\xA9\": 1,\n\"n\": \"\xC3\xA9\"}",
         [](const RecordReader& r) { return only_error(r.u64("n")); },
         "invalid type: string \"\xC3\xA9\", expected u64 at line 2 column 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = Document::parse(c.text);
        ASSERT_TRUE(document) << document.error().message;
        const auto reader = RecordReader::open(*document, "Thing");
        ASSERT_TRUE(reader) << reader.error().message;
        const Status got = c.read(*reader);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, c.error);
    }

    EXPECT_EQ(RecordReader::open(Document::parse("[1, 2]").value(), "Thing").error().message,
              "invalid type: sequence, expected struct Thing at line 1 column 6");
    EXPECT_EQ(RecordReader::open_secret(Document::parse("\n\"sk-1\"").value(), "Key").error().message,
              "invalid type: string, expected struct Key at line 2 column 6");
}

TEST(Document, RepeatedKeysAndBrokenTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c : {
             Case{R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"},
             // The key is compared as decoded: "a\u0062" is "ab".
             Case{R"({"a\u0062":1,"ab":2})", "duplicate field `ab` at line 1 column 17"},
             // The parser keeps one value of the key; the other's text is walked without it.
             Case{R"({"a":[1,{"b":2}],"a":3})", "duplicate field `a` at line 1 column 20"},
             Case{"{\n \"x\": {\"a\": 1,\n  \"a\": 2}}", "duplicate field `a` at line 3 column 5"},
             Case{R"([{"a":1},{"a":2}])", ""},
             Case{R"({"a":1} x)", "parse error at line 1,"},
         }) {
        SCOPED_TRACE(c.text);
        const auto got = Document::parse(c.text);
        if (*c.error == '\0') {
            EXPECT_TRUE(got) << got.error().message;
        } else {
            ASSERT_FALSE(got);
            EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
        }
    }
    // Readers of replies keep the texts without places.
    EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error().message, "duplicate field `a`");
}

}  // namespace
}  // namespace pelto::json
