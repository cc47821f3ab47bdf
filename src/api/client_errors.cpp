#include "api/client_errors.h"

#include "core/json.h"
#include "core/log.h"
#include "credentials/credentials.h"
#include "net/url.h"

#include <fmt/format.h>

namespace pelto::api::client_errors {

std::string portal_url_from_env() {
    return net::portal_base_url(net::PortalCall::KeyFetchOrErrorReport);
}

std::string error_message_with_person(std::string_view email, std::string_view organization_name,
                                      std::string_view error_message) {
    if (email.empty()) return std::string(error_message);
    if (organization_name.empty()) return fmt::format("[{}] {}", email, error_message);
    return fmt::format("[{} | {}] {}", email, organization_name, error_message);
}

void report_token_refresh_failed(runtime::TaskSet& tasks, std::string portal_url, std::string user_id,
                                 std::string endpoint, std::string error_message, net::ClientOptions options) {
    // Read on the caller's task, before the report task starts.
    const std::string email = credentials::get_user_email().value_or("");
    const std::string organization_name = credentials::get_organization_name().value_or("");
    json::Json report = {
        {"endpoint", std::move(endpoint)},
        {"error_message", error_message_with_person(email, organization_name, error_message)},
        {"error_type", "token_refresh_failed"},
        {"source", "desktop"},
        {"user_id", std::move(user_id)},
    };
    const std::string url = net::trim_trailing_slashes(portal_url) + "/api/client-errors";
    tasks.start("client error report", [url, body = json::to_text(report), options = std::move(options)] {
        net::HttpClient client(options);
        // The report names the person and quotes a peer's refusal: it travels as a secret does.
        auto sent = client.send(net::Request::json(net::Method::Post, url, body, true));
        if (!sent) log::err("⚠️ Failed to report token refresh error to portal: {}", sent.error().message);
    });
}

}  // namespace pelto::api::client_errors
