#include "api/client_errors.h"

#include "build_settings.h"
#include "credentials/credentials.h"
#include "support/fakes/fake_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pelto::api::client_errors {
namespace {

using ::testing::ElementsAre;
using testing::FakePortal;
using ::testing::IsEmpty;
using testing::ScriptedReply;

TEST(ClientErrorReports, PortalAddressFollowsTheEnvironmentWithoutTrimming) {
    using Env = std::optional<std::string>;
    const struct {
        Env portal;
        Env vite;
        std::string want;
    } cases[] = {
        {"http://127.0.0.1:1/", "http://127.0.0.1:2", "http://127.0.0.1:1/"},
        {std::nullopt, "http://127.0.0.1:2//", "http://127.0.0.1:2//"},
        {std::nullopt, std::nullopt, build::prod_portal_url},
        {"", "http://127.0.0.1:2", ""},
        {"http://\xff", "http://127.0.0.1:2", "http://127.0.0.1:2"},
    };
    for (const auto& c : cases) {
        testing::EnvGuard env({{"PORTAL_URL", c.portal}, {"VITE_PORTAL_URL", c.vite}});
        EXPECT_EQ(portal_url_from_env(), c.want);
    }
    EXPECT_THAT(std::string(build::prod_portal_url), ::testing::StartsWith("https://"));
}

class ReportTest : public ::testing::Test {
protected:
    testing::TempDir home_;
    FakePortal portal_;
    testing::EnvGuard env_{{{"HOME", home_.path().string()}}};
    testing::LogCapture log_;
    runtime::TaskSet tasks_;

    // Sends a report and waits for its task to end.
    void report(const std::string& portal_url, const std::string& user_id, const std::string& message) {
        report_token_refresh_failed(tasks_, portal_url, user_id, "desktop_force_refresh", message);
        ASSERT_TRUE(tasks_.wait_until_none(std::chrono::seconds(30)));
    }
};

TEST_F(ReportTest, TheReportNamesThePersonAsTheCredentialsAllow) {
    const struct {
        const char* name;
        std::optional<std::string> email;
        std::optional<std::string> organization;
        std::string message;
    } cases[] = {
        {"both", "p@example.com", "Example Oy", "[p@example.com | Example Oy] refresh failed: 401"},
        {"e-mail only", "p@example.com", std::nullopt, "[p@example.com] refresh failed: 401"},
        {"organisation only", "", "Example Oy", "refresh failed: 401"},
        {"no file", std::nullopt, std::nullopt, "refresh failed: 401"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        portal_.clear_requests();
        if (c.email)
            ASSERT_TRUE(credentials::save_credentials_with_api_key("k", "u", *c.email, std::nullopt, c.organization));
        else
            ASSERT_TRUE(credentials::clear_credentials());
        report(portal_.url() + "/", "user-\"1\"", "refresh failed: 401");
        const auto requests = portal_.requests_to("POST", "/api/client-errors");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].query, "");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
        EXPECT_EQ(requests[0].header("X-API-Key"), std::nullopt);
        EXPECT_EQ(requests[0].body,
                  R"({"endpoint":"desktop_force_refresh","error_message":")" + c.message +
                      R"(","error_type":"token_refresh_failed","source":"desktop","user_id":"user-\"1\""})");
    }
    EXPECT_THAT(log_.all(), IsEmpty());
}

TEST_F(ReportTest, AnyAnswerIsIgnoredAndAnUnsentReportPrintsOneLine) {
    portal_.on("POST", "/api/client-errors", {500, "down"});
    report(portal_.url() + "///", "", "x");
    EXPECT_EQ(portal_.requests_to("POST", "/api/client-errors").size(), 1u);
    EXPECT_THAT(log_.all(), IsEmpty());

    const std::string nobody = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port());
    report(nobody, "", "x");
    ASSERT_EQ(log_.all().size(), 1u);
    EXPECT_THAT(log_.all()[0],
                ::testing::StartsWith("err: ⚠️ Failed to report token refresh error to portal: network error: "));

    // The report names the person and quotes a peer: like a secret, it never goes over plain http
    // to another machine (192.0.2.1 is a documentation address; nothing is sent to it).
    log_.clear();
    report("http://192.0.2.1:9", "", "x");
    EXPECT_THAT(log_.all(), ElementsAre("err: ⚠️ Failed to report token refresh error to portal: Refusing to send "
                                        "credentials to 192.0.2.1: a secret travels only over https or to a "
                                        "loopback address"));
}

TEST_F(ReportTest, TheCallReturnsWhileThePortalStillHoldsItsAnswer) {
    auto gate = std::make_shared<testing::Gate>();
    ScriptedReply held{200, "{}"};
    held.gate = gate;
    portal_.on("POST", "/api/client-errors", held);
    report_token_refresh_failed(tasks_, portal_.url(), "u", "desktop_force_refresh", "x");
    ASSERT_TRUE(gate->wait_for_arrivals(1));  // the call has returned and the report is in flight
    EXPECT_EQ(tasks_.alive(), 1u);
    gate->open();
    EXPECT_TRUE(tasks_.wait_until_none(std::chrono::seconds(30)));
    EXPECT_THAT(log_.all(), IsEmpty());
}

}  // namespace
}  // namespace pelto::api::client_errors
