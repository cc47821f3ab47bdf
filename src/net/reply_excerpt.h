// What of a peer's reply may be quoted in an error text, a log line, an answer or a report.
//
// Error texts carry the reply body so that a person (and the callers that search them for
// phrases) can tell why a peer refused, but a body is the peer's choice: it can be megabytes long,
// and a peer that echoes the request hands back the password, token or API key that the request
// carried. So a body is quoted only as an excerpt: every secret of its request replaced by a fixed
// mark first, then cut to its first kibibyte on a character boundary. A peer may hand a secret back
// encoded (JSON escapes, HTML character references, percent-encoding, one inside another): when a
// secret still shows in the excerpt, or across its end as far as an encoded secret can reach, as it
// is or after up to four rounds of undoing those encodings (shows_secret below), the body is
// withheld whole. A successful reply is logged by its size alone.
#pragma once

#include "net/http.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pelto::net {

// The most bytes of a body that an excerpt keeps.
inline constexpr std::size_t kExcerptBytes = 1024;
// What stands in for a secret of the request.
inline constexpr std::string_view kSecretMark = "[secret]";
// What follows an excerpt that is not the whole body.
inline constexpr std::string_view kCutMark = "... [cut]";

// The reply's body as an error or log text may quote it. The mark of a cut also follows a body of
// which the client kept only the beginning (Response::body_cut).
std::string body_excerpt(const Request& request, const Response& response);

// The same rules for any other text taken from a reply (a decode error that quotes a value, a part
// of the body), given the secrets to withhold (Request::secrets()). `cut` says that `text` is
// already only the beginning of something longer.
std::string reply_excerpt(std::string_view text, std::span<const std::string> secrets, bool cut = false);

// "2048 bytes": how a successful reply's body is logged.
std::string body_size_text(std::string_view body);

// "[withheld, 2048 bytes]": what stands for a body of which nothing may be quoted.
std::string withheld_body_text(std::string_view body);

// `text` with its JSON escapes undone once: \" \\ \/ \b \f \n \r \t and \uXXXX in either case
// (a pair of them for a character past U+FFFF). What is no escape stays as it is; when `cut`, an
// escape that the end of the text breaks off is left out.
std::string undo_json_escapes(std::string_view text, bool cut = false);

// Whether a secret shows in `text` as it is or after up to four rounds of decoding, each undoing
// on every text the round before gave, one at a time, JSON escapes (as above), HTML character
// references (&quot; &amp; &lt; &gt; &apos; and the upper-case names, &#NN; and &#xNN; of up to 7
// decimal or 6 hex digits) and percent-encoding (%XX in either case). Bytes that are not UTF-8 and
// NULs are read like any other.
bool shows_secret(std::string_view text, std::span<const std::string> secrets);

}  // namespace pelto::net
