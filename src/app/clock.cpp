#include "app/clock.h"

#include <time.h>

#include <condition_variable>
#include <mutex>

namespace pelto::app {

namespace {

class SystemClock final : public Clock {
public:
    TimePoint now_utc() const override { return time_text::now_utc(); }

    Duration monotonic() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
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

}  // namespace pelto::app
