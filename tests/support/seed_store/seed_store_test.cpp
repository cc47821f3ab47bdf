// Seeding a real store from an activity fixture gives the rows the materialise script promises,
// and broken row texts are refused with a reason.
#include "support/seed_store/seed_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pelto::testing {
namespace {

std::string source_dir() {
    const char* dir = std::getenv("PELTO_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

TEST(SeedStore, StoredRowsAreTheMaterialisedRows) {
    TempDir dir;
    auto store = db::Database::open((dir.path() / "pelto.db").string());
    ASSERT_TRUE(store.has_value()) << store.error().message;
    const std::string fixture = source_dir() + "/tests/fixtures/bridge/activities/day.json";
    const FixturePlacement where{"2025-03-04", "Asia/Kolkata"};

    auto text = materialise_fixture(source_dir(), fixture, where);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    auto seeded = seed_fixture(*store, source_dir(), fixture, where);
    ASSERT_TRUE(seeded.has_value()) << seeded.error().message;

    auto stored = store->get_unsynced_activities(-1);
    ASSERT_TRUE(stored.has_value());
    auto expected = activities_from_json(*text);
    ASSERT_TRUE(expected.has_value()) << expected.error().message;
    ASSERT_EQ(*seeded, expected->size());
    // Ids follow the fixture's order in an empty store, so each stored row meets its own line.
    for (const db::Activity& a : *stored) {
        ASSERT_TRUE(a.id.has_value());
        EXPECT_EQ(a, expected->at(static_cast<size_t>(*a.id - 1))) << "row " << *a.id;
    }
}

TEST(SeedStore, BrokenRowsAreRefused) {
    const struct {
        const char* text;
        const char* phrase;
    } cases[] = {
        {R"({"timestamp":"x"})", "must be a JSON array"},
        {R"([{"timestamp":"2025-03-04T09:00:00+00:00"}])", "activity row 0: missing field `app_name`"},
        {R"([{"timestamp":"t","app_name":"a","duration_seconds":"5","is_active":true,"is_meeting":false}])",
         "activity row 0: invalid type"},
        {R"([1])", "activity row 0: invalid type"},
        {"[", ""},
    };
    for (const auto& c : cases) {
        auto rows = activities_from_json(c.text);
        ASSERT_FALSE(rows.has_value()) << c.text;
        EXPECT_NE(rows.error().message.find(c.phrase), std::string::npos) << rows.error().message;
    }
}

TEST(SeedStore, AbsentOptionalFieldsAreNone) {
    auto rows = activities_from_json(
        R"([{"timestamp":"2025-03-04T09:00:00+00:00","app_name":"Code","window_title":null,"duration_seconds":5,)"
        R"("focus_duration_seconds":null,"is_active":false,"is_meeting":true}])");
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_FALSE((*rows)[0].window_title.has_value());
    EXPECT_FALSE((*rows)[0].focus_duration_seconds.has_value());
    EXPECT_FALSE((*rows)[0].is_active);
    EXPECT_TRUE((*rows)[0].is_meeting);
}

}  // namespace
}  // namespace pelto::testing
