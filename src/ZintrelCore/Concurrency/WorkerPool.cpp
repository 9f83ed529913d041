#include "ZintrelCore/Concurrency/WorkerPool.hpp"

#include <algorithm>

namespace zintrel {

namespace detail {

namespace {
thread_local TaskPriority runningPriority = TaskPriority::medium;
}  // namespace

TaskPriority currentTaskPriority() noexcept { return runningPriority; }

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
    state_->done.wait(lock, [&] { return state_->finished; });
}

std::exception_ptr DetachedTask::error() const {
    const std::lock_guard lock(state_->mutex);
    return state_->error;
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(std::max(1u, std::thread::hardware_concurrency()));
    return pool;
}

WorkerPool::WorkerPool(std::size_t workerCount) {
    workers_.reserve(workerCount);
    for (std::size_t i = 0; i < workerCount; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::enqueue(std::shared_ptr<detail::PoolJob> job) {
    {
        const std::lock_guard lock(mutex_);
        (job->priority == TaskPriority::low ? lowQueue_ : queue_).push_back(std::move(job));
    }
    queued_.notify_one();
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
                const std::lock_guard lock(state->mutex);
                state->finished = true;
                state->error = error;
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
        std::shared_ptr<detail::PoolJob> job;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !queue_.empty() || !lowQueue_.empty(); });
            std::deque<std::shared_ptr<detail::PoolJob>>& lane = queue_.empty() ? lowQueue_ : queue_;
            if (lane.empty()) return;
            job = std::move(lane.front());
            lane.pop_front();
        }
        job->tryRun();
    }
}

}  // namespace zintrel
