// JSON text written straight from a record's fields, for the lists that are too long to build as
// JSON values first (a day of activities for the page, a thousand records for an upload). The
// bytes are the ones json::to_text would give for the same values: compact, strings escaped the
// same way and invalid UTF-8 replaced by U+FFFD, a double that is not finite written as null.
//
// A record's fields are listed once, as a table of key and member:
//
//     using Fields = json::FieldTable<Row, PELTO_JSON_FIELD(Row, id), PELTO_JSON_FIELD(Row, name)>;
//     Fields::append_declared(out, row);   // {"id":1,"name":"x"}, in the order listed
//     Fields::append_sorted(out, row);     // the keys in byte order, as an assembled json::Json
//
// The declared order is unrolled at compile time (no call per field); the sorted order goes
// through a table of writers.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelto::json {

// Appends `value` as a JSON string: quotes, the escapes JSON requires (control characters as
// \b \f \n \r \t or \u00XX), everything else as UTF-8.
void append_string(std::string& out, std::string_view value);
void append_value(std::string& out, double value);  // null when not finite
void append_value(std::string& out, int64_t value);
void append_value(std::string& out, uint64_t value);
inline void append_value(std::string& out, int32_t value) {
    append_value(out, int64_t{value});
}
inline void append_value(std::string& out, bool value) {
    out += value ? "true" : "false";
}
inline void append_value(std::string& out, std::string_view value) {
    append_string(out, value);
}
inline void append_value(std::string& out, const std::string& value) {
    append_string(out, value);
}
void append_value(std::string& out, const std::vector<std::string>& values);
template <class T>
void append_value(std::string& out, const std::optional<T>& value) {
    if (value)
        append_value(out, *value);
    else
        out += "null";
}

// A key as a template argument, so that its JSON text is made at compile time.
template <std::size_t N>
struct FieldKey {
    char chars[N - 1];
    consteval FieldKey(const char (&key)[N]) {  // NOLINT(google-explicit-constructor): a literal
        std::copy_n(key, N - 1, chars);
    }
    static constexpr std::size_t size = N - 1;
};

// One field: its key and the member it is read from.
template <FieldKey Key, auto Member>
struct Field {
    static constexpr std::string_view key{Key.chars, Key.size};
    // `,"key":`; an object's first field is written without the comma.
    static constexpr auto text = [] {
        std::array<char, Key.size + 4> t{};
        t[0] = ',';
        t[1] = '"';
        std::copy_n(Key.chars, Key.size, t.begin() + 2);
        t[Key.size + 2] = '"';
        t[Key.size + 3] = ':';
        return t;
    }();
    template <class Record>
    static void append(std::string& out, const Record& record, bool first) {
        out.append(text.data() + (first ? 1 : 0), text.size() - (first ? 1 : 0));
        append_value(out, record.*Member);
    }
};

template <class Record, class... Fields>
struct FieldTable {
    static constexpr std::size_t size = sizeof...(Fields);

    // The record as an object, its keys in the order of the table.
    static void append_declared(std::string& out, const Record& record) {
        out += '{';
        append_in_order(out, record, std::index_sequence_for<Fields...>{});
        out += '}';
    }

    // The record as an object, its keys in byte order.
    static void append_sorted(std::string& out, const Record& record) {
        out += '{';
        for (std::size_t i = 0; i < size; ++i) writers[sorted[i]](out, record, i == 0);
        out += '}';
    }

private:
    template <std::size_t... I>
    static void append_in_order(std::string& out, const Record& record, std::index_sequence<I...>) {
        (Fields::append(out, record, I == 0), ...);
    }

    using Writer = void (*)(std::string&, const Record&, bool);
    static constexpr std::array<Writer, size> writers = {&Fields::template append<Record>...};
    static constexpr std::array<std::string_view, size> keys = {Fields::key...};
    static constexpr std::array<std::size_t, size> sorted = [] {
        std::array<std::size_t, size> index{};
        std::iota(index.begin(), index.end(), std::size_t{0});
        std::sort(index.begin(), index.end(), [](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        return index;
    }();
};

}  // namespace pelto::json

// The field of `Record` named `member`, under the key of the same name.
#define PELTO_JSON_FIELD(Record, member) ::pelto::json::Field<#member, &Record::member>
