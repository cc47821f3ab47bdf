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
#include <optional>
#include <string>
#include <string_view>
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

// Parses one JSON value; fails on broken text, trailing non-space text and a key given twice in
// one object ("duplicate field `key`"). Texts name line and column where the parser knows them.
Result<Json> parse_strict(std::string_view text);

// Short description of a JSON value for error texts: `integer `256``, `string "x"`, ...
std::string describe(const Json& value);

// Reads the fields of one declared record out of a JSON object.
class RecordReader {
public:
    // Fails with "invalid type: ..., expected struct <record>" when `value` is not an object.
    static Result<RecordReader> open(const Json& value, std::string_view record);
    // As open(), for replies that may carry a secret: a bare string at the top is described as
    // "invalid type: string, expected struct <record>", without its text.
    static Result<RecordReader> open_withheld(const Json& value, std::string_view record);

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
    explicit RecordReader(const Json* object) : object_(object) {}
    const Json* object_;
};

// The same typed reads on a bare value, for list items and optional keys.
Result<bool> as_bool(const Json& v);
Result<std::string> as_string(const Json& v);
Result<uint64_t> as_u64(const Json& v);
Result<int64_t> as_i64(const Json& v);
Result<int32_t> as_i32(const Json& v);
Result<double> as_number(const Json& v);

}  // namespace pelto::json
