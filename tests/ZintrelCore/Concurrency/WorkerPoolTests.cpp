// The worker pool's task groups: every result arrives, nested groups finish on any pool size, the
// first error cancels and awaits the rest, and cancellation reaches down but not up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "ZintrelCore/Concurrency/WorkerPool.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;

TEST(CancellationToken, ChildSeesItsAncestorsButNotTheOtherWay) {
    const CancellationToken root;
    const CancellationToken child = root.child();
    const CancellationToken grandchild = child.child();
    grandchild.cancel();
    EXPECT_TRUE(grandchild.isCancelled());
    EXPECT_FALSE(child.isCancelled());
    EXPECT_FALSE(root.isCancelled());

    const CancellationToken sibling = child.child();
    root.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_TRUE(sibling.isCancelled());
    EXPECT_THROW(sibling.throwIfCancelled(), CancellationError);
    EXPECT_NO_THROW(CancellationToken().throwIfCancelled());
}

TEST(TaskGroup, EveryResultArrivesOnce) {
    for (const std::size_t workers : {0u, 1u, 4u}) {
        SCOPED_TRACE(workers);
        WorkerPool pool(workers);
        TaskGroup<int> group(CancellationToken(), pool);
        for (int i = 0; i < 200; ++i) group.add([i](const CancellationToken&) { return i; });
        std::vector<int> results = group.waitForAll();
        std::sort(results.begin(), results.end());
        std::vector<int> expected(200);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(results, expected);
        EXPECT_FALSE(group.next().has_value());
    }
}

// Three levels of groups, each child waiting for its own group, on pools far smaller than the
// number of waiting children: a pool that only blocked waiting threads would hang here.
TEST(TaskGroup, NestedGroupsFinishOnAnyPoolSize) {
    for (const std::size_t workers : {0u, 1u, 2u, 8u}) {
        SCOPED_TRACE(workers);
        WorkerPool pool(workers);
        const auto level = [&pool](const CancellationToken& token, int depth, const auto& self) -> long {
            if (depth == 0) return 1;
            TaskGroup<long> group(token, pool);
            for (int i = 0; i < 6; ++i)
                group.add([&, depth](const CancellationToken& childToken) {
                    return self(childToken, depth - 1, self);
                });
            long sum = 0;
            for (const long value : group.waitForAll()) sum += value;
            return sum;
        };
        EXPECT_EQ(level(CancellationToken(), 3, level), 216);
    }
}

// One child fails while its siblings work on until told to stop: the group throws that error only
// after every sibling has finished. A waiting thread may itself be running a sibling, so with
// workers the siblings also stop after a while; run inline, every sibling starts cancelled.
TEST(TaskGroup, FirstErrorCancelsAndAwaitsTheRest) {
    for (const std::size_t workers : {0u, 3u}) {
        SCOPED_TRACE(workers);
        WorkerPool pool(workers);
        const CancellationToken caller;
        std::atomic<int> finished{0};
        std::atomic<int> sawCancellation{0};
        TaskGroup<int> group(caller, pool);
        group.add([](const CancellationToken&) -> int {
            std::this_thread::sleep_for(10ms);
            throw std::runtime_error("face 7 failed");
        });
        for (int i = 0; i < 6; ++i) {
            group.add([&](const CancellationToken& token) {
                for (int step = 0; step < 200 && !token.isCancelled(); ++step)
                    std::this_thread::sleep_for(1ms);
                if (token.isCancelled()) ++sawCancellation;
                ++finished;
                return 0;
            });
        }
        try {
            group.waitForAll();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "face 7 failed");
        }
        EXPECT_EQ(finished.load(), 6);
        if (workers == 0) {
            EXPECT_EQ(sawCancellation.load(), 6);
        }
        EXPECT_TRUE(group.token().isCancelled());
        EXPECT_FALSE(caller.isCancelled());
    }
}

TEST(TaskGroup, CancellingTheCallerReachesNestedChildren) {
    WorkerPool pool(2);
    const CancellationToken caller;
    std::atomic<int> sawCancellation{0};
    TaskGroup<int> outer(caller, pool);
    for (int i = 0; i < 3; ++i) {
        outer.add([&](const CancellationToken& token) {
            TaskGroup<int> inner(token, pool);
            for (int j = 0; j < 3; ++j) {
                inner.add([&](const CancellationToken& innerToken) {
                    while (!innerToken.isCancelled()) std::this_thread::sleep_for(1ms);
                    ++sawCancellation;
                    return 0;
                });
            }
            return static_cast<int>(inner.waitForAll().size());
        });
    }
    std::thread canceller([caller] {
        std::this_thread::sleep_for(20ms);
        caller.cancel();
    });
    EXPECT_EQ(outer.waitForAll(), (std::vector<int>{3, 3, 3}));
    canceller.join();
    EXPECT_EQ(sawCancellation.load(), 9);
}

TEST(TaskGroup, LeavingTheScopeWaitsForEveryChild) {
    WorkerPool pool(2);
    std::atomic<int> finished{0};
    {
        TaskGroup<int> group(CancellationToken(), pool);
        for (int i = 0; i < 4; ++i) {
            group.add([&finished](const CancellationToken&) {
                std::this_thread::sleep_for(10ms);
                return ++finished;
            });
        }
    }
    EXPECT_EQ(finished.load(), 4);

    // Left by an exception: the children are cancelled first, then awaited.
    std::atomic<int> cancelledChildren{0};
    try {
        TaskGroup<int> group(CancellationToken(), pool);
        for (int i = 0; i < 4; ++i) {
            group.add([&cancelledChildren](const CancellationToken& token) {
                while (!token.isCancelled()) std::this_thread::sleep_for(1ms);
                return ++cancelledChildren;
            });
        }
        throw std::runtime_error("caller failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(cancelledChildren.load(), 4);
}

// A flag one thread opens and others wait on.
class Gate {
public:
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST(WorkerPool, AFreeWorkerTakesEveryMediumJobBeforeAnyLowOne) {
    WorkerPool pool(1);
    Gate blocker, started;
    std::mutex orderMutex;
    std::vector<std::string> order;
    const auto note = [&](std::string what) {
        const std::lock_guard lock(orderMutex);
        order.push_back(std::move(what));
    };
    // The only worker is held while the other jobs queue up.
    DetachedTask holder = pool.detach([&](const CancellationToken&) {
        started.open();
        blocker.wait();
    }, TaskPriority::medium);
    started.wait();
    std::vector<DetachedTask> tasks;
    tasks.push_back(pool.detach([&](const CancellationToken&) { note("low 1"); }, TaskPriority::low));
    tasks.push_back(pool.detach([&](const CancellationToken&) { note("medium 1"); }, TaskPriority::medium));
    tasks.push_back(pool.detach([&](const CancellationToken&) { note("low 2"); }, TaskPriority::low));
    tasks.push_back(pool.detach([&](const CancellationToken&) { note("medium 2"); }, TaskPriority::medium));
    blocker.open();
    for (const DetachedTask& task : tasks) task.wait();
    EXPECT_EQ(order, (std::vector<std::string>{"medium 1", "medium 2", "low 1", "low 2"}));
}

// Jobs handed in from many threads at once, while the workers are busy taking earlier ones, each
// run exactly once, and the pool's end waits for every one queued before it.
TEST(WorkerPool, JobsHandedInFromManyThreadsEachRunOnceBeforeThePoolEnds) {
    constexpr int threads = 4;
    constexpr int jobsPerThread = 500;
    std::vector<std::atomic<int>> runs(threads * jobsPerThread);
    {
        WorkerPool pool(3);
        std::vector<std::thread> handing;
        for (int t = 0; t < threads; ++t) {
            handing.emplace_back([&, t] {
                for (int i = 0; i < jobsPerThread; ++i) {
                    const int index = t * jobsPerThread + i;
                    pool.enqueue(std::make_shared<detail::PoolJob>([&runs, index] { ++runs[index]; },
                                                                   i % 2 == 0 ? TaskPriority::medium : TaskPriority::low));
                }
            });
        }
        for (std::thread& thread : handing) thread.join();
    }
    for (std::size_t index = 0; index < runs.size(); ++index) ASSERT_EQ(runs[index].load(), 1) << index;
}

// A thread pinned to some of the machine's cores (as taskset pins a whole test run, or a container's
// CPU set) sizes a pool by those, not by every hardware thread of the machine: eight workers
// taking turns on two cores only cost switching between them.
TEST(WorkerPool, DefaultSizeIsTheCoresTheThreadMayRunOn) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
    ASSERT_FALSE(cores.empty());
    EXPECT_EQ(WorkerPool::defaultWorkerCount(), cores.size());
    for (const std::size_t pinned : {std::size_t{1}, std::size_t{2}}) {
        if (pinned > cores.size()) continue;
        SCOPED_TRACE(pinned);
        std::size_t counted = 0;
        std::thread thread([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t k = 0; k < pinned; ++k) CPU_SET(cores[k], &some);
            if (::sched_setaffinity(0, sizeof some, &some) == 0) counted = WorkerPool::defaultWorkerCount();
        });
        thread.join();
        EXPECT_EQ(counted, pinned);
    }
}

TEST(WorkerPool, ChildrenInheritTheirOwnersPriorityUnlessTheyNameOne) {
    for (const std::size_t workers : {0u, 2u}) {
        SCOPED_TRACE(workers);
        WorkerPool pool(workers);
        std::vector<TaskPriority> seen;
        DetachedTask task = pool.detach([&](const CancellationToken& token) {
            TaskGroup<TaskPriority> group(token, pool);
            group.add([](const CancellationToken&) { return detail::currentTaskPriority(); });
            group.add([](const CancellationToken&) { return detail::currentTaskPriority(); }, TaskPriority::medium);
            std::vector<TaskPriority> results = group.waitForAll();
            std::sort(results.begin(), results.end());
            seen = results;
        }, TaskPriority::low);
        task.wait();
        EXPECT_EQ(seen, (std::vector<TaskPriority>{TaskPriority::low, TaskPriority::medium}));
        EXPECT_EQ(detail::currentTaskPriority(), TaskPriority::medium);
    }
}

TEST(DetachedTask, RunsOnItsOwnIsCancelledThroughItsHandleOrParentAndKeepsItsError) {
    WorkerPool pool(2);
    const CancellationToken parent;
    Gate started;
    DetachedTask spinning = pool.detach([&](const CancellationToken& token) {
        started.open();
        while (!token.isCancelled()) std::this_thread::sleep_for(1ms);
        token.throwIfCancelled();
    }, TaskPriority::low, parent);
    started.wait();
    EXPECT_FALSE(spinning.isFinished());
    parent.cancel();
    spinning.wait();
    EXPECT_TRUE(spinning.isFinished());
    ASSERT_TRUE(spinning.error());
    EXPECT_THROW(std::rethrow_exception(spinning.error()), CancellationError);

    // A handle cancels only its own task; one without an error keeps none.
    DetachedTask quiet = pool.detach([](const CancellationToken&) {}, TaskPriority::medium);
    DetachedTask failing =
        pool.detach([](const CancellationToken&) { throw std::runtime_error("bad pass"); }, TaskPriority::medium);
    quiet.wait();
    failing.wait();
    EXPECT_FALSE(quiet.error());
    EXPECT_FALSE(quiet.isCancelled());
    EXPECT_THROW(std::rethrow_exception(failing.error()), std::runtime_error);

    // Without workers the body runs at once on the caller.
    WorkerPool none(0);
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    DetachedTask inline_ = none.detach([&](const CancellationToken&) { ranOn = std::this_thread::get_id(); },
                                       TaskPriority::low);
    EXPECT_TRUE(inline_.isFinished());
    EXPECT_EQ(ranOn, caller);
}

}  // namespace
}  // namespace zintrel
