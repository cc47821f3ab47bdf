// The XDG autostart entry; see autostart.h.
#include "platform/autostart.h"

#include "core/files.h"
#include "core/system.h"
#include "core/text.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace pelto::platform::autostart {
namespace fs = std::filesystem;

namespace {

std::string path_error(std::string_view action, const fs::path& path, int errnum) {
    return fmt::format("Cannot {} {}: {}", action, path.string(), files::os_error(errnum));
}

// Characters that make an Exec argument need double quotes.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

// One Exec argument: "%" doubled (it starts a field code), then double quotes around an argument
// with a reserved character, with '"', '`', '$' and '\' escaped inside them.
std::string exec_argument(std::string_view arg) {
    std::string plain;
    for (char c : arg) {
        if (c == '%') plain += '%';
        plain += c;
    }
    if (!plain.empty() && plain.find_first_of(reserved) == std::string::npos) return plain;
    std::string quoted = "\"";
    for (char c : plain) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// The string-value escapes of a desktop entry, undone by readers before the Exec quoting.
std::string string_value(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// "Key=Value" of the main group, blanks around "=" allowed.
bool switched_off(std::string_view contents) {
    bool in_main_group = false;
    bool off = false;
    while (!contents.empty()) {
        const auto end = contents.find('\n');
        std::string_view line = text::trim(contents.substr(0, end));
        contents = end == std::string_view::npos ? std::string_view{} : contents.substr(end + 1);
        if (line.starts_with('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group || line.starts_with('#')) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = text::trim(line.substr(0, eq));
        const std::string_view value = text::trim(line.substr(eq + 1));
        if (key == "Hidden") off = off || value == "true";
        if (key == "X-GNOME-Autostart-enabled") off = off || value == "false";
    }
    return off;
}

bool is_executable_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<fs::path> entry_path() {
    const std::optional<fs::path> config_home = sys::xdg_dir(sys::XdgDir::config);
    if (!config_home) return fail("Cannot find home directory");
    return *config_home / "autostart" / "pelto.desktop";
}

Result<std::string> desktop_entry(const fs::path& executable, const std::vector<std::string>& args) {
    if (!text::is_valid_utf8(executable.string()))
        return fail("The program's path is not valid UTF-8: " + text::quoted(executable.string()));
    std::string exec = exec_argument(executable.string());
    for (const auto& arg : args) exec += ' ' + exec_argument(arg);
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Pelto\n"
        "Comment=Start Pelto when you log in\n"
        "Exec={}\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        string_value(exec));
}

Result<fs::path> program_to_start(const fs::path& running) {
    if (is_executable_file(running)) return running;
    constexpr std::string_view gone_mark = " (deleted)";
    const std::string& text = running.native();
    if (text.ends_with(gone_mark)) {
        const fs::path installed = text.substr(0, text.size() - gone_mark.size());
        if (is_executable_file(installed)) return installed;
        return fail("The program's file is not there: " + text::quoted(installed.string()));
    }
    return fail("The program's file is not there: " + text::quoted(text));
}

Status enable(const fs::path& executable, const std::vector<std::string>& args) {
    const fs::path path = PELTO_TRY(entry_path());
    const std::string contents = PELTO_TRY(desktop_entry(executable, args));
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(path_error("create", path.parent_path(), ec.value()));
    if (auto written = files::write_atomic(path, contents, 0644); !written)
        return fail(fmt::format("Cannot write {}: {}", path.string(), written.error().message));
    return ok();
}

Status disable() {
    const fs::path path = PELTO_TRY(entry_path());
    // ENOTDIR: a file where the folder belongs, so there is no entry either.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return fail(path_error("remove", path, errno));
    return ok();
}

Result<bool> is_enabled() {
    const fs::path path = PELTO_TRY(entry_path());
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return fail(path_error("read", path, ec.value()));
    if (!fs::is_regular_file(status)) return false;
    auto contents = files::read_bytes(path);
    if (!contents) return fail(fmt::format("Cannot read {}: {}", path.string(), contents.error().message));
    return !switched_off(*contents);
}

Status LoginItem::enable() const {
    fs::path program = executable;
    if (program.empty()) {
        auto own = sys::executable_path();
        if (!own) return fail("Cannot find the path of the running program");
        program = *own;
    }
    const fs::path installed = PELTO_TRY(program_to_start(program));
    return autostart::enable(installed, args);
}

Status LoginItem::disable() const {
    return autostart::disable();
}

Result<bool> LoginItem::is_enabled() const {
    return autostart::is_enabled();
}

}  // namespace pelto::platform::autostart
