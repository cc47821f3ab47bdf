// Reading the process environment. Every read names what counts as "no value", so a reader sees
// at the call which of the three rules the variable follows.
#pragma once

#include <optional>
#include <string>

namespace pelto::env {

enum class Absent {
    unset,              // an empty value is a value
    unset_or_empty,     // an empty value counts as none
    unset_or_not_utf8,  // a value that is not valid UTF-8 counts as none
};

std::optional<std::string> read(const char* name, Absent rule);

}  // namespace pelto::env
