// The optional ".env" file read at start-up: each assignment sets a variable that the process
// environment does not have, for the agent, the libraries it uses and the programs it starts. A
// missing or unreadable file, or a faulty line, is ignored without a message; assignments before
// a faulty line stay applied.
#pragma once

#include "core/env.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelto::dotenv {

struct Parsed {
    env::Assignments entries;  // in file order
    bool complete = true;      // false: parsing stopped at a faulty line
};

// Syntax: KEY=VALUE lines, optional "export " prefix, "#" comments (whole line, or after white
// space in an unquoted value), blank lines, 'single quotes' taken literally, "double quotes" with
// \n \r \t \" \\ \$ escapes. Quoted values may span lines.
Parsed parse(std::string_view text);

// The regular file ".env" in `start` or the nearest folder above it that has one.
std::optional<std::filesystem::path> find(const std::filesystem::path& start);

// The assignments of the file found from `start` that add a variable: those for names the process
// environment lacks, the first assignment of a name counting. None without a readable file.
env::Assignments additions(const std::filesystem::path& start);

// Adds the file found from the working folder to the process environment (see
// env::execute_again_with: the program starts again when the file adds a variable, and so adds
// none at that second start). Call it first in main, before any output.
void load(char** argv);

}  // namespace pelto::dotenv
