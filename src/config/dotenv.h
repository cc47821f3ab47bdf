// The optional ".env" file read at start-up: each assignment gives a variable that the process
// environment does not have its value, for the agent's own reads and the programs it starts (see
// env::set_file_values). A missing or unreadable file, or a faulty line, is ignored without a
// message; assignments before a faulty line stay applied.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelto::dotenv {

struct Parsed {
    std::vector<std::pair<std::string, std::string>> entries;  // in file order
    bool complete = true;                                      // false: parsing stopped at a faulty line
};

// Syntax: KEY=VALUE lines, optional "export " prefix, "#" comments (whole line, or after white
// space in an unquoted value), blank lines, 'single quotes' taken literally, "double quotes" with
// \n \r \t \" \\ \$ escapes. Quoted values may span lines.
Parsed parse(std::string_view text);

// The regular file ".env" in `start` or the nearest folder above it that has one.
std::optional<std::filesystem::path> find(const std::filesystem::path& start);

// Finds ".env" from the working folder and applies it. Returns the file used, if any.
// Call it once, before the agent starts threads of its own.
std::optional<std::filesystem::path> load();

}  // namespace pelto::dotenv
