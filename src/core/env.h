// Reading the process environment, and adding to it at start-up. Every read names what counts as
// "no value", so a reader sees at the call which of the three rules the variable follows.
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

std::optional<std::string> read(const char* name, Absent rule);

// The environment for a program the agent starts, as "NAME=value" entries.
std::vector<std::string> for_child();

using Assignments = std::vector<std::pair<std::string, std::string>>;

// Puts `additions` (names the environment lacks) into the process environment by executing this
// program again: setenv beside a thread that reads the environment is undefined, and libraries
// start threads before main (the JavaScript engine does). The process keeps its id, its arguments,
// its name and its image, also when an upgrade has replaced the file since it started. Returns
// only when the execution failed, with the environment as it was. Call it before any output.
void execute_again_with(const Assignments& additions, char** argv);

// The kernel names a program executed through a descriptor after the descriptor or the file, not
// after the name it was started by: call first in main, so the name that execute_again_with
// changed is back before anyone looks.
void restore_name_after_execution(char** argv);

}  // namespace pelto::env
