// The stored analysis results as the AI results view reads them: the newest contexts, and the
// contexts whose analysed period overlaps one UTC day. Nothing here writes.
#include "commands/bindings.h"
#include "commands/groups.h"

#include <cmath>

namespace pelto::commands {

namespace {

// The stored single-precision value widened to double and written as that double
// (0.85f as 0.8500000238418579); not finite: null.
json::Json confidence(float value) {
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

json::Json day_summary(const db::AIContextRangeRow& row) {
    return json::Json{
        {"category", row.category},
        {"confidence", confidence(row.confidence)},
        {"detected_task", row.detected_task},
        {"extracted_text", row.extracted_text},
        {"id", row.id},
        {"screenshot_ids", row.screenshot_ids},
        {"sentiment", row.sentiment},
        {"synced_to_cloud", row.synced_to_cloud},
        {"topics", row.topics},
    };
}

json::Json full_summary(const db::AIContextRow& row) {
    json::Json j = day_summary(row);
    j["created_at"] = row.created_at;
    j["period_start"] = row.period_start;
    j["timestamp"] = row.period_start;
    return j;
}

template <class Row, class Summary>
Result<Answer> summaries(const Result<std::vector<Row>>& rows, Summary&& summary) {
    if (!rows) return fail("Failed to get AI contexts: " + rows.error().message);
    json::Json list = json::Json::array();
    for (const Row& row : *rows) list.push_back(summary(row));
    return Answer::text(compact(list));
}

Result<Answer> get_ai_contexts(const Call& c) {
    const int32_t limit = c.args.i32("limit");
    return summaries(c.state->db->with([limit](db::Database& db) { return db.get_ai_contexts(limit); }), full_summary);
}

// The day's bounds are built from the text as received, unchecked: a malformed date simply
// matches no stored period.
Result<Answer> get_ai_contexts_for_date(const Call& c) {
    const std::string& date = c.args.text("date");
    const std::string start = date + "T00:00:00Z";
    const std::string end = date + "T23:59:59Z";
    return summaries(c.state->db->with([&](db::Database& db) { return db.get_ai_contexts_for_date_range(start, end); }),
                     day_summary);
}

}  // namespace

void bind_ai_context_query_commands(Bindings& b) {
    b.bind("get_ai_contexts", get_ai_contexts);
    b.bind("get_ai_contexts_for_date", get_ai_contexts_for_date);
}

}  // namespace pelto::commands
