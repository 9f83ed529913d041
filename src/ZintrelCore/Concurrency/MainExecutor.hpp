// Where work that must run on the main thread is sent from other threads: the application's
// executor posts into its event loop; tests use ManualExecutor, which runs posted work only when
// told to and keeps its own clock for delayed work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace zintrel {

class MainExecutor {
public:
    using Task = std::function<void()>;
    using Duration = std::chrono::nanoseconds;

    virtual ~MainExecutor() = default;
    // Runs the task on the main thread after the work already posted. Callable from any thread.
    virtual void post(Task task) = 0;
    // Runs the task on the main thread once `delay` has passed (at once for a delay of zero or less).
    virtual void postAfter(Duration delay, Task task) = 0;
};

// Runs posted work on the thread that calls its run functions, on a virtual clock that moves only
// when the test says so. Posting is thread-safe; running belongs to one thread.
class ManualExecutor final : public MainExecutor {
public:
    void post(Task task) override { postAfter(Duration::zero(), std::move(task)); }
    void postAfter(Duration delay, Task task) override;

    // The virtual time: the sum of every `advance`.
    Duration now() const;
    // Runs every task due now, those they post for now included, in the order of their due times
    // and, within one time, of posting. The number of tasks run.
    std::size_t runReady();
    // Moves the clock forward by `step`, stopping at each due time on the way to run what is due.
    std::size_t advance(Duration step);
    // Runs due tasks as they are posted, waiting in real time at most `timeout` for `done` to hold;
    // for work posted from other threads. `done` is asked on this thread between tasks.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Tasks waiting, due or not.
    std::size_t pendingCount() const;

private:
    struct Entry {
        Duration due;
        std::uint64_t sequence;
        Task task;
    };
    // Takes out the earliest task due at or before `limit`, if any.
    bool takeDue(Duration limit, Task& task);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Entry> entries_;
    Duration now_{0};
    std::uint64_t nextSequence_ = 0;
};

}  // namespace zintrel
