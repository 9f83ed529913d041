// Work that must not hold up the main thread (file reads and writes) runs on a SerialWorker: a
// first-in-first-out queue served by one thread of its own, so jobs run one at a time in the order
// given. Each job's value or error returns to the main executor as one step, where its completion
// runs. Tests can hold a worker's jobs until they release them, to act while a job is in flight.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "ZintrelCore/Concurrency/MainExecutor.hpp"

namespace zintrel {

// How an operation that finishes later reports: a value and no error, or no value and the error.
template <class T>
using Completion = std::function<void(std::optional<T> value, std::exception_ptr error)>;
// The same for an operation without a value: no error means success.
using VoidCompletion = std::function<void(std::exception_ptr error)>;

class SerialWorker {
public:
    explicit SerialWorker(std::shared_ptr<MainExecutor> main);
    // Waits for the queued jobs to run (held ones are released) and ends the thread. Their
    // completions are posted as usual.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `job`; its result or exception reaches `done` on the main executor. Jobs must not own
    // this worker or its owner: a job is released on the worker's thread, completions on the main
    // thread. Callable from any thread.
    template <class Job, class Done>
    void submit(Job job, Done done) {
        using Result = std::invoke_result_t<Job&>;
        std::shared_ptr<MainExecutor> main = main_;
        enqueue([job = std::move(job), done = std::move(done), main = std::move(main)]() mutable {
            // The error moves to the main thread whole: were this thread to keep a share of it, the
            // last share could go here after the completion had read it, through a count the
            // thread checker cannot follow.
            std::exception_ptr error;
            if constexpr (std::is_void_v<Result>) {
                try {
                    job();
                } catch (...) {
                    error = std::current_exception();
                }
                main->post([done = std::move(done), error = std::move(error)] { done(error); });
            } else {
                std::optional<Result> value;
                try {
                    value.emplace(job());
                } catch (...) {
                    error = std::current_exception();
                }
                main->post([done = std::move(done), value = std::move(value), error = std::move(error)]() mutable {
                    done(std::move(value), error);
                });
            }
        });
    }

    // For tests. From `hold` on, queued jobs wait before they start until `release` lets them go.
    void hold();
    // Lets the next `count` waiting or future jobs start; releasing everything ends holding.
    void release(std::size_t count);
    void releaseAll();
    // Jobs queued and not started.
    std::size_t queuedCount() const;

private:
    struct Core;
    void enqueue(std::function<void()> job);

    std::shared_ptr<MainExecutor> main_;
    std::shared_ptr<Core> core_;
};

}  // namespace zintrel
