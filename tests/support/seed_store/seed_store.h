// One way to put fixture activities into a real store: the activity fixture (local clock times on
// day offsets from a reference day, tests/fixtures/bridge/activities/) is turned into stored rows
// by ui/scripts/materialise.mjs (the same script the page's fake bridge uses), and the rows are
// written through db::Database. The `seed_store` program wraps the same calls for the real-window
// tests.
#pragma once

#include "core/result.h"
#include "db/activities.h"
#include "db/database.h"

#include <string>
#include <string_view>
#include <vector>

namespace pelto::testing {

// Where an activity fixture is placed: the reference day (YYYY-MM-DD) and the time zone (an IANA
// name, "UTC" or "UTC±hh:mm").
struct FixturePlacement {
    std::string day;
    std::string zone;
};

// Reads the materialise script's output: a JSON array of Activity records. `id`,
// `synced_to_cloud`, `last_synced_at` and `cloud_id` are read but the store ignores them on insert.
Result<std::vector<db::Activity>> activities_from_json(std::string_view text);

// Runs `node <source_dir>/ui/scripts/materialise.mjs <fixture> --day D --zone Z` through the tool
// runner (PELTO_NODE names another node) and answers its output text.
Result<std::string> materialise_fixture(const std::string& source_dir, const std::string& fixture_path,
                                        const FixturePlacement& where);

// Inserts the rows in order; answers how many were written.
Result<size_t> seed_activities(const db::Database& store, const std::vector<db::Activity>& rows);

// materialise_fixture, then activities_from_json, then seed_activities.
Result<size_t> seed_fixture(const db::Database& store, const std::string& source_dir, const std::string& fixture_path,
                            const FixturePlacement& where);

}  // namespace pelto::testing
