#include "support/manual_clock.h"

#include <algorithm>

namespace pelto::testing {

ManualClock::ManualClock(runtime::TimePoint utc_start, runtime::Duration monotonic_start)
    : utc_(utc_start), mono_(monotonic_start) {}

runtime::TimePoint ManualClock::now_utc() const {
    std::lock_guard lock(mutex_);
    return utc_;
}

runtime::Duration ManualClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return mono_;
}

runtime::Duration ManualClock::time_suspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

runtime::Duration ManualClock::monotonic_awake() const {
    std::lock_guard lock(mutex_);
    return mono_ - suspended_;
}

void ManualClock::wake_due_locked() {
    // Due sleepers leave the parked list here, under the lock, so wait_for_sleepers never counts a
    // sleeper that is about to run.
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
        if ((*it)->deadline <= mono_) {
            (*it)->due = true;
            it = sleepers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool ManualClock::sleep_for(runtime::Duration d, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    Sleeper self{mono_ + d};
    if (d <= runtime::Duration::zero()) return !stop.stop_requested();
    sleepers_.push_back(&self);
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return self.due; });
    if (!self.due) sleepers_.remove(&self);
    changed_.notify_all();
    return self.due;
}

void ManualClock::advance(runtime::Duration d) {
    move(d, runtime::Duration::zero());
}

void ManualClock::suspend(runtime::Duration d) {
    move(d, d);
}

void ManualClock::move(runtime::Duration d, runtime::Duration asleep) {
    {
        std::lock_guard lock(mutex_);
        utc_ += d;
        mono_ += d;
        suspended_ += asleep;
        wake_due_locked();
    }
    changed_.notify_all();
}

void ManualClock::set_utc(runtime::TimePoint utc) {
    std::lock_guard lock(mutex_);
    utc_ = utc;
}

bool ManualClock::wait_for_sleepers(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return sleepers_.size() == count; });
}

size_t ManualClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_.size();
}

}  // namespace pelto::testing
