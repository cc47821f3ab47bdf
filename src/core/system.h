// Facts about the system the agent runs on: folders, the executable, the host name.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pelto::sys {

// $HOME when set and non-empty, else the password database's entry; none when neither answers.
std::optional<std::filesystem::path> home_dir();
// The per-user base folders. Each is its variable when that holds an absolute path (a relative one
// is ignored, as the base directory rules ask), else the folder under home; the runtime folder has
// none under home. None when neither answers.
enum class XdgDir {
    data,     // $XDG_DATA_HOME, ~/.local/share
    config,   // $XDG_CONFIG_HOME, ~/.config
    cache,    // $XDG_CACHE_HOME, ~/.cache
    runtime,  // $XDG_RUNTIME_DIR
};
std::optional<std::filesystem::path> xdg_dir(XdgDir which);
std::optional<std::filesystem::path> current_dir();
std::optional<std::filesystem::path> executable_path();
std::filesystem::path temp_dir();
// The host name, or the system's error text.
Result<std::string> host_name();

}  // namespace pelto::sys
