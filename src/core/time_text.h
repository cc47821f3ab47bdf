// UTC times as RFC 3339 text in the one form the agent writes: the offset as +00:00 (never Z)
// and the fraction of the second with 3, 6 or 9 digits, as few as the value needs, or none
// when the second is whole. Example: 2025-03-04T09:15:02.123456+00:00.
#pragma once

#include "core/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelto::time_text {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

std::string to_rfc3339(TimePoint t);
// The same form from seconds since the epoch and a nanosecond part (0 to 999,999,999); covers the
// years 0000 to 9999, which a nanosecond TimePoint cannot hold.
std::string to_rfc3339(int64_t seconds, int64_t nanoseconds);
// Milliseconds exactly (truncated) and "Z": 2025-03-04T09:15:02.123Z.
std::string to_rfc3339_millis_z(int64_t seconds, int64_t nanoseconds);
// Reads RFC 3339 text with any offset (Z or +hh:mm / -hh:mm) and any number of fraction digits.
Result<TimePoint> parse_rfc3339(std::string_view text);
// SQLite's own date-time text in UTC: "YYYY-MM-DD HH:MM:SS".
std::string to_sqlite_datetime(TimePoint t);
// "YYYY-MM-DD" of the UTC day.
std::string to_date(TimePoint t);
TimePoint now_utc();

}  // namespace pelto::time_text
