#include "core/env.h"

#include "core/text.h"

#include <cstdlib>

namespace pelto::env {

std::optional<std::string> read(const char* name, Absent rule) {
    const char* value = std::getenv(name);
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

}  // namespace pelto::env
