// Scriptable tracker for tests; see fake_tracker.h.
#include "support/platform/fake_tracker.h"

#include <mutex>

namespace pelto::platform {

struct FakeTracker::State {
    mutable std::mutex mutex;
    WindowInfo window{.app_name = "Test App", .title = "Test Window", .process_id = 4242};
    std::optional<std::string> window_error;
    std::function<Result<WindowInfo>()> window_handler;
    uint64_t idle_seconds = 0;
    std::optional<std::string> idle_error;
    std::string platform_name = "Linux";
    std::size_t window_calls = 0;
    std::size_t app_calls = 0;
    std::size_t idle_calls = 0;
};

FakeTracker::FakeTracker() : state_(std::make_shared<State>()) {}
FakeTracker::FakeTracker(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<FakeTracker> FakeTracker::share() const {
    return std::unique_ptr<FakeTracker>(new FakeTracker(state_));
}

void FakeTracker::set_window(WindowInfo window) {
    std::lock_guard lock(state_->mutex);
    state_->window = std::move(window);
}

void FakeTracker::set_window_error(std::optional<std::string> message) {
    std::lock_guard lock(state_->mutex);
    state_->window_error = std::move(message);
}

void FakeTracker::set_window_handler(std::function<Result<WindowInfo>()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->window_handler = std::move(handler);
}

void FakeTracker::set_idle_seconds(uint64_t seconds) {
    std::lock_guard lock(state_->mutex);
    state_->idle_seconds = seconds;
}

void FakeTracker::set_idle_error(std::optional<std::string> message) {
    std::lock_guard lock(state_->mutex);
    state_->idle_error = std::move(message);
}

void FakeTracker::set_platform_name(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->platform_name = std::move(name);
}

std::size_t FakeTracker::window_calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->window_calls;
}

std::size_t FakeTracker::app_calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->app_calls;
}

std::size_t FakeTracker::idle_calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle_calls;
}

void FakeTracker::reset_counts() {
    std::lock_guard lock(state_->mutex);
    state_->window_calls = state_->app_calls = state_->idle_calls = 0;
}

Result<WindowInfo> FakeTracker::get_active_window() {
    std::function<Result<WindowInfo>()> handler;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->window_calls;
        if (state_->window_error) return fail(*state_->window_error);
        if (!state_->window_handler) return state_->window;
        handler = state_->window_handler;
    }
    // Outside the lock: the handler may call back into the fake.
    return handler();
}

Result<ActiveApp> FakeTracker::get_active_app() {
    std::lock_guard lock(state_->mutex);
    ++state_->app_calls;
    if (state_->window_error) return fail(*state_->window_error);
    return ActiveApp{.name = state_->window.app_name,
                     .bundle_id = state_->window.bundle_id,
                     .process_id = state_->window.process_id.value_or(0)};
}

Result<uint64_t> FakeTracker::get_idle_time_seconds() {
    std::lock_guard lock(state_->mutex);
    ++state_->idle_calls;
    if (state_->idle_error) return fail(*state_->idle_error);
    return state_->idle_seconds;
}

std::string FakeTracker::platform_name() const {
    std::lock_guard lock(state_->mutex);
    return state_->platform_name;
}

}  // namespace pelto::platform
