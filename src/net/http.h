// The HTTP client every cloud call goes through (portal, Supabase, geolocation).
//
// One place holds the transport rules so no caller can forget one: every request has a connect
// and a total time-out, no redirect is followed, only http and https are spoken, TLS peers are
// verified, and a request that carries a password, token, API key or screenshot is refused before
// anything is sent unless it goes over https or stays on the loopback interface.
//
// A reply of any status is a successful exchange here; callers decide what a status means.
// Failures of the transport itself (no connection, time-out, TLS, name not resolved) come back as
// errors whose text starts with "network error: ".
#pragma once

#include "core/result.h"

#include <chrono>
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
    // A password, token, API key or screenshot travels with this request.
    bool carries_secret = false;

    // A request whose body is JSON text, with its "Content-Type" header set.
    static Request json(Method method, std::string url, std::string body, bool carries_secret);
};

struct Response {
    int status = 0;
    std::string body;

    bool is_success() const { return status >= 200 && status <= 299; }
    // "401 Unauthorized".
    std::string status_text() const;
};

struct ClientOptions {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds total_timeout{std::chrono::seconds(60)};
    // Extra trust anchors (PEM); the system's store is used when unset.
    std::optional<std::filesystem::path> ca_file;
};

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

// Whether a secret may travel to this URL: https anywhere, plain http only to 127.0.0.0/8, ::1 or
// "localhost". Fails with the reason when it may not, or when the URL does not parse.
Status check_secret_transport(std::string_view url);

}  // namespace pelto::net
