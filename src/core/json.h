// JSON reading and writing with the agent's rules:
// - objects assembled key by key use `Json`, whose keys come out in sorted order;
// - declared records use `OrderedJson`, whose keys keep the order in which fields were set;
// - text is compact, and invalid UTF-8 in a string is replaced by U+FFFD rather than thrown;
// - a 32-bit float is written in its own shortest form (0.85f as 0.85, not 0.8500000238418579).
// The strict reader rejects duplicate keys and trailing text, and `RecordReader` reads a declared
// record key by key with the error texts callers and tests rely on.
#pragma once

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelto::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

std::string to_text(const Json& value);
std::string to_text(const OrderedJson& value);
// Indented form: one key per line, `indent` spaces a level, no line feed at the end.
std::string to_pretty_text(const OrderedJson& value, int indent = 2);

// The double whose shortest text equals the float's shortest text, so it prints as the float would.
double f32(float value);

// Parses one JSON value; fails on broken text, trailing non-space text, a key given twice in one
// object ("duplicate field `key`") and nesting deeper than 128 arrays and objects ("recursion
// limit exceeded at line L column C"). Texts name line and column where the parser knows them.
Result<Json> parse_strict(std::string_view text);

// Line and column (both from 1, columns in bytes) of the last byte of a value in its text.
struct Place {
    size_t line = 0;
    size_t column = 0;
};

// A parsed text that remembers where each value ends, for files a person edits: a record read
// from it says where a field is missing ("at line L column C" of the object's closing brace) or of
// the wrong type (of the value), and a key given twice names the place of its second occurrence.
class Document {
public:
    // As parse_strict, with the place on a repeated key.
    static Result<Document> parse(std::string_view text);

    const Json& value() const { return *value_; }
    // Where `node`, a value inside this document, ends.
    std::optional<Place> place(const Json& node) const;

private:
    // On the heap, so the places kept by node address stay valid when the document moves.
    std::unique_ptr<Json> value_;
    std::unordered_map<const Json*, Place> ends_;
};

// Short description of a JSON value for error texts: `integer `256``, `string "x"`, ...
std::string describe(const Json& value);

// Reads the fields of one declared record out of a JSON object.
class RecordReader {
public:
    // Fails with "invalid type: ..., expected struct <record>" when `value` is not an object.
    static Result<RecordReader> open(const Json& value, std::string_view record);
    // As open(), for records that hold a secret: a bare string at the top level may be the secret
    // itself, so the error names its type without quoting it.
    static Result<RecordReader> open_secret(const Json& value, std::string_view record);
    // The same over a document: every error of this reader and of the records below it ends with
    // the place it concerns. The document must outlive the reader.
    static Result<RecordReader> open(const Document& document, std::string_view record);
    static Result<RecordReader> open_secret(const Document& document, std::string_view record);

    const Json* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }

    Result<bool> boolean(std::string_view key) const;
    Result<std::string> string(std::string_view key) const;
    Result<uint64_t> u64(std::string_view key) const;
    Result<uint8_t> u8(std::string_view key) const;
    Result<int32_t> i32(std::string_view key) const;
    Result<int64_t> i64(std::string_view key) const;
    Result<double> number(std::string_view key) const;
    Result<std::vector<std::string>> strings(std::string_view key) const;
    // Missing key and null both read as none.
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    Result<RecordReader> record(std::string_view key, std::string_view record) const;
    // The raw value of a required key.
    Result<const Json*> value(std::string_view key) const;

private:
    RecordReader(const Json* object, const Document* document) : object_(object), document_(document) {}
    static Result<RecordReader> open_in(const Json& value, std::string_view record, const Document* document);
    // Appends the place of `node` to a failure, when this reader knows places.
    template <class T>
    Result<T> placed(const Json& node, Result<T> result) const;

    const Json* object_;
    const Document* document_ = nullptr;
};

// The same typed reads on a bare value, for list items and optional keys.
Result<bool> as_bool(const Json& v);
Result<std::string> as_string(const Json& v);
Result<uint64_t> as_u64(const Json& v);
Result<int64_t> as_i64(const Json& v);
Result<int32_t> as_i32(const Json& v);
Result<double> as_number(const Json& v);

}  // namespace pelto::json
