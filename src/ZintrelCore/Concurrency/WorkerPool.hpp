// A pool of worker threads and structured task groups on it. A group's children run on the pool
// and hand their results (or errors) back to the thread that owns the group; the group never
// outlives them, since its destructor waits for every child. Groups nest: a child may open a group
// of its own.
//
// Nesting cannot deadlock the fixed pool: a thread that waits for its group first runs, itself,
// every child of that group no worker has taken yet, and blocks only while all of them are running
// on other threads. Those threads wait in turn only for children running elsewhere, so the deepest
// level always makes progress.
//
// Cancellation: each group has its own token, a child of the token it was opened with, and gives it
// to every child; cancelling the caller's token reaches all levels below it, cancelling a group
// reaches only its own children. Children are not interrupted: they look at the token where
// stopping is safe and throw CancellationError.
//
// Priorities: two lanes, medium (21) and low (17, also the platform's "utility"); a free worker
// takes every queued medium job before any low one. A child that names no priority inherits the
// one of the job its group's owner is running (medium outside the pool).
//
// Detached tasks belong to no group: started with detach(), they run on their own, and the handle
// cancels them and waits for them. A detached task may open groups and wait for them like any job.
//
// Handing a job in never waits for a worker: the job goes onto a lock-free list and a semaphore is
// posted, which wakes one idle worker without waiting for it to run. The workers sort handed-in
// jobs into the lanes under a lock of their own. A lock shared with the workers, or a condition
// variable (whose signal may wait until earlier woken waiters have run), would let the main thread,
// starting a refresh, wait for a worker that is holding the lock or was woken but has no core yet:
// milliseconds on a loaded machine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <semaphore.h>

#include "ZintrelCore/Concurrency/CancellationToken.hpp"

namespace zintrel {

// The platform's task priority values: medium 21, low 17 (the refresh's utility passes use 17 too).
enum class TaskPriority : int { low = 17, medium = 21 };

namespace detail {

// The priority of the job the calling thread runs; medium outside any job.
TaskPriority currentTaskPriority() noexcept;
// Sets the calling thread's priority while alive and restores the previous one.
class TaskPriorityScope {
public:
    explicit TaskPriorityScope(TaskPriority priority) noexcept;
    ~TaskPriorityScope();
    TaskPriorityScope(const TaskPriorityScope&) = delete;
    TaskPriorityScope& operator=(const TaskPriorityScope&) = delete;

private:
    TaskPriority previous_;
};

// One job: a child of a group (taken by exactly one thread, a worker or the group's owner) or the
// body of a detached task.
struct PoolJob {
    explicit PoolJob(std::function<void()> jobBody, TaskPriority jobPriority = TaskPriority::medium)
        : body(std::move(jobBody)), priority(jobPriority) {}
    // Runs the body, at the job's priority, unless another thread took the job first; whether this
    // call ran it. The body (with what it captured) is released on the thread that ran it, before
    // this returns.
    bool tryRun() {
        if (taken.exchange(true, std::memory_order_acq_rel)) return false;
        const TaskPriorityScope scope(priority);
        const std::function<void()> run = std::move(body);
        run();
        return true;
    }
    bool isTaken() const { return taken.load(std::memory_order_acquire); }

    std::atomic<bool> taken{false};
    std::function<void()> body;  // never throws
    TaskPriority priority;
};

}  // namespace detail

// The handle of a detached task: copies share the task. Destroying every handle neither cancels
// nor waits; the task runs to its end either way.
class DetachedTask {
public:
    void cancel() const { token_.cancel(); }
    bool isCancelled() const { return token_.isCancelled(); }
    const CancellationToken& token() const { return token_; }
    // The body has returned (or thrown).
    bool isFinished() const;
    // Blocks until the body has returned.
    void wait() const;
    // What the body threw, if anything (CancellationError included); null before it finished.
    std::exception_ptr error() const;

private:
    friend class WorkerPool;
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
    };
    DetachedTask(CancellationToken token, std::shared_ptr<State> state)
        : token_(std::move(token)), state_(std::move(state)) {}

    CancellationToken token_;
    std::shared_ptr<State> state_;
};

class WorkerPool {
public:
    // The process-wide pool, started on first use with defaultWorkerCount() workers.
    static WorkerPool& shared();
    // One worker per core the calling thread may run on (at least one): the machine's hardware
    // threads may be many more than a process pinned to a few of them (taskset, a container's CPU
    // set) can use, and workers beyond those only take turns on them.
    static std::size_t defaultWorkerCount();

    // workerCount may be 0: every child then runs on the thread waiting for its group.
    explicit WorkerPool(std::size_t workerCount);
    // Stops the workers once the queue is empty and joins them.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t workerCount() const { return workers_.size(); }

    // Queues a job for the next free worker, in the lane of its priority. Jobs of one lane start in
    // the order they were queued; the medium lane is emptied first. Never waits for a worker: safe
    // for the main thread however busy the workers are.
    void enqueue(std::shared_ptr<detail::PoolJob> job);

    // Starts `body` on the pool on its own, at the given priority, with a token that is a child of
    // `parent` (cancelled with it). The body looks at the token where stopping is safe; what it
    // throws is kept in the handle. A pool without workers runs the body at once on the calling
    // thread, so that it still runs.
    DetachedTask detach(std::function<void(const CancellationToken&)> body, TaskPriority priority,
                        const CancellationToken& parent = CancellationToken());

private:
    // A job handed in and not yet sorted into its lane; the newest is the list's head.
    struct Handed {
        std::shared_ptr<detail::PoolJob> job;
        Handed* next = nullptr;
    };

    void work();
    // Moves the handed-in jobs into their lanes, oldest first. Under mutex_.
    void sortHandedIn();

    std::atomic<Handed*> handedIn_{nullptr};
    // One post per job handed in, and one per worker when the pool ends.
    sem_t available_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;                                       // the lanes; taken by workers only
    std::deque<std::shared_ptr<detail::PoolJob>> queue_;     // medium
    std::deque<std::shared_ptr<detail::PoolJob>> lowQueue_;  // low
    std::vector<std::thread> workers_;
};

// Children return R. Results arrive in completion order. All member functions belong to the thread
// that created the group.
template <class R>
class TaskGroup {
public:
    using Work = std::function<R(const CancellationToken&)>;

    explicit TaskGroup(const CancellationToken& parent, WorkerPool& pool = WorkerPool::shared())
        : pool_(pool), token_(parent.child()), state_(std::make_shared<State>()),
          uncaughtAtStart_(std::uncaught_exceptions()) {}
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Waits for every child, results and errors dropped; when the group is left by an exception the
    // children are cancelled first.
    ~TaskGroup() {
        if (std::uncaught_exceptions() > uncaughtAtStart_) cancelAll();
        waitForRemaining();
    }

    // The token the children receive.
    const CancellationToken& token() const { return token_; }
    void cancelAll() const { token_.cancel(); }

    // Starts a child, at the given priority or else at the one of the job the calling thread runs.
    // It runs whether or not the group is cancelled by then; it sees that on its token.
    void add(Work work, std::optional<TaskPriority> priority = std::nullopt) {
        auto job = std::make_shared<detail::PoolJob>(
            [state = state_, token = token_, work = std::move(work)] {
                Outcome outcome;
                try {
                    outcome.value.emplace(work(token));
                } catch (...) {
                    outcome.error = std::current_exception();
                }
                {
                    const std::lock_guard lock(state->mutex);
                    state->outcomes.push_back(std::move(outcome));
                    --state->unfinished;
                }
                state->changed.notify_all();
            },
            priority.value_or(detail::currentTaskPriority()));
        {
            const std::lock_guard lock(state_->mutex);
            ++state_->unfinished;
        }
        jobs_.push_back(job);
        pool_.enqueue(std::move(job));
    }

    // The result of the next child to finish, or nothing once every result has been taken. A child's
    // error is thrown here, in its turn; the other children carry on.
    std::optional<R> next() {
        for (;;) {
            {
                std::unique_lock lock(state_->mutex);
                if (!state_->outcomes.empty()) {
                    Outcome outcome = std::move(state_->outcomes.front());
                    state_->outcomes.pop_front();
                    lock.unlock();
                    if (outcome.error) std::rethrow_exception(outcome.error);
                    return std::move(outcome.value);
                }
                if (state_->unfinished == 0) return std::nullopt;
            }
            if (runOwnJob()) continue;
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock, [&] { return !state_->outcomes.empty() || state_->unfinished == 0; });
        }
    }

    // Every result, in completion order. At the first error the other children are cancelled and
    // awaited, their results dropped, and that error is thrown.
    std::vector<R> waitForAll() {
        std::vector<R> results;
        try {
            while (std::optional<R> result = next()) results.push_back(std::move(*result));
        } catch (...) {
            cancelAll();
            waitForRemaining();
            throw;
        }
        return results;
    }

private:
    struct Outcome {
        std::optional<R> value;
        std::exception_ptr error;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Outcome> outcomes;
        std::size_t unfinished = 0;  // added and not yet finished
    };

    // Runs the oldest child of this group no thread has taken yet; false when there is none.
    bool runOwnJob() {
        while (!jobs_.empty()) {
            std::shared_ptr<detail::PoolJob> job = std::move(jobs_.front());
            jobs_.pop_front();
            if (!job->isTaken() && job->tryRun()) return true;
        }
        return false;
    }

    void waitForRemaining() {
        while (runOwnJob()) {
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->unfinished == 0; });
        state_->outcomes.clear();
    }

    WorkerPool& pool_;
    CancellationToken token_;
    std::shared_ptr<State> state_;
    std::deque<std::shared_ptr<detail::PoolJob>> jobs_;  // this group's children, oldest first
    int uncaughtAtStart_;
};

}  // namespace zintrel
