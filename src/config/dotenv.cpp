#include "config/dotenv.h"

#include "core/env.h"
#include "core/files.h"
#include "core/system.h"
#include "core/text.h"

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

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

Parsed parse(std::string_view text) {
    return Parser(text).run();
}

std::optional<fs::path> find(const fs::path& start) {
    for (fs::path dir = start;; dir = dir.parent_path()) {
        if (const fs::path candidate = dir / ".env"; is_regular(candidate)) return candidate;
        if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    }
}

env::Assignments additions(const fs::path& start) {
    const auto path = find(start);
    if (!path) return {};
    const auto contents = files::read_bytes(*path);
    if (!contents) return {};
    Parsed parsed = parse(*contents);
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
    if (const auto cwd = sys::current_dir()) env::execute_again_with(additions(*cwd), argv);
}

}  // namespace pelto::dotenv
