#include "core/time_text.h"

#include <fmt/format.h>

#include <charconv>

namespace pelto::time_text {

using namespace std::chrono;

namespace {

struct Broken {
    year_month_day ymd;
    hh_mm_ss<nanoseconds> hms;
};

Broken split(TimePoint t) {
    const auto day = floor<days>(t);
    return {year_month_day{day}, hh_mm_ss<nanoseconds>{t - day}};
}

std::string date_part(const year_month_day& ymd) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

constexpr int64_t seconds_per_day = 86400;

// Date and time of day down to the second, for any second of the years 0000 to 9999.
std::string date_time_text(int64_t secs) {
    const int64_t day = secs >= 0 ? secs / seconds_per_day : -((-secs + seconds_per_day - 1) / seconds_per_day);
    const int64_t second_of_day = secs - day * seconds_per_day;
    const year_month_day ymd{sys_days{days{day}}};
    return fmt::format("{}T{:02}:{:02}:{:02}", date_part(ymd), second_of_day / 3600, second_of_day / 60 % 60,
                       second_of_day % 60);
}

}  // namespace

std::string to_rfc3339(TimePoint t) {
    const auto since_epoch = t.time_since_epoch();
    const auto whole = floor<seconds>(since_epoch);
    return to_rfc3339(whole.count(), (since_epoch - whole).count());
}

std::string to_rfc3339(int64_t secs, int64_t ns) {
    std::string out = date_time_text(secs);
    if (ns != 0) {
        if (ns % 1'000'000 == 0) {
            out += fmt::format(".{:03}", ns / 1'000'000);
        } else if (ns % 1'000 == 0) {
            out += fmt::format(".{:06}", ns / 1'000);
        } else {
            out += fmt::format(".{:09}", ns);
        }
    }
    out += "+00:00";
    return out;
}

std::string to_rfc3339_millis_z(int64_t secs, int64_t ns) {
    return fmt::format("{}.{:03}Z", date_time_text(secs), ns / 1'000'000);
}

std::string to_sqlite_datetime(TimePoint t) {
    const auto [ymd, hms] = split(t);
    return fmt::format("{} {:02}:{:02}:{:02}", date_part(ymd), hms.hours().count(), hms.minutes().count(),
                       hms.seconds().count());
}

std::string to_date(TimePoint t) {
    return date_part(split(t).ymd);
}

TimePoint now_utc() {
    return time_point_cast<nanoseconds>(system_clock::now());
}

Result<TimePoint> parse_rfc3339(std::string_view s) {
    auto bad = [&] { return fail(fmt::format("invalid RFC 3339 time: {}", s)); };
    auto num = [&](size_t pos, size_t len, int& out) {
        if (pos + len > s.size()) return false;
        for (size_t i = pos; i < pos + len; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        std::from_chars(s.data() + pos, s.data() + pos + len, out);
        return true;
    };
    int y, mo, d, h, mi, sec;
    if (!num(0, 4, y) || s.size() < 19 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
        (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) ||
        s[16] != ':' || !num(17, 2, sec))
        return bad();
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return bad();
    size_t pos = 19;
    int64_t frac_ns = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        int digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (digits < 9) {
                frac_ns = frac_ns * 10 + (s[pos] - '0');
                ++digits;
            }
            ++pos;
        }
        if (digits == 0) return bad();
        for (int k = digits; k < 9; ++k) frac_ns *= 10;
    }
    int offset_minutes = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        if (!num(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !num(pos + 4, 2, om)) return bad();
        offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return bad();
    }
    if (pos != s.size()) return bad();
    TimePoint t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{frac_ns};
    return t - minutes{offset_minutes};
}

}  // namespace pelto::time_text
