// Reading the process environment. Every read names what counts as "no value", so a reader sees
// at the call which of the three rules the variable follows.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelto::env {

enum class Absent {
    unset,              // an empty value is a value
    unset_or_empty,     // an empty value counts as none
    unset_or_not_utf8,  // a value that is not valid UTF-8 counts as none
};

// The variable's value: the process environment's, or else the start-up file's (see
// set_file_values).
std::optional<std::string> read(const char* name, Absent rule);

// Values read from a file at start-up, in file order, for variables the process environment does
// not have; the first assignment of a name counts. The process environment itself is never
// changed: libraries start threads before main() runs (the JavaScript engine does), and setenv
// beside a thread that reads the environment is undefined. Call once, before the agent starts
// threads of its own; reads take no lock.
void set_file_values(std::vector<std::pair<std::string, std::string>> values);

// The environment for a program the agent starts, as "NAME=value" entries: the process
// environment, then the start-up file's values for variables it does not have.
std::vector<std::string> for_child();

}  // namespace pelto::env
