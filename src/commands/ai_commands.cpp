// Switching the automatic analysis loop on and off, and one analysis at once ("Analyze Now").
#include "ai/analysis.h"
#include "ai/loop.h"
#include "api/portal.h"
#include "commands/bindings.h"
#include "commands/groups.h"
#include "core/log.h"
#include "core/number.h"
#include "core/text.h"
#include "credentials/credentials.h"

#include <fmt/format.h>

#include <mutex>

namespace pelto::commands {

namespace {

// "Analyze Now" takes at most this many screenshots, whatever the loop's batch size.
constexpr int32_t analysis_batch_size = 10;

ai::AiLoopHandles ai_loop_handles(const app::AppState& state) {
    return ai::AiLoopHandles{state.db, state.ai_processing_enabled, state.loops, state.clock,
                             api::PortalOptions::from(state.http)};
}

Result<Answer> enable_ai_processing(const Call& c) {
    if (!c.state->config->features.ai_analysis.enabled) return fail("AI analysis is disabled in config (demo mode)");
    auto task = ai::start_ai_processing(ai_loop_handles(*c.state),
                                        [] { log::out("🤖🤖🤖 AI PROCESSING ENABLED 🤖🤖🤖"); });
    if (!task) return Answer::text("AI processing already running");
    return Answer::text("AI processing enabled");
}

// Only the switch: the loop ends at its next cycle, after its current wait.
Result<Answer> disable_ai_processing(const Call& c) {
    c.state->ai_processing_enabled->set(false);
    log::out("⭕⭕⭕ AI PROCESSING DISABLED ⭕⭕⭕");
    return Answer::text("AI processing disabled");
}

Result<Answer> is_ai_processing_enabled(const Call& c) {
    return Answer::boolean(c.state->ai_processing_enabled->get());
}

// A list of texts as ["a", "b"]: each in double quotes with quotes, backslashes and control
// characters escaped, separated by a comma and a blank.
std::string topic_list(const std::vector<std::string>& topics) {
    std::string out = "[";
    for (size_t i = 0; i < topics.size(); ++i) {
        if (i) out += ", ";
        out += text::quoted(topics[i]);
    }
    out += ']';
    return out;
}

// Confidence times 100 in single precision, to the nearest whole number (a tie to the even one),
// within 0 to 100 whatever the portal sent.
int confidence_percent(float confidence) {
    const float percent = confidence * 100.0f;
    return number::rounded_within<int>(percent, 0, 100);
}

std::string result_text(size_t count, const api::AnalysisResult& r, int64_t elapsed_ms) {
    return fmt::format(
        "✅ Successfully analyzed {} screenshot(s)!\n\nDetected: {}\nCategory: {}\nTopics: {}\nSentiment: {}\n"
        "Confidence: {}%\n\nProcessed in {}ms",
        count, r.detected_task, r.category, topic_list(r.topics), r.sentiment, confidence_percent(r.confidence),
        elapsed_ms);
}

Result<Answer> test_ai_analysis(const Call& c) {
    app::AppState& state = *c.state;
    log::out("🧪 Analyzing screenshots via portal API...");
    // Held from reading the batch to storing its answer, so this and the loop never take the
    // same screenshots; whichever comes second reads the pending batch afresh.
    std::lock_guard analysing(ai::analysis_lock());
    // The client takes the stored API key, else the session's access token.
    const ai::BatchCalls calls{
        .connect = [&](const std::string& base_url, size_t screenshots) -> Result<api::PortalClient> {
            log::out("📸 Found {} screenshots to analyze", screenshots);
            log::out("🌐 Using portal API for screenshot analysis (server-side)");
            const api::PortalOptions options = api::PortalOptions::from(state.http);
            if (auto key = credentials::get_api_key()) {
                log::out("🌐 Initializing Portal API client (API key auth): {}", base_url);
                return api::PortalClient::with_api_key(base_url, std::move(*key), options);
            }
            const std::optional<std::string> token = state.auth_token->get();
            if (!token) return fail("Not logged in. Cannot analyze screenshots without portal API access.");
            auto refresh = credentials::get_refresh_token();
            return api::PortalClient::create(
                base_url, *token, refresh ? std::optional<std::string>(std::move(*refresh)) : std::nullopt, options);
        },
        .answered =
            [](const api::AnalysisResult& answer, int64_t elapsed_ms) {
                log::out("✅ Portal API analysis successful");
                log::out("✅ AI Analysis Result:");
                log::out("   Task: {}", answer.detected_task);
                log::out("   Category: {}", answer.category);
                log::out("   Topics: {}", topic_list(answer.topics));
                log::out("   Sentiment: {}", answer.sentiment);
                log::out("   Confidence: {:.2f}", answer.confidence);
                log::out("   Processing time: {}ms", elapsed_ms);
            },
    };
    const auto done = ai::analyse_pending_batch(state.db, *state.clock, analysis_batch_size, calls);
    if (!done) {
        const std::string& text = done.error().error.message;
        switch (done.error().step) {
            case ai::BatchStep::read:
                return fail("Database error: " + text);
            case ai::BatchStep::connect:
                return fail(text);
            case ai::BatchStep::analyse:
                log::out("❌ Portal API failed: {}", text);
                log::out("⚠️ Screenshot analysis requires portal connection");
                return fail(fmt::format("AI analysis failed: Portal API error: {}", text));
            case ai::BatchStep::name:
                return fail("Failed to save AI context: " + text);
            case ai::BatchStep::save:
                log::err("⚠️ Failed to save AI context: {}", text);
                return fail("Failed to save AI context: " + text);
        }
    }
    if (!*done) return Answer::text("No screenshots to analyze. Enable screenshots and wait a minute.");
    const ai::StoredBatch& stored = **done;
    log::out("💾 Saved AI context to database (ID: {})", stored.context_id);
    log::out("✅ Marked {} screenshot(s) as analyzed", stored.screenshots);
    return Answer::text(result_text(stored.screenshots, stored.answer, stored.elapsed_ms));
}

}  // namespace

void bind_ai_commands(Bindings& b) {
    b.bind("enable_ai_processing", enable_ai_processing);
    b.bind("disable_ai_processing", disable_ai_processing);
    b.bind("is_ai_processing_enabled", is_ai_processing_enabled);
    b.bind("test_ai_analysis", test_ai_analysis);
}

}  // namespace pelto::commands
