#include "net/http.h"

#include "support/fakes/fake_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace pelto::net {
namespace {

using testing::FakeServer;
using ::testing::HasSubstr;
using testing::HeaderList;
using testing::ScriptedReply;

using namespace std::chrono_literals;

struct ExchangeCase {
    const char* name;
    Method method;
    const char* target;  // path and query as sent
    Headers headers;
    std::optional<std::string> body;
    bool carries_secret;
    ScriptedReply reply;
    const char* expect_method;
    const char* expect_path;
    const char* expect_query;
};

TEST(HttpClientTest, SendsMethodPathHeadersAndBodyAndReturnsReply) {
    const ExchangeCase cases[] = {
        {"get with bearer",
         Method::Get,
         "/rest/v1/users?id=eq.u1&select=*",
         {{"Authorization", "Bearer t0k"}},
         std::nullopt,
         true,
         {200, R"([{"id":"u1"}])"},
         "GET",
         "/rest/v1/users",
         "id=eq.u1&select=*"},
        {"post json",
         Method::Post,
         "/api/desktop/sync",
         {{"Content-Type", "application/json"}, {"X-API-Key", "k"}},
         R"({"activities":[]})",
         true,
         {201, ""},
         "POST",
         "/api/desktop/sync",
         ""},
        {"patch json",
         Method::Patch,
         "/api/desktop/settings",
         {{"Content-Type", "application/json"}},
         R"({"screenshots_enabled":false})",
         false,
         {200, R"({"success":true})"},
         "PATCH",
         "/api/desktop/settings",
         ""},
        {"delete without body",
         Method::Delete,
         "/rest/v1/activities?user_id=eq.u1",
         {{"apikey", "anon"}},
         std::nullopt,
         false,
         {204, ""},
         "DELETE",
         "/rest/v1/activities",
         "user_id=eq.u1"},
        {"post without body",
         Method::Post,
         "/api/client-errors",
         {},
         std::nullopt,
         false,
         {200, "ok"},
         "POST",
         "/api/client-errors",
         ""},
        {"large body",
         Method::Post,
         "/big",
         {{"Content-Type", "application/json"}},
         std::string(3 << 20, 'x'),
         false,
         {200, std::string(2 << 20, 'y')},
         "POST",
         "/big",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.on(c.expect_method, c.expect_path, c.reply);
        HttpClient client;
        Request request{c.method, server.url() + c.target, c.headers, c.body, c.carries_secret};

        auto response = client.send(request);

        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, c.reply.status);
        EXPECT_EQ(response->body, c.reply.body);
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.expect_method);
        EXPECT_EQ(seen[0].path, c.expect_path);
        EXPECT_EQ(seen[0].query, c.expect_query);
        EXPECT_EQ(seen[0].body, c.body.value_or(""));
        for (const auto& [name, value] : c.headers) EXPECT_EQ(seen[0].header(name), value) << name;
        EXPECT_FALSE(seen[0].header("Expect")) << "a body must not wait for 100-continue";
    }
}

TEST(HttpClientTest, ReusedClientKeepsRequestsApart) {
    FakeServer server;
    server.on("POST", "/a", {200, "A"});
    server.on("GET", "/b", {404, "B"});
    HttpClient client;
    auto first = client.send(Request::json(Method::Post, server.url() + "/a", "{}", false));
    auto second = client.send(Request{Method::Get, server.url() + "/b", {}, std::nullopt, false});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "A");
    EXPECT_EQ(second->status, 404);
    EXPECT_EQ(second->body, "B");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The second request must not inherit the first one's method, headers or body.
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
    EXPECT_FALSE(seen[1].header("Content-Type"));
}

TEST(HttpClientTest, SharedClientServesThreadsOneAtATime) {
    FakeServer server;
    server.on("GET", "/n", {200, "n"});
    HttpClient client;
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                if (auto r = client.send(Request{Method::Get, server.url() + "/n"}); r && r->body == "n") ++successes;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(successes, 20);
}

TEST(HttpClientTest, StatusTextAndSuccessRange) {
    const struct {
        int status;
        const char* text;
        bool success;
    } cases[] = {
        {199, "199", false},
        {200, "200 OK", true},
        {201, "201 Created", true},
        {204, "204 No Content", true},
        {207, "207 Multi-Status", true},
        {299, "299", true},
        {300, "300 Multiple Choices", false},
        {302, "302 Found", false},
        {401, "401 Unauthorized", false},
        {403, "403 Forbidden", false},
        {429, "429 Too Many Requests", false},
        {500, "500 Internal Server Error", false},
        {503, "503 Service Unavailable", false},
    };
    for (const auto& c : cases) {
        Response r{c.status, ""};
        EXPECT_EQ(r.status_text(), c.text);
        EXPECT_EQ(r.is_success(), c.success) << c.status;
    }
}

TEST(HttpClientTest, RedirectIsReturnedNotFollowed) {
    FakeServer server;
    server.on("GET", "/start", {302, "", "text/plain", {{"Location", "/target"}}});
    server.on("GET", "/target", {200, "moved"});
    HttpClient client;
    auto response = client.send(Request{Method::Get, server.url() + "/start"});
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 302);
    EXPECT_TRUE(server.requests_to("GET", "/target").empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClientTest, SilentServerFailsWithinTheTotalTimeout) {
    FakeServer server;
    server.on("GET", "/slow", {200, "late", "text/plain", {}, std::chrono::hours(1)});
    HttpClient client(ClientOptions{.connect_timeout = 2s, .total_timeout = 300ms});
    const auto started = std::chrono::steady_clock::now();
    auto response = client.send(Request{Method::Get, server.url() + "/slow"});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error().message, HasSubstr("network error"));
    EXPECT_THAT(response.error().message, HasSubstr("timed out"));
    EXPECT_LT(took, 5s);
}

TEST(HttpClientTest, RefusedConnectionIsANetworkError) {
    const int port = testing::unused_loopback_port();
    HttpClient client(ClientOptions{.connect_timeout = 2s, .total_timeout = 5s});
    auto response = client.send(Request{Method::Get, "http://127.0.0.1:" + std::to_string(port) + "/x"});
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error().message, HasSubstr("network error"));
    EXPECT_EQ(response.error().kind, ErrorKind::Network);
}

TEST(HttpClientTest, SelfSignedCertificateIsRefusedUnlessTrusted) {
    testing::TempDir dir;
    const auto tls = testing::write_self_signed_certificate(dir.path());
    FakeServer server(tls);
    server.on("GET", "/api/encryption-keys", {200, R"({"ok":true})"});
    ASSERT_THAT(server.url(), ::testing::StartsWith("https://"));
    Request request{
        Method::Get, server.url() + "/api/encryption-keys", {{"Authorization", "Bearer t"}}, std::nullopt, true};

    auto refused = HttpClient(ClientOptions{.total_timeout = 10s}).send(request);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, HasSubstr("network error"));
    EXPECT_THAT(refused.error().message, HasSubstr("certificate"));
    EXPECT_TRUE(server.requests().empty()) << "nothing may be sent over an unverified connection";

    // The same server is accepted once its certificate is trusted, so the refusal above came from
    // verification and not from a broken server.
    auto trusted = HttpClient(ClientOptions{.total_timeout = 10s, .ca_file = tls.certificate}).send(request);
    ASSERT_TRUE(trusted) << trusted.error().message;
    EXPECT_EQ(trusted->status, 200);
}

TEST(HttpClientTest, SecretGoesOnlyOverHttpsOrLoopback) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://portal.example.invalid/api", true},
        {"HTTPS://portal.example.invalid/api", true},
        {"http://127.0.0.1:3000/api", true},
        {"http://127.1.2.3/api", true},
        {"http://localhost:3000/api", true},
        {"http://LOCALHOST/api", true},
        {"http://[::1]:8080/api", true},
        {"http://10.255.255.1/api", false},
        {"http://portal.example.invalid/api", false},
        {"http://127.0.0.1.example.invalid/api", false},
        {"http://localhost.example.invalid/api", false},
        {"http://128.0.0.1/api", false},
        {"http://0.0.0.0/api", false},
        {"http://[::ffff:10.0.0.1]/api", false},
        {"http://127.0.0.1@10.255.255.1/api", false},
        {"ftp://127.0.0.1/file", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_secret_transport(c.url).has_value(), c.allowed) << c.url;
}

TEST(HttpClientTest, SecretRequestToPlainRemoteHttpIsRefusedBeforeConnecting) {
    HttpClient client(ClientOptions{.connect_timeout = 100ms, .total_timeout = 100ms});
    Request request = Request::json(Method::Post, "http://10.255.255.1/api/desktop/auth",
                                    R"({"email":"a@b.c","password":"hunter2"})", true);
    auto response = client.send(request);
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error().message, HasSubstr("Refusing to send credentials to 10.255.255.1"));
    EXPECT_THAT(response.error().message, ::testing::Not(HasSubstr("hunter2")));
}

TEST(HttpClientTest, CredentialHeadersMakeARequestSecretWithoutAFlag) {
    HttpClient client(ClientOptions{.connect_timeout = 100ms, .total_timeout = 100ms});
    const HeaderList secret_headers[] = {
        {{"Authorization", "Bearer token-1"}},
        {{"authorization", "Bearer token-1"}},
        {{"X-API-Key", "key-1"}},
        {{"x-api-key", "key-1"}},
        {{"apikey", "anon-1"}},
        {{"APIKEY", "anon-1"}},
    };
    for (const auto& headers : secret_headers) {
        Request request{Method::Get, "http://10.255.255.1/api/x", Headers(headers.begin(), headers.end())};
        EXPECT_TRUE(request.is_secret_bearing()) << headers[0].first;
        auto response = client.send(request);
        ASSERT_FALSE(response) << headers[0].first;
        EXPECT_THAT(response.error().message, HasSubstr("Refusing to send credentials to 10.255.255.1"));
    }
    EXPECT_FALSE((Request{Method::Get, "http://x/", {{"Accept", "application/json"}}}.is_secret_bearing()));
    EXPECT_TRUE((Request{Method::Post, "http://x/", {}, "{}", true}.is_secret_bearing()));
}

TEST(HttpClientTest, TokenGoesToMappedLoopbackButNotToTheUnspecifiedAddress) {
    FakeServer server;
    server.on("GET", "/api/x", {200, "ok"});
    HttpClient client(ClientOptions{.connect_timeout = 2s, .total_timeout = 5s});
    const std::string port = std::to_string(server.port());
    auto unspecified =
        client.send(Request{Method::Get, "http://0.0.0.0:" + port + "/api/x", {{"Authorization", "Bearer t"}}});
    ASSERT_FALSE(unspecified);
    EXPECT_THAT(unspecified.error().message, HasSubstr("Refusing to send credentials to 0.0.0.0"));
    EXPECT_TRUE(server.requests().empty());

    auto mapped = client.send(
        Request{Method::Get, "http://[::ffff:127.0.0.1]:" + port + "/api/x", {{"Authorization", "Bearer t"}}});
    ASSERT_TRUE(mapped) << mapped.error().message;
    EXPECT_EQ(mapped->body, "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer t");
}

// A server that answers one connection with a body that never ends (no length given).
class EndlessServer {
public:
    explicit EndlessServer(std::string status_line = "200 OK") {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, status_line = std::move(status_line)] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const std::string head =
                "HTTP/1.1 " + status_line + "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
            (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
            const std::string chunk(64 * 1024, 'x');
            while (::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) sent_ += chunk.size();
            ::close(client);
        });
    }
    ~EndlessServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

TEST(HttpClientTest, ReplyBodiesAreCapped) {
    constexpr std::size_t cap = 1 << 20;
    HttpClient client(ClientOptions{.connect_timeout = 2s, .total_timeout = 20s, .max_body_bytes = cap});
    EXPECT_EQ(reply_too_large_text(cap), "network error: the reply body is larger than 1048576 bytes");

    FakeServer server;
    server.on("GET", "/exact", {200, std::string(cap, 'a'), "text/plain"});
    server.on("GET", "/over", {200, std::string(cap + 1, 'a'), "text/plain"});
    auto exact = client.send(Request{Method::Get, server.url() + "/exact"});
    ASSERT_TRUE(exact) << exact.error().message;
    EXPECT_EQ(exact->body.size(), cap);
    auto over = client.send(Request{Method::Get, server.url() + "/over"});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, reply_too_large_text(cap));

    // Without a declared length the body is cut off as it arrives: an endless reply ends with the
    // cap's error instead of growing the client without bound.
    EndlessServer endless;
    auto streamed = client.send(Request{Method::Get, "http://127.0.0.1:" + std::to_string(endless.port()) + "/"});
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().message, reply_too_large_text(cap));

    // The client is still usable afterwards.
    auto again = client.send(Request{Method::Get, server.url() + "/exact"});
    ASSERT_TRUE(again) << again.error().message;
}

TEST(HttpClientTest, OnlyTheBeginningOfAFailuresBodyIsRead) {
    constexpr std::size_t kept = 64 << 10;
    HttpClient client(ClientOptions{.connect_timeout = 2s, .total_timeout = 20s, .max_error_body_bytes = kept});
    const std::string page(4 << 20, 'p');
    FakeServer server;
    const struct {
        const char* name;
        ScriptedReply reply;
        std::size_t body_size;
        bool cut;
    } cases[] = {
        {"failure past the limit", {503, page, "text/html"}, kept, true},
        {"failure at the limit", {401, std::string(kept, 'p'), "text/html"}, kept, false},
        {"redirect past the limit", {302, page, "text/html"}, kept, true},
        {"success of the same size", {200, page, "text/html"}, page.size(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/page", c.reply);
        auto response = client.send(Request{Method::Get, server.url() + "/page"});
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, c.reply.status);
        EXPECT_EQ(response->body.size(), c.body_size);
        EXPECT_EQ(response->body_cut, c.cut);
    }

    // A failure that never ends is a failure like any other, not a transfer error.
    EndlessServer endless("503 Service Unavailable");
    auto streamed = client.send(Request{Method::Get, "http://127.0.0.1:" + std::to_string(endless.port()) + "/"});
    ASSERT_TRUE(streamed) << streamed.error().message;
    EXPECT_EQ(streamed->status, 503);
    EXPECT_EQ(streamed->body.size(), kept);
    EXPECT_TRUE(streamed->body_cut);
}

TEST(HttpClientTest, HeaderValueCannotSmuggleAnotherHeader) {
    FakeServer server;
    HttpClient client;
    for (const char* value : {"tok\r\nX-Admin: 1", "tok\nX-Admin: 1"}) {
        auto response = client.send(Request{Method::Get, server.url() + "/x", {{"Authorization", value}}});
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().message, "invalid value for header Authorization");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
    HttpClient client;
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1:9/x", "gopher://127.0.0.1:9/x", "not a url"}) {
        auto response = client.send(Request{Method::Get, url});
        EXPECT_FALSE(response) << url << " answered " << (response ? response->body : "");
    }
}

}  // namespace
}  // namespace pelto::net
