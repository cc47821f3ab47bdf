// The person's settings kept by the portal: reading them (and applying the idle threshold and the
// screenshot switch here) and sending one that the person changed.
#include "commands/bindings.h"
#include "commands/groups.h"
#include "commands/loops.h"
#include "core/log.h"
#include "core/number.h"
#include "credentials/credentials.h"
#include "db/settings.h"
#include "net/http.h"
#include "net/reply_excerpt.h"
#include "net/url.h"
#include "supabase/user_settings.h"

#include <fmt/format.h>

namespace pelto::commands {

namespace {

constexpr const char* kEndedSession = "Settings not applied: the session that asked for them has ended";

// The portal origin without any trailing "/", then the settings path.
std::string settings_url() {
    std::string origin = net::portal_base_url(net::PortalCall::Other);
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin + "/api/desktop/settings";
}

net::Request settings_request(net::Method method, const std::string& api_key) {
    net::Request request;
    request.method = method;
    request.url = settings_url();
    request.headers.emplace_back("X-API-Key", api_key);
    request.carries_secret = true;
    return request;
}

// The cloud's "on": starts screenshots as enable_screenshots does (without its probe) unless a loop
// already runs; the flag is tested and set under one hold so two callers never start two loops.
void screenshots_on_by_cloud(app::AppState& state) {
    const auto started = start_screenshot_loop(state, [](screenshot::ScreenshotCapture& capture) -> Status {
        log::out("📸 Cloud says screenshots ON, loop is_running=false");
        capture.enabled = true;
        capture.last_capture.reset();
        return ok();
    });
    if (!started) {
        log::err("Failed to start screenshots: {}", started.error().message);
    } else if (*started == LoopStart::already_running) {
        log::out("📸 Cloud says screenshots ON, loop is_running=true");
    } else {
        log::out("📸 Screenshots enabled by cloud setting");
    }
}

// The cloud's "off": the loop flag and the capture switch, as disable_screenshots clears them.
void screenshots_off_by_cloud(app::AppState& state) {
    stop_screenshot_loop(state, CaptureSwitch::off);
    log::out("📸 Screenshots disabled by cloud setting");
}

Result<Answer> fetch_cloud_settings(const Call& c) {
    app::AppState& state = *c.state;
    log::out("☁️ fetch_cloud_settings called");
    const auto key = credentials::get_session_api_key();
    if (!key) return fail("No API key available");

    net::HttpClient http(state.http);
    const net::Request request = settings_request(net::Method::Get, key->api_key);
    const auto response = http.send(request);
    if (!response) return fail("Failed to fetch settings: " + response.error().message);
    if (!response->is_success())
        return fail(
            fmt::format("Settings API error ({}): {}", response->status_text(), net::body_excerpt(request, *response)));
    log::out("☁️ Portal settings response: {}", net::body_size_text(response->body));
    const auto settings = supabase::parse_user_settings(response->body);
    if (!settings)
        return fail("Failed to parse settings: " + net::reply_excerpt(settings.error().message, request.secrets()));
    log::out("☁️ fetch_cloud_settings: role={}, screenshots_enabled={}",
             net::reply_excerpt(settings->user_role.value_or("(none)"), request.secrets()),
             settings->screenshots_enabled);

    // The answer belongs to the session that asked: once a sign-in or sign-out has ended it, the
    // answer touches neither the store nor the screenshot loop. Checked and applied under one hold,
    // so a sign-out cannot come between the check and the loop switch.
    const credentials::SessionHold hold;
    if (!hold.holds(*key)) return fail(kEndedSession);

    state.db->with([&](db::Database& db) {
        // The cloud's threshold is stored as it came, a negative one included.
        if (auto done =
                db.set_setting(db::settings::idle_threshold.key, fmt::format("{}", settings->idle_threshold_seconds));
            !done)
            log::err("Failed to update idle threshold: {}", done.error().message);
        if (auto done = db::settings::screenshots_enabled.store(db, settings->screenshots_enabled); !done)
            log::err("Failed to update screenshots_enabled: {}", done.error().message);
    });

    if (!settings->screenshots_enabled) {
        screenshots_off_by_cloud(state);
    } else if (state.config->features.screenshots.enabled) {
        // The configuration alone switches features on: with screenshots off there, the cloud's
        // setting is stored and answered but never starts a loop.
        screenshots_on_by_cloud(state);
    }
    return Answer::text(supabase::to_json_text(*settings));
}

Result<Answer> sync_setting_to_cloud(const Call& c) {
    const auto api_key = credentials::get_api_key();
    if (!api_key) return fail("No API key available");
    const std::string& key = c.args.text("key");
    const std::string& value = c.args.text("value");

    json::Json body = json::Json::object();
    if (key == "idle_threshold_seconds")
        body[key] = number::parse_signed<int32_t>(value).value_or(300);
    else if (key == "screenshots_enabled")
        body[key] = value == "true";
    else
        return fail("Unknown setting key: " + key);

    net::Request request = settings_request(net::Method::Patch, *api_key);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::to_text(body);
    net::HttpClient http(c.state->http);
    const auto response = http.send(request);
    if (!response) return fail("Failed to sync setting: " + response.error().message);
    if (!response->is_success())
        return fail(fmt::format("Settings sync error ({}): {}", response->status_text(),
                                net::body_excerpt(request, *response)));
    log::out("☁️ Setting synced to portal: {} = {}", key, value);
    return Answer::null();
}

}  // namespace

void bind_cloud_settings_commands(Bindings& b) {
    b.bind("fetch_cloud_settings", fetch_cloud_settings);
    b.bind("sync_setting_to_cloud", sync_setting_to_cloud);
}

}  // namespace pelto::commands
