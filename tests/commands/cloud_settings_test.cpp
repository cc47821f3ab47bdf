#include "command_fixture.h"
#include "credentials/credentials.h"
#include "support/fakes/fake_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <ostream>

namespace pelto::commands::testing {
namespace {

using pelto::testing::FakeGeolocation;
using pelto::testing::FakePortal;
using pelto::testing::FakeSupabase;
using pelto::testing::ScriptedReply;
using Json = json::Json;
using namespace std::chrono_literals;

constexpr const char* settings_path = "/api/desktop/settings";
constexpr const char* loop_started = "📸 Screenshot loop started (independent of tracking)";

class CloudSettingsTest : public CommandTest {
protected:
    CloudSettingsTest() {
        EXPECT_TRUE(credentials::save_credentials_with_api_key("pk_live_1", "user-1", "a@b.c", {}, {}));
        adjust_parts_ = [](app::AppParts& parts) {
            parts.http.connect_timeout = 2s;
            parts.http.total_timeout = 500ms;
        };
        use_config(config_);
    }

    // A loop a test started ends at its next pass instead of running on after the test.
    ~CloudSettingsTest() override { state().screenshot_loop_running->set(false); }

    void portal_says(ScriptedReply reply) { portal.on("GET", settings_path, std::move(reply)); }
    bool loop_running() { return state().screenshot_loop_running->get(); }
    bool capture_enabled() {
        return state().screenshot_capture->with([](screenshot::ScreenshotCapture& c) { return c.enabled; });
    }
    long lines(std::string_view text) {
        const auto out = log_.out();
        return std::count(out.begin(), out.end(), std::string(text));
    }

    FakePortal portal;
    pelto::testing::EnvGuard portal_env{{{"PORTAL_URL", portal.url() + "//"}}};
};

TEST_F(CloudSettingsTest, EmptySettingsTakeTheirDefaultsAndStartOneLoop) {
    portal_says({200, "{}"});
    const Outcome defaults =
        text_answer(R"({"idle_threshold_seconds":300,"screenshots_enabled":true,"user_role":null})");
    EXPECT_EQ(call("fetch_cloud_settings"), defaults);
    EXPECT_EQ(setting("idle_threshold_seconds"), "300");
    EXPECT_EQ(setting("screenshots_enabled"), "true");
    EXPECT_TRUE(loop_running());
    EXPECT_TRUE(capture_enabled());
    ASSERT_TRUE(log_.wait_for_line(loop_started));
    EXPECT_EQ(lines("📸 Cloud says screenshots ON, loop is_running=false"), 1);
    EXPECT_EQ(lines("📸 Screenshots enabled by cloud setting"), 1);

    // Asked again while the loop runs: only the flag is read, no second loop.
    EXPECT_EQ(call("fetch_cloud_settings"), defaults);
    EXPECT_EQ(lines("📸 Cloud says screenshots ON, loop is_running=true"), 1);
    EXPECT_EQ(lines("📸 Screenshots enabled by cloud setting"), 1);

    const auto sent = portal.requests_to("GET", settings_path);
    ASSERT_EQ(sent.size(), 2u);  // the "//" of PORTAL_URL is gone
    EXPECT_EQ(sent[0].header("X-API-Key"), "pk_live_1");
    EXPECT_EQ(lines(loop_started), 1);
}

TEST_F(CloudSettingsTest, ValuesAreStoredAsReceived) {
    portal_says({200, R"({"idle_threshold_seconds":-5,"screenshots_enabled":true,"user_role":"admin","extra":1})"});
    EXPECT_EQ(call("fetch_cloud_settings"),
              text_answer(R"({"idle_threshold_seconds":-5,"screenshots_enabled":true,"user_role":"admin"})"));
    EXPECT_EQ(setting("idle_threshold_seconds"), "-5");
}

TEST_F(CloudSettingsTest, RefusalsAndBadBodiesChangeNothing) {
    struct Case {
        ScriptedReply reply;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{401, "denied"}, "Settings API error (401 Unauthorized): denied"},
        {{401, ""}, "Settings API error (401 Unauthorized): "},
        {{200, R"({"screenshots_enabled":"yes"})"},
         "Failed to parse settings: invalid type: string \"yes\", expected a boolean"},
        {{200, R"({"idle_threshold_seconds":2147483648})"},
         "Failed to parse settings: invalid value: integer `2147483648`, expected i32"},
        {{200, R"({"screenshots_enabled":true,"screenshots_enabled":false})"},
         "Failed to parse settings: duplicate field `screenshots_enabled`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        portal_says(c.reply);
        const Outcome got = call("fetch_cloud_settings");
        EXPECT_FALSE(got.ok);
        EXPECT_TRUE(got.text.starts_with(c.error)) << got.text;
        EXPECT_EQ(setting("screenshots_enabled"), std::nullopt);
        EXPECT_FALSE(loop_running());
        EXPECT_FALSE(capture_enabled());
    }
}

TEST_F(CloudSettingsTest, ConfigurationOffStoresAndAnswersWithoutALoop) {
    config::Config off = config::Config::defaults();
    off.features.screenshots.enabled = false;
    use_config(off);
    portal_says({200, R"({"idle_threshold_seconds":120})"});
    EXPECT_TRUE(call("fetch_cloud_settings").ok);
    EXPECT_EQ(setting("idle_threshold_seconds"), "120");
    EXPECT_EQ(setting("screenshots_enabled"), "true");
    EXPECT_FALSE(loop_running());
    EXPECT_FALSE(capture_enabled());
}

TEST_F(CloudSettingsTest, CloudOffStopsARunningLoop) {
    portal_says({200, "{}"});
    ASSERT_TRUE(call("fetch_cloud_settings").ok);
    ASSERT_TRUE(log_.wait_for_line(loop_started));
    ASSERT_TRUE(clock_->wait_for_sleepers(1));

    portal_says({200, R"({"screenshots_enabled":false})"});
    EXPECT_TRUE(call("fetch_cloud_settings").ok);
    EXPECT_FALSE(loop_running());
    EXPECT_FALSE(capture_enabled());
    EXPECT_EQ(setting("screenshots_enabled"), "false");
    EXPECT_EQ(lines("📸 Screenshots disabled by cloud setting"), 1);
    clock_->advance(5s);
    EXPECT_TRUE(log_.wait_for_line("📸 Screenshot loop stopped"));
}

TEST_F(CloudSettingsTest, OneSettingIsSentAsTheBodyTableSays) {
    struct Case {
        std::string key;
        std::string value;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"idle_threshold_seconds", "abc", R"({"idle_threshold_seconds":300})"},
        {"idle_threshold_seconds", " 60", R"({"idle_threshold_seconds":300})"},
        {"idle_threshold_seconds", "99999999999", R"({"idle_threshold_seconds":300})"},
        {"idle_threshold_seconds", "-5", R"({"idle_threshold_seconds":-5})"},
        {"idle_threshold_seconds", "+90", R"({"idle_threshold_seconds":90})"},
        {"screenshots_enabled", "TRUE", R"({"screenshots_enabled":false})"},
        {"screenshots_enabled", "true", R"({"screenshots_enabled":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        portal.clear_requests();
        EXPECT_EQ(call_json("sync_setting_to_cloud", {{"key", c.key}, {"value", c.value}}), answer("null"));
        const auto sent = portal.requests_to("PATCH", settings_path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, c.body);
        EXPECT_EQ(sent[0].header("X-API-Key"), "pk_live_1");
        EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    }
    EXPECT_EQ(lines("☁️ Setting synced to portal: idle_threshold_seconds =  60"), 1);

    portal.on("PATCH", settings_path, {403, "read only"});
    EXPECT_EQ(call_json("sync_setting_to_cloud", {{"key", "screenshots_enabled"}, {"value", "true"}}),
              error("Settings sync error (403 Forbidden): read only"));
}

TEST_F(CloudSettingsTest, NothingIsSentWithoutAKeyOrForAnUnknownSetting) {
    portal.clear_requests();
    EXPECT_EQ(call_json("sync_setting_to_cloud", {{"key", "idle_threshold"}, {"value", "60"}}),
              error("Unknown setting key: idle_threshold"));
    ASSERT_TRUE(credentials::clear_credentials());
    EXPECT_EQ(call_json("sync_setting_to_cloud", {{"key", "idle_threshold"}, {"value", "60"}}),
              error("No API key available"));
    EXPECT_EQ(call("fetch_cloud_settings"), error("No API key available"));
    EXPECT_TRUE(portal.requests().empty());
}

TEST_F(CloudSettingsTest, ASilentPortalEndsWithTheNetworkText) {
    portal_says({.status = 200, .body = "{}", .delay = std::chrono::hours(1)});
    const Outcome got = call("fetch_cloud_settings");
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.text.starts_with("Failed to fetch settings: network error: ")) << got.text;
    portal.on("PATCH", settings_path, {.status = 200, .body = "{}", .delay = std::chrono::hours(1)});
    const Outcome patch = call_json("sync_setting_to_cloud", {{"key", "screenshots_enabled"}, {"value", "true"}});
    EXPECT_TRUE(patch.text.starts_with("Failed to sync setting: network error: ")) << patch.text;

    portal_says({200, "{}"});
    EXPECT_TRUE(call("fetch_cloud_settings").ok);
}

// What an answer of the settings read changes: the two stored settings, the loop's flag and the
// capture switch.
struct Applied {
    std::optional<std::string> idle_threshold;
    std::optional<std::string> screenshots_enabled;
    bool loop_running = false;
    bool capture_enabled = false;
    bool operator==(const Applied&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Applied& a) {
    return os << "idle " << a.idle_threshold.value_or("-") << ", screenshots " << a.screenshots_enabled.value_or("-")
              << ", loop " << a.loop_running << ", capture " << a.capture_enabled;
}

// Signed in and out through the commands, against the portal and Supabase fakes.
class SessionSettingsTest : public CloudSettingsTest {
protected:
    // A held read outlasts the steps the test makes meanwhile, in every build.
    SessionSettingsTest() { use_supabase(supabase.url(), geolocation.url(), 30s); }

    Outcome sign_in() { return call_json("login_to_supabase", {{"email", FakePortal::kEmail}, {"password", "pw"}}); }
    Outcome sign_out() { return call("logout_from_supabase"); }
    // A sign-out that cannot remove the file (a folder stands in its place while it tries); the
    // file is back afterwards as it was.
    Outcome failed_sign_out() {
        const std::filesystem::path file = credentials::get_credentials_path().value();
        const std::filesystem::path kept = file.string() + ".kept";
        std::filesystem::rename(file, kept);
        std::filesystem::create_directory(file);
        Outcome got = sign_out();
        std::filesystem::remove(file);
        std::filesystem::rename(kept, file);
        return got;
    }

    Applied applied() {
        return {setting("idle_threshold_seconds"), setting("screenshots_enabled"), loop_running(), capture_enabled()};
    }
    // The lines of the cloud's screenshot switch, "on" or "off".
    long switch_lines() {
        long n = 0;
        for (const auto& line : log_.out())
            n += line.find("by cloud setting") != std::string::npos || line.find("Cloud says") != std::string::npos;
        return n;
    }

    FakeSupabase supabase;
    FakeGeolocation geolocation;
};

// A read asked in one session and answered in the next: a sign-in or a sign-out in between ends
// the session that asked, and its answer then changes neither the store nor the screenshot loop,
// whichever way it points; a sign-out that failed ended nothing.
TEST_F(SessionSettingsTest, AnAnswerChangesNothingOnceItsSessionHasEnded) {
    const std::string on = R"({"idle_threshold_seconds":600,"screenshots_enabled":true,"user_role":"owner"})";
    const std::string off = R"({"idle_threshold_seconds":600,"screenshots_enabled":false,"user_role":"owner"})";
    const Outcome signed_out = text_answer("Logged out successfully");
    const Outcome signed_in = text_answer(fmt::format("Logged in as {}", FakePortal::kEmail));
    struct Case {
        const char* name;
        std::string answer;
        std::function<void()> meanwhile;  // between the read's request and its answer
        bool applies;
    };
    const std::vector<Case> cases = {
        {"signed out", on, [&] { EXPECT_EQ(sign_out(), signed_out); }, false},
        {"signed out, in again and screenshots on", off,
         [&] {
             EXPECT_EQ(sign_out(), signed_out);
             EXPECT_EQ(sign_in(), signed_in);
             EXPECT_EQ(call("enable_screenshots"), text_answer("Screenshots enabled"));
         },
         false},
        {"a sign-out that failed", on,
         [&] {
             const Outcome got = failed_sign_out();
             EXPECT_FALSE(got.ok);
             EXPECT_TRUE(got.text.starts_with("Failed to clear credentials: ")) << got.text;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sign_in(), signed_in);
        ASSERT_TRUE(state().db->with([](db::Database& db) {
            return db.set_setting("idle_threshold_seconds", "300") && db.set_setting("screenshots_enabled", "false");
        }));
        auto gate = std::make_shared<pelto::testing::Gate>();
        portal_says({.status = 200, .body = c.answer, .gate = gate});
        auto reading = std::async(std::launch::async, [this] { return call("fetch_cloud_settings"); });
        // Expectations only until the gate opens: the read must be answered either way.
        EXPECT_TRUE(gate->wait_for_arrivals(1));
        c.meanwhile();
        const Applied before = applied();
        const long lines_before = switch_lines();
        gate->open();
        const Outcome got = reading.get();

        if (c.applies) {
            EXPECT_EQ(got, text_answer(on));
            EXPECT_EQ(applied(), (Applied{"600", "true", true, true}));
        } else {
            EXPECT_EQ(got, error("Settings not applied: the session that asked for them has ended"));
            EXPECT_EQ(applied(), before);
            EXPECT_EQ(switch_lines(), lines_before);
        }
        ASSERT_EQ(sign_out(), signed_out);
    }
}

}  // namespace
}  // namespace pelto::commands::testing
