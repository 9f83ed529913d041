#include "ZintrelCore/Concurrency/SerialWorker.hpp"

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "ZintrelCore/Concurrency/EndingThreads.hpp"

namespace zintrel {

struct SerialWorker::Core {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool held = false;
    std::size_t released = 0;
    bool ending = false;
    std::thread thread;

    bool mayStart() const { return !jobs.empty() && (!held || released > 0); }

    void serve() {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return mayStart() || (ending && jobs.empty()); });
            if (jobs.empty()) return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            if (held) --released;
            lock.unlock();
            job();
            job = nullptr;  // what the job held goes here, on this thread
            lock.lock();
        }
    }
};

SerialWorker::SerialWorker(std::shared_ptr<MainExecutor> main) : main_(std::move(main)), core_(std::make_shared<Core>()) {}

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(core_->mutex);
        core_->ending = true;
        core_->held = false;
    }
    core_->changed.notify_all();
    if (!core_->thread.joinable()) return;
    // A job never owns its worker, but should the last owner go on the worker's own thread, the
    // thread finishes the queue by itself (it shares the core) instead of joining itself, and the
    // process joins it when it exits.
    if (core_->thread.get_id() == std::this_thread::get_id()) {
        joinBeforeExit(std::move(core_->thread));
    } else {
        core_->thread.join();
    }
}

void SerialWorker::enqueue(std::function<void()> job) {
    {
        const std::lock_guard lock(core_->mutex);
        core_->jobs.push_back(std::move(job));
        if (!core_->thread.joinable()) core_->thread = std::thread([core = core_] { core->serve(); });
    }
    core_->changed.notify_all();
}

void SerialWorker::hold() {
    const std::lock_guard lock(core_->mutex);
    core_->held = true;
    core_->released = 0;
}

void SerialWorker::release(std::size_t count) {
    {
        const std::lock_guard lock(core_->mutex);
        if (!core_->held) return;
        core_->released += count;
    }
    core_->changed.notify_all();
}

void SerialWorker::releaseAll() {
    {
        const std::lock_guard lock(core_->mutex);
        core_->held = false;
        core_->released = 0;
    }
    core_->changed.notify_all();
}

std::size_t SerialWorker::queuedCount() const {
    const std::lock_guard lock(core_->mutex);
    return core_->jobs.size();
}

}  // namespace zintrel
