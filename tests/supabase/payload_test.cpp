#include "supabase/payload.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelto::supabase {
namespace {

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
