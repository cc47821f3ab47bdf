// Every operation that quotes a peer's reply, against a peer that echoes the request it got (as a
// debugging proxy or a verbose error page does) and against one that adds a 40 MB page to that
// echo: no secret the request carried reaches a log line, an answer or a client-error report, not
// even after four rounds of undoing JSON escapes, HTML character references and percent-encoding,
// and what is quoted of a body stays an excerpt. A sign-in also meets passwords that JSON escapes,
// echoed as they were sent, decoded, inside other JSON strings, written ASCII-only, as an HTML
// page, percent-encoded, and after a byte that is not UTF-8.
#include "account/account.h"
#include "ai/pending_screenshots.h"
#include "command_fixture.h"
#include "core/text.h"
#include "credentials/credentials.h"
#include "net/peer_encodings.h"
#include "net/reply_excerpt.h"
#include "support/fakes/fake_server.h"
#include "sync/manager.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <vector>

namespace pelto::commands::testing {
namespace {

using pelto::testing::FakeGeolocation;
using pelto::testing::FakePortal;
using pelto::testing::FakeServer;
using pelto::testing::FakeSupabase;
using pelto::testing::Gate;
using pelto::testing::html_escaped;
using pelto::testing::percent_encoded;
using pelto::testing::RecordedRequest;
using pelto::testing::ScriptedReply;
using Json = json::Json;
using namespace std::chrono_literals;

// Every secret holds the marker, so a piece of one shows as plainly as the whole of it.
constexpr const char* kMarker = "PLANTED";
const std::string kPassword = "pw-PLANTED-\"quoted\\ü";  // a JSON body carries it escaped
// What a sign-in also tries: a quote, a backslash and a slash; a non-ASCII letter; a character past
// U+FFFF (a pair of "\u" escapes in ASCII-only JSON).
const struct Password {
    const char* name;
    std::string text;
} kPasswords[] = {
    {"quoted", kPassword},
    {"slashed", "pw-PLANTED-\"7\\zK9/x"},
    {"letter", "pw-PLANTED-äK9x"},
    {"emoji", "pw-PLANTED-😀K9"},
};
const std::string kApiKey = "pk-PLANTED-api-key";
const std::string kAccessToken = "at-PLANTED-access";
const std::string kRefreshToken = "rt-PLANTED-refresh";
const std::string kRenewedAccess = "at2-PLANTED-access";
const std::string kRenewedRefresh = "rt2-PLANTED-refresh";
const std::string kAnonKey = "anon-PLANTED-key";
const std::string kEmail = "person@example.com";
constexpr const char* kUserId = "user-1";

// How an echoing peer gives the request back.
enum class Echo {
    as_sent,
    decoded,                              // the body's values as the peer read them
    inside_json,                          // the whole echo as one JSON string
    ascii_only,                           // the body written again as JSON of ASCII only, with "\/" for "/"
    ascii_only_inside_json,               // that echo as one such JSON string, in upper-case hex digits
    every_character_escaped,              // the body as a JSON string of nothing but "\u" escapes
    every_character_escaped_inside_json,  // that echo as one JSON string
    inside_json_three_times,              // the whole echo as a JSON string inside two more
    html_page,                            // the whole echo as an HTML page writes text
    percent_encoded,                      // the body percent-encoded as a query writes it
    latin1_before_password,               // as sent, a Latin-1 "é" right before the password
};

const std::pair<Echo, const char*> kEchoes[] = {
    {Echo::as_sent, "as_sent"},
    {Echo::decoded, "decoded"},
    {Echo::inside_json, "inside_json"},
    {Echo::ascii_only, "ascii_only"},
    {Echo::ascii_only_inside_json, "ascii_only_inside_json"},
    {Echo::every_character_escaped, "every_character_escaped"},
    {Echo::every_character_escaped_inside_json, "every_character_escaped_inside_json"},
    {Echo::inside_json_three_times, "inside_json_three_times"},
    {Echo::html_page, "html_page"},
    {Echo::percent_encoded, "percent_encoded"},
    {Echo::latin1_before_password, "latin1_before_password"},
};

std::string slashes_escaped(std::string text) {
    for (size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 2)) text.insert(at, "\\");
    return text;
}

std::string ascii_only_json(const Json& value) {
    return slashes_escaped(value.dump(-1, ' ', true));
}

std::string upper_hex(std::string text) {
    for (size_t at = text.find("\\u"); at != std::string::npos; at = text.find("\\u", at + 2)) {
        for (size_t i = at + 2; i < std::min(at + 6, text.size()); ++i)
            text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return text;
}

std::string every_character_escaped(const std::string& text) {
    std::string escaped;
    for (size_t at = 0; at < text.size();) {
        const auto character = text::decode_utf8(text, at);
        const size_t length = character ? character->length : 1;
        if (length == 1) {
            escaped += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[at]));
        } else {
            const std::string quoted = Json(text.substr(at, length)).dump(-1, ' ', true);
            escaped += quoted.substr(1, quoted.size() - 2);
        }
        at += length;
    }
    return escaped;
}

std::string latin1_before_password(std::string body) {
    constexpr std::string_view key = R"("password":")";
    if (const size_t at = body.find(key); at != std::string::npos) body.insert(at + key.size(), "\xe9");
    return body;
}

std::string echoed_body(const std::string& body, Echo how) {
    if (how == Echo::every_character_escaped || how == Echo::every_character_escaped_inside_json)
        return every_character_escaped(body);
    if (how == Echo::percent_encoded) return percent_encoded(body);
    if (how == Echo::latin1_before_password) return latin1_before_password(body);
    const auto parsed = json::parse_strict(body);
    if (!parsed || how == Echo::as_sent || how == Echo::inside_json || how == Echo::inside_json_three_times ||
        how == Echo::html_page)
        return body;
    if (how != Echo::decoded) return ascii_only_json(*parsed);
    if (!parsed->is_object()) return body;
    std::string values;
    for (const auto& [key, value] : parsed->items())
        values += fmt::format("{}: {}\n", key, value.is_string() ? value.get<std::string>() : value.dump());
    return values;
}

// What an echoing peer answers: the request line, the headers and the body it got.
std::string echo(const RecordedRequest& r, Echo how) {
    std::string text = fmt::format("{} {}{}{}\n", r.method, r.path, r.query.empty() ? "" : "?", r.query);
    for (const auto& [name, value] : r.headers) text += fmt::format("{}: {}\n", name, value);
    text += "\n" + echoed_body(r.body, how);
    if (how == Echo::inside_json || how == Echo::every_character_escaped_inside_json) return Json(text).dump();
    if (how == Echo::inside_json_three_times) return Json(Json(Json(text).dump()).dump()).dump();
    if (how == Echo::ascii_only_inside_json) return upper_hex(ascii_only_json(Json(text)));
    if (how == Echo::html_page) return "<html><body><pre>" + html_escaped(text, true) + "</pre></body></html>";
    return text;
}

// How a case's peer answers with the echo: as its page, or as the value of the "errors" of the
// portal's partial failure.
std::string as_page(std::string echoed) {
    return echoed;
}
std::string as_errors(std::string echoed) {
    return Json{{"errors", std::move(echoed)}}.dump();
}

enum class Page { echo, echo_and_40_mb };
constexpr size_t kPageBytes = size_t{40} << 20;

std::string page_name(Page page) {
    return page == Page::echo ? "echo" : "echo_and_40_mb";
}

// How one case is run: the page, the echo and the password of a sign-in.
struct Variant {
    Page page = Page::echo;
    Echo echo = Echo::as_sent;
    const Password* password = &kPasswords[0];
};

std::string variant_name(const Variant& variant) {
    if (variant.echo == Echo::as_sent && variant.password == &kPasswords[0]) return page_name(variant.page);
    const auto echo =
        std::find_if(std::begin(kEchoes), std::end(kEchoes), [&](const auto& e) { return e.first == variant.echo; });
    return fmt::format("{}_{}_password", echo->second, variant.password->name);
}

std::ostream& operator<<(std::ostream& os, const Variant& variant) {
    return os << variant_name(variant);
}

enum class Peer { portal, supabase };

// What the person holds before the call: nothing (a sign-in), a stored API key, or stored Supabase
// tokens (also in memory).
enum class Session { none, api_key, tokens };

struct Case {
    const char* name;
    Peer peer;
    const char* method;
    const char* path;
    int status;
    std::string (*answer)(std::string echoed);
    Session session;
    bool holds_manager;  // a sync manager in memory, as after a sign-in
    const char* command;
    Json args;
    // The start of each text that must quote the reply ("answer: ", "out: ", "err: " or "report: "
    // followed by the text).
    std::vector<std::string> quoted;
    bool quotes_body = true;  // false: the reply is a success, logged by its size
    // The 40 MB page too. A success is read whole by design, so of the success cases only the
    // settings one takes it (a 40 MB JSON reply costs seconds to decode in the sanitizer build).
    bool with_40_mb_page = true;
    // The echoed request carries the password: the case also runs with every password and echo.
    bool echoes_password = false;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

const Json person = {{"email", kEmail}, {"password", kPassword}};

const Case cases[] = {
    {"sign_in_at_the_portal",
     Peer::portal,
     "POST",
     "/api/desktop/auth",
     401,
     as_page,
     Session::none,
     false,
     "login_to_supabase",
     person,
     {"answer: Login failed (401 Unauthorized): "},
     true,
     true,
     true},
    {"sign_in_at_supabase",
     Peer::supabase,
     "POST",
     "/auth/v1/token",
     400,
     as_page,
     Session::none,
     false,
     "login_to_supabase",
     person,
     {"err: ⚠️ Legacy Supabase login failed (sync will use API key): Login failed: "},
     true,
     true,
     true},
    {"key_fetch_at_sign_in",
     Peer::portal,
     "GET",
     "/api/encryption-keys",
     500,
     as_page,
     Session::none,
     false,
     "login_to_supabase",
     person,
     {"err: ⚠️ Encryption key unavailable: API returned 500 Internal Server Error: "}},
    {"refresh_grant_forced",
     Peer::supabase,
     "POST",
     "/auth/v1/token",
     400,
     as_page,
     Session::tokens,
     false,
     "force_refresh_session",
     Json::object(),
     {"answer: Refresh failed: Token refresh failed: ", "report: [person@example.com] Token refresh failed: "}},
    {"profile_at_restore",
     Peer::supabase,
     "GET",
     "/rest/v1/users",
     401,
     as_page,
     Session::tokens,
     false,
     "restore_session",
     Json::object(),
     {"answer: Failed to get user profile: Failed to get profile: "}},
    {"refresh_grant_at_restore",
     Peer::supabase,
     "POST",
     "/auth/v1/token",
     400,
     as_page,
     Session::tokens,
     false,
     "restore_session",
     Json::object(),
     {"answer: Failed to refresh token: Token refresh failed: "}},
    {"analysis_with_the_api_key",
     Peer::portal,
     "POST",
     "/api/ai/analyze-screenshot",
     500,
     as_page,
     Session::api_key,
     false,
     "test_ai_analysis",
     Json::object(),
     {"answer: AI analysis failed: Portal API error: Portal API error (500 Internal Server Error): ",
      "out: ❌ Portal API failed: Portal API error (500 Internal Server Error): "}},
    {"analysis_with_a_token",
     Peer::portal,
     "POST",
     "/api/ai/analyze-screenshot",
     401,
     as_page,
     Session::tokens,
     false,
     "test_ai_analysis",
     Json::object(),
     {"answer: AI analysis failed: Portal API error: Portal API error (401 Unauthorized): "}},
    {"token_refresh_for_the_analysis",
     Peer::portal,
     "POST",
     "/api/auth/refresh-token",
     400,
     as_page,
     Session::tokens,
     false,
     "test_ai_analysis",
     Json::object(),
     {"out: ❌ Token refresh failed: Token refresh failed (400 Bad Request): "}},
    {"settings_read",
     Peer::portal,
     "GET",
     "/api/desktop/settings",
     503,
     as_page,
     Session::api_key,
     false,
     "fetch_cloud_settings",
     Json::object(),
     {"answer: Settings API error (503 Service Unavailable): "}},
    {"settings_read_answered_with_success",
     Peer::portal,
     "GET",
     "/api/desktop/settings",
     200,
     as_page,
     Session::api_key,
     false,
     "fetch_cloud_settings",
     Json::object(),
     {"out: ☁️ Portal settings response: ", "answer: Failed to parse settings: "},
     false},
    {"setting_write",
     Peer::portal,
     "PATCH",
     "/api/desktop/settings",
     500,
     as_page,
     Session::api_key,
     false,
     "sync_setting_to_cloud",
     Json{{"key", "screenshots_enabled"}, {"value", "true"}},
     {"answer: Settings sync error (500 Internal Server Error): "}},
    {"sync_at_the_portal",
     Peer::portal,
     "POST",
     "/api/desktop/sync",
     500,
     as_page,
     Session::api_key,
     true,
     "force_sync",
     Json::object(),
     {"err: ⚠️ Activity sync failed (continuing with AI contexts): Portal sync failed (500 Internal Server "
      "Error): ",
      "err: ⚠️ Screenshot stats sync failed (500 Internal Server Error): "}},
    {"partial_failure_at_the_portal",
     Peer::portal,
     "POST",
     "/api/desktop/sync",
     207,
     as_errors,
     Session::api_key,
     true,
     "force_sync",
     Json::object(),
     {"err: ⚠️ Portal sync partial failure: ",
      "err: ⚠️ Activity sync failed (continuing with AI contexts): Portal sync partial failure: "},
     true,
     false},
    {"sync_at_supabase",
     Peer::supabase,
     "POST",
     "/rest/v1/activities",
     400,
     as_page,
     Session::tokens,
     true,
     "force_sync",
     Json::object(),
     {"out: ❌ Sync error response: ", "err: ⚠️ Activity sync failed (continuing with AI contexts): Sync failed: "}},
    {"delete_at_supabase",
     Peer::supabase,
     "DELETE",
     "/rest/v1/activities",
     401,
     as_page,
     Session::tokens,
     true,
     "delete_activity",
     Json{{"id", 1}},
     {"out: ⚠️ Deleted locally but Supabase delete failed: Failed to delete: "}},
};

class QuotedBodiesTest : public CommandTest, public ::testing::WithParamInterface<std::tuple<Case, Variant>> {
protected:
    QuotedBodiesTest() {
        adjust_parts_ = [this](app::AppParts& parts) {
            parts.http.connect_timeout = 2s;
            parts.http.total_timeout = 30s;  // a 40 MB success body is read whole
            parts.supabase = supabase::SupabaseClient(supabase.url(), kAnonKey, parts.http, geolocation.url());
        };
        use_config(config_);
        // Every secret the peers hand out is planted too, so none of them is echoed unnoticed.
        portal.on("POST", "/api/desktop/auth",
                  {200, Json{{"api_key", kApiKey}, {"user", {{"id", kUserId}, {"email", kEmail}}}}.dump()});
        const std::string grant = Json{{"access_token", kAccessToken},
                                       {"refresh_token", kRefreshToken},
                                       {"user", {{"id", kUserId}, {"email", kEmail}}}}
                                      .dump();
        supabase.on("POST", "/auth/v1/token", {200, grant});
        supabase.on("GET", "/rest/v1/users", {401, R"({"code":"PGRST303","message":"JWT expired"})"});
        portal.on("POST", "/api/ai/analyze-screenshot", {401, R"({"error":"Unauthorized"})"});
        portal.on("POST", "/api/auth/refresh-token",
                  {200, Json{{"access_token", kRenewedAccess}, {"refresh_token", kRenewedRefresh}}.dump()});
        report_gate->open();  // reports pass at once unless a case waits for one
        portal.on("POST", "/api/client-errors", ScriptedReply{.status = 200, .body = "{}", .gate = report_gate});
    }
    // A background sync started by a sign-in ends with the test.
    ~QuotedBodiesTest() override { account::clear_sync_manager(state()); }

    void hold(Session session, bool manager) {
        if (session == Session::api_key) {
            ASSERT_TRUE(credentials::save_credentials_with_api_key(kApiKey, kUserId, kEmail, {}, {}));
        } else if (session == Session::tokens) {
            ASSERT_TRUE(credentials::save_credentials(kAccessToken, kRefreshToken, kUserId, kEmail));
            state().auth_token->set(kAccessToken);
            state().supabase->with([](supabase::SupabaseClient& client) { client.set_access_token(kAccessToken); });
        }
        if (manager) {
            auto held = sync::SyncManager::create(state().db, state().supabase, kUserId, std::nullopt);
            held->portal_http_options = state().http;
            state().sync_manager->set(held);
        }
        db::Activity activity;
        activity.timestamp = "2025-03-04T09:00:00+00:00";
        activity.app_name = "Notes";
        activity.window_title = "Plans";
        ASSERT_TRUE(store().insert_activity(activity));
        pelto::testing::add_screenshots(store(), {0});
    }

    // Every line logged, the answer, and the message of every report the portal received.
    std::vector<std::string> texts(const Outcome& outcome) {
        std::vector<std::string> all = log_.all();
        all.push_back("answer: " + outcome.text);
        for (const auto& report : portal.requests_to("POST", "/api/client-errors")) {
            const auto body = json::parse_strict(report.body);
            EXPECT_TRUE(body && body->is_object()) << report.body.substr(0, 200);
            if (body && body->is_object())
                all.push_back("report: " + body->value("error_message", std::string("<no error_message>")));
        }
        return all;
    }

    FakePortal portal;
    FakeSupabase supabase;
    FakeGeolocation geolocation;
    std::shared_ptr<Gate> report_gate = std::make_shared<Gate>();
    pelto::testing::EnvGuard portal_env{{{"PORTAL_URL", portal.url()}}};
};

TEST_P(QuotedBodiesTest, NoSecretIsQuotedAndEveryQuoteIsAnExcerpt) {
    const auto& [c, variant] = GetParam();
    const Page page = variant.page;
    hold(c.session, c.holds_manager);
    ScriptedReply reply{c.status, "", "text/html"};
    reply.body_from_request = [answer = c.answer, page = page, how = variant.echo](const RecordedRequest& r) {
        std::string echoed = echo(r, how);
        if (page == Page::echo_and_40_mb) {
            const std::string line = "<p>The service is unavailable. Please try again later.</p>\n";
            echoed.reserve(kPageBytes + line.size());
            while (echoed.size() < kPageBytes) echoed += line;
            echoed.resize(kPageBytes);
        }
        return answer(std::move(echoed));
    };
    FakeServer& peer = c.peer == Peer::portal ? static_cast<FakeServer&>(portal) : supabase;
    peer.on(c.method, c.path, std::move(reply));
    const bool reports =
        std::any_of(c.quoted.begin(), c.quoted.end(), [](const std::string& q) { return q.starts_with("report: "); });

    Json args = c.args;
    if (args.contains("password")) args["password"] = variant.password->text;
    const Outcome outcome = call_json(c.command, args);
    ASSERT_FALSE(peer.requests_to(c.method, c.path).empty()) << "the echoing peer was never asked";
    if (reports) {
        ASSERT_TRUE(report_gate->wait_for_arrivals(1));
    }

    const std::vector<std::string> all = texts(outcome);
    const std::vector<std::string> marker{kMarker};
    for (const std::string& text : all) {
        EXPECT_EQ(text.find(kMarker), std::string::npos) << text.substr(0, 2000);
        const std::string undone_once = net::undo_json_escapes(text);
        EXPECT_EQ(undone_once.find(kMarker), std::string::npos) << undone_once.substr(0, 2000);
        const std::string undone_twice = net::undo_json_escapes(undone_once);
        EXPECT_EQ(undone_twice.find(kMarker), std::string::npos) << undone_twice.substr(0, 2000);
        EXPECT_FALSE(net::shows_secret(text, marker)) << "after four rounds of decoding: " << text.substr(0, 2000);
        // A quoted body is at most an excerpt, whatever text carries it.
        EXPECT_LE(text.size(), net::kExcerptBytes + 400) << text.substr(0, 300);
    }
    for (const std::string& start : c.quoted) {
        const auto quoting = std::find_if(all.begin(), all.end(), [&](const auto& t) { return t.starts_with(start); });
        ASSERT_NE(quoting, all.end()) << "no text starts with " << start;
        if (!c.quotes_body) continue;
        // An echo whose escapes the excerpt foresees keeps the excerpt; any other withholds the body.
        const bool foreseen = variant.echo == Echo::as_sent || variant.echo == Echo::decoded ||
                              variant.echo == Echo::inside_json || variant.echo == Echo::latin1_before_password;
        const bool withheld = !foreseen && quoting->find("[withheld, ") != std::string::npos;
        EXPECT_TRUE(withheld || quoting->find(net::kSecretMark) != std::string::npos) << *quoting;
        if (page == Page::echo_and_40_mb) {
            EXPECT_NE(quoting->find(net::kCutMark), std::string::npos) << *quoting;
        }
    }
    if (!c.quotes_body && page == Page::echo_and_40_mb) {
        EXPECT_TRUE(log_.wait_for_line(fmt::format("☁️ Portal settings response: {} bytes", kPageBytes)));
    }
}

std::vector<std::tuple<Case, Variant>> peers() {
    std::vector<std::tuple<Case, Variant>> all;
    for (const Case& c : cases) {
        all.emplace_back(c, Variant{Page::echo});
        if (c.with_40_mb_page) all.emplace_back(c, Variant{Page::echo_and_40_mb});
        if (!c.echoes_password) continue;
        for (const auto& [how, name] : kEchoes) {
            for (const Password& password : kPasswords) {
                if (how != Echo::as_sent || &password != &kPasswords[0])
                    all.emplace_back(c, Variant{Page::echo, how, &password});
            }
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Peers, QuotedBodiesTest, ::testing::ValuesIn(peers()), [](const auto& info) {
    return std::string(std::get<0>(info.param).name) + "_" + variant_name(std::get<1>(info.param));
});

}  // namespace
}  // namespace pelto::commands::testing
