#include "db/cutoff.h"

#include <fmt/format.h>

#include <chrono>

namespace pelto::db::detail {

namespace {

using namespace std::chrono;

constexpr int64_t seconds_per_day = 86400;
// 0000-01-01T00:00:00 and 9999-12-31T23:59:59 in seconds since the epoch.
constexpr int64_t earliest = -62167219200;
constexpr int64_t latest = 253402300799;

}  // namespace

Result<CutOff> days_before(time_text::TimePoint now, int64_t days_back) {
    const auto out_of_range = [&] { return fail(fmt::format("Clean-up day count {} is out of range", days_back)); };
    const auto since_epoch = now.time_since_epoch();
    const int64_t now_seconds = floor<seconds>(since_epoch).count();
    const int64_t nanos = (since_epoch - floor<seconds>(since_epoch)).count();
    int64_t span = 0;
    int64_t cut = 0;
    if (__builtin_mul_overflow(days_back, seconds_per_day, &span)) return out_of_range();
    if (__builtin_sub_overflow(now_seconds, span, &cut)) return out_of_range();
    if (cut < earliest || cut > latest) return out_of_range();
    return CutOff{cut, nanos};
}

std::string to_store_text(const CutOff& t) {
    return time_text::to_rfc3339(t.seconds, t.nanoseconds);
}

std::string to_millisecond_z_text(const CutOff& t) {
    return time_text::to_rfc3339_millis_z(t.seconds, t.nanoseconds);
}

}  // namespace pelto::db::detail
