#include "net/http.h"

#include "core/text.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace pelto::net {

namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

const char* method_name(Method method) {
    switch (method) {
        case Method::Get:
            return "GET";
        case Method::Post:
            return "POST";
        case Method::Patch:
            return "PATCH";
        case Method::Delete:
            return "DELETE";
    }
    return "GET";
}

// The parsed URL that both the safety check and the transfer use, so the host that was checked is
// the host that is contacted.
struct ParsedUrl {
    UrlHandle handle;
    std::string scheme;
    std::string host;  // IPv6 literals keep their brackets, as curl gives them
};

Result<ParsedUrl> parse_url(std::string_view url) {
    UrlHandle handle(curl_url());
    if (!handle) return fail("network error: out of memory", ErrorKind::Network);
    const std::string text(url);
    if (const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
        return fail(fmt::format("invalid URL: {}", curl_url_strerror(rc)));
    auto part = [&](CURLUPart which) -> std::string {
        char* raw = nullptr;
        if (curl_url_get(handle.get(), which, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
        CurlText owned(raw);
        return owned.get();
    };
    std::string scheme = text::to_lower(part(CURLUPART_SCHEME));
    std::string host = text::to_lower(part(CURLUPART_HOST));
    return ParsedUrl{std::move(handle), std::move(scheme), std::move(host)};
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        // curl keeps a zone id ("%25eth0") inside the brackets; no loopback address carries one.
        const std::string inner(host.substr(1, host.size() - 2));
        in6_addr address{};
        if (inet_pton(AF_INET6, inner.c_str(), &address) != 1) return false;
        if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
        // An IPv4 address written as IPv6 (::ffff:127.0.0.1) is what it maps to.
        return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
    }
    const std::string name(host);
    in_addr address{};
    if (inet_pton(AF_INET, name.c_str(), &address) != 1) return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool is_secret_header(std::string_view name) {
    const std::string lower = text::to_lower(name);
    return lower == "authorization" || lower == "x-api-key" || lower == "apikey";
}

Status check_parsed(const ParsedUrl& url) {
    if (url.scheme == "https") return ok();
    if (url.scheme == "http" && is_loopback_host(url.host)) return ok();
    return fail(
        fmt::format("Refusing to send credentials to {}: a secret travels only over https or to a loopback address",
                    url.host.empty() ? std::string("an unnamed host") : url.host));
}

struct BodySink {
    CURL* curl = nullptr;
    std::string body;
    std::size_t limit = 0;
    std::size_t failure_limit = 0;
    bool status_known = false;
    bool failure = false;
    bool too_large = false;
    bool cut = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BodySink*>(target);
    const std::size_t n = size * count;
    if (!sink->status_known) {
        // The status line has been read before the first byte of the body arrives.
        sink->status_known = true;
        long status = 0;
        curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
        sink->failure = status < 200 || status > 299;
        if (sink->failure) sink->limit = std::min(sink->limit, sink->failure_limit);
    }
    if (n > sink->limit - sink->body.size()) {
        // A failure's body is only ever quoted in part: its beginning stands for it.
        if (sink->failure) {
            sink->body.append(data, sink->limit - sink->body.size());
            sink->cut = true;
        } else {
            sink->too_large = true;
        }
        return 0;  // any count other than n ends the transfer
    }
    sink->body.append(data, n);
    return n;
}

}  // namespace

Request Request::json(Method method, std::string url, std::string body, bool carries_secret) {
    Request request;
    request.method = method;
    request.url = std::move(url);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
    request.carries_secret = carries_secret;
    return request;
}

bool Request::is_secret_bearing() const {
    if (carries_secret) return true;
    return std::any_of(headers.begin(), headers.end(),
                       [](const auto& header) { return is_secret_header(header.first); });
}

std::vector<std::string> Request::secrets() const {
    std::vector<std::string> values = body_secrets;
    for (const auto& [name, value] : headers) {
        if (!is_secret_header(name)) continue;
        // "Bearer <token>": the token is what a peer could hand back on its own.
        const std::size_t space = value.find(' ');
        if (text::to_lower(name) == "authorization" && space != std::string::npos)
            values.push_back(value.substr(space + 1));
        else
            values.push_back(value);
    }
    return values;
}

std::string reply_too_large_text(std::size_t max_body_bytes) {
    return fmt::format("network error: the reply body is larger than {} bytes", max_body_bytes);
}

std::string Response::status_text() const {
    return net::status_text(status);
}

struct HttpClient::State {
    ClientOptions options;
    std::mutex mutex;  // a curl handle serves one transfer at a time
    CurlHandle handle;
};

HttpClient::HttpClient(ClientOptions options) : state_(std::make_unique<State>()) {
    global_init_once();
    state_->options = std::move(options);
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

const ClientOptions& HttpClient::options() const {
    return state_->options;
}

Result<Response> HttpClient::send(const Request& request) {
    if (request.body && request.method == Method::Get) return fail("a GET request carries no body");
    // A line break in a value taken from a reply (a token, say) would otherwise start a header of
    // the sender's choosing. The value is not quoted: it may be a secret.
    for (const auto& [name, value] : request.headers)
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return fail(fmt::format("invalid value for header {}", name));
    ParsedUrl url = PELTO_TRY(parse_url(request.url));
    if (request.is_secret_bearing()) PELTO_TRY_STATUS(check_parsed(url));

    std::lock_guard lock(state_->mutex);
    if (!state_->handle) {
        state_->handle.reset(curl_easy_init());
        if (!state_->handle) return fail("network error: could not create an HTTP handle", ErrorKind::Network);
    }
    CURL* curl = state_->handle.get();
    // Reset drops every option of the previous request but keeps its open connections.
    curl_easy_reset(curl);

    HeaderList headers;
    auto add_header = [&](const std::string& line) -> bool {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return false;
        if (!headers) headers.reset(grown);  // appending returns the head, which is new only once
        return true;
    };
    for (const auto& [name, value] : request.headers)
        if (!add_header(value.empty() ? name + ";" : name + ": " + value))
            return fail("network error: out of memory", ErrorKind::Network);
    // curl would otherwise pause larger bodies for a "100 Continue" that some servers never send.
    if (!add_header("Expect:")) return fail("network error: out of memory", ErrorKind::Network);

    char error_buffer[CURL_ERROR_SIZE] = {};
    const ClientOptions& options = state_->options;
    BodySink sink{.curl = curl, .limit = options.max_body_bytes, .failure_limit = options.max_error_body_bytes};

    curl_easy_setopt(curl, CURLOPT_CURLU, url.handle.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file->c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    // Worker threads must not get signals from the resolver's time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Traffic meant for this machine must not detour through a proxy named in the environment.
    if (is_loopback_host(url.host)) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // A declared length past the cap ends the transfer before any of the body arrives.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

    switch (request.method) {
        case Method::Get:
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            break;
        case Method::Post:
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            break;
        case Method::Patch:
        case Method::Delete:
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_name(request.method));
            break;
    }
    if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == Method::Post) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    }

    const CURLcode rc = curl_easy_perform(curl);
    // The URL handle dies with this call; the easy handle must not keep pointing at it.
    curl_easy_setopt(curl, CURLOPT_CURLU, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (sink.cut) return Response{static_cast<int>(status), std::move(sink.body), true};
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) return fail(reply_too_large_text(options.max_body_bytes));
    if (rc != CURLE_OK) {
        const char* what = curl_easy_strerror(rc);
        if (error_buffer[0] != '\0' && std::strcmp(error_buffer, what) != 0)
            return fail(fmt::format("network error: {} ({})", what, error_buffer), ErrorKind::Network);
        return fail(fmt::format("network error: {}", what), ErrorKind::Network);
    }
    return Response{static_cast<int>(status), std::move(sink.body)};
}

std::string status_text(int status) {
    const char* reason = nullptr;
    switch (status) {
        case 100:
            reason = "Continue";
            break;
        case 101:
            reason = "Switching Protocols";
            break;
        case 102:
            reason = "Processing";
            break;
        case 103:
            reason = "Early Hints";
            break;
        case 200:
            reason = "OK";
            break;
        case 201:
            reason = "Created";
            break;
        case 202:
            reason = "Accepted";
            break;
        case 203:
            reason = "Non-Authoritative Information";
            break;
        case 204:
            reason = "No Content";
            break;
        case 205:
            reason = "Reset Content";
            break;
        case 206:
            reason = "Partial Content";
            break;
        case 207:
            reason = "Multi-Status";
            break;
        case 208:
            reason = "Already Reported";
            break;
        case 226:
            reason = "IM Used";
            break;
        case 300:
            reason = "Multiple Choices";
            break;
        case 301:
            reason = "Moved Permanently";
            break;
        case 302:
            reason = "Found";
            break;
        case 303:
            reason = "See Other";
            break;
        case 304:
            reason = "Not Modified";
            break;
        case 305:
            reason = "Use Proxy";
            break;
        case 307:
            reason = "Temporary Redirect";
            break;
        case 308:
            reason = "Permanent Redirect";
            break;
        case 400:
            reason = "Bad Request";
            break;
        case 401:
            reason = "Unauthorized";
            break;
        case 402:
            reason = "Payment Required";
            break;
        case 403:
            reason = "Forbidden";
            break;
        case 404:
            reason = "Not Found";
            break;
        case 405:
            reason = "Method Not Allowed";
            break;
        case 406:
            reason = "Not Acceptable";
            break;
        case 407:
            reason = "Proxy Authentication Required";
            break;
        case 408:
            reason = "Request Timeout";
            break;
        case 409:
            reason = "Conflict";
            break;
        case 410:
            reason = "Gone";
            break;
        case 411:
            reason = "Length Required";
            break;
        case 412:
            reason = "Precondition Failed";
            break;
        case 413:
            reason = "Payload Too Large";
            break;
        case 414:
            reason = "URI Too Long";
            break;
        case 415:
            reason = "Unsupported Media Type";
            break;
        case 416:
            reason = "Range Not Satisfiable";
            break;
        case 417:
            reason = "Expectation Failed";
            break;
        case 418:
            reason = "I'm a teapot";
            break;
        case 421:
            reason = "Misdirected Request";
            break;
        case 422:
            reason = "Unprocessable Entity";
            break;
        case 423:
            reason = "Locked";
            break;
        case 424:
            reason = "Failed Dependency";
            break;
        case 426:
            reason = "Upgrade Required";
            break;
        case 428:
            reason = "Precondition Required";
            break;
        case 429:
            reason = "Too Many Requests";
            break;
        case 431:
            reason = "Request Header Fields Too Large";
            break;
        case 451:
            reason = "Unavailable For Legal Reasons";
            break;
        case 500:
            reason = "Internal Server Error";
            break;
        case 501:
            reason = "Not Implemented";
            break;
        case 502:
            reason = "Bad Gateway";
            break;
        case 503:
            reason = "Service Unavailable";
            break;
        case 504:
            reason = "Gateway Timeout";
            break;
        case 505:
            reason = "HTTP Version Not Supported";
            break;
        case 506:
            reason = "Variant Also Negotiates";
            break;
        case 507:
            reason = "Insufficient Storage";
            break;
        case 508:
            reason = "Loop Detected";
            break;
        case 510:
            reason = "Not Extended";
            break;
        case 511:
            reason = "Network Authentication Required";
            break;
        default:
            break;
    }
    return reason ? fmt::format("{:03} {}", status, reason) : fmt::format("{:03}", status);
}

Status check_secret_transport(std::string_view url) {
    const ParsedUrl parsed = PELTO_TRY(parse_url(url));
    return check_parsed(parsed);
}

}  // namespace pelto::net
