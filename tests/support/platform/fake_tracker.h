// A scriptable tracker for tests: the test sets the front window, the idle time and the errors to
// return, and counts the calls the code under test made. Copies made with `share()` answer from
// the same script, so a test keeps one handle while the loop owns its own tracker object.
// Every member may be called from any thread.
#pragma once

#include "platform/activity_tracker.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelto::platform {

class FakeTracker : public ActivityTracker {
public:
    // Starts with the window {app "Test App", title "Test Window", pid 4242, no bounds},
    // idle time 0, no errors, platform name "Linux".
    FakeTracker();

    // A tracker object of its own that shares this fake's script and counters.
    std::unique_ptr<FakeTracker> share() const;

    // The window that `get_active_window` returns (and `get_active_app` derives from).
    void set_window(WindowInfo window);
    // Makes `get_active_window` and `get_active_app` fail with `message`; nullopt clears it.
    void set_window_error(std::optional<std::string> message);
    // When set, called (outside the fake's lock) on every `get_active_window` and its answer
    // returned instead of the scripted window; lets a test change the world mid-loop.
    void set_window_handler(std::function<Result<WindowInfo>()> handler);

    void set_idle_seconds(uint64_t seconds);
    // Makes `get_idle_time_seconds` and `is_user_active` fail with `message`; nullopt clears it.
    void set_idle_error(std::optional<std::string> message);
    void set_platform_name(std::string name);

    std::size_t window_calls() const;
    std::size_t app_calls() const;
    // Calls of `get_idle_time_seconds`, `is_user_active` and `is_user_active_with_threshold`.
    std::size_t idle_calls() const;
    void reset_counts();

    Result<WindowInfo> get_active_window() override;
    Result<ActiveApp> get_active_app() override;
    Result<uint64_t> get_idle_time_seconds() override;
    std::string platform_name() const override;

private:
    struct State;
    explicit FakeTracker(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace pelto::platform
