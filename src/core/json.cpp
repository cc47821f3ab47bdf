#include "core/json.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <set>

namespace pelto::json {

std::string to_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_text(const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string to_pretty_text(const OrderedJson& value, int indent) {
    return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

double f32(float value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return static_cast<double>(value);
    double out = 0;
    std::from_chars(buffer, end, out);
    return out;
}

namespace {

// nlohmann's messages look like "[json.exception.parse_error.101] parse error at line 1, column 5:
// syntax error while parsing value - invalid literal; last read: 'tru'". The prefix is noise and
// the "last read" tail quotes the input, which may be a secret, so both go.
std::string clean_parse_message(const std::string& what) {
    std::string msg = what;
    if (auto close = msg.find("] "); msg.rfind("[json.exception", 0) == 0 && close != std::string::npos)
        msg = msg.substr(close + 2);
    if (auto tail = msg.find("; last read"); tail != std::string::npos) msg.erase(tail);
    return msg;
}

}  // namespace

Result<Json> parse_strict(std::string_view text) {
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open_objects.empty() && parsed.is_string() &&
                    !open_objects.back().insert(parsed.get<std::string>()).second && !duplicate)
                    duplicate = parsed.get<std::string>();
                break;
            default:
                break;
        }
        return true;
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), callback, true, false);
        if (duplicate) return fail(fmt::format("duplicate field `{}`", *duplicate));
        return value;
    } catch (const Json::exception& e) {
        return fail(clean_parse_message(e.what()));
    }
}

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<uint64_t>());
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            std::string s = fmt::format("{}", d);
            if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
            return fmt::format("floating point `{}`", s);
        }
        case Json::value_t::string:
            return fmt::format("string {}", Json(v.get<std::string>()).dump());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

namespace {

std::unexpected<Error> invalid_type(const Json& v, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

std::unexpected<Error> invalid_value(const Json& v, std::string_view expected) {
    return fail(fmt::format("invalid value: {}, expected {}", describe(v), expected));
}

template <class T>
Result<T> as_integer(const Json& v, std::string_view name) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return invalid_value(v, name);
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        const int64_t i = v.get<int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (i < 0 || static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                return invalid_value(v, name);
        } else {
            if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                i > static_cast<int64_t>(std::numeric_limits<T>::max()))
                return invalid_value(v, name);
        }
        return static_cast<T>(i);
    }
    return invalid_type(v, name);
}

}  // namespace

Result<bool> as_bool(const Json& v) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    return v.get<bool>();
}

Result<std::string> as_string(const Json& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.get<std::string>();
}

Result<uint64_t> as_u64(const Json& v) {
    return as_integer<uint64_t>(v, "u64");
}
Result<int64_t> as_i64(const Json& v) {
    return as_integer<int64_t>(v, "i64");
}
Result<int32_t> as_i32(const Json& v) {
    return as_integer<int32_t>(v, "i32");
}

Result<double> as_number(const Json& v) {
    if (!v.is_number()) return invalid_type(v, "f64");
    return v.get<double>();
}

Result<RecordReader> RecordReader::open(const Json& value, std::string_view record) {
    if (!value.is_object()) return invalid_type(value, fmt::format("struct {}", record));
    return RecordReader(&value);
}

Result<RecordReader> RecordReader::open_withheld(const Json& value, std::string_view record) {
    if (value.is_string()) return fail(fmt::format("invalid type: string, expected struct {}", record));
    return open(value, record);
}

const Json* RecordReader::find(std::string_view key) const {
    auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
}

Result<const Json*> RecordReader::value(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return fail(fmt::format("missing field `{}`", key));
    return v;
}

Result<bool> RecordReader::boolean(std::string_view key) const {
    return as_bool(*PELTO_TRY(value(key)));
}
Result<std::string> RecordReader::string(std::string_view key) const {
    return as_string(*PELTO_TRY(value(key)));
}
Result<uint64_t> RecordReader::u64(std::string_view key) const {
    return as_u64(*PELTO_TRY(value(key)));
}
Result<uint8_t> RecordReader::u8(std::string_view key) const {
    return as_integer<uint8_t>(*PELTO_TRY(value(key)), "u8");
}
Result<int32_t> RecordReader::i32(std::string_view key) const {
    return as_i32(*PELTO_TRY(value(key)));
}
Result<int64_t> RecordReader::i64(std::string_view key) const {
    return as_i64(*PELTO_TRY(value(key)));
}
Result<double> RecordReader::number(std::string_view key) const {
    return as_number(*PELTO_TRY(value(key)));
}

Result<std::vector<std::string>> RecordReader::strings(std::string_view key) const {
    const Json& v = *PELTO_TRY(value(key));
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<std::string> out;
    for (const Json& item : v) out.push_back(PELTO_TRY(as_string(item)));
    return out;
}

Result<std::optional<std::string>> RecordReader::optional_string(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    return std::optional<std::string>{PELTO_TRY(as_string(*v))};
}

Result<RecordReader> RecordReader::record(std::string_view key, std::string_view record) const {
    return open(*PELTO_TRY(value(key)), record);
}

}  // namespace pelto::json
