// The fakes other cloud tests build on: routing, scripted sequences and the default replies.
#include "support/fakes/fake_server.h"

#include "core/json.h"
#include "net/http.h"

#include <gtest/gtest.h>

namespace pelto::testing {
namespace {

using net::HttpClient;
using net::Method;
using net::Request;

net::Response send(FakeServer& server, Method method, const std::string& target, std::optional<std::string> body = {}) {
    auto r = HttpClient().send(Request{method, server.url() + target, {}, std::move(body)});
    EXPECT_TRUE(r) << r.error().message;
    return r.value_or(net::Response{});
}

TEST(FakeServerTest, ExactQueryRouteWinsAndSequencesRepeatTheirLastReply) {
    FakeServer server;
    server.on("POST", "/auth/v1/token", {200, "any grant"});
    server.on("POST", "/auth/v1/token?grant_type=refresh_token", {401, "refresh refused"});
    server.on_sequence("GET", "/seq", {{500, "first"}, {200, "second"}});

    EXPECT_EQ(send(server, Method::Post, "/auth/v1/token?grant_type=password").body, "any grant");
    EXPECT_EQ(send(server, Method::Post, "/auth/v1/token?grant_type=refresh_token").status, 401);
    EXPECT_EQ(send(server, Method::Get, "/seq").body, "first");
    EXPECT_EQ(send(server, Method::Get, "/seq").body, "second");
    EXPECT_EQ(send(server, Method::Get, "/seq").body, "second");
    EXPECT_EQ(send(server, Method::Get, "/unscripted").status, 404);
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_EQ(server.requests_to("GET", "/seq").size(), 3u);
}

TEST(FakeServerTest, DefaultRepliesServeEveryEndpointTheAgentUses) {
    FakePortal portal;
    FakeSupabase supabase;
    FakeGeolocation geolocation;
    const struct {
        FakeServer* server;
        Method method;
        const char* target;
        const char* key;  // a key the reply must hold, "" for none
    } cases[] = {
        {&portal, Method::Post, "/api/desktop/auth", "api_key"},
        {&portal, Method::Get, "/api/encryption-keys?device_id=device-x", "encryption_key"},
        {&portal, Method::Post, "/api/desktop/sync", ""},
        {&portal, Method::Post, "/api/ai/analyze-screenshot", "analysis"},
        {&portal, Method::Post, "/api/auth/refresh-token", "refresh_token"},
        {&portal, Method::Post, "/api/client-errors", ""},
        {&portal, Method::Get, "/api/desktop/settings", "idle_threshold_seconds"},
        {&portal, Method::Patch, "/api/desktop/settings", ""},
        {&supabase, Method::Post, "/auth/v1/token?grant_type=password", "user"},
        {&supabase, Method::Post, "/auth/v1/token?grant_type=refresh_token", "access_token"},
        {&supabase, Method::Get, "/rest/v1/users?id=eq.u&select=*,organizations(name)", ""},
        {&supabase, Method::Post, "/rest/v1/activities?on_conflict=user_id,timestamp,app_name,window_title", ""},
        {&supabase, Method::Delete, "/rest/v1/activities?synced_from_local_id=eq.1&user_id=eq.u", ""},
        {&supabase, Method::Post, "/rest/v1/ai_contexts?on_conflict=id", ""},
        {&geolocation, Method::Get, "/json/", "city"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto reply = send(*c.server, c.method, c.target,
                                c.method == Method::Get ? std::nullopt : std::optional<std::string>("{}"));
        EXPECT_TRUE(reply.is_success()) << reply.status;
        if (*c.key) {
            EXPECT_TRUE(json::Json::parse(reply.body).contains(c.key)) << reply.body;
        }
    }
}

}  // namespace
}  // namespace pelto::testing
