#include "net/reply_excerpt.h"

#include "core/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace pelto::net {

namespace {

// The content of the JSON string that holds `text`, as this agent and most peers write it.
std::string json_escaped(const std::string& text) {
    const std::string quoted = json::to_text(json::Json(text));
    return quoted.substr(1, quoted.size() - 2);
}

// The forms in which a secret is replaced by the mark: as it was sent, and as a JSON string
// writes it once and twice (a peer that puts the request's body into its own JSON escapes quotes,
// backslashes and controls, and one that echoes that JSON inside its own escapes them again).
// Every other escaping is caught by the check of reply_excerpt, at the cost of the whole excerpt.
// Longest first, so that a secret holding another one is withheld whole.
std::vector<std::string> secret_forms(std::span<const std::string> secrets) {
    std::vector<std::string> forms;
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        forms.push_back(secret);
        forms.push_back(json_escaped(forms.back()));
        forms.push_back(json_escaped(forms.back()));
    }
    std::sort(forms.begin(), forms.end(),
              [](const auto& a, const auto& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

// How many bytes of `rest` a secret form covers at its start: the whole form, or (when the text
// was cut) a last piece that begins like one. Zero when none does.
std::size_t secret_at(std::string_view rest, const std::vector<std::string>& forms, bool cut) {
    for (const std::string& form : forms) {
        if (rest.size() >= form.size()) {
            if (rest.starts_with(form)) return form.size();
        } else if (cut && std::string_view(form).starts_with(rest)) {
            return rest.size();
        }
    }
    return 0;
}

// The length of the UTF-8 character that starts with `lead`; 1 for a byte that starts none, so
// that text which is not UTF-8 still moves on.
std::size_t character_length(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// `text` with every secret form replaced by the mark, as far as `limit` bytes of it hold whole
// characters and marks, and where in `text` that ended.
struct Masked {
    std::string text;
    std::size_t end = 0;
};

Masked mask(std::string_view text, const std::vector<std::string>& forms, bool cut, std::size_t limit) {
    Masked masked;
    std::string& out = masked.text;
    std::size_t& at = masked.end;
    while (at < text.size()) {
        if (const std::size_t covered = secret_at(text.substr(at), forms, cut); covered > 0) {
            if (out.size() + kSecretMark.size() > limit) break;
            out += kSecretMark;
            at += covered;
            continue;
        }
        const std::size_t length = std::min(character_length(static_cast<unsigned char>(text[at])), text.size() - at);
        if (out.size() + length > limit) break;
        out.append(text.substr(at, length));
        at += length;
    }
    return masked;
}

// How many bytes of a reply one byte of a secret can take once escaped twice: six escaped once
// ("\u0022"), and each of those six again six the second time.
constexpr std::size_t kMostEscapedBytesPerByte = 6 * 6;

// What the escape at the start of `rest` stands for, and its length; none when it is no escape.
struct Unescaped {
    std::string text;
    std::size_t length = 0;
};

std::optional<Unescaped> escape_at(std::string_view rest) {
    // A "\u" escape takes six bytes, or twelve as the pair that only together make a character past
    // U+FFFF (so the pair is tried first); every other escape takes two.
    for (const std::size_t length : {std::size_t{12}, std::size_t{6}, std::size_t{2}}) {
        if (rest.size() < length || (length > 2) != (rest[1] == 'u')) continue;
        const std::string quoted = fmt::format("\"{}\"", rest.substr(0, length));
        const json::Json value = json::Json::parse(quoted, nullptr, false);
        if (value.is_string()) return Unescaped{value.get<std::string>(), length};
    }
    return std::nullopt;
}

// Whether `rest`, the end of a text that was cut, could be the beginning of an escape.
bool begins_escape(std::string_view rest) {
    constexpr std::string_view longest = "\\uXXXX\\uXXXX";
    if (rest.size() >= longest.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const bool fits =
            longest[i] == 'X' ? std::isxdigit(static_cast<unsigned char>(rest[i])) != 0 : rest[i] == longest[i];
        if (!fits) return false;
    }
    return true;
}

// Whether `text` ends with the beginning of `secret`, short of the whole of it.
bool ends_with_beginning_of(std::string_view text, std::string_view secret) {
    for (std::size_t length = 1; length < secret.size(); ++length) {
        if (text.ends_with(secret.substr(0, length))) return true;
    }
    return false;
}

// Whether a secret shows in `text` once its JSON escapes are undone, once or twice. `cut`: the
// reply went on past the end of `text`, so the beginning of a secret there counts as well.
bool shows_secret(std::string_view text, std::span<const std::string> secrets, bool cut) {
    std::string undone(text);
    for (int round = 0; round < 2; ++round) {
        undone = undo_json_escapes(undone, cut);
        for (const std::string& secret : secrets) {
            if (secret.empty()) continue;
            if (undone.find(secret) != std::string::npos) return true;
            if (cut && ends_with_beginning_of(undone, secret)) return true;
        }
    }
    return false;
}

}  // namespace

std::string undo_json_escapes(std::string_view text, bool cut) {
    std::string undone;
    undone.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t backslash = text.find('\\', at);
        undone.append(text.substr(at, backslash - at));
        if (backslash == std::string_view::npos) break;
        const std::string_view rest = text.substr(backslash);
        if (const auto escape = escape_at(rest)) {
            undone += escape->text;
            at = backslash + escape->length;
        } else if (cut && begins_escape(rest)) {
            break;
        } else {
            undone += '\\';
            at = backslash + 1;
        }
    }
    return undone;
}

std::string reply_excerpt(std::string_view text, std::span<const std::string> secrets, bool cut) {
    const std::vector<std::string> forms = secret_forms(secrets);
    // Secrets are withheld before the cut, so that none is left half-quoted at the end.
    Masked excerpt = mask(text, forms, cut, kExcerptBytes);
    if (!forms.empty()) {
        // A peer may escape a secret in a way no form above foresees ("\u00e4", "\/", a character
        // in upper-case hex digits): when one shows through the excerpt, or runs across its end,
        // none of the body is quoted.
        std::size_t longest = 0;
        for (const std::string& secret : secrets) longest = std::max(longest, secret.size());
        const std::string_view reach = text.substr(excerpt.end, longest * kMostEscapedBytesPerByte);
        const bool to_the_end = excerpt.end + reach.size() == text.size();
        const Masked following = mask(reach, forms, cut && to_the_end, std::string::npos);
        if (shows_secret(excerpt.text + following.text, secrets, cut && to_the_end)) return withheld_body_text(text);
    }
    if (excerpt.end < text.size() || cut) excerpt.text += kCutMark;
    return std::move(excerpt.text);
}

std::string body_excerpt(const Request& request, const Response& response) {
    return reply_excerpt(response.body, request.secrets(), response.body_cut);
}

std::string body_size_text(std::string_view body) {
    return fmt::format("{} bytes", body.size());
}

std::string withheld_body_text(std::string_view body) {
    return fmt::format("[withheld, {}]", body_size_text(body));
}

}  // namespace pelto::net
