// Where work that must run on the main thread is sent from other threads: the application's
// executor posts into its event loop; tools and test peers without a toolkit run a RunLoopExecutor;
// tests use ManualExecutor, which runs posted work only when told to and keeps its own clock for
// delayed work.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ZintrelCore/Concurrency/Clock.hpp"

namespace zintrel {

// A piece of delayed work that may still be called off. Copies refer to the same work and compare
// equal; handles of two separate requests never do, whatever they run. Cancelling is idempotent and
// callable from any thread: work not yet started never starts, and the executor lets go of it (and
// of what it holds) at its next turn instead of waiting out the delay. Work already running is not
// interrupted.
class TaskHandle {
public:
    // A new request; `onCancel` (may be empty) runs on the first cancel, on the cancelling thread.
    // Executors make handles; owners of delayed work only cancel and compare them.
    static TaskHandle make(std::function<void()> onCancel = {});

    void cancel() const;
    bool isCancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

    friend bool operator==(const TaskHandle& a, const TaskHandle& b) { return a.state_ == b.state_; }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::function<void()> onCancel;
    };
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

class MainExecutor {
public:
    using Task = std::function<void()>;
    using Duration = std::chrono::nanoseconds;

    virtual ~MainExecutor() = default;
    // Runs the task on the main thread after the work already posted. Callable from any thread.
    virtual void post(Task task) = 0;
    // Runs the task on the main thread once `delay` has passed (at once for a delay of zero or
    // less), unless the returned handle is cancelled first. Real executors count the delay on the
    // boot clock, so time asleep counts.
    virtual TaskHandle postAfter(Duration delay, Task task) = 0;
};

// Runs `step` on the executor every `interval`, each wait starting when the previous step has
// ended (the first after `interval`), until the returned handle is cancelled; a cancel during a
// wait ends it, and a step that is running when it comes is the last. The executor must outlive
// the loop's steps (it runs them).
TaskHandle postRepeating(MainExecutor& executor, MainExecutor::Duration interval, MainExecutor::Task step);

// Runs posted work on the thread that calls its run functions, on a virtual clock that moves only
// when the test says so. Posting is thread-safe; running belongs to one thread.
class ManualExecutor final : public MainExecutor {
public:
    void post(Task task) override { enqueue(Duration::zero(), std::move(task), std::nullopt); }
    TaskHandle postAfter(Duration delay, Task task) override;

    // The virtual time: the sum of every `advance`.
    Duration now() const;
    // A wall clock that reads `origin` plus the virtual time, for code under test that stamps
    // times. The clock refers to this executor, which must outlive it.
    Clock wallClock(Date origin) const;
    // Runs every task due now, those they post for now included, in the order of their due times
    // and, within one time, of posting. The number of tasks run.
    std::size_t runReady();
    // Moves the clock forward by `step`, stopping at each due time on the way to run what is due.
    std::size_t advance(Duration step);
    // Runs due tasks as they are posted, waiting in real time at most `timeout` for `done` to hold;
    // for work posted from other threads. `done` is asked on this thread between tasks.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Tasks waiting, due or not; cancelled ones no longer count.
    std::size_t pendingCount() const;

private:
    struct Entry {
        Duration due;
        std::uint64_t sequence;
        Task task;
        std::optional<TaskHandle> handle;
    };
    void enqueue(Duration delay, Task task, std::optional<TaskHandle> handle);
    // Takes out the earliest task due at or before `limit`, if any; cancelled tasks are dropped on
    // the way (outside the lock, since dropping a task may release what it holds).
    bool takeDue(Duration limit, Task& task);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Entry> entries_;
    Duration now_{0};
    std::uint64_t nextSequence_ = 0;
};

}  // namespace zintrel
