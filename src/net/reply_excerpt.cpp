#include "net/reply_excerpt.h"

#include "core/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace pelto::net {

namespace {

// The forms in which a secret comes back: as it was sent, and as a JSON string writes it (a peer
// that puts the request's body into its own JSON escapes quotes, backslashes and controls).
// Longest first, so that a secret holding another one is withheld whole.
std::vector<std::string> secret_forms(std::span<const std::string> secrets) {
    std::vector<std::string> forms;
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        forms.push_back(secret);
        const std::string quoted = json::to_text(json::Json(secret));
        std::string escaped = quoted.substr(1, quoted.size() - 2);
        if (escaped != secret) forms.push_back(std::move(escaped));
    }
    std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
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

}  // namespace

std::string reply_excerpt(std::string_view text, std::span<const std::string> secrets, bool cut) {
    const std::vector<std::string> forms = secret_forms(secrets);
    std::string excerpt;
    std::size_t at = 0;
    // Secrets are withheld before the cut, so that none is left half-quoted at the end.
    while (at < text.size()) {
        if (const std::size_t covered = secret_at(text.substr(at), forms, cut); covered > 0) {
            if (excerpt.size() + kSecretMark.size() > kExcerptBytes) break;
            excerpt += kSecretMark;
            at += covered;
            continue;
        }
        const std::size_t length = std::min(character_length(static_cast<unsigned char>(text[at])), text.size() - at);
        if (excerpt.size() + length > kExcerptBytes) break;
        excerpt.append(text.substr(at, length));
        at += length;
    }
    if (at < text.size() || cut) excerpt += kCutMark;
    return excerpt;
}

std::string body_excerpt(const Request& request, const Response& response) {
    return reply_excerpt(response.body, request.secrets(), response.body_cut);
}

std::string body_size_text(std::string_view body) {
    return fmt::format("{} bytes", body.size());
}

}  // namespace pelto::net
