#include "core/env.h"

#include "core/text.h"

#include <cstdlib>
#include <set>
#include <string_view>

extern char** environ;

namespace pelto::env {

namespace {

// Written once at start-up, before the agent's own threads exist; only read afterwards.
std::vector<std::pair<std::string, std::string>>& file_values() {
    static std::vector<std::pair<std::string, std::string>> values;
    return values;
}

const char* file_value(const char* name) {
    for (const auto& [key, value] : file_values())
        if (key == name) return value.c_str();
    return nullptr;
}

}  // namespace

std::optional<std::string> read(const char* name, Absent rule) {
    const char* value = std::getenv(name);
    if (value == nullptr) value = file_value(name);
    if (value == nullptr) return std::nullopt;
    switch (rule) {
        case Absent::unset:
            break;
        case Absent::unset_or_empty:
            if (*value == '\0') return std::nullopt;
            break;
        case Absent::unset_or_not_utf8:
            if (!text::is_valid_utf8(value)) return std::nullopt;
            break;
    }
    return std::string(value);
}

void set_file_values(std::vector<std::pair<std::string, std::string>> values) {
    file_values() = std::move(values);
}

std::vector<std::string> for_child() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    std::set<std::string_view> added;
    for (const auto& [name, value] : file_values()) {
        if (std::getenv(name.c_str()) != nullptr || !added.insert(name).second) continue;
        entries.push_back(name + "=" + value);
    }
    return entries;
}

}  // namespace pelto::env
