// Scriptable HTTP servers on 127.0.0.1 that stand in for the portal, the Supabase project and the
// geolocation service in tests. Each listens on an ephemeral port from construction on, answers
// from a table of scripted replies (method and path -> status, body, headers, optional delay) and
// records every request it receives. A delayed reply is released early when the server stops, so
// a "server that never answers" costs a test nothing at shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelto::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Holds the requests whose reply carries it until the test opens it, so a test can act (advance a
// manual clock, store a row) while a request is in flight. Stopping the server opens it.
class Gate {
public:
    void open();
    // Blocks until `count` requests have reached the gate; false after `limit` of real time (a
    // test failure, never a pacing device).
    bool wait_for_arrivals(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
    size_t arrivals() const;

    // For the server: counts the request in and waits until the gate is open.
    void pass();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t arrivals_ = 0;
    bool open_ = false;
};

struct RecordedRequest {
    std::string method;
    std::string path;   // as sent, before "?" (not percent-decoded)
    std::string query;  // as sent, after "?" ("" when there is none)
    HeaderList headers;
    std::string body;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    HeaderList headers;
    // How long the server waits before answering; std::chrono::hours(1) means "never".
    std::chrono::milliseconds delay{0};
    // When set, the reply waits for the gate to open (before any delay).
    std::shared_ptr<Gate> gate;
    // When set, the body is made from the request instead (a peer that echoes what it was sent).
    std::function<std::string(const RecordedRequest&)> body_from_request;
    // When set, the server sends the status line and the headers, then closes the connection
    // before the body (a peer that went away in the middle of its reply).
    bool drop_connection = false;
};

struct TlsFiles {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path private_key;  // PEM
};

// Writes a fresh self-signed certificate for 127.0.0.1 and localhost into `dir`.
TlsFiles write_self_signed_certificate(const std::filesystem::path& dir);

// A loopback port on which nothing listens (it was free a moment ago): connections are refused.
int unused_loopback_port();

class FakeServer {
public:
    // Plain HTTP, or HTTPS with the given certificate.
    explicit FakeServer(std::optional<TlsFiles> tls = std::nullopt);
    virtual ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // "http://127.0.0.1:<port>" (or https).
    std::string url() const;
    int port() const;

    // Scripts the reply to METHOD path. A path with "?query" matches only that exact query and
    // wins over the bare path. Replaces earlier replies of the same route.
    void on(const std::string& method, const std::string& path, ScriptedReply reply);
    // Replies given in turn; the last one repeats.
    void on_sequence(const std::string& method, const std::string& path, std::vector<ScriptedReply> replies);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The one person, and their organisation, that both the portal and the Supabase project know.
struct FakePerson {
    static constexpr const char* kEmail = "person@example.com";
    static constexpr const char* kOrganizationId = "org-1";
    static constexpr const char* kOrganizationName = "Example Oy";
};

// The portal, with a successful reply for every endpoint the agent uses.
class FakePortal : public FakeServer, public FakePerson {
public:
    static constexpr const char* kApiKey = "pk_test_fake_api_key";
    static constexpr const char* kUserId = "user-portal-1";
    static constexpr const char* kEncryptionKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    static constexpr const char* kAccessToken = "portal-access-token-2";
    static constexpr const char* kRefreshToken = "portal-refresh-token-2";

    explicit FakePortal(std::optional<TlsFiles> tls = std::nullopt);
};

// The Supabase project: the two token grants, the users table, and upserts and deletes on the
// activities and ai_contexts tables.
class FakeSupabase : public FakeServer, public FakePerson {
public:
    static constexpr const char* kAccessToken = "supabase-access-token";
    static constexpr const char* kRefreshToken = "supabase-refresh-token";
    static constexpr const char* kUserId = "user-supabase-1";

    explicit FakeSupabase(std::optional<TlsFiles> tls = std::nullopt);
};

// The IP geolocation service ("/json/").
class FakeGeolocation : public FakeServer {
public:
    static constexpr const char* kCity = "Tampere";
    static constexpr const char* kCountry = "Finland";

    FakeGeolocation();
};

}  // namespace pelto::testing
