// Reading whole numbers from text the way every setting and argument of the agent is read: an
// optional "+" and then decimal digits, nothing else (no blanks, no sign, no "0x"); and turning a
// number that came from elsewhere into a whole number without undefined behaviour.
#pragma once

#include "core/result.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

namespace pelto::number {

// The value of `text`, or one of three reasons: "cannot parse integer from empty string",
// "invalid digit found in string", "number too large to fit in target type". Digits are read
// from the left, so the first of a bad digit and an overflow decides the reason.
template <std::unsigned_integral T = uint64_t>
Result<T> parse_unsigned(std::string_view text) {
    if (text.empty()) return fail("cannot parse integer from empty string");
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty()) return fail("invalid digit found in string");
    }
    T value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return fail("invalid digit found in string");
        const auto digit = static_cast<T>(c - '0');
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return fail("number too large to fit in target type");
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

// The same with an optional "-" in place of the "+": a signed whole number of T's range.
template <std::signed_integral T = int64_t>
Result<T> parse_signed(std::string_view text) {
    using U = std::make_unsigned_t<T>;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+') return fail("invalid digit found in string");
    }
    const U magnitude = PELTO_TRY(parse_unsigned<U>(text));
    const U limit = negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
    if (magnitude > limit) return fail("number too large to fit in target type");
    return negative ? static_cast<T>(U(0) - magnitude) : static_cast<T>(magnitude);
}

// `value` to the nearest whole number (a tie to the even one), held within [lo, hi]; NaN gives 0,
// or the bound nearer to it. A number from a peer can be anything, and converting a NaN or a value
// out of the target's range to an integer is undefined behaviour.
template <std::integral T>
T rounded_within(double value, T lo = std::numeric_limits<T>::min(), T hi = std::numeric_limits<T>::max()) {
    if (std::isnan(value)) return std::clamp(T{0}, lo, hi);
    const double whole = std::nearbyint(value);
    // The bounds as doubles may round outwards (2^63 for INT64_MAX), so anything strictly inside
    // them fits in T.
    if (whole <= static_cast<double>(lo)) return lo;
    if (whole >= static_cast<double>(hi)) return hi;
    return static_cast<T>(whole);
}

}  // namespace pelto::number
