#include "core/time_text.h"

#include <gtest/gtest.h>

namespace pelto::time_text {
namespace {

using namespace std::chrono;

TEST(TimeText, WritesFractionWithAsFewGroupsAsNeeded) {
    const TimePoint base = sys_days{2025y / March / 4} + 9h + 15min + 2s;
    struct Case {
        nanoseconds frac;
        const char* text;
    };
    for (const Case& c :
         {Case{0ns, "2025-03-04T09:15:02+00:00"}, Case{123ms, "2025-03-04T09:15:02.123+00:00"},
          Case{123456us, "2025-03-04T09:15:02.123456+00:00"}, Case{123456789ns, "2025-03-04T09:15:02.123456789+00:00"},
          Case{100ms, "2025-03-04T09:15:02.100+00:00"}, Case{1us, "2025-03-04T09:15:02.000001+00:00"}}) {
        EXPECT_EQ(to_rfc3339(base + c.frac), c.text);
        EXPECT_EQ(parse_rfc3339(c.text).value(), base + c.frac);
    }
    EXPECT_EQ(to_sqlite_datetime(base + 500ms), "2025-03-04 09:15:02");
    EXPECT_EQ(to_date(base), "2025-03-04");
}

TEST(TimeText, ParsesOffsetsAndRejectsGarbage) {
    const TimePoint t = sys_days{2025y / March / 4} + 9h;
    EXPECT_EQ(parse_rfc3339("2025-03-04T09:00:00Z").value(), t);
    EXPECT_EQ(parse_rfc3339("2025-03-04T11:30:00+02:30").value(), t);
    EXPECT_EQ(parse_rfc3339("2025-03-04T04:00:00-05:00").value(), t);
    for (const char* bad : {"", "2025-03-04", "2025-13-04T09:00:00Z", "2025-03-04T09:00:00", "2025-03-04T09:00:00.Z",
                            "2025-03-04T09:00:00+0200", "2025-02-30T09:00:00Z"})
        EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
}

}  // namespace
}  // namespace pelto::time_text
