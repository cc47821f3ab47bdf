#include "command_fixture.h"
#include "core/system.h"
#include "net/url.h"
#include "support/fakes/fake_server.h"
#include "sync/manager.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <algorithm>

namespace pelto::commands::testing {
namespace {

using pelto::testing::FakeSupabase;
using pelto::testing::ScriptedReply;

constexpr const char* user_id = "user 1&x";

class DeleteTest : public CommandTest {
protected:
    DeleteTest() {
        adjust_parts_ = [this](app::AppParts& parts) {
            parts.supabase = supabase::SupabaseClient(supabase.url(), "anon");
            parts.supabase.set_access_token("session-token");
        };
        use_config(config_);
    }

    void sign_in() {
        state().sync_manager->set(sync::SyncManager::create(state().db, state().supabase, user_id, std::nullopt));
    }
    int64_t add(std::optional<std::string> title) {
        db::Activity a;
        a.timestamp = "2025-03-04T09:00:00+00:00";
        a.app_name = "Notes";
        a.window_title = std::move(title);
        return store().insert_activity(a).value();
    }
    std::vector<pelto::testing::RecordedRequest> deletes() const {
        return supabase.requests_to("DELETE", "/rest/v1/activities");
    }
    static std::string owner() {
        return fmt::format("user_id=eq.user%201%26x&device_id=eq.{}",
                           net::percent_encode(sync::device_id_from(sys::host_name())));
    }
    bool printed(std::string_view line) const {
        const auto out = log_.out();
        return std::find(out.begin(), out.end(), std::string(line)) != out.end();
    }

    FakeSupabase supabase;
};

TEST_F(DeleteTest, OneActivityGoesHereAndInTheCloud) {
    const int64_t id = add("Inbox");
    const int64_t other = add("Other");
    sign_in();
    EXPECT_EQ(call_json("delete_activity", {{"id", id}}), text_answer(fmt::format("Activity {} deleted", id)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities"), 1);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM activities WHERE id = {}", other)), 1);
    const auto sent = deletes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, fmt::format("synced_from_local_id=eq.{}&{}", id, owner()));
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer session-token");
    EXPECT_TRUE(printed(fmt::format("✅ Deleted activity {} from both local and Supabase", id)));
    EXPECT_TRUE(printed(fmt::format("🎉 DELETE COMPLETE for ID: {}", id)));

    // An id no row has is deleted all the same, and still sent.
    EXPECT_EQ(call_json("delete_activity", {{"id", 999}}), text_answer("Activity 999 deleted"));
    EXPECT_EQ(deletes().size(), 2u);
}

TEST_F(DeleteTest, WithoutASessionOnlyTheLocalRowGoes) {
    const int64_t id = add("Inbox");
    EXPECT_EQ(call_json("delete_activity", {{"id", id}}), text_answer(fmt::format("Activity {} deleted", id)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities"), 0);
    EXPECT_TRUE(printed("⚠️ Not logged in - only deleted locally"));
    EXPECT_TRUE(supabase.requests().empty());
}

TEST_F(DeleteTest, ACloudFailureIsOnlyPrinted) {
    const int64_t id = add("Inbox");
    sign_in();
    state().supabase->with([](supabase::SupabaseClient& client) { client.set_access_token(std::nullopt); });
    EXPECT_EQ(call_json("delete_activity", {{"id", id}}), text_answer(fmt::format("Activity {} deleted", id)));
    EXPECT_TRUE(printed("⚠️ Deleted locally but Supabase delete failed: Not authenticated. Please login first."));
    EXPECT_TRUE(supabase.requests().empty());
}

TEST_F(DeleteTest, ALocalFailureAnswersTheErrorAndSendsNothing) {
    const int64_t id = add("Inbox");
    sign_in();
    exec("CREATE TRIGGER keep BEFORE DELETE ON activities BEGIN SELECT RAISE(ABORT, 'kept'); END");
    EXPECT_EQ(call_json("delete_activity", {{"id", id}}), error("Failed to delete from local database: kept"));
    EXPECT_EQ(call_json("delete_activities_by_pattern", {{"windowTitlePattern", "%"}}),
              error("Failed to delete from local database: kept"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM activities"), 1);
    EXPECT_TRUE(supabase.requests().empty());
}

TEST_F(DeleteTest, PatternDeletesWhatLikeMatchesAndSendsExactlyThoseIds) {
    struct Case {
        std::string pattern;
        std::vector<std::optional<std::string>> titles;
        std::vector<bool> matches;  // per title
    };
    const std::vector<Case> cases = {
        {"%", {"Inbox", "", std::nullopt}, {true, true, false}},
        {"", {"Inbox", "", std::nullopt}, {false, true, false}},
        {"Inbox", {"Inbox", "Inbox (2)", "My Inbox"}, {true, false, false}},
        {"inBOX", {"Inbox", "INBOX", "Inbox 2"}, {true, true, false}},
        {"a&b#c+d%e f", {"a&b#c+d e f", "a&b#c+dXYZe f", "a&b#c+d"}, {true, true, false}},
        {"nothing", {"Inbox"}, {false}},
    };
    sign_in();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        exec("DELETE FROM activities");
        supabase.clear_requests();
        std::vector<int64_t> expected;
        for (size_t i = 0; i < c.titles.size(); ++i) {
            const int64_t id = add(c.titles[i]);
            if (c.matches[i]) expected.push_back(id);
        }
        EXPECT_EQ(call_json("delete_activities_by_pattern", {{"windowTitlePattern", c.pattern}}),
                  text_answer(fmt::format("Deleted {} activities matching pattern '{}'", expected.size(), c.pattern)));
        EXPECT_EQ(count("SELECT COUNT(*) FROM activities"), int64_t(c.titles.size() - expected.size()));
        const auto sent = deletes();
        if (expected.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent[0].query, fmt::format("synced_from_local_id=in.({})&{}", fmt::join(expected, ","), owner()));
        EXPECT_TRUE(printed(fmt::format("✅ Deleted {} activities from both local and Supabase", expected.size())));
    }
}

TEST_F(DeleteTest, ManyMatchesGoInChunksOfAHundred) {
    sign_in();
    std::vector<int64_t> ids;
    for (int i = 0; i < 250; ++i) ids.push_back(add(fmt::format("Build {}", i)));
    add("Keep me");
    EXPECT_EQ(call_json("delete_activities_by_pattern", {{"windowTitlePattern", "Build %"}}),
              text_answer("Deleted 250 activities matching pattern 'Build %'"));
    std::vector<int64_t> sent_ids;
    std::vector<size_t> sizes;
    for (const auto& r : deletes()) {
        const std::string prefix = "synced_from_local_id=in.(";
        ASSERT_TRUE(r.query.starts_with(prefix)) << r.query;
        ASSERT_TRUE(r.query.ends_with(")&" + owner())) << r.query;
        const std::string list = r.query.substr(prefix.size(), r.query.size() - prefix.size() - owner().size() - 2);
        size_t n = 0;
        for (size_t at = 0; at <= list.size();) {
            const size_t comma = std::min(list.find(',', at), list.size());
            sent_ids.push_back(std::stoll(list.substr(at, comma - at)));
            ++n;
            at = comma + 1;
        }
        sizes.push_back(n);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50}));
    std::sort(sent_ids.begin(), sent_ids.end());
    EXPECT_EQ(sent_ids, ids);

    // A failing chunk prints the warning once and ends the cloud step.
    for (int i = 0; i < 150; ++i) add(fmt::format("Build {}", i));
    supabase.clear_requests();
    supabase.on("DELETE", "/rest/v1/activities", ScriptedReply{500, "boom"});
    EXPECT_EQ(call_json("delete_activities_by_pattern", {{"windowTitlePattern", "Build %"}}),
              text_answer("Deleted 150 activities matching pattern 'Build %'"));
    EXPECT_EQ(deletes().size(), 1u);
    EXPECT_TRUE(printed("⚠️ Deleted 150 locally but Supabase delete failed: Failed to delete: boom"));
}

}  // namespace
}  // namespace pelto::commands::testing
