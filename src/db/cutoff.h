// Clean-up cut-offs: "now minus a number of days", checked so that a day count whose cut-off
// falls outside the years 0000 to 9999 is an error instead of an overflow or a silent no-op.
// Internal to the store.
#pragma once

#include "core/result.h"
#include "core/time_text.h"

#include <cstdint>
#include <string>

namespace pelto::db::detail {

struct CutOff {
    int64_t seconds = 0;      // since the Unix epoch, UTC
    int64_t nanoseconds = 0;  // 0 to 999,999,999
};

Result<CutOff> days_before(time_text::TimePoint now, int64_t days);

// The store's own form: offset +00:00, fraction with 3, 6 or 9 digits or none.
std::string to_store_text(const CutOff& t);
// Milliseconds exactly, truncated, and "Z": 2025-03-04T09:15:02.123Z.
std::string to_millisecond_z_text(const CutOff& t);

}  // namespace pelto::db::detail
