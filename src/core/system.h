// Facts about the system the agent runs on: folders, the executable, the host name.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pelto::sys {

// $HOME when set and non-empty, else the password database's entry; none when neither answers.
std::optional<std::filesystem::path> home_dir();
// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::optional<std::filesystem::path> user_data_dir();
std::optional<std::filesystem::path> current_dir();
std::optional<std::filesystem::path> executable_path();
std::filesystem::path temp_dir();
// The host name, or the system's error text.
Result<std::string> host_name();

}  // namespace pelto::sys
