#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Concurrency/RunLoopExecutor.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using Duration = MainExecutor::Duration;

// A debounce: every request cancels the pending one and asks again 0.3 s later.
TEST(TaskHandle, FiveRequestsATenthApartRunOnceThreeTenthsAfterTheLast) {
    ManualExecutor executor;
    std::vector<Duration> ranAt;
    std::optional<TaskHandle> pending;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) executor.advance(100ms);
        if (pending) pending->cancel();
        pending = executor.postAfter(300ms, [&] { ranAt.push_back(executor.now()); });
        EXPECT_EQ(executor.pendingCount(), 1u) << "a cancelled wait no longer counts";
    }
    executor.advance(299ms);
    EXPECT_TRUE(ranAt.empty());
    executor.advance(10s);
    EXPECT_EQ(ranAt, std::vector<Duration>{700ms});
}

TEST(TaskHandle, ComparesByIdentityAndReleasesWhatACancelledTaskHolds) {
    ManualExecutor executor;
    const auto held = std::make_shared<int>(0);
    const TaskHandle first = executor.postAfter(1s, [held] {});
    const TaskHandle second = executor.postAfter(1s, [held] {});
    const TaskHandle copy = first;
    EXPECT_EQ(first, copy);
    EXPECT_FALSE(first == second);
    EXPECT_EQ(held.use_count(), 3);
    first.cancel();
    first.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    executor.runReady();  // the executor's next turn lets go of the cancelled task
    EXPECT_EQ(held.use_count(), 2);
    EXPECT_EQ(executor.advance(1s), 1u);
    EXPECT_EQ(held.use_count(), 1);
}

// A 300-second loop: the first step after 300 s, the next 300 s after it, none once cancelled;
// a cancel from inside a step makes it the last.
TEST(PostRepeating, RunsEveryIntervalUntilCancelled) {
    ManualExecutor executor;
    std::vector<Duration> ranAt;
    const TaskHandle loop = postRepeating(executor, 300s, [&] { ranAt.push_back(executor.now()); });
    executor.advance(299s);
    EXPECT_TRUE(ranAt.empty());
    executor.advance(1s);
    executor.advance(300s);
    EXPECT_EQ(ranAt, (std::vector<Duration>{300s, 600s}));
    loop.cancel();
    executor.advance(3000s);
    EXPECT_EQ(ranAt.size(), 2u);
    EXPECT_EQ(executor.pendingCount(), 0u);

    int steps = 0;
    std::optional<TaskHandle> self;
    self = postRepeating(executor, 1s, [&] {
        if (++steps == 2) self->cancel();
    });
    executor.advance(10s);
    EXPECT_EQ(steps, 2);
}

TEST(ManualExecutor, WallClockFollowsTheVirtualTime) {
    ManualExecutor executor;
    const Clock clock = executor.wallClock(Date(1000));
    EXPECT_EQ(clock(), Date(1000));
    executor.advance(300s);
    EXPECT_EQ(clock(), Date(1300));
}

TEST(RunLoopExecutor, RunsPostsFromOtherThreadsAndDelaysInOrderUntilStopped) {
    RunLoopExecutor executor;
    std::vector<int> order;
    std::atomic<int> posted{0};
    // The other thread's post goes in first: tasks run by due time, and a thread that starts late on
    // a loaded machine would otherwise post after the 20 ms task fell due.
    std::thread other([&] {
        executor.post([&] { order.push_back(1); });
        posted = 1;
    });
    while (posted == 0) std::this_thread::yield();
    executor.postAfter(40ms, [&] { order.push_back(3); });
    executor.postAfter(20ms, [&] { order.push_back(2); });
    const TaskHandle cancelled = executor.postAfter(10ms, [&] { order.push_back(-1); });
    cancelled.cancel();
    const auto start = BootClock::now();
    executor.postAfter(60ms, [&] { executor.stop(); });
    executor.run();
    other.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(BootClock::now() - start, 60ms) << "the stop was a delayed task";

    // A stop asked while nothing runs ends the next run at once; queued work stays for later.
    bool ran = false;
    executor.stop();
    executor.post([&] { ran = true; });
    executor.run();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(executor.runUntil([&] { return ran; }, 5s));
}

// Cancelling the only delayed task wakes the loop, which then waits for nothing and answers
// runUntil's deadline; a cancelled task never runs.
TEST(RunLoopExecutor, CancelWakesTheLoopAndRunUntilGivesUpAtItsDeadline) {
    RunLoopExecutor executor;
    bool ran = false;
    const TaskHandle later = executor.postAfter(1h, [&] { ran = true; });
    std::thread canceller([later] {
        std::this_thread::sleep_for(10ms);
        later.cancel();
    });
    EXPECT_FALSE(executor.runUntil([] { return false; }, 50ms));
    canceller.join();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zintrel
