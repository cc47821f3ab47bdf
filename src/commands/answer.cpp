#include "commands/answer.h"

#include "core/json_writer.h"

namespace pelto::commands {

namespace {

// The sixteen keys of an activity, in declared order.
using ActivityFields =
    json::FieldTable<db::Activity, PELTO_JSON_FIELD(db::Activity, id), PELTO_JSON_FIELD(db::Activity, timestamp),
                     PELTO_JSON_FIELD(db::Activity, app_name), PELTO_JSON_FIELD(db::Activity, window_title),
                     PELTO_JSON_FIELD(db::Activity, url), PELTO_JSON_FIELD(db::Activity, file_path),
                     PELTO_JSON_FIELD(db::Activity, duration_seconds),
                     PELTO_JSON_FIELD(db::Activity, focus_duration_seconds), PELTO_JSON_FIELD(db::Activity, is_active),
                     PELTO_JSON_FIELD(db::Activity, is_meeting), PELTO_JSON_FIELD(db::Activity, meeting_platform),
                     PELTO_JSON_FIELD(db::Activity, category), PELTO_JSON_FIELD(db::Activity, project_name),
                     PELTO_JSON_FIELD(db::Activity, synced_to_cloud), PELTO_JSON_FIELD(db::Activity, last_synced_at),
                     PELTO_JSON_FIELD(db::Activity, cloud_id)>;

}  // namespace

std::string compact(const json::Json& value) {
    return json::to_text(value);
}

Answer Answer::text(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    json::append_string(out, value);
    return Answer(std::move(out));
}

Answer Answer::boolean(bool value) {
    return Answer(value ? "true" : "false");
}

Answer Answer::number(int64_t value) {
    std::string out;
    json::append_value(out, value);
    return Answer(std::move(out));
}

Answer Answer::number(uint64_t value) {
    std::string out;
    json::append_value(out, value);
    return Answer(std::move(out));
}

Answer Answer::null() {
    return Answer("null");
}

namespace {

size_t optional_size(const std::optional<std::string>& v) {
    return v ? v->size() : 0;
}

// The text a list will take, closely enough that writing it allocates once: the fixed part of an
// object (keys, punctuation, numbers and literals) plus its texts, with room for a few escapes.
size_t estimated_size(std::span<const db::Activity> rows) {
    // 299 bytes for an object of nulls, empty texts and zeros, and room for long numbers.
    constexpr size_t fixed_part = 330;
    size_t size = 2;
    for (const db::Activity& a : rows)
        size += fixed_part + a.timestamp.size() + a.app_name.size() + optional_size(a.window_title) +
                optional_size(a.url) + optional_size(a.file_path) + optional_size(a.meeting_platform) +
                optional_size(a.category) + optional_size(a.project_name) + optional_size(a.last_synced_at) +
                optional_size(a.cloud_id);
    return size + size / 32;
}

}  // namespace

Answer Answer::activities(std::span<const db::Activity> rows) {
    std::string out;
    out.reserve(estimated_size(rows));
    out += '[';
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ',';
        ActivityFields::append_declared(out, rows[i]);
    }
    out += ']';
    return Answer(std::move(out));
}

}  // namespace pelto::commands
