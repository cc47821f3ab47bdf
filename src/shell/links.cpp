#include "shell/links.h"

#include "platform/tool_runner.h"

#include <array>

namespace pelto::shell {

namespace {

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool is_openable_link(std::string_view address) {
    static constexpr std::array<std::string_view, 4> prefixes = {"mailto:", "tel:", "http://", "https://"};
    for (const auto prefix : prefixes) {
        if (!address.starts_with(prefix)) continue;
        const auto rest = address.substr(prefix.size());
        // A word character, then at least one more character on the same line.
        return rest.size() >= 2 && is_word_byte(rest[0]) && rest[1] != '\n';
    }
    return false;
}

Status launch_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail("nothing to start");
    return platform::launch_tool(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
}

Status open_link(std::string_view address, const ProgramLauncher& launch) {
    if (!is_openable_link(address)) return fail("Not allowed to open path " + std::string(address));
    return launch({"xdg-open", std::string(address)});
}

}  // namespace pelto::shell
