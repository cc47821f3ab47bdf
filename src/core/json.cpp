#include "core/json.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <set>
#include <unordered_set>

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

// Writing a value recurses once per level, so text nested deeper than this is refused before it
// is parsed; no file or reply the agent reads comes near it.
constexpr size_t max_nesting = 128;

Status check_nesting(std::string_view text) {
    size_t depth = 0, line = 1, column = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (c == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_nesting)
                return fail(fmt::format("recursion limit exceeded at line {} column {}", line, column));
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return ok();
}

}  // namespace

Result<Json> parse_strict(std::string_view text) {
    PELTO_TRY_STATUS(check_nesting(text));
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

namespace {

std::string place_text(Place p) {
    return fmt::format(" at line {} column {}", p.line, p.column);
}

// Walks a text the parser has accepted beside the value it built, noting where each value ends.
// The value may differ from the text where a key is repeated (the parser keeps one of them), so a
// part of the text without a matching value is walked without notes.
class PlaceWalker {
public:
    PlaceWalker(std::string_view text, std::unordered_map<const Json*, Place>& ends) : text_(text), ends_(ends) {}

    Status walk(const Json* node) {
        skip_space();
        if (done()) return ok();
        const char c = text_[at_];
        if (c == '{') {
            PELTO_TRY_STATUS(walk_object(node && node->is_object() ? node : nullptr));
        } else if (c == '[') {
            PELTO_TRY_STATUS(walk_array(node && node->is_array() ? node : nullptr));
        } else if (c == '"') {
            (void)read_string();  // the value already holds it
        } else {
            while (!done() && !is_delimiter(text_[at_])) step();
        }
        note(node);
        return ok();
    }

private:
    bool done() const { return at_ >= text_.size(); }
    static bool is_delimiter(char c) {
        return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }
    void step() {
        if (text_[at_] == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
        ++at_;
    }
    void skip_space() {
        while (!done() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) step();
    }
    void note(const Json* node) {
        if (node) ends_[node] = Place{line_, column_};
    }
    // Consumes one string token and answers its text.
    std::string read_string() {
        const size_t start = at_;
        bool escaped = false;
        step();
        while (!done()) {
            const char c = text_[at_];
            step();
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                break;
        }
        const std::string_view token = text_.substr(start, at_ - start);
        if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
        return Json::parse(token).get<std::string>();
    }
    Status walk_object(const Json* node) {
        std::set<std::string, std::less<>> keys;
        step();  // {
        for (;;) {
            skip_space();
            if (done()) return ok();
            if (text_[at_] == '}') break;
            if (text_[at_] == ',') {
                step();
                continue;
            }
            const std::string key = read_string();
            if (!keys.insert(key).second)
                return fail(fmt::format("duplicate field `{}`{}", key, place_text({line_, column_})));
            skip_space();
            if (!done() && text_[at_] == ':') step();
            const Json* child = nullptr;
            if (node) {
                const auto it = node->find(key);
                if (it != node->end()) child = &*it;
            }
            PELTO_TRY_STATUS(walk(child));
        }
        step();  // }
        return ok();
    }
    Status walk_array(const Json* node) {
        step();  // [
        size_t index = 0;
        for (;;) {
            skip_space();
            if (done()) return ok();
            if (text_[at_] == ']') break;
            if (text_[at_] == ',') {
                step();
                continue;
            }
            PELTO_TRY_STATUS(walk(node && index < node->size() ? &(*node)[index] : nullptr));
            ++index;
        }
        step();  // ]
        return ok();
    }

    std::string_view text_;
    std::unordered_map<const Json*, Place>& ends_;
    size_t at_ = 0, line_ = 1, column_ = 0;
};

}  // namespace

Result<Document> Document::parse(std::string_view text) {
    PELTO_TRY_STATUS(check_nesting(text));
    Document document;
    try {
        document.value_ = std::make_unique<Json>(Json::parse(text.begin(), text.end()));
    } catch (const Json::exception& e) {
        return fail(clean_parse_message(e.what()));
    }
    PELTO_TRY_STATUS(PlaceWalker(text, document.ends_).walk(document.value_.get()));
    return document;
}

std::optional<Place> Document::place(const Json& node) const {
    const auto it = ends_.find(&node);
    if (it == ends_.end()) return std::nullopt;
    return it->second;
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

template <class T>
Result<T> RecordReader::placed(const Json& node, Result<T> result) const {
    if (!result && document_)
        if (const auto place = document_->place(node)) result.error().message += place_text(*place);
    return result;
}

Result<RecordReader> RecordReader::open_in(const Json& value, std::string_view record, const Document* document) {
    const RecordReader reader(&value, document);
    if (!value.is_object())
        return reader.placed<RecordReader>(value, invalid_type(value, fmt::format("struct {}", record)));
    return reader;
}

Result<RecordReader> RecordReader::open(const Json& value, std::string_view record) {
    return open_in(value, record, nullptr);
}

Result<RecordReader> RecordReader::open(const Document& document, std::string_view record) {
    return open_in(document.value(), record, &document);
}

Result<RecordReader> RecordReader::open_secret(const Json& value, std::string_view record) {
    if (value.is_string()) return fail(fmt::format("invalid type: string, expected struct {}", record));
    return open(value, record);
}

Result<RecordReader> RecordReader::open_secret(const Document& document, std::string_view record) {
    const Json& value = document.value();
    if (value.is_string())
        return RecordReader(&value, &document)
            .placed<RecordReader>(value, fail(fmt::format("invalid type: string, expected struct {}", record)));
    return open(document, record);
}

const Json* RecordReader::find(std::string_view key) const {
    auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
}

Result<const Json*> RecordReader::value(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return placed<const Json*>(*object_, fail(fmt::format("missing field `{}`", key)));
    return v;
}

Result<bool> RecordReader::boolean(std::string_view key) const {
    const Json& v = *PELTO_TRY(value(key));
    return placed(v, as_bool(v));
}
Result<std::string> RecordReader::string(std::string_view key) const {
    const Json& v = *PELTO_TRY(value(key));
    return placed(v, as_string(v));
}
Result<uint64_t> RecordReader::u64(std::string_view key) const {
    const Json& v = *PELTO_TRY(value(key));
    return placed(v, as_u64(v));
}
Result<uint8_t> RecordReader::u8(std::string_view key) const {
    const Json& v = *PELTO_TRY(value(key));
    return placed(v, as_integer<uint8_t>(v, "u8"));
}
Result<int32_t> RecordReader::i32(std::string_view key) const {
    const Json& v = *PELTO_TRY(value(key));
    return placed(v, as_i32(v));
}
Result<int64_t> RecordReader::i64(std::string_view key) const {
    const Json& v = *PELTO_TRY(value(key));
    return placed(v, as_i64(v));
}
Result<double> RecordReader::number(std::string_view key) const {
    const Json& v = *PELTO_TRY(value(key));
    return placed(v, as_number(v));
}

Result<std::vector<std::string>> RecordReader::strings(std::string_view key) const {
    const Json& v = *PELTO_TRY(value(key));
    if (!v.is_array()) return placed<std::vector<std::string>>(v, invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    for (const Json& item : v) out.push_back(PELTO_TRY(placed(item, as_string(item))));
    return out;
}

Result<std::optional<std::string>> RecordReader::optional_string(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    return std::optional<std::string>{PELTO_TRY(placed(*v, as_string(*v)))};
}

Result<RecordReader> RecordReader::record(std::string_view key, std::string_view record) const {
    return open_in(*PELTO_TRY(value(key)), record, document_);
}

}  // namespace pelto::json
