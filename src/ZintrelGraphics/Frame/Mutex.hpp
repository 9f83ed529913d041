// A value reachable only under its own lock: the one way state crosses between the main thread and
// the render thread. `withLock` waits for the lock; `withLockIfAvailable` never waits and runs
// nothing when the lock is held elsewhere, for callers that must not block (producers feeding the
// render thread, the main thread polling results).
#pragma once

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace zintrel {

template <class Value>
class Mutex {
public:
    Mutex() = default;
    explicit Mutex(Value value) : value_(std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Runs `body` with the value while holding the lock and returns what it returns; an exception
    // from `body` releases the lock on its way out.
    template <class Body>
    decltype(auto) withLock(Body&& body) {
        std::lock_guard guard(lock_);
        return std::forward<Body>(body)(value_);
    }
    template <class Body>
    decltype(auto) withLock(Body&& body) const {
        std::lock_guard guard(lock_);
        return std::forward<Body>(body)(value_);
    }

    // The same if the lock can be taken at once: the body's result in an optional (true for a body
    // that returns nothing). Empty, without running `body`, when the lock is held.
    template <class Body>
    auto withLockIfAvailable(Body&& body) {
        using Result = std::invoke_result_t<Body&&, Value&>;
        using Wrapped = std::conditional_t<std::is_void_v<Result>, bool, Result>;
        std::unique_lock guard(lock_, std::try_to_lock);
        if (!guard.owns_lock()) return std::optional<Wrapped>();
        if constexpr (std::is_void_v<Result>) {
            std::forward<Body>(body)(value_);
            return std::optional<Wrapped>(true);
        } else {
            return std::optional<Wrapped>(std::forward<Body>(body)(value_));
        }
    }

private:
    mutable std::mutex lock_;
    Value value_{};
};

}  // namespace zintrel
