#include "ZintrelCore/Concurrency/MainExecutor.hpp"

#include <algorithm>

namespace zintrel {

void ManualExecutor::postAfter(Duration delay, Task task) {
    {
        const std::lock_guard lock(mutex_);
        entries_.push_back({now_ + std::max(delay, Duration::zero()), nextSequence_++, std::move(task)});
    }
    posted_.notify_all();
}

ManualExecutor::Duration ManualExecutor::now() const {
    const std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualExecutor::pendingCount() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

bool ManualExecutor::takeDue(Duration limit, Task& task) {
    const std::lock_guard lock(mutex_);
    auto earliest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->due > limit) continue;
        if (earliest == entries_.end() || it->due < earliest->due ||
            (it->due == earliest->due && it->sequence < earliest->sequence))
            earliest = it;
    }
    if (earliest == entries_.end()) return false;
    now_ = std::max(now_, earliest->due);
    task = std::move(earliest->task);
    entries_.erase(earliest);
    return true;
}

std::size_t ManualExecutor::runReady() {
    std::size_t count = 0;
    Task task;
    // The limit is read afresh each time: a task never moves the clock, so "now" stays put.
    while (takeDue(now(), task)) {
        task();
        ++count;
    }
    return count;
}

std::size_t ManualExecutor::advance(Duration step) {
    const Duration target = now() + std::max(step, Duration::zero());
    std::size_t count = 0;
    Task task;
    while (takeDue(target, task)) {
        task();
        ++count;
    }
    const std::lock_guard lock(mutex_);
    now_ = target;
    return count;
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        runReady();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        const bool anyDue = posted_.wait_until(lock, deadline, [this] {
            return std::any_of(entries_.begin(), entries_.end(), [this](const Entry& e) { return e.due <= now_; });
        });
        if (!anyDue) {
            lock.unlock();
            return done();
        }
    }
}

}  // namespace zintrel
