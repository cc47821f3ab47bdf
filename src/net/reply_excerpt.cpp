#include "net/reply_excerpt.h"

#include "core/json.h"
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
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
// Every other encoding is caught by the check of reply_excerpt, at the cost of the whole excerpt.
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

// A text to look for, read one byte at a time without ever stepping back (Knuth, Morris and
// Pratt), so that finding it costs what the text is long, whatever the text and the pattern.
class Pattern {
public:
    explicit Pattern(std::string_view text) : text_(text), fallback_(text.size(), 0) {
        for (std::size_t at = 1, matched = 0; at < text_.size(); ++at) {
            while (matched > 0 && text_[at] != text_[matched]) matched = fallback_[matched - 1];
            if (text_[at] == text_[matched]) ++matched;
            fallback_[at] = matched;
        }
    }

    std::size_t size() const { return text_.size(); }
    std::string_view text() const { return text_; }

    // How much of the pattern the text read so far ends with, once `byte` is read after a text
    // that ended with `matched` bytes of it.
    std::size_t step(std::size_t matched, char byte) const {
        if (matched == text_.size()) matched = fallback_[matched - 1];
        while (matched > 0 && byte != text_[matched]) matched = fallback_[matched - 1];
        return byte == text_[matched] ? matched + 1 : 0;
    }

    // Where reading stopped and how much of the pattern the text read ended with.
    struct Scan {
        std::size_t read = 0;
        std::size_t matched = 0;
    };

    // Reads on in `text` from `from` up to `until`, stopping right after the first whole pattern.
    // Where no part of the pattern is pending, it skips to the next byte the pattern begins with.
    Scan scan(std::string_view text, Scan from, std::size_t until) const {
        while (from.read < until) {
            if (from.matched == 0) {
                from.read = text.substr(0, until).find(text_[0], from.read);
                if (from.read == std::string_view::npos) return {until, 0};
            }
            from.matched = step(from.matched, text[from.read++]);
            if (from.matched == text_.size()) break;
        }
        return from;
    }

    // The whole size when `text` holds the pattern; else how much of its beginning `text` ends with.
    std::size_t read(std::string_view text) const { return scan(text, {}, text.size()).matched; }

private:
    std::string_view text_;
    std::vector<std::size_t> fallback_;  // per length matched, less one: the longest end that also begins it
};

// Where a secret form shows in a text that is walked from its beginning to its end: asked at
// ever later places, it reads each byte of the text at most once.
class FormFinder {
public:
    explicit FormFinder(const std::string& form) : form_(form) {}

    std::size_t size() const { return form_.size(); }
    std::string_view text() const { return form_.text(); }

    // The first place from `from` on where the form begins, reading no further than `until`;
    // npos when there is none.
    std::size_t next_from(std::string_view text, std::size_t from, std::size_t until) {
        if (found_ != std::string::npos && found_ >= from) return found_;
        while (read_.read < until) {
            read_ = form_.scan(text, read_, until);
            if (read_.matched == form_.size() && read_.read - form_.size() >= from) {
                found_ = read_.read - form_.size();
                return found_;
            }
        }
        return std::string::npos;
    }

    bool starts_at(std::string_view text, std::size_t at) {
        return next_from(text, at, std::min(text.size(), at + form_.size())) == at;
    }

private:
    Pattern form_;
    Pattern::Scan read_;
    std::size_t found_ = std::string::npos;
};

// How many bytes of `rest` a secret form covers at its start: the whole form, or (when the text
// was cut) a last piece that begins like one. Zero when none does.
std::size_t secret_at(std::string_view text, std::size_t at, std::vector<FormFinder>& forms, bool cut) {
    const std::string_view rest = text.substr(at);
    for (FormFinder& form : forms) {
        if (rest.size() >= form.size()) {
            if (form.starts_at(text, at)) return form.size();
        } else if (cut && form.text().starts_with(rest)) {
            return rest.size();
        }
    }
    return 0;
}

// The length of the character at `at`: a whole UTF-8 sequence, else a single byte, so that text
// which is not UTF-8 moves on one byte at a time and no byte after it is taken into a character.
std::size_t character_length(std::string_view text, std::size_t at) {
    const auto character = text::decode_utf8(text, at);
    return character ? character->length : 1;
}

// Appends `text` to `out` with every secret form replaced by the mark, as far as `out` holds no
// more than `limit` bytes of whole characters and marks, and answers where in `text` that ended.
// Without a limit there is no cut to keep on a character boundary, and the text is copied on in
// one piece to where a form begins next.
std::size_t mask(std::string& out, std::string_view text, const std::vector<std::string>& forms, bool cut,
                 std::size_t limit) {
    std::vector<FormFinder> finders(forms.begin(), forms.end());
    const std::size_t longest = forms.empty() ? 0 : forms.front().size();  // longest first
    std::size_t at = 0;
    while (at < text.size()) {
        if (const std::size_t covered = secret_at(text, at, finders, cut); covered > 0) {
            if (out.size() + kSecretMark.size() > limit) break;
            out += kSecretMark;
            at += covered;
            continue;
        }
        if (limit == std::string::npos) {
            std::size_t next = text.size();
            for (FormFinder& form : finders) next = std::min(next, form.next_from(text, at + 1, text.size()));
            if (cut && longest > 0)
                next = std::min(next, std::max(at + 1, text.size() - std::min(text.size(), longest - 1)));
            out.append(text.substr(at, next - at));
            at = next;
            continue;
        }
        const std::size_t length = character_length(text, at);
        if (out.size() + length > limit) break;
        out.append(text.substr(at, length));
        at += length;
    }
    return at;
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int digit_value(char c, int base) {
    int value = 99;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

// The number that `count` digits at the start of `text` write; none when any of them is no digit.
std::optional<char32_t> number(std::string_view text, std::size_t count, int base = 16) {
    if (text.size() < count) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int digit = digit_value(text[i], base);
        if (digit < 0) return std::nullopt;
        value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
    }
    return value;
}

// Whether `rest` is shorter than `pattern` and fits its beginning, an 'X' standing for a hex digit.
bool fits_beginning(std::string_view rest, std::string_view pattern) {
    if (rest.size() >= pattern.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const bool fits = pattern[i] == 'X' ? digit_value(rest[i], 16) >= 0 : rest[i] == pattern[i];
        if (!fits) return false;
    }
    return true;
}

bool is_high_surrogate(char32_t code) {
    return code >= 0xD800 && code <= 0xDBFF;
}
bool is_low_surrogate(char32_t code) {
    return code >= 0xDC00 && code <= 0xDFFF;
}

// \" \\ \/ \b \f \n \r \t, and \uXXXX in either case (a pair of them for a character past
// U+FFFF; a lone half of a pair stays as it is).
std::size_t undo_json_escape(std::string_view rest, std::string& out) {
    if (rest.size() < 2) return 0;
    constexpr std::string_view named = "\"\"\\\\//b\bf\fn\nr\rt\t";
    for (std::size_t i = 0; i < named.size(); i += 2) {
        if (rest[1] == named[i]) {
            out += named[i + 1];
            return 2;
        }
    }
    if (rest[1] != 'u') return 0;
    const auto code = number(rest.substr(2), 4);
    if (!code || is_low_surrogate(*code)) return 0;
    if (!is_high_surrogate(*code)) {
        append_utf8(out, *code);
        return 6;
    }
    const auto low = rest.substr(6).starts_with("\\u") ? number(rest.substr(8), 4) : std::nullopt;
    if (!low || !is_low_surrogate(*low)) return 0;
    append_utf8(out, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
    return 12;
}

bool begins_json_escape(std::string_view rest) {
    return fits_beginning(rest, "\\uXXXX\\uXXXX");
}

// The names an HTML character reference may give, with what they stand for (browsers also read
// the upper-case names that older pages use).
constexpr std::array<std::pair<std::string_view, char>, 9> kHtmlNames = {{
    {"&quot;", '"'},
    {"&amp;", '&'},
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&apos;", '\''},
    {"&QUOT;", '"'},
    {"&AMP;", '&'},
    {"&LT;", '<'},
    {"&GT;", '>'},
}};

// Digits a numeric reference may have: enough for U+10FFFF, leading zeros included.
constexpr std::size_t kMostDecimalDigits = 7;
constexpr std::size_t kMostHexDigits = 6;

// The base and where the digits of the numeric reference at the start of `rest` begin.
std::pair<int, std::size_t> numeric_reference_digits(std::string_view rest) {
    const bool hex = rest.size() > 2 && (rest[2] == 'x' || rest[2] == 'X');
    return hex ? std::pair{16, std::size_t{3}} : std::pair{10, std::size_t{2}};
}

// &quot; &amp; &lt; &gt; &apos;, &#NN; in decimal and &#xNN; in hex.
std::size_t undo_html_reference(std::string_view rest, std::string& out) {
    for (const auto& [name, character] : kHtmlNames) {
        if (rest.starts_with(name)) {
            out += character;
            return name.size();
        }
    }
    if (!rest.starts_with("&#")) return 0;
    const auto [base, first] = numeric_reference_digits(rest);
    const std::size_t most = base == 16 ? kMostHexDigits : kMostDecimalDigits;
    std::size_t count = 0;
    while (count < most && first + count < rest.size() && digit_value(rest[first + count], base) >= 0) ++count;
    const std::size_t end = first + count;
    if (count == 0 || end >= rest.size() || rest[end] != ';') return 0;
    const char32_t code = *number(rest.substr(first), count, base);
    if (code > 0x10FFFF) return 0;
    append_utf8(out, code);
    return end + 1;
}

bool begins_html_reference(std::string_view rest) {
    for (const auto& [name, character] : kHtmlNames) {
        if (rest.size() < name.size() && name.starts_with(rest)) return true;
    }
    if (!rest.starts_with("&#")) return false;
    const auto [base, first] = numeric_reference_digits(rest);
    const std::size_t most = base == 16 ? kMostHexDigits : kMostDecimalDigits;
    const std::string_view digits = rest.substr(first);
    return digits.size() <= most &&
           std::all_of(digits.begin(), digits.end(), [base = base](char c) { return digit_value(c, base) >= 0; });
}

// %XX in either case.
std::size_t undo_percent_encoding(std::string_view rest, std::string& out) {
    const auto byte = number(rest.substr(1), 2);
    if (!byte) return 0;
    out += static_cast<char>(*byte);
    return 3;
}

bool begins_percent_encoding(std::string_view rest) {
    return fits_beginning(rest, "%XX");
}

// The most bytes one byte of a secret can take in one encoding ("&#x000022;" for a quote), and so
// in as many rounds of them as the check undoes.
constexpr std::size_t kMostEncodedBytesPerByte = 10;
constexpr int kDecodingRounds = 4;
constexpr std::size_t kMostBytesPerSecretByte = [] {
    std::size_t bytes = 1;
    for (int round = 0; round < kDecodingRounds; ++round) bytes *= kMostEncodedBytesPerByte;
    return bytes;
}();

// What one round of one encoding gave; when it undid nothing, no text is kept (it is the same).
struct Decoded {
    std::string text;
    bool changed = false;
};

// `text` with one encoding undone once, byte by byte: a NUL is a character like any other, and
// bytes that are not UTF-8 pass as they are. `lead` is the byte every encoded character begins
// with; `undo` undoes the one at the start of its text and answers its length (zero when there is
// none); `begins` tells whether the end of a text could be the beginning of one. When `cut`, an
// encoded character that the end of the text breaks off is left out.
template <char lead, std::size_t (*undo)(std::string_view, std::string&), bool (*begins)(std::string_view)>
Decoded decode(std::string_view text, bool cut) {
    Decoded decoded;
    std::string& out = decoded.text;
    std::string character;
    std::size_t copied = 0;  // how much of `text` went into `out`
    for (std::size_t at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at)) {
        const std::string_view rest = text.substr(at);
        character.clear();
        const std::size_t length = undo(rest, character);
        if (length == 0 && !(cut && begins(rest))) {
            ++at;
            continue;
        }
        if (!decoded.changed) out.reserve(text.size());
        decoded.changed = true;
        out.append(text.substr(copied, at - copied));
        if (length == 0) return decoded;
        out += character;
        at += length;
        copied = at;
    }
    if (decoded.changed) out.append(text.substr(copied));
    return decoded;
}

constexpr auto decode_json = decode<'\\', undo_json_escape, begins_json_escape>;
constexpr Decoded (*kDecoders[])(std::string_view, bool) = {
    decode_json,
    decode<'&', undo_html_reference, begins_html_reference>,
    decode<'%', undo_percent_encoding, begins_percent_encoding>,
};

// Whether a secret shows in `text` as it is or once `rounds` rounds of decoding are done, each
// undoing every encoding alone on every text the round before gave. `cut`: the reply went on past
// the end of `text`, so the beginning of a secret there counts as well.
bool shows_in_rounds(std::string_view text, const std::vector<Pattern>& secrets, bool cut, int rounds) {
    for (const Pattern& secret : secrets) {
        const std::size_t matched = secret.read(text);
        if (matched == secret.size() || (cut && matched > 0)) return true;
    }
    if (rounds == 0) return false;
    // An encoding that undoes nothing gives the same text, whose rounds are all looked at already.
    return std::any_of(std::begin(kDecoders), std::end(kDecoders), [&](const auto& decode) {
        const Decoded decoded = decode(text, cut);
        return decoded.changed && shows_in_rounds(decoded.text, secrets, cut, rounds - 1);
    });
}

std::vector<Pattern> patterns(std::span<const std::string> secrets) {
    std::vector<Pattern> all;
    for (const std::string& secret : secrets) {
        if (!secret.empty()) all.emplace_back(secret);
    }
    return all;
}

}  // namespace

std::string undo_json_escapes(std::string_view text, bool cut) {
    Decoded decoded = decode_json(text, cut);
    return decoded.changed ? std::move(decoded.text) : std::string(text);
}

bool shows_secret(std::string_view text, std::span<const std::string> secrets) {
    return shows_in_rounds(text, patterns(secrets), false, kDecodingRounds);
}

std::string reply_excerpt(std::string_view text, std::span<const std::string> secrets, bool cut) {
    const std::vector<std::string> forms = secret_forms(secrets);
    // Secrets are withheld before the cut, so that none is left half-quoted at the end.
    std::string excerpt;
    const std::size_t end = mask(excerpt, text, forms, cut, kExcerptBytes);
    if (!forms.empty()) {
        // A peer may encode a secret in a way no form above foresees ("\u00e4", "\/", "&quot;",
        // "%22", one inside another): when one shows through the excerpt, or runs across its end,
        // none of the body is quoted.
        const std::vector<Pattern> watched = patterns(secrets);
        std::size_t longest = 0;
        for (const Pattern& secret : watched) longest = std::max(longest, secret.size());
        const std::string_view reach = text.substr(end, longest * kMostBytesPerSecretByte);
        const bool to_the_end = end + reach.size() == text.size();
        std::string read = excerpt;
        mask(read, reach, forms, cut && to_the_end, std::string::npos);
        // The excerpt alone too: what its end breaks off is quoted as it is, and may complete a
        // secret that the bytes after it would have decoded otherwise.
        if (shows_in_rounds(excerpt, watched, false, kDecodingRounds) ||
            shows_in_rounds(read, watched, cut && to_the_end, kDecodingRounds))
            return withheld_body_text(text);
    }
    if (end < text.size() || cut) excerpt += kCutMark;
    return excerpt;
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
