// A value behind its own mutex, shared by reference counting so that a loop or task can keep a
// share of one member of the application state without the rest. A member of the state gets its
// rank in the lock order (runtime/lock_order.h), which is checked at every acquisition.
#pragma once

#include "core/result.h"
#include "runtime/lock_order.h"

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace pelto::runtime {

namespace detail {
// What try_with() answers for a body that returns R: R itself when it already is a Result or a
// Status, Status for void, Result<R> otherwise.
template <class R>
using try_result_t =
    std::conditional_t<is_result_v<R>, R, std::conditional_t<std::is_void_v<R>, Status, Result<std::decay_t<R>>>>;
}  // namespace detail

template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    template <class... Args>
    explicit Guarded(LockRank rank, Args&&... args) : mutex_(rank), value_(std::forward<Args>(args)...) {}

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

    // As with(), for work that may throw: an exception thrown inside becomes the error of the
    // answer (its what() text) instead of leaving the lock, so no exception crosses the caller's
    // boundary and the value stays usable for the next holder.
    template <class F>
    auto try_with(F&& f) -> detail::try_result_t<std::invoke_result_t<F, T&>> {
        using R = std::invoke_result_t<F, T&>;
        try {
            std::lock_guard lock(mutex_);
            if constexpr (std::is_void_v<R>) {
                std::forward<F>(f)(value_);
                return ok();
            } else {
                return std::forward<F>(f)(value_);
            }
        } catch (const std::exception& e) {
            return fail(e.what());
        } catch (...) {
            return fail("unknown error");
        }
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
    std::unique_lock<RankedMutex> lock() const { return std::unique_lock(mutex_); }
    T& unsafe_value() { return value_; }

private:
    mutable RankedMutex mutex_;
    T value_;
};

template <class T>
using Shared = std::shared_ptr<Guarded<T>>;

template <class T, class... Args>
Shared<T> make_shared_guarded(Args&&... args) {
    return std::make_shared<Guarded<T>>(std::forward<Args>(args)...);
}

// A value whose lock may be held across network calls (sign-in, session restore, sync). With a
// thread per task it works like Guarded; it is a type of its own so that these members are never
// mistaken for the short-hold ones, and the lock order treats them as the outer locks.
template <class T>
class AsyncGuarded : public Guarded<T> {
public:
    using Guarded<T>::Guarded;
};

template <class T>
using AsyncShared = std::shared_ptr<AsyncGuarded<T>>;

template <class T, class... Args>
AsyncShared<T> make_shared_async(Args&&... args) {
    return std::make_shared<AsyncGuarded<T>>(std::forward<Args>(args)...);
}

}  // namespace pelto::runtime
