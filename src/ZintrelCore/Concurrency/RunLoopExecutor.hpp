// A main loop for programs without a UI toolkit (tools, test peers): the thread that calls `run`
// becomes the main thread and runs what is posted to it, delayed work on the boot clock, until
// `stop`. It sleeps in poll() on an eventfd (new work, cancellations, stop) and a timerfd armed
// on CLOCK_BOOTTIME for the earliest delayed task, so a delay that spans a suspend still ends when
// its time has passed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "ZintrelCore/Concurrency/MainExecutor.hpp"

namespace zintrel {

class RunLoopExecutor final : public MainExecutor {
public:
    // Throws std::system_error when the kernel refuses the eventfd or the timerfd.
    RunLoopExecutor();
    ~RunLoopExecutor() override;
    RunLoopExecutor(const RunLoopExecutor&) = delete;
    RunLoopExecutor& operator=(const RunLoopExecutor&) = delete;

    void post(Task task) override;
    TaskHandle postAfter(Duration delay, Task task) override;

    // Runs posted work on the calling thread until `stop` is asked; work still waiting then stays
    // queued for a later `run`. Due work runs in the order of due times and, within one time, of
    // posting.
    void run();
    // Like `run`, but returns once `done` holds (asked between tasks) or `timeout` has passed on
    // the boot clock; whether `done` held.
    bool runUntil(const std::function<bool()>& done, Duration timeout);
    // Makes `run` return after the task it is running, or at once when it is waiting. Callable from
    // any thread and from tasks; a stop asked while nothing runs ends the next `run` at once.
    void stop();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace zintrel
