/*
 * Exercises the worker with two queues in view: jobs run on the worker's own thread, while their
 * completions wait in a ManualExecutor until the test thread drives it. Data touched only by
 * completions therefore needs no lock, but data touched by jobs does. Completions capture locals
 * by reference, so they must run before those locals go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ZintrelCore/Concurrency/SerialWorker.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;

// Jobs run one at a time in submission order on another thread; each value or error arrives on the
// main executor, in order, as its own step.
TEST(SerialWorker, RunsJobsInOrderAndReturnsValuesAndErrorsToTheMainThread) {
    auto main = std::make_shared<ManualExecutor>();
    SerialWorker worker(main);
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> log;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 20; ++i) {
        worker.submit(
            [i, &running, &overlapped] {
                // fetch_add returns the count before adding, so a nonzero result means another job
                // is still between the two updates. The sleep widens that window.
                if (running.fetch_add(1) != 0) overlapped = true;
                std::this_thread::sleep_for(100us);
                running.fetch_sub(1);
                // Jobs 4, 9, 14 and 19 throw, so errors are mixed in among the values.
                if (i % 5 == 4) throw std::runtime_error("job " + std::to_string(i));
                return i;
            },
            [&, mainThread](std::optional<int> value, std::exception_ptr error) {
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                if (value) {
                    log.push_back(std::to_string(*value));
                } else {
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::runtime_error& e) {
                        log.push_back(e.what());
                    }
                }
            });
    }
    bool voidDone = false;
    // Submitted last, so with completions in order its arrival means the 20 earlier ones have been
    // logged. A job returning void gets a completion that takes only the error.
    worker.submit([] {}, [&](std::exception_ptr error) { voidDone = !error; });
    ASSERT_TRUE(main->runUntil([&] { return voidDone; }, 10s));
    EXPECT_FALSE(overlapped);
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i % 5 == 4 ? "job " + std::to_string(i) : std::to_string(i));
    EXPECT_EQ(log, expected);
}

// A held worker starts nothing until released, so the main thread can act while a job waits; the
// destructor releases and finishes what is still queued.
TEST(SerialWorker, HeldJobsWaitForReleaseAndTheDestructorFinishesTheQueue) {
    auto main = std::make_shared<ManualExecutor>();
    std::vector<int> started;
    // Guards started, which jobs fill on the worker's thread.
    std::mutex startedMutex;
    const auto record = [&](int i) {
        const std::lock_guard lock(startedMutex);
        started.push_back(i);
    };
    std::vector<int> completed;
    {
        SerialWorker worker(main);
        worker.hold();
        for (int i = 0; i < 3; ++i) {
            worker.submit([&, i] { record(i); }, [&, i](std::exception_ptr) { completed.push_back(i); });
        }
        // Gives a worker that ignored the hold time to show it.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(worker.queuedCount(), 3u);
        EXPECT_TRUE(completed.empty());
        worker.release(1);
        ASSERT_TRUE(main->runUntil([&] { return completed.size() == 1; }, 10s));
        EXPECT_EQ(worker.queuedCount(), 2u);
    }
    // Completions of the jobs finished by the destructor are still queued here, so the executor
    // has to outlive the worker.
    main->runReady();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(completed, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace zintrel
