/*
 * Carries jobs from any thread to a fixed set of workers. `enqueue` pushes onto an atomic list and
 * posts the semaphore; a woken worker moves the whole list into the two lanes under `mutex_`,
 * takes one job and runs it unlocked. Each push is followed by its own post, and the destructor's
 * shutdown relies on that count. `detach` wraps a body in such a job and reports its end through a
 * state shared with the handles.
 */
#include "ZintrelCore/Concurrency/WorkerPool.hpp"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <system_error>

namespace zintrel {

namespace detail {

namespace {
thread_local TaskPriority runningPriority = TaskPriority::medium;
}  // namespace

TaskPriority currentTaskPriority() noexcept { return runningPriority; }

// Scopes nest when a waiting group owner runs a child itself: a medium job running a low child
// goes from 21 to 17 and back to 21.
TaskPriorityScope::TaskPriorityScope(TaskPriority priority) noexcept : previous_(runningPriority) {
    runningPriority = priority;
}

TaskPriorityScope::~TaskPriorityScope() { runningPriority = previous_; }

}  // namespace detail

bool DetachedTask::isFinished() const {
    const std::lock_guard lock(state_->mutex);
    return state_->finished;
}

void DetachedTask::wait() const {
    std::unique_lock lock(state_->mutex);
    // The predicate makes a wait begun after the end return at once, as that notification is
    // already gone.
    state_->done.wait(lock, [&] { return state_->finished; });
}

std::exception_ptr DetachedTask::error() const {
    const std::lock_guard lock(state_->mutex);
    return state_->error;
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(defaultWorkerCount());
    return pool;
}

std::size_t WorkerPool::defaultWorkerCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Pid 0 means the calling thread; pinned to 2 of 16 cores, it gives 2. The call can fail when
    // the kernel's mask is larger than `cpu_set_t`, and `hardware_concurrency` may return 0, hence
    // the fallback and its minimum of 1.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t workerCount) {
    // Must come before the threads start, since each worker waits on the semaphore at once.
    if (::sem_init(&available_, 0, 0) != 0) throw std::system_error(errno, std::generic_category(), "sem_init");
    workers_.reserve(workerCount);
    for (std::size_t i = 0; i < workerCount; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    // Set before the posts, so a worker that wakes to empty lanes sees it and ends. With 3 jobs
    // queued and 2 workers there are 5 posts: three find a job, two end a worker.
    stopping_.store(true, std::memory_order_release);
    // Each worker takes what is still queued, then one of these posts finds nothing and ends it.
    for (std::size_t i = 0; i < workers_.size(); ++i) ::sem_post(&available_);
    for (std::thread& worker : workers_) worker.join();
    // A pool without workers never sorted what its groups' owners ran themselves.
    const std::lock_guard lock(mutex_);
    sortHandedIn();
    ::sem_destroy(&available_);
}

void WorkerPool::enqueue(std::shared_ptr<detail::PoolJob> job) {
    auto* handed = new Handed{std::move(job), handedIn_.load(std::memory_order_relaxed)};
    // A failed exchange stores the current head in `handed->next`, so the retry links to the right
    // node. The release order pairs with the acquire in `sortHandedIn`, which makes the job's
    // contents visible to the worker.
    while (!handedIn_.compare_exchange_weak(handed->next, handed, std::memory_order_release, std::memory_order_relaxed)) {
    }
    // After the push: a worker that takes this post finds the job (or another took it for its own post).
    ::sem_post(&available_);
}

void WorkerPool::sortHandedIn() {
    // Takes the whole list in one step, so pushes can go on meanwhile. Jobs handed in as A, B, C
    // are linked C, B, A; the first loop turns them round so that each lane keeps the order of
    // arrival.
    Handed* newestFirst = handedIn_.exchange(nullptr, std::memory_order_acquire);
    Handed* oldestFirst = nullptr;
    while (newestFirst != nullptr) {
        Handed* next = newestFirst->next;
        newestFirst->next = oldestFirst;
        oldestFirst = newestFirst;
        newestFirst = next;
    }
    while (oldestFirst != nullptr) {
        const std::unique_ptr<Handed> handed(oldestFirst);
        oldestFirst = handed->next;
        (handed->job->priority == TaskPriority::low ? lowQueue_ : queue_).push_back(std::move(handed->job));
    }
}

DetachedTask WorkerPool::detach(std::function<void(const CancellationToken&)> body, TaskPriority priority,
                                const CancellationToken& parent) {
    DetachedTask task(parent.child(), std::make_shared<DetachedTask::State>());
    auto job = std::make_shared<detail::PoolJob>(
        [token = task.token_, state = task.state_, body = std::move(body)] {
            std::exception_ptr error;
            try {
                body(token);
            } catch (...) {
                error = std::current_exception();
            }
            {
                // Both fields change under one lock, so whoever sees `finished` also sees the
                // error. The job holds the state itself and can finish after every handle is gone.
                const std::lock_guard lock(state->mutex);
                state->finished = true;
                state->error = std::move(error);  // whole, so that only the waiter releases it
            }
            state->done.notify_all();
        },
        priority);
    if (workers_.empty()) {
        job->tryRun();
    } else {
        enqueue(std::move(job));
    }
    return task;
}

void WorkerPool::work() {
    for (;;) {
        while (::sem_wait(&available_) != 0) {
            // Only a signal interrupts the wait: wait again.
        }
        std::shared_ptr<detail::PoolJob> job;
        {
            const std::lock_guard lock(mutex_);
            sortHandedIn();
            // The low lane is looked at only when no medium job is queued, including those just
            // sorted in.
            std::deque<std::shared_ptr<detail::PoolJob>>& lane = queue_.empty() ? lowQueue_ : queue_;
            if (lane.empty()) {
                // Every job's post follows its push, so only the end's posts find nothing.
                if (stopping_.load(std::memory_order_acquire)) return;
                continue;
            }
            job = std::move(lane.front());
            lane.pop_front();
        }
        // Runs outside the lock, so other workers can take jobs meanwhile. Does nothing when the
        // group's owner already took the job; its post is then simply used up.
        job->tryRun();
    }
}

}  // namespace zintrel
