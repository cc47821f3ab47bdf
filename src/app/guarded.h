// A value behind its own mutex, shared by reference counting so that a loop or task can keep a
// share of one member of the application state without the rest.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace pelto::app {

template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    // Runs `f` with the value locked and returns what `f` returns. The lock is released however
    // `f` ends, so a failure inside never leaves the value unusable for the next caller.
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }
    template <class F>
    decltype(auto) with(F&& f) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    // For the few holders that must keep the lock across several steps (lock order applies).
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
    T& unsafe_value() { return value_; }

private:
    mutable std::mutex mutex_;
    T value_;
};

template <class T>
using Shared = std::shared_ptr<Guarded<T>>;

template <class T, class... Args>
Shared<T> make_shared_guarded(Args&&... args) {
    return std::make_shared<Guarded<T>>(std::forward<Args>(args)...);
}

}  // namespace pelto::app
