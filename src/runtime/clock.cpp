#include "runtime/clock.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace pelto::runtime {

namespace {

Duration reading(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

class SystemClock final : public Clock {
public:
    TimePoint now_utc() const override { return time_text::now_utc(); }

    Duration monotonic() const override { return reading(CLOCK_BOOTTIME); }

    // One reading: monotonic() minus time_suspended() would be off by a whole suspend that fell
    // between its two readings.
    Duration monotonic_awake() const override { return reading(CLOCK_MONOTONIC); }

    // CLOCK_MONOTONIC is CLOCK_BOOTTIME without the time suspended. Read first, so the moment
    // between the two readings can only add to the answer, never make it negative.
    Duration time_suspended() const override {
        const Duration awake = reading(CLOCK_MONOTONIC);
        return std::max(Duration::zero(), reading(CLOCK_BOOTTIME) - awake);
    }

    bool sleep_for(Duration d, std::stop_token stop) override {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // steady_clock does not count suspend, so a sleep across a suspend lasts longer in real
        // time; the loops measure durations on monotonic() and only use this to pace themselves.
        cv.wait_for(lock, stop, d, [] { return false; });
        return !stop.stop_requested();
    }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
    static auto clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace pelto::runtime
