// Time as the loops see it. Every loop takes its clock from here, so tests can run hours of
// virtual time on a manual clock (tests/support/manual_clock.h) in milliseconds.
#pragma once

#include "core/time_text.h"

#include <chrono>
#include <memory>
#include <stop_token>

namespace pelto::runtime {

using TimePoint = time_text::TimePoint;
using Duration = std::chrono::nanoseconds;

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock UTC, only for timestamps that are written down.
    virtual TimePoint now_utc() const = 0;
    // A monotonic reading that keeps counting through suspend; durations are measured on it.
    virtual Duration monotonic() const = 0;
    // How long the machine has been suspended since boot: how far monotonic() has run ahead of a
    // clock that stops during suspend. A clock that models no suspend answers zero.
    virtual Duration time_suspended() const { return Duration::zero(); }
    // A monotonic reading that stops during suspend, for silences that count only while awake.
    virtual Duration monotonic_awake() const { return monotonic() - time_suspended(); }
    // Sleeps for `d`, or less when `stop` is requested. Answers false when woken by the stop.
    virtual bool sleep_for(Duration d, std::stop_token stop = {}) = 0;
};

// The real clock: system_clock for UTC, CLOCK_BOOTTIME for the monotonic reading,
// CLOCK_MONOTONIC for the awake one.
std::shared_ptr<Clock> system_clock();

}  // namespace pelto::runtime
