// The optional ".env" file read at start-up: each assignment sets a variable that the process
// environment does not have, for the agent, the libraries it uses and the programs it starts. A
// missing or unreadable file, or a faulty line, is ignored without a message; assignments before
// a faulty line stay applied. Its variables act before the dynamic loader (LD_PRELOAD, module
// paths), so only a file that the person or root owns and that neither group nor others may
// write is applied; any other is ignored with one line on standard error.
#pragma once

#include "core/env.h"

#include <sys/types.h>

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

// The regular file ".env" in `start` or the nearest folder above it that has one, opened once:
// its type, owner and mode are those of the open descriptor, and its bytes come from it.
struct File {
    std::filesystem::path path;
    // Why it must not be applied, as the end of the log line; empty when it may be.
    std::string refusal;
    // None when it could not be opened or read, or when it is refused.
    std::optional<std::string> contents;
};
// `person` is the effective user the agent runs as. Entries named ".env" that are not regular
// files (a virtual environment's ".env/" folder, a dangling link) are passed over; a refused file
// ends the search all the same, so a file further up never stands in for it.
std::optional<File> find(const std::filesystem::path& start, uid_t person);

// The assignments of the file found from `start` that add a variable: those for names the process
// environment lacks, the first assignment of a name counting. None without a readable file, and
// none from a refused one, which is reported on standard error.
env::Assignments additions(const std::filesystem::path& start, uid_t person);

// Adds the file found from the working folder to the process environment (see
// env::execute_again_with: the program starts again when the file adds a variable, and so adds
// none at that second start). Call it first in main, before any output.
void load(char** argv);

}  // namespace pelto::dotenv
