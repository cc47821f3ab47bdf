// The HTTP client every cloud call goes through (portal, Supabase, geolocation).
//
// One place holds the transport rules so no caller can forget one: every request has a connect
// and a total time-out, no redirect is followed, only http and https are spoken, TLS peers are
// verified, reply bodies have a size cap, and a request that carries a password, token, API key or
// screenshot is refused before anything is sent unless it goes over https or stays on the loopback
// interface.
//
// A reply of any status is a successful exchange here; callers decide what a status means.
// Failures of the transport itself (no connection, time-out, TLS, name not resolved) come back as
// errors whose text starts with "network error: ".
#pragma once

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelto::net {

enum class Method { Get, Post, Patch, Delete };

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    Method method = Method::Get;
    std::string url;
    Headers headers;
    std::optional<std::string> body;
    // The body holds a password, token, API key or screenshot; set by whoever builds the body.
    // Secret headers need no mark: they are recognised by name (see is_secret_bearing).
    bool carries_secret = false;
    // The secret values that the body holds (a password, a refresh token), so that a reply that
    // echoes them is never quoted with them (see reply_excerpt.h).
    std::vector<std::string> body_secrets;

    // A request whose body is JSON text, with its "Content-Type" header set.
    static Request json(Method method, std::string url, std::string body, bool carries_secret);

    // True when the body is marked secret or a header carries credentials ("Authorization",
    // "X-API-Key" or "apikey", in any letter case); such a request goes only over https or to a
    // loopback address.
    bool is_secret_bearing() const;
    // Every secret value this request carries: body_secrets and the values of its credential
    // headers (the token alone of an "Authorization" value with a scheme).
    std::vector<std::string> secrets() const;
};

struct Response {
    int status = 0;
    std::string body;
    // A failure whose body was longer than ClientOptions::max_error_body_bytes: `body` holds its
    // beginning and the rest was not read.
    bool body_cut = false;

    bool is_success() const { return status >= 200 && status <= 299; }
    // "401 Unauthorized".
    std::string status_text() const;
};

struct ClientOptions {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds total_timeout{std::chrono::seconds(60)};
    // Extra trust anchors (PEM); the system's store is used when unset.
    std::optional<std::filesystem::path> ca_file;
    // The largest reply body taken; a longer one fails the request with reply_too_large_text (a
    // failure's body is cut much earlier, see below, unless its declared length is past this).
    std::size_t max_body_bytes = std::size_t{256} << 20;
    // The most of a failure's body that is kept (only an excerpt of it is ever quoted); the
    // transfer ends there and the reply counts as received, with Response::body_cut set.
    std::size_t max_error_body_bytes = std::size_t{64} << 10;
};

// The error of a reply past ClientOptions::max_body_bytes ("network error: the reply body is larger
// than 1024 bytes").
std::string reply_too_large_text(std::size_t max_body_bytes);

// One client may be reused for many requests (connections are kept between them) and shared
// between threads; its requests then run one at a time.
class HttpClient {
public:
    explicit HttpClient(ClientOptions options = {});
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    Result<Response> send(const Request& request);

    const ClientOptions& options() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The three-digit code, a blank and the standard reason phrase ("404 Not Found"); the bare code
// for a status without a standard phrase.
std::string status_text(int status);

// Whether a secret may travel to this URL: https anywhere, plain http only to 127.0.0.0/8, ::1,
// ::ffff:127.0.0.0/104 or "localhost" (never 0.0.0.0, which some systems route to this machine
// and others do not). Fails with the reason when it may not, or when the URL does not parse.
Status check_secret_transport(std::string_view url);

}  // namespace pelto::net
