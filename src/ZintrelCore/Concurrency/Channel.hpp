// A queue that hands values from one producing thread to one consuming thread: unbounded, so the
// producer never waits, and closed once, normally or with an error that the consumer receives after
// every value sent before it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace zintrel {

template <class T>
class Channel {
public:
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Queues a value. False, and the value dropped, once the channel is closed or the consumer has
    // left; the producer may carry on either way.
    bool send(T value) {
        {
            const std::lock_guard lock(mutex_);
            if (closed_ || left_) return false;
            values_.push_back(std::move(value));
        }
        ready_.notify_all();
        return true;
    }

    // Ends the sequence normally after the values already queued. Later closes change nothing.
    void close() { finish(nullptr); }
    // Ends the sequence with an error, received after the values already queued.
    void fail(std::exception_ptr error) { finish(std::move(error)); }

    // The consumer's going away: queued values and the error are dropped and later sends and
    // errors are discarded. An error the consumer has received is thus released on its thread, not
    // on the producer's when that drops the channel last: the count of an error shared by two
    // threads is one the thread checker cannot follow.
    void leave() {
        std::deque<T> dropped;
        std::exception_ptr error;
        {
            const std::lock_guard lock(mutex_);
            left_ = true;
            dropped.swap(values_);
            error.swap(error_);
        }
    }

    // The next value, waiting as long as it takes; nothing once closed normally and drained. A
    // channel closed with an error throws that error once drained, again on every later call.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !values_.empty() || closed_; });
        return takeLocked();
    }

    // Waits at most `timeout` until `receive` would not block; true when it would not.
    template <class Rep, class Period>
    bool waitFor(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        return ready_.wait_for(lock, timeout, [this] { return !values_.empty() || closed_; });
    }

    // Closed, whether or not values still wait.
    bool isClosed() const {
        const std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    void finish(std::exception_ptr error) {
        {
            const std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            if (!left_) error_ = std::move(error);
        }
        ready_.notify_all();
    }

    std::optional<T> takeLocked() {
        if (!values_.empty()) {
            std::optional<T> value(std::move(values_.front()));
            values_.pop_front();
            return value;
        }
        if (error_) std::rethrow_exception(error_);
        return std::nullopt;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> values_;
    std::exception_ptr error_;
    bool closed_ = false;
    bool left_ = false;
};

}  // namespace zintrel
