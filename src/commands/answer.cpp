#include "commands/answer.h"

#include "core/text.h"

#include <charconv>

namespace pelto::commands {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_escaped(std::string& out, std::string_view value) {
    size_t plain = 0;  // start of the run of bytes copied unchanged
    for (size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(value.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const char u[] = {'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]};
                out.append(u, sizeof u);
            }
        }
    }
    out.append(value.data() + plain, value.size() - plain);
}

template <class T>
void append_integer(std::string& out, T value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

void append_optional(std::string& out, const std::optional<std::string>& value) {
    if (value)
        append_json_string(out, *value);
    else
        out += "null";
}

void append_activity(std::string& out, const db::Activity& a) {
    out += "{\"id\":";
    if (a.id)
        append_integer(out, *a.id);
    else
        out += "null";
    out += ",\"timestamp\":";
    append_json_string(out, a.timestamp);
    out += ",\"app_name\":";
    append_json_string(out, a.app_name);
    out += ",\"window_title\":";
    append_optional(out, a.window_title);
    out += ",\"url\":";
    append_optional(out, a.url);
    out += ",\"file_path\":";
    append_optional(out, a.file_path);
    out += ",\"duration_seconds\":";
    append_integer(out, a.duration_seconds);
    out += ",\"focus_duration_seconds\":";
    if (a.focus_duration_seconds)
        append_integer(out, *a.focus_duration_seconds);
    else
        out += "null";
    out += a.is_active ? ",\"is_active\":true" : ",\"is_active\":false";
    out += a.is_meeting ? ",\"is_meeting\":true" : ",\"is_meeting\":false";
    out += ",\"meeting_platform\":";
    append_optional(out, a.meeting_platform);
    out += ",\"category\":";
    append_optional(out, a.category);
    out += ",\"project_name\":";
    append_optional(out, a.project_name);
    out += a.synced_to_cloud ? ",\"synced_to_cloud\":true" : ",\"synced_to_cloud\":false";
    out += ",\"last_synced_at\":";
    append_optional(out, a.last_synced_at);
    out += ",\"cloud_id\":";
    append_optional(out, a.cloud_id);
    out += '}';
}

}  // namespace

void append_json_string(std::string& out, std::string_view value) {
    out += '"';
    if (text::is_valid_utf8(value))
        append_escaped(out, value);
    else
        append_escaped(out, text::to_valid_utf8(value));
    out += '"';
}

std::string compact(const json::Json& value) {
    return json::to_text(value);
}

Answer Answer::text(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    append_json_string(out, value);
    return Answer(std::move(out));
}

Answer Answer::boolean(bool value) {
    return Answer(value ? "true" : "false");
}

Answer Answer::number(int64_t value) {
    std::string out;
    append_integer(out, value);
    return Answer(std::move(out));
}

Answer Answer::number(uint64_t value) {
    std::string out;
    append_integer(out, value);
    return Answer(std::move(out));
}

Answer Answer::null() {
    return Answer("null");
}

Answer Answer::activities(std::span<const db::Activity> rows) {
    std::string out;
    // About 300 bytes for a typical row; one reservation spares the regrowth of a 10,000-row list.
    out.reserve(2 + rows.size() * 320);
    out += '[';
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ',';
        append_activity(out, rows[i]);
    }
    out += ']';
    return Answer(std::move(out));
}

}  // namespace pelto::commands
