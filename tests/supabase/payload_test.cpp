#include "supabase/payload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelto::supabase {
namespace {

// The reference: the records built as JSON values field by field and written by core's writer.
template <class J, class T>
J value_or_null(const std::optional<T>& v) {
    return v ? J(*v) : J(nullptr);
}

// One writer for both key orders: an OrderedJson keeps the order of the assignments below, a
// Json sorts them.
template <class J>
J write(const ActivityPayload& p) {
    J j = J::object();
    j["user_id"] = p.user_id;
    j["organization_id"] = value_or_null<J>(p.organization_id);
    j["timestamp"] = p.timestamp;
    j["app_name"] = p.app_name;
    j["window_title"] = value_or_null<J>(p.window_title);
    j["url"] = value_or_null<J>(p.url);
    j["duration_seconds"] = p.duration_seconds;
    j["focus_duration_seconds"] = value_or_null<J>(p.focus_duration_seconds);
    j["is_active"] = p.is_active;
    j["is_meeting"] = p.is_meeting;
    j["meeting_platform"] = value_or_null<J>(p.meeting_platform);
    j["category"] = value_or_null<J>(p.category);
    j["project_name"] = value_or_null<J>(p.project_name);
    j["device_id"] = value_or_null<J>(p.device_id);
    j["synced_from_local_id"] = p.synced_from_local_id;
    j["screenshots_enabled"] = value_or_null<J>(p.screenshots_enabled);
    j["location_city"] = value_or_null<J>(p.location_city);
    j["location_country"] = value_or_null<J>(p.location_country);
    j["user_timezone"] = value_or_null<J>(p.user_timezone);
    return j;
}

template <class J>
J write(const AIContextPayload& p) {
    J j = J::object();
    j["id"] = p.id;
    j["user_id"] = p.user_id;
    j["organization_id"] = value_or_null<J>(p.organization_id);
    j["timestamp"] = p.timestamp;
    j["detected_task"] = p.detected_task;
    j["category"] = p.category;
    j["extracted_text"] = value_or_null<J>(p.extracted_text);
    j["topics"] = p.topics;
    j["sentiment"] = value_or_null<J>(p.sentiment);
    j["confidence"] = std::isfinite(p.confidence) ? J(p.confidence) : J(nullptr);
    j["screenshot_count"] = p.screenshot_count;
    j["period_start"] = p.period_start;
    j["period_end"] = p.period_end;
    return j;
}

template <class Record>
json::OrderedJson to_json(const Record& record) {
    return write<json::OrderedJson>(record);
}
template <class Record>
json::Json to_sorted_json(const Record& record) {
    return write<json::Json>(record);
}

// The direct writer must give the bytes of the JSON writer of core for any text.
TEST(PayloadText, MatchesTheJsonWriterInBothKeyOrders) {
    const std::string texts[] = {
        "",
        "plain",
        "quote \" and backslash \\ and slash /",
        "controls \b\f\n\r\t \x01\x1f \x7f",
        std::string("nul \0 inside", 12),
        "Ääkköset — 🎯 日本",
        "invalid \xff\xfe bytes \xc3",
    };
    std::vector<ActivityPayload> activities;
    std::vector<AIContextPayload> contexts;
    for (const auto& t : texts) {
        ActivityPayload a;
        a.user_id = t;
        a.app_name = t;
        a.window_title = t;
        a.focus_duration_seconds = -7;
        a.synced_from_local_id = std::numeric_limits<int64_t>::max();
        a.screenshots_enabled = false;
        a.device_id = t;
        activities.push_back(a);
        AIContextPayload c;
        c.id = t;
        c.topics = {t, "x"};
        c.extracted_text = t;
        c.confidence = 0.1;
        contexts.push_back(c);
    }
    contexts.back().confidence = std::numeric_limits<double>::infinity();
    contexts.front().confidence = 1e-300;

    json::OrderedJson declared_a = json::OrderedJson::array(), declared_c = json::OrderedJson::array();
    json::Json sorted_a = json::Json::array(), sorted_c = json::Json::array();
    for (const auto& a : activities) {
        declared_a.push_back(to_json(a));
        sorted_a.push_back(to_sorted_json(a));
    }
    for (const auto& c : contexts) {
        declared_c.push_back(to_json(c));
        sorted_c.push_back(to_sorted_json(c));
    }
    EXPECT_EQ(to_json_text(activities, KeyOrder::Declared), json::to_text(declared_a));
    EXPECT_EQ(to_json_text(activities, KeyOrder::Sorted), json::to_text(sorted_a));
    EXPECT_EQ(to_json_text(contexts, KeyOrder::Declared), json::to_text(declared_c));
    EXPECT_EQ(to_json_text(contexts, KeyOrder::Sorted), json::to_text(sorted_c));
    EXPECT_EQ(to_json_text(std::vector<ActivityPayload>{}, KeyOrder::Declared), "[]");
}

}  // namespace
}  // namespace pelto::supabase
