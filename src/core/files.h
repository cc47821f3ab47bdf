// Whole-file reads and owner-only atomic writes.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <string>

namespace pelto::files {

// Reads the whole file; errors carry the system's description ("No such file or directory (os error 2)").
Result<std::string> read_bytes(const std::filesystem::path& path);
// As read_bytes, and fails with "stream did not contain valid UTF-8" when the bytes are not UTF-8.
Result<std::string> read_text(const std::filesystem::path& path);
// Writes through a temporary file created with `mode` in the same folder, then renames it over
// `path`: a crash never leaves a partial file, and the mode holds even if an older file had wider
// permissions.
Status write_atomic(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600);
// Text of an errno value in the form the agent reports file-system errors.
std::string os_error(int errnum);

}  // namespace pelto::files
