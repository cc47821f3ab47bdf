#include "commands/answer.h"

#include "core/json.h"
#include "db/activities.h"
#include "support/seed_store/seed_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace pelto::commands {
namespace {

TEST(Answer, TextIsEscapedAsJsonRequiresAndInvalidUtf8BecomesTheReplacementCharacter) {
    const struct {
        std::string_view text;
        std::string_view json;
    } cases[] = {
        {"plain", R"("plain")"},
        {R"(q" b\ s/)", R"("q\" b\\ s/")"},
        {"\b\f\n\r\t\x01\x1f\x7f", R"("\b\f\n\r\t\u0001\u001f)"
                                   "\x7f\""},
        {std::string_view("nul\0x", 5), R"("nul\u0000x")"},
        {"ü ✓ 😀", "\"ü ✓ 😀\""},
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Answer::text(c.text).json(), c.json);
    EXPECT_EQ(Answer::number(int32_t{-5}).json(), "-5");
    EXPECT_EQ(Answer::number(std::numeric_limits<uint64_t>::max()).json(), "18446744073709551615");
    EXPECT_EQ(Answer::boolean(true).json(), "true");
    EXPECT_EQ(Answer::null().json(), "null");
    EXPECT_EQ(Answer::activities({}).json(), "[]");
}

TEST(Answer, AnActivityListReadsBackAsTheSameRows) {
    db::Activity a;
    a.id = 7;
    a.timestamp = "2024-05-01T00:00:00+00:00";
    a.app_name = "A\x01";
    a.window_title = "\xFF";
    a.focus_duration_seconds = -1;
    a.synced_to_cloud = true;
    a.cloud_id = "c";
    const db::Activity rows[] = {a, db::Activity{}};
    auto read_back = pelto::testing::activities_from_json(Answer::activities(rows).json());
    ASSERT_TRUE(read_back) << read_back.error().message;
    a.window_title = "\xEF\xBF\xBD";
    EXPECT_EQ(*read_back, (std::vector<db::Activity>{a, db::Activity{}}));
}

}  // namespace
}  // namespace pelto::commands
