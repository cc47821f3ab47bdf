#include "core/json_writer.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pelto::json {
namespace {

struct Row {
    std::string text;
    std::optional<std::string> maybe;
    int32_t small = 0;
    int64_t big = 0;
    std::optional<int32_t> count;
    bool flag = false;
    double ratio = 0;
    std::vector<std::string> tags;
};

using RowFields = FieldTable<Row, PELTO_JSON_FIELD(Row, text), PELTO_JSON_FIELD(Row, maybe),
                             PELTO_JSON_FIELD(Row, small), PELTO_JSON_FIELD(Row, big), PELTO_JSON_FIELD(Row, count),
                             PELTO_JSON_FIELD(Row, flag), PELTO_JSON_FIELD(Row, ratio), PELTO_JSON_FIELD(Row, tags)>;

template <class J>
J as_value(const Row& r) {
    J j = J::object();
    j["text"] = r.text;
    j["maybe"] = r.maybe ? J(*r.maybe) : J(nullptr);
    j["small"] = r.small;
    j["big"] = r.big;
    j["count"] = r.count ? J(*r.count) : J(nullptr);
    j["flag"] = r.flag;
    j["ratio"] = std::isfinite(r.ratio) ? J(r.ratio) : J(nullptr);
    j["tags"] = r.tags;
    return j;
}

// The written text must be the bytes the JSON writer gives for the same values, in both key
// orders: escapes, repaired UTF-8, null for what JSON cannot hold, extreme numbers.
TEST(FieldTable, WritesTheBytesOfTheJsonWriterInBothOrders) {
    const std::vector<Row> rows = {
        {},
        {"plain", "x", -1, 42, 7, true, 0.85, {"a", "b"}},
        {"quote \" back \\ tab \t nl \n cr \r bell \x07 del \x7f", std::nullopt, 0, 0, std::nullopt, false, 1e300, {}},
        {"bad \xFF\xC0 end \xE2\x82",
         "caf\xE9",
         1,
         -1,
         0,
         false,
         std::numeric_limits<double>::quiet_NaN(),
         {"\x01", "ok \xF0\x9F\x98\x80", "cut \xF0\x9F"}},
        {"t",
         std::nullopt,
         std::numeric_limits<int32_t>::min(),
         std::numeric_limits<int64_t>::max(),
         std::nullopt,
         true,
         -std::numeric_limits<double>::infinity(),
         {""}},
    };
    for (const Row& row : rows) {
        std::string declared, sorted;
        RowFields::append_declared(declared, row);
        RowFields::append_sorted(sorted, row);
        EXPECT_EQ(declared, to_text(as_value<OrderedJson>(row))) << row.text;
        EXPECT_EQ(sorted, to_text(as_value<Json>(row))) << row.text;
    }
}

}  // namespace
}  // namespace pelto::json
