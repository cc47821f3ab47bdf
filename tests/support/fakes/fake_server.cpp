#include "support/fakes/fake_server.h"

#include "core/json.h"
#include "core/text.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace pelto::testing {

namespace fs = std::filesystem;

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (text::to_lower(key) == text::to_lower(name)) return value;
    return std::nullopt;
}

// ---- self-signed certificate ------------------------------------------------------------------

namespace {

template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("self-signed certificate: ") + what);
}

void write_pem(const fs::path& path, auto&& writer) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    check(file != nullptr, "cannot open output file");
    check(writer(file.get()) == 1, "cannot write PEM");
}

}  // namespace

TlsFiles write_self_signed_certificate(const fs::path& dir) {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    CertPtr cert(X509_new());
    check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
        check(ext != nullptr, "extension");
        check(X509_add_ext(cert.get(), ext.get(), -1) == 1, "add extension");
    }
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    TlsFiles files{dir / "server-cert.pem", dir / "server-key.pem"};
    write_pem(files.certificate, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
    write_pem(files.private_key,
              [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return files;
}

// ---- gates --------------------------------------------------------------------------------------

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

bool Gate::wait_for_arrivals(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return arrivals_ >= count; });
}

size_t Gate::arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

void Gate::pass() {
    std::unique_lock lock(mutex_);
    ++arrivals_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
}

// ---- the server ---------------------------------------------------------------------------------

struct FakeServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;

    mutable std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;
    std::map<std::string, std::vector<ScriptedReply>> routes;  // "METHOD target" -> replies
    std::vector<RecordedRequest> recorded;
    std::vector<std::shared_ptr<Gate>> gates;  // every gate scripted, opened when the server stops

    ScriptedReply take_reply(const std::string& method, const std::string& path, const std::string& query) {
        std::lock_guard lock(mutex);
        auto find = [&](const std::string& key) -> std::vector<ScriptedReply>* {
            auto it = routes.find(key);
            return it == routes.end() || it->second.empty() ? nullptr : &it->second;
        };
        std::vector<ScriptedReply>* replies = nullptr;
        if (!query.empty()) replies = find(method + " " + path + "?" + query);
        if (!replies) replies = find(method + " " + path);
        if (!replies) {
            json::Json body = {{"error", "no scripted reply for " + method + " " + path}};
            return ScriptedReply{404, json::to_text(body)};
        }
        ScriptedReply reply = replies->front();
        if (replies->size() > 1) replies->erase(replies->begin());
        return reply;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest record;
        record.method = req.method;
        const size_t question = req.target.find('?');
        record.path = req.target.substr(0, question);
        record.query = question == std::string::npos ? "" : req.target.substr(question + 1);
        for (const auto& [name, value] : req.headers) record.headers.emplace_back(name, value);
        record.body = req.body;
        {
            std::lock_guard lock(mutex);
            recorded.push_back(record);
        }
        const ScriptedReply reply = take_reply(record.method, record.path, record.query);
        if (reply.gate) reply.gate->pass();
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex);
            released.wait_for(lock, reply.delay, [&] { return stopping; });
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (reply.drop_connection) {
            // A provider that gives none of the promised bytes makes the server close the connection.
            res.set_content_provider(reply.body.size() + 1, reply.content_type.c_str(),
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
        } else if (reply.body_from_request)
            res.set_content(reply.body_from_request(record), reply.content_type.c_str());
        else
            res.set_content(reply.body, reply.content_type.c_str());
    }
};

FakeServer::FakeServer(std::optional<TlsFiles> tls) : impl_(std::make_unique<Impl>()) {
    if (tls) {
        impl_->server = std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->private_key.c_str());
        impl_->tls = true;
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    if (!impl_->server->is_valid()) throw std::runtime_error("fake server: cannot set up (certificate files?)");
    impl_->server->set_keep_alive_timeout(1);
    // Accepted sockets inherit TCP_NODELAY from the listening one; without it a reply written in
    // two parts waits for the client's delayed acknowledgement (~40 ms per request).
    impl_->server->set_socket_options([](socket_t sock) {
        httplib::default_socket_options(sock);
        const int on = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res);
    };
    impl_->server->Get(".*", handler);
    impl_->server->Post(".*", handler);
    impl_->server->Put(".*", handler);
    impl_->server->Patch(".*", handler);
    impl_->server->Delete(".*", handler);
    impl_->server->Options(".*", handler);
    // Loopback only: nothing a test sends may leave this machine.
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("fake server: cannot bind to 127.0.0.1");
    // The socket already listens, so requests made before the thread runs wait in the backlog.
    impl_->thread = std::thread([server = impl_->server.get()] { server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so a server stopped before that would never
    // end; wait for the loop (microseconds) before handing the server out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!impl_->server->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("fake server: did not start");
        std::this_thread::yield();
    }
}

FakeServer::~FakeServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->released.notify_all();
    for (const auto& gate : impl_->gates) gate->open();
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeServer::url() const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

int FakeServer::port() const {
    return impl_->port;
}

void FakeServer::on(const std::string& method, const std::string& path, ScriptedReply reply) {
    on_sequence(method, path, {std::move(reply)});
}

void FakeServer::on_sequence(const std::string& method, const std::string& path, std::vector<ScriptedReply> replies) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& reply : replies)
        if (reply.gate) impl_->gates.push_back(reply.gate);
    impl_->routes[method + " " + path] = std::move(replies);
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::vector<RecordedRequest> FakeServer::requests_to(std::string_view method, std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> matching;
    for (const auto& r : impl_->recorded)
        if (r.method == method && r.path == path) matching.push_back(r);
    return matching;
}

void FakeServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

int unused_loopback_port() {
    FakeServer gone;
    return gone.port();
}

// ---- the three services ----------------------------------------------------------------------

namespace {

ScriptedReply json_reply(int status, const json::Json& body) {
    return ScriptedReply{status, json::to_text(body)};
}

}  // namespace

FakePortal::FakePortal(std::optional<TlsFiles> tls) : FakeServer(std::move(tls)) {
    on("POST", "/api/desktop/auth",
       json_reply(200, {{"api_key", kApiKey},
                        {"user",
                         {{"id", kUserId},
                          {"email", kEmail},
                          {"organization_id", kOrganizationId},
                          {"organization_name", kOrganizationName}}}}));
    on("GET", "/api/encryption-keys", json_reply(200, {{"encryption_key", kEncryptionKey}, {"device_id", "device"}}));
    on("POST", "/api/desktop/sync", json_reply(200, {{"success", true}}));
    on("POST", "/api/ai/analyze-screenshot",
       json_reply(200, {{"success", true},
                        {"analysis",
                         {{"detected_task", "Writing code"},
                          {"extracted_text", "int main()"},
                          {"topics", {"programming"}},
                          {"category", "Development"},
                          {"sentiment", "neutral"},
                          {"confidence", 0.9}}}}));
    on("POST", "/api/auth/refresh-token",
       json_reply(200, {{"access_token", kAccessToken}, {"refresh_token", kRefreshToken}}));
    on("POST", "/api/client-errors", json_reply(200, {{"success", true}}));
    on("GET", "/api/desktop/settings",
       json_reply(200, {{"idle_threshold_seconds", 300}, {"screenshots_enabled", true}, {"user_role", "member"}}));
    on("PATCH", "/api/desktop/settings", json_reply(200, {{"success", true}}));
}

FakeSupabase::FakeSupabase(std::optional<TlsFiles> tls) : FakeServer(std::move(tls)) {
    // Both grants ("?grant_type=password" and "?grant_type=refresh_token") share the path.
    on("POST", "/auth/v1/token",
       json_reply(200, {{"access_token", kAccessToken},
                        {"token_type", "bearer"},
                        {"expires_in", 3600},
                        {"refresh_token", kRefreshToken},
                        {"user", {{"id", kUserId}, {"email", kEmail}}}}));
    on("GET", "/rest/v1/users",
       json_reply(200, json::Json::array({{{"id", kUserId},
                                           {"email", kEmail},
                                           {"organization_id", kOrganizationId},
                                           {"organizations", {{"name", kOrganizationName}}}}})));
    on("POST", "/rest/v1/activities", ScriptedReply{201, ""});
    on("DELETE", "/rest/v1/activities", ScriptedReply{204, ""});
    on("POST", "/rest/v1/ai_contexts", ScriptedReply{201, "[]"});
    on("DELETE", "/rest/v1/ai_contexts", ScriptedReply{204, ""});
}

FakeGeolocation::FakeGeolocation() {
    on("GET", "/json/",
       json_reply(200, {{"status", "success"}, {"city", kCity}, {"country", kCountry}, {"query", "127.0.0.1"}}));
}

}  // namespace pelto::testing
