#include "config/dotenv.h"

#include "core/env.h"
#include "core/files.h"
#include "core/log.h"
#include "core/system.h"
#include "core/text.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <system_error>

namespace pelto::dotenv {

namespace fs = std::filesystem;

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
bool is_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    Parsed run() {
        Parsed out;
        for (;;) {
            skip_blank_lines_and_comments();
            if (at_end()) break;
            auto entry = assignment();
            if (!entry) {
                out.complete = false;
                break;
            }
            out.entries.push_back(std::move(*entry));
        }
        return out;
    }

private:
    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }

    void skip_blanks() {
        while (!at_end() && is_blank(peek())) ++i_;
    }
    void skip_to_line_end() {
        while (!at_end() && peek() != '\n') ++i_;
    }

    void skip_blank_lines_and_comments() {
        for (;;) {
            skip_blanks();
            if (at_end()) return;
            if (peek() == '\n') {
                ++i_;
            } else if (peek() == '#') {
                skip_to_line_end();
            } else {
                return;
            }
        }
    }

    std::string key() {
        const size_t start = i_;
        while (!at_end() && is_key_char(peek())) ++i_;
        return std::string(s_.substr(start, i_ - start));
    }

    std::optional<std::pair<std::string, std::string>> assignment() {
        std::string name = key();
        // "export NAME=..." (but "export=..." names a variable "export").
        if (name == "export" && !at_end() && is_blank(peek())) {
            skip_blanks();
            name = key();
        }
        if (name.empty()) return std::nullopt;
        skip_blanks();
        if (at_end() || peek() != '=') return std::nullopt;
        ++i_;
        skip_blanks();
        auto value = this->value();
        if (!value) return std::nullopt;
        // The environment holds NUL-terminated UTF-8; anything else is a faulty line.
        if (value->find('\0') != std::string::npos || !text::is_valid_utf8(*value)) return std::nullopt;
        return std::pair{std::move(name), std::move(*value)};
    }

    std::optional<std::string> value() {
        if (at_end() || peek() == '\n') return std::string();
        if (peek() == '\'' || peek() == '"') {
            auto v = quoted(peek());
            if (!v || !rest_of_line_is_empty()) return std::nullopt;
            return v;
        }
        return unquoted();
    }

    std::optional<std::string> quoted(char quote) {
        ++i_;
        std::string out;
        while (!at_end()) {
            const char c = s_[i_++];
            if (c == quote) return out;
            if (quote == '"' && c == '\\' && !at_end()) {
                const char e = s_[i_++];
                switch (e) {
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case '"':
                    case '\\':
                    case '$':
                        out += e;
                        break;
                    default:
                        out += '\\';
                        out += e;
                }
                continue;
            }
            out += c;
        }
        return std::nullopt;  // unterminated
    }

    bool rest_of_line_is_empty() {
        skip_blanks();
        if (!at_end() && peek() == '#') skip_to_line_end();
        return at_end() || peek() == '\n';
    }

    std::string unquoted() {
        const size_t start = i_;
        skip_to_line_end();
        std::string_view v = s_.substr(start, i_ - start);
        // An inline comment starts at a '#' that follows white space (which may be the white
        // space after the equals sign, already skipped).
        for (size_t k = 0; k < v.size(); ++k) {
            const bool after_blank = k > 0 ? is_blank(v[k - 1]) : start > 0 && is_blank(s_[start - 1]);
            if (v[k] == '#' && after_blank) {
                v = v.substr(0, k);
                break;
            }
        }
        while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
        return std::string(v);
    }

    std::string_view s_;
    size_t i_ = 0;
};

constexpr const char* file_name = ".env";

bool trusted_owner(uid_t owner, uid_t person) {
    return owner == person || owner == 0;
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why the file opened for `entry` (the directory entry, not followed) must not be applied; empty
// when it may. `now` is the entry looked up again after the open.
std::string refusal(const struct stat& opened, const struct stat& entry, const struct stat& now, uid_t person) {
    if (!S_ISREG(opened.st_mode)) return "not a regular file once opened";
    // A link's target cannot change, so the same link still names what it named; anything else
    // must be the very file that was opened.
    if (!same_inode(entry, now) || (!S_ISLNK(entry.st_mode) && !same_inode(entry, opened)))
        return "replaced while it was opened";
    if (!trusted_owner(opened.st_uid, person))
        return fmt::format("owned by uid {}, neither by you nor by root", opened.st_uid);
    if ((opened.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fmt::format("writable by group or others (mode {:04o})", opened.st_mode & 07777);
    return {};
}

// The ".env" entry of `dir` as find describes it; none when there is no regular file to stop at.
std::optional<File> examine(const fs::path& dir, uid_t person) {
    // Every look-up below goes through this one descriptor, so they all see the same folder.
    const files::UniqueFd dir_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd) return std::nullopt;
    struct stat target {};
    if (::fstatat(dir_fd.get(), file_name, &target, 0) != 0 || !S_ISREG(target.st_mode)) return std::nullopt;

    File file{dir / file_name, {}, std::nullopt};
    struct stat entry {};
    if (::fstatat(dir_fd.get(), file_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return file;
    // Whoever may place a link may point it at one of the person's own files whose text came from
    // elsewhere (a download): a link counts only when it is as trusted as the file.
    if (S_ISLNK(entry.st_mode) && !trusted_owner(entry.st_uid, person)) {
        file.refusal = fmt::format("a link owned by uid {}, neither by you nor by root", entry.st_uid);
        return file;
    }
    // Without blocking: a pipe put in its place must not hold start-up.
    const files::UniqueFd fd(::openat(dir_fd.get(), file_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    struct stat now {};
    if (!fd || ::fstat(fd.get(), &opened) != 0) return file;
    if (::fstatat(dir_fd.get(), file_name, &now, AT_SYMLINK_NOFOLLOW) != 0) now = {};
    file.refusal = refusal(opened, entry, now, person);
    if (!file.refusal.empty()) return file;
    if (auto contents = files::read_rest(fd.get())) file.contents = std::move(*contents);
    return file;
}

}  // namespace

Parsed parse(std::string_view text) {
    return Parser(text).run();
}

std::optional<File> find(const fs::path& start, uid_t person) {
    for (fs::path dir = start;; dir = dir.parent_path()) {
        if (auto file = examine(dir, person)) return file;
        if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    }
}

env::Assignments additions(const fs::path& start, uid_t person) {
    const auto file = find(start, person);
    if (!file) return {};
    if (!file->refusal.empty()) {
        log::err("Ignoring {}: {}", text::quoted(file->path.string()), file->refusal);
        return {};
    }
    if (!file->contents) return {};
    Parsed parsed = parse(*file->contents);
    env::Assignments added;
    std::set<std::string> named;
    for (auto& [name, value] : parsed.entries) {
        if (std::getenv(name.c_str()) != nullptr || !named.insert(name).second) continue;
        added.emplace_back(std::move(name), std::move(value));
    }
    return added;
}

void load(char** argv) {
    env::restore_name_after_execution(argv);
    if (const auto cwd = sys::current_dir()) env::execute_again_with(additions(*cwd, ::geteuid()), argv);
}

}  // namespace pelto::dotenv
