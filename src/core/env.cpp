#include "core/env.h"

#include "core/files.h"
#include "core/text.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace pelto::env {

std::optional<std::string> read(const char* name, Absent rule) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    switch (rule) {
        case Absent::unset:
            break;
        case Absent::unset_or_empty:
            if (*value == '\0') return std::nullopt;
            break;
        case Absent::unset_or_not_utf8:
            if (!text::is_valid_utf8(value)) return std::nullopt;
            break;
    }
    return std::string(value);
}

std::vector<std::string> for_child() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

void execute_again_with(const Assignments& additions, char** argv) {
    // The C library drops some variables of a privileged program at its start, so the next start
    // would find them missing again and execute once more, without end.
    if (additions.empty() || ::getauxval(AT_SECURE) != 0) return;
    // The link names the image this process runs even when its file was replaced or removed.
    const files::UniqueFd image(::open("/proc/self/exe", O_PATH | O_CLOEXEC));
    if (!image) return;
    std::vector<std::string> entries = for_child();
    for (const auto& [name, value] : additions) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::fexecve(image.get(), argv, envp.data());
}

void restore_name_after_execution(char** argv) {
    const auto* executed = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (executed == nullptr || argv == nullptr || argv[0] == nullptr || *argv[0] == '\0') return;
    const std::string_view path(executed);
    if (!path.starts_with("/dev/fd/") && !path.starts_with("/proc/self/fd/")) return;
    // A start by path names the process after the path's last part, and launchers pass that path
    // as the first argument, which the execution kept.
    const std::string name = std::filesystem::path(argv[0]).filename().string();
    ::prctl(PR_SET_NAME, name.c_str());
}

}  // namespace pelto::env
