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

// Date and time of day down to the second; valid for the whole 0000-9999 range, which a
// nanosecond time point cannot hold.
std::string date_time_text(int64_t seconds) {
    const int64_t day =
        seconds >= 0 ? seconds / seconds_per_day : -((-seconds + seconds_per_day - 1) / seconds_per_day);
    const int64_t second_of_day = seconds - day * seconds_per_day;
    const year_month_day ymd{sys_days{days{day}}};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60);
}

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
    std::string out = date_time_text(t.seconds);
    const int64_t ns = t.nanoseconds;
    if (ns != 0) {
        if (ns % 1'000'000 == 0) {
            out += fmt::format(".{:03}", ns / 1'000'000);
        } else if (ns % 1'000 == 0) {
            out += fmt::format(".{:06}", ns / 1'000);
        } else {
            out += fmt::format(".{:09}", ns);
        }
    }
    return out + "+00:00";
}

std::string to_millisecond_z_text(const CutOff& t) {
    return fmt::format("{}.{:03}Z", date_time_text(t.seconds), t.nanoseconds / 1'000'000);
}

}  // namespace pelto::db::detail
