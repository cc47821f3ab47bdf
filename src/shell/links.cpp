#include "shell/links.h"

#include "core/files.h"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <thread>

extern char** environ;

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
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0)
        return fail("cannot start " + argv[0] + ": " + files::os_error(rc));
    // Nobody waits for the result; a thread of its own reaps the child so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return ok();
}

Status open_link(std::string_view address, const ProgramLauncher& launch) {
    if (!is_openable_link(address)) return fail("Not allowed to open path " + std::string(address));
    return launch({"xdg-open", std::string(address)});
}

}  // namespace pelto::shell
