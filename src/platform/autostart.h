// Starting the agent when the person logs in: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/pelto.desktop ($XDG_CONFIG_HOME only when it is an absolute path,
// ~/.config otherwise), which every XDG desktop reads at login. Errors are the system's text with
// the path they concern.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pelto::platform::autostart {

Result<std::filesystem::path> entry_path();

// The desktop entry that starts `executable` with `args`, each quoted and escaped the way desktop
// entries require (a path with blanks, quotes, "$" or "%" arrives unchanged).
Result<std::string> desktop_entry(const std::filesystem::path& executable, const std::vector<std::string>& args);

// The program to start at login for `running`, the running program's path as /proc/self/exe reads
// it. Once a package upgrade has replaced or removed the program's file, that path ends in
// " (deleted)": the path without the mark is the program when an executable file is there. A path
// with no executable file is an error, so that the entry never names a program that is not there.
Result<std::filesystem::path> program_to_start(const std::filesystem::path& running);

// Writes the entry (creating the autostart folder) in one atomic step.
Status enable(const std::filesystem::path& executable, const std::vector<std::string>& args);
// Removes the entry; an entry that is not there is success.
Status disable();
// Whether a regular file is there that the desktop would start: not switched off by
// "Hidden=true" or "X-GNOME-Autostart-enabled=false".
Result<bool> is_enabled();

// Launch at login as the commands see it: the entry above, starting this program (or `executable`,
// through program_to_start) with `args`. Errors are those of the functions above, and "Cannot find
// the path of the running program" when /proc/self/exe cannot be read.
struct LoginItem {
    std::vector<std::string> args;
    // The program started at login, as /proc/self/exe would read it; this executable when empty.
    std::string executable;

    Status enable() const;
    Status disable() const;
    Result<bool> is_enabled() const;
    bool operator==(const LoginItem&) const = default;
};

}  // namespace pelto::platform::autostart
