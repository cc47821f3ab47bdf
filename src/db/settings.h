// The locally kept settings more than one part of the agent reads or writes, each defined once:
// its key, its default, its bounds and how its stored text reads. What a reader does with a value
// that is missing, unreadable or out of bounds (fall back, repair, report) stays the reader's.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace pelto::db {

class Database;

template <typename T>
struct Setting {
    std::string_view key;
    T fallback;  // the value when none is stored or the stored text does not read
    T minimum = std::numeric_limits<T>::lowest();
    T maximum = std::numeric_limits<T>::max();

    // How the stored text reads: decimal digits for a number, "true" or "false" for a switch.
    Result<T> parse(std::string_view text) const;
    bool within_bounds(T value) const { return value >= minimum && value <= maximum; }
    // The text a value is stored as: decimal digits, or "true"/"false".
    std::string text(T value) const;
    // The stored value, or none when nothing is stored, the text does not read or the read fails.
    std::optional<T> stored(const Database& db) const;
    T stored_or_fallback(const Database& db) const { return stored(db).value_or(fallback); }
    Status store(const Database& db, T value) const;
};

extern template struct Setting<uint64_t>;
extern template struct Setting<int32_t>;
extern template struct Setting<bool>;

// "true" or "false" exactly.
Result<bool> parse_switch(std::string_view text);

namespace settings {

// Seconds without input after which the person counts as idle. A value under a minute is kept as
// stored; the places that act on it decide what it means.
inline constexpr Setting<uint64_t> idle_threshold{.key = "idle_threshold_seconds", .fallback = 300, .minimum = 60};

// Seconds between screenshots as the page sets and reads them.
inline constexpr Setting<uint64_t> screenshot_interval{
    .key = "screenshot_interval_seconds", .fallback = 10, .minimum = 5, .maximum = 300};

inline constexpr Setting<bool> screenshots_enabled{.key = "screenshots_enabled", .fallback = true};

// Pending screenshots needed before a batch is analysed, and most screenshots in one batch.
inline constexpr Setting<int32_t> ai_min_screenshots{.key = "ai_min_screenshots_for_analysis", .fallback = 5};
inline constexpr Setting<int32_t> ai_batch_size{.key = "ai_batch_size", .fallback = 10};

// Written from the configuration at every start; nothing reads it back yet.
inline constexpr Setting<uint64_t> ai_check_interval_minutes{.key = "ai_check_interval_minutes", .fallback = 30};

}  // namespace settings

}  // namespace pelto::db
