#include "tracker/handles.h"

namespace pelto::tracker {

RunTicket TrackingRuns::begin(Kind kind) {
    std::lock_guard lock(mutex_);
    auto& generations = kind == Kind::Loop ? loops_ : watchdogs_;
    auto& source = kind == Kind::Loop ? loop_stop_ : watchdog_stop_;
    source.request_stop();
    source = std::stop_source();
    return RunTicket{generations.begin(), source.get_token()};
}

void TrackingRuns::end_all() {
    std::lock_guard lock(mutex_);
    loops_.end();
    watchdogs_.end();
    loop_stop_.request_stop();
    watchdog_stop_.request_stop();
}

bool TrackingRuns::is_current(Kind kind, uint64_t generation) const {
    return (kind == Kind::Loop ? loops_ : watchdogs_).is_current(generation);
}

TrackingRuns::Alive::Alive(std::shared_ptr<TrackingRuns> runs, Kind kind) : runs_(std::move(runs)), kind_(kind) {
    std::lock_guard lock(runs_->mutex_);
    ++(kind_ == Kind::Loop ? runs_->loops_alive_ : runs_->watchdogs_alive_);
    runs_->changed_.notify_all();
}

TrackingRuns::Alive::~Alive() {
    std::lock_guard lock(runs_->mutex_);
    --(kind_ == Kind::Loop ? runs_->loops_alive_ : runs_->watchdogs_alive_);
    runs_->changed_.notify_all();
}

size_t TrackingRuns::alive(Kind kind) const {
    std::lock_guard lock(mutex_);
    return kind == Kind::Loop ? loops_alive_ : watchdogs_alive_;
}

bool TrackingRuns::wait_for_alive(size_t loops, size_t watchdogs, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return loops_alive_ == loops && watchdogs_alive_ == watchdogs; });
}

}  // namespace pelto::tracker
