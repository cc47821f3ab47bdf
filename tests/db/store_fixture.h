// A store on a real SQLite file in a temporary folder, with the store's clock fixed by the test,
// and a few helpers to write rows the operations themselves would never write.
#pragma once

#include "db/database.h"
#include "support/store_access.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace pelto::db::testing {

using namespace std::chrono;
using time_text::TimePoint;

// 2025-03-04T12:00:00.500+00:00
inline const TimePoint fixed_now = sys_days{2025y / March / 4} + 12h + 500ms;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Database::open(path());
        ASSERT_TRUE(opened) << opened.error().message;
        db_.emplace(std::move(*opened));
        db().set_now_source([this] { return now_; });
    }

    std::string path() const { return (dir_ / "pelto.db").string(); }
    Database& db() { return *db_; }

    // Runs a statement the operations never run (raw rows, triggers); fails the test on error.
    int64_t exec(std::string_view sql, std::initializer_list<sql::Value> params = {}) {
        auto done = connection_of(db()).execute(sql, params);
        EXPECT_TRUE(done) << sql << ": " << done.error().message;
        return done.value_or(-1);
    }
    int64_t count(std::string_view sql) {
        auto n = connection_of(db()).query_i64(sql);
        EXPECT_TRUE(n) << sql << ": " << n.error().message;
        return n.value_or(-1);
    }

    pelto::testing::TempDir dir_;
    std::optional<Database> db_;
    TimePoint now_ = fixed_now;
};

inline std::string rfc3339(TimePoint t) {
    return time_text::to_rfc3339(t);
}

}  // namespace pelto::db::testing
