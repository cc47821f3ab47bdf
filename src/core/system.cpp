#include "core/system.h"

#include "core/env.h"
#include "core/files.h"

#include <cerrno>

#include <pwd.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace pelto::sys {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
    if (auto home = env::read("HOME", env::Absent::unset_or_empty)) return fs::path(*home);
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        *result->pw_dir)
        return fs::path(result->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> xdg_dir(XdgDir which) {
    struct Rule {
        const char* variable;
        const char* under_home;  // none for the runtime folder
    };
    static constexpr Rule rules[] = {
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_RUNTIME_DIR", nullptr},
    };
    const Rule& rule = rules[static_cast<size_t>(which)];
    if (auto value = env::read(rule.variable, env::Absent::unset_or_empty)) {
        fs::path p(*value);
        if (p.is_absolute()) return p;
    }
    if (rule.under_home == nullptr) return std::nullopt;
    if (auto home = home_dir()) return *home / rule.under_home;
    return std::nullopt;
}

std::optional<fs::path> current_dir() {
    std::error_code ec;
    auto p = fs::current_path(ec);
    if (ec) return std::nullopt;
    return p;
}

std::optional<fs::path> executable_path() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

fs::path temp_dir() {
    std::error_code ec;
    auto p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

Result<std::string> host_name() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return fail(files::os_error(errno));
    return std::string(buffer);
}

}  // namespace pelto::sys
