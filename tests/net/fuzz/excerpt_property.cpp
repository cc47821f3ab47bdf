#include "excerpt_property.h"

#include "net/reply_excerpt.h"

#include <fmt/format.h>

#include <algorithm>

namespace pelto::net::fuzzing {

namespace {

constexpr std::size_t kMostSecretBytes = 64;

// The excerpt's own marks are the excerpt's words, not the peer's: the pieces of the peer's text
// between them are what is looked through. No encoding runs across a mark, since none holds one
// of the bytes a mark begins with.
std::vector<std::string_view> quoted_pieces(std::string_view excerpt) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    while (true) {
        const std::size_t secret = excerpt.find(kSecretMark, from);
        const std::size_t cut = excerpt.find(kCutMark, from);
        const std::size_t mark = std::min(secret, cut);
        pieces.push_back(excerpt.substr(from, mark - from));
        if (mark == std::string_view::npos) return pieces;
        from = mark + (mark == secret ? kSecretMark.size() : kCutMark.size());
    }
}

}  // namespace

ExcerptCase read_case(std::span<const std::uint8_t> input) {
    ExcerptCase c;
    if (input.empty()) return c;
    c.cut = (input[0] & 1) != 0;
    const std::size_t count = std::clamp<std::size_t>(((input[0] >> 1) & 3), 1, 3);
    std::size_t at = 1;
    for (std::size_t i = 0; i < count && at < input.size(); ++i) {
        const std::size_t wanted = input[at++] % (kMostSecretBytes + 1);
        const std::size_t length = std::min(wanted, input.size() - at);
        c.secrets.emplace_back(reinterpret_cast<const char*>(input.data() + at), length);
        at += length;
    }
    c.body.assign(reinterpret_cast<const char*>(input.data() + at), input.size() - at);
    return c;
}

std::optional<std::string> excerpt_fault(const ExcerptCase& c) {
    const std::string excerpt = reply_excerpt(c.body, c.secrets, c.cut);
    if (excerpt == withheld_body_text(c.body)) return std::nullopt;
    if (excerpt.size() > kExcerptBytes + kCutMark.size())
        return fmt::format("an excerpt of {} bytes, more than {}", excerpt.size(), kExcerptBytes + kCutMark.size());
    for (const std::string_view piece : quoted_pieces(excerpt)) {
        if (shows_secret(piece, c.secrets)) return fmt::format("a secret shows in the quoted \"{}\"", piece);
    }
    return std::nullopt;
}

}  // namespace pelto::net::fuzzing
