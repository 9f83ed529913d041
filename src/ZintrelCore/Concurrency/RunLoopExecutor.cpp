/*
 * Runs posted tasks on whichever thread is inside `runUntil`. Posting adds an entry to the shared
 * Core under its mutex, then writes the eventfd. The loop takes due entries one at a time and runs
 * them unlocked; when none is due it arms the timer for the next one and polls both descriptors.
 * The entry or the stop flag is written before the wake, so a loop just about to sleep finds the
 * eventfd readable and looks again.
 */
#include "ZintrelCore/Concurrency/RunLoopExecutor.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace zintrel {

namespace {

int checked(int result, const char* what) {
    if (result < 0) throw std::system_error(errno, std::generic_category(), what);
    return result;
}

}  // namespace

struct RunLoopExecutor::Core {
    struct Entry {
        BootClock::time_point due;
        std::uint64_t sequence;
        Task task;
        std::optional<TaskHandle> handle;
    };

    // Guards `entries`, `nextSequence` and `stopRequested`. The descriptors are set in the
    // executor's constructor, before any other thread can reach the core, and are read without it.
    std::mutex mutex;
    std::vector<Entry> entries;
    std::uint64_t nextSequence = 0;
    bool stopRequested = false;
    int wakeDescriptor = -1;
    int timerDescriptor = -1;

    ~Core() {
        if (wakeDescriptor >= 0) ::close(wakeDescriptor);
        if (timerDescriptor >= 0) ::close(timerDescriptor);
    }

    void wake() const {
        const std::uint64_t one = 1;
        // A full counter already means "wake up"; nothing else can go wrong for an eventfd.
        [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor, &one, sizeof one);
    }

    // A negative delay counts as zero. The wake comes after the lock is released, so the woken
    // loop does not run straight into a held mutex.
    void enqueue(Duration delay, Task task, std::optional<TaskHandle> handle) {
        {
            const std::lock_guard lock(mutex);
            entries.push_back({BootClock::now() + std::max(delay, Duration::zero()), nextSequence++, std::move(task),
                               std::move(handle)});
        }
        wake();
    }

    // The earliest uncancelled task due by now; cancelled tasks are moved to `dropped` so that they
    // are released outside the lock. Else the due time of the earliest waiting task, if any.
    bool takeDue(Task& task, std::optional<BootClock::time_point>& nextDue, std::vector<Entry>& dropped) {
        const std::lock_guard lock(mutex);
        // Destroying a task may run destructors that post again, which would lock this
        // non-recursive mutex twice; hence cancelled entries are only moved out here.
        const auto kept = std::stable_partition(entries.begin(), entries.end(), [](const Entry& entry) {
            return !entry.handle || !entry.handle->isCancelled();
        });
        dropped.insert(dropped.end(), std::make_move_iterator(kept), std::make_move_iterator(entries.end()));
        entries.erase(kept, entries.end());
        nextDue.reset();
        if (stopRequested) return false;
        auto earliest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // Equal due times fall back to the sequence: of (due 5, sequence 2) and (due 5,
            // sequence 1) the second wins.
            if (earliest == entries.end() || it->due < earliest->due ||
                (it->due == earliest->due && it->sequence < earliest->sequence))
                earliest = it;
        }
        if (earliest == entries.end()) return false;
        if (earliest->due > BootClock::now()) {
            nextDue = earliest->due;
            return false;
        }
        task = std::move(earliest->task);
        entries.erase(earliest);
        return true;
    }

    // Arms the timer for `due` (absolute boot-clock time) or disarms it.
    void armTimer(std::optional<BootClock::time_point> due) const {
        itimerspec spec{};
        if (due) {
            const auto since = due->time_since_epoch();
            // Splits the time into whole seconds and the rest: 2,500,000,000 ns gives tv_sec 2 and
            // tv_nsec 500,000,000.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
            spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
            spec.it_value.tv_nsec = static_cast<long>((since - seconds).count());
            // A zero time would disarm the timer; the boot clock is past zero anyway.
            if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
        }
        ::timerfd_settime(timerDescriptor, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    // Reading resets the descriptor's counter. Left unread, it would stay readable and each later
    // poll would return at once. Being non-blocking, the read cannot stall the loop.
    void drain(int descriptor) const {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(descriptor, &count, sizeof count);
    }
};

RunLoopExecutor::RunLoopExecutor() : core_(std::make_shared<Core>()) {
    // If the second call throws, the already built `core_` is destroyed and closes the eventfd;
    // the timer descriptor is still -1 and is skipped.
    core_->wakeDescriptor = checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd");
    core_->timerDescriptor =
        checked(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK), "timerfd_create");
}

RunLoopExecutor::~RunLoopExecutor() = default;

void RunLoopExecutor::post(Task task) { core_->enqueue(Duration::zero(), std::move(task), std::nullopt); }

// The core stores a copy of the handle in its entry, so a strong pointer in the callback would
// form a cycle and keep the core alive. The wake lets the loop drop a cancelled task now instead
// of at its due time.
TaskHandle RunLoopExecutor::postAfter(Duration delay, Task task) {
    // The handle may outlive the executor; a cancel then has nobody to wake.
    TaskHandle handle = TaskHandle::make([weak = std::weak_ptr<Core>(core_)] {
        if (const auto core = weak.lock()) core->wake();
    });
    core_->enqueue(delay, std::move(task), handle);
    return handle;
}

void RunLoopExecutor::stop() {
    {
        const std::lock_guard lock(core_->mutex);
        core_->stopRequested = true;
    }
    core_->wake();
}

void RunLoopExecutor::run() {
    runUntil([] { return false; }, Duration::max());
}

bool RunLoopExecutor::runUntil(const std::function<bool()>& done, Duration timeout) {
    const auto start = BootClock::now();
    // Adding a huge timeout to `start` would overflow, so anything reaching past the clock's end
    // becomes `max()`, which means no deadline below.
    const auto deadline = timeout >= BootClock::time_point::max() - start ? BootClock::time_point::max() : start + timeout;
    Core& core = *core_;
    while (true) {
        Task task;
        std::optional<BootClock::time_point> nextDue;
        std::vector<Core::Entry> dropped;
        // `done` is asked after each task, the timeout only once nothing more is due. A task that
        // throws leaves through here, already off the queue, with the others still waiting.
        while (core.takeDue(task, nextDue, dropped)) {
            dropped.clear();
            task();
            // Releases what the task captured before `done` is asked and before the next task is
            // taken.
            task = nullptr;
            if (done()) return true;
        }
        dropped.clear();
        {
            const std::lock_guard lock(core.mutex);
            if (core.stopRequested) {
                // Uses up the request, so that a later run does not end on it again.
                core.stopRequested = false;
                return done();
            }
        }
        // Also covers a condition that held before any task ran, and comes before the deadline
        // check so that a condition met just in time still counts.
        if (done()) return true;
        if (BootClock::now() >= deadline) return false;
        // Sleeps until the earlier of the two: a task due at 5 s with a deadline at 3 s arms 3 s.
        // With neither, the timer is disarmed and only the eventfd ends the sleep.
        core.armTimer(deadline == BootClock::time_point::max() ? nextDue
                      : nextDue                                 ? std::min(*nextDue, deadline)
                                                                : deadline);
        pollfd descriptors[2] = {{core.wakeDescriptor, POLLIN, 0}, {core.timerDescriptor, POLLIN, 0}};
        // After an interrupted poll both `revents` are still 0, so nothing is drained and the loop
        // simply goes round again.
        if (::poll(descriptors, 2, -1) < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        // Draining comes before the next `takeDue`: a wake counted here has its entry already in
        // the list, and one written later stays readable for the next poll.
        if (descriptors[0].revents & POLLIN) core.drain(core.wakeDescriptor);
        if (descriptors[1].revents & POLLIN) core.drain(core.timerDescriptor);
    }
}

}  // namespace zintrel
