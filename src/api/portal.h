// The client of the portal's screenshot analysis and token refresh. One client is built for one
// use (a loop cycle or a command) and dropped after it. With an API key it sends the key and never
// refreshes; without one it sends the session's access token and, when the portal calls it
// expired, renews it once and tries again. Keys, tokens and images are secrets: never log them.
#pragma once

#include "core/result.h"
#include "db/screenshots.h"
#include "net/http.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::api {

// One screenshot to analyse.
struct AnalysisInput {
    std::vector<uint8_t> image;  // compressed WebP
    std::string window_title;
    std::string app_name;

    bool operator==(const AnalysisInput&) const = default;
};

// The body of the analysis request; keys are written in this order.
struct AnalyzeScreenshotRequest {
    std::string_view image;  // raw bytes, written as standard Base64
    std::string_view app_name;
    std::string_view window_title;

    // The JSON text of the request. The Base64 alphabet needs no escaping, so the image is
    // encoded straight into the body instead of passing through a JSON writer.
    std::string to_body() const;
};

struct AnalysisResult {
    std::string detected_task;
    std::string extracted_text;
    std::vector<std::string> topics;
    std::string category;
    std::string sentiment;
    float confidence = 0.0f;

    bool operator==(const AnalysisResult&) const = default;
};

struct AnalysisResponse {
    bool success = false;
    AnalysisResult analysis;
};

struct RefreshResponse {
    std::string access_token;
    std::string refresh_token;
};

// The category of an answer that names none.
std::string default_category();

// Readers of the replies; error texts name the record ("struct AnalysisResult") or the key.
Result<AnalysisResponse> parse_analysis_response(std::string_view text);
Result<RefreshResponse> parse_refresh_response(std::string_view text);

// One input per pending row, in the same order.
std::vector<AnalysisInput> analysis_inputs_from_rows(std::span<const db::PendingScreenshot> rows);

// Transport settings of the two requests. An analysis is slow, so it gets a longer total time.
struct PortalOptions {
    net::ClientOptions analysis{.connect_timeout = std::chrono::seconds(10),
                                .total_timeout = std::chrono::seconds(120)};
    net::ClientOptions refresh{};

    // From the options every other cloud call uses: the refresh takes them as they are, the
    // analysis twice their total time (120 s with the usual 60 s).
    static PortalOptions from(const net::ClientOptions& http) {
        PortalOptions options{http, http};
        options.analysis.total_timeout = http.total_timeout * 2;
        return options;
    }
};

class PortalClient {
public:
    // Token mode unless the credentials file holds an API key at this moment. Prints
    // "🌐 Initializing Portal API client: {base_url}".
    static PortalClient create(std::string base_url, std::string access_token, std::optional<std::string> refresh_token,
                               PortalOptions options = {});
    // API-key mode, built directly (no line).
    static PortalClient with_api_key(std::string base_url, std::string api_key, PortalOptions options = {});

    // Sends the first input, refreshing the token once in token mode when the portal answers
    // "401" or "Unauthorized". A failure whose words refuse the credential ("Invalid API key",
    // "re-login"), and a refresh that failed, are of kind Authentication.
    Result<AnalysisResult> analyze_screenshots(std::vector<AnalysisInput> inputs);
    // One analysis request for the first input of a non-empty list.
    Result<AnalysisResult> try_analyze(const std::vector<AnalysisInput>& inputs);
    // Replaces both tokens and writes them to the credentials file (only while it still names the
    // account this client was built for). Answers the new access token.
    Result<std::string> refresh_access_token();

    const std::string& base_url() const { return base_url_; }
    const std::string& access_token() const { return access_token_; }
    const std::optional<std::string>& api_key() const { return api_key_; }
    const std::optional<std::string>& refresh_token() const { return refresh_token_; }

private:
    PortalClient(std::string base_url, std::string access_token, std::optional<std::string> api_key,
                 std::optional<std::string> refresh_token, std::optional<std::string> account_user_id,
                 PortalOptions options);

    std::string base_url_;
    std::string access_token_;
    std::optional<std::string> api_key_;
    std::optional<std::string> refresh_token_;
    // The user the credentials file named when the client was built; refreshed tokens are written
    // only while it still names that user.
    std::optional<std::string> account_user_id_;
    PortalOptions options_;
    net::HttpClient http_;
};

}  // namespace pelto::api
