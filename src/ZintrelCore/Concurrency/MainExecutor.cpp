/*
 * Runs delayed and repeating work that can be called off, on a virtual clock. In ManualExecutor,
 * posting only appends an entry under the mutex; runReady, advance and runUntil take entries out
 * one at a time through takeDue, which also moves the clock, and run them with the mutex released,
 * so tasks may themselves post, cancel or read the clock. Cancelling one of its handles only sets
 * a flag, and the entry goes at the next takeDue.
 */
#include "ZintrelCore/Concurrency/MainExecutor.hpp"

#include <algorithm>

namespace zintrel {

TaskHandle TaskHandle::make(std::function<void()> onCancel) {
    auto state = std::make_shared<State>();
    state->onCancel = std::move(onCancel);
    return TaskHandle(std::move(state));
}

void TaskHandle::cancel() const {
    if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
    // Only the first cancel gets here, so nothing else touches the hook; it is released after its
    // one run, with whatever it holds.
    const std::function<void()> onCancel = std::move(state_->onCancel);
    // A moved-from std::function may still hold something, so the hook is emptied explicitly.
    state_->onCancel = nullptr;
    if (onCancel) onCancel();
}

namespace {

// A repeating loop between its steps: the wait now pending, which cancelling the loop calls off.
// The pending wait holds the loop, and so the step and what it holds; the loop's handle holds it
// only until it is cancelled.
struct RepeatingLoop {
    std::mutex mutex;
    std::optional<TaskHandle> pendingWait;
    std::atomic<bool> cancelled{false};
    MainExecutor* executor = nullptr;
    MainExecutor::Duration interval{};
    MainExecutor::Task step;

    static void scheduleNext(const std::shared_ptr<RepeatingLoop>& loop) {
        TaskHandle wait = loop->executor->postAfter(loop->interval, [loop] {
            // A cancel that comes before pendingWait is stored below finds no wait to call off;
            // this check then keeps the step from running.
            if (loop->cancelled.load()) return;
            const MainExecutor::Task running = loop->step;  // kept alive while it runs, whatever it cancels
            running();
            if (!loop->cancelled.load()) scheduleNext(loop);
        });
        const std::lock_guard lock(loop->mutex);
        loop->pendingWait = std::move(wait);
    }

    void cancel() {
        cancelled.store(true);
        std::optional<TaskHandle> wait;
        {
            const std::lock_guard lock(mutex);
            wait = std::move(pendingWait);
            // A moved-from optional still counts as engaged, so it is reset.
            pendingWait.reset();
        }
        // Called with the mutex released, since cancelling may run a hook of the executor's.
        if (wait) wait->cancel();
    }
};

}  // namespace

TaskHandle postRepeating(MainExecutor& executor, MainExecutor::Duration interval, MainExecutor::Task step) {
    auto loop = std::make_shared<RepeatingLoop>();
    loop->executor = &executor;
    loop->interval = interval;
    loop->step = std::move(step);
    RepeatingLoop::scheduleNext(loop);
    return TaskHandle::make([loop] { loop->cancel(); });
}

void ManualExecutor::enqueue(Duration delay, Task task, std::optional<TaskHandle> handle) {
    {
        const std::lock_guard lock(mutex_);
        // A negative delay counts as zero, and the sequence number, taken under the same lock,
        // settles ties between equal due times.
        entries_.push_back(
            {now_ + std::max(delay, Duration::zero()), nextSequence_++, std::move(task), std::move(handle)});
    }
    posted_.notify_all();
}

TaskHandle ManualExecutor::postAfter(Duration delay, Task task) {
    TaskHandle handle = TaskHandle::make();
    enqueue(delay, std::move(task), handle);
    return handle;
}

ManualExecutor::Duration ManualExecutor::now() const {
    const std::lock_guard lock(mutex_);
    return now_;
}

Clock ManualExecutor::wallClock(Date origin) const {
    return [this, origin] {
        const double elapsed = std::chrono::duration<double>(now()).count();
        return Date(origin.timeIntervalSinceReferenceDate() + elapsed);
    };
}

std::size_t ManualExecutor::pendingCount() const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& entry) {
        return !entry.handle || !entry.handle->isCancelled();
    }));
}

bool ManualExecutor::takeDue(Duration limit, Task& task) {
    // Declared before the lock and so destroyed after its release: what a dropped task holds may
    // call back into this executor as it goes.
    std::vector<Entry> dropped;
    const std::lock_guard lock(mutex_);
    const auto cancelled = [](const Entry& entry) { return entry.handle && entry.handle->isCancelled(); };
    const auto firstDropped = std::stable_partition(entries_.begin(), entries_.end(),
                                                    [&](const Entry& entry) { return !cancelled(entry); });
    dropped.assign(std::make_move_iterator(firstDropped), std::make_move_iterator(entries_.end()));
    entries_.erase(firstDropped, entries_.end());
    auto earliest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->due > limit) continue;
        if (earliest == entries_.end() || it->due < earliest->due ||
            (it->due == earliest->due && it->sequence < earliest->sequence))
            earliest = it;
    }
    if (earliest == entries_.end()) return false;
    // An entry already overdue must not turn the clock back: one due at 4 with the clock at 10
    // leaves it at 10.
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
        // Emptied here, or the next takeDue would destroy the finished task while holding the
        // mutex.
        task = nullptr;
        ++count;
    }
    return count;
}

std::size_t ManualExecutor::advance(Duration step) {
    const Duration target = now() + std::max(step, Duration::zero());
    std::size_t count = 0;
    Task task;
    // The clock stands at a task's due time while it runs. With a step of 10 from 0, a task due at
    // 4 that posts a delay of 3 sees that run at 7 in this call; a delay of 8 falls due at 12 and
    // waits.
    while (takeDue(target, task)) {
        task();
        task = nullptr;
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
        // The condition is tested before sleeping, so a task posted since runReady is not missed.
        // Cancelled entries count too, and the next runReady drops them.
        const bool anyDue = posted_.wait_until(lock, deadline, [this] {
            return std::any_of(entries_.begin(), entries_.end(), [this](const Entry& e) { return e.due <= now_; });
        });
        if (!anyDue) {
            // The callback may use this executor, which would deadlock on a mutex still held.
            lock.unlock();
            return done();
        }
    }
}

}  // namespace zintrel
