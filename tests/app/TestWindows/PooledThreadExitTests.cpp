// Qt's pooled worker threads at the end of a test program: the pool lets a worker go before the
// thread has finished exiting (and freed Qt's data for it), so the program's main waits for the
// workers to leave before it returns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <QThreadPool>

#include "AppTestSupport.hpp"

namespace zintrel::test {
namespace {

using namespace std::chrono_literals;

// A worker's thread-local object whose destructor, run as the thread exits, takes its time: the
// moment between the pool letting the worker go and the thread being gone, made long.
struct SlowExit {
    ~SlowExit() { std::this_thread::sleep_for(300ms); }
    void touch() {}
};

TEST(PooledWorkerThreads, AreStillExitingWhenTheirPoolIsGoneAndTheWaitOutlastsThem) {
    constexpr int workerCount = 3;
    std::mutex lock;
    std::vector<int> workers;
    {
        QThreadPool pool;
        pool.setMaxThreadCount(workerCount);
        for (int i = 0; i < workerCount; ++i) {
            pool.start([&] {
                thread_local SlowExit slowExit;
                slowExit.touch();
                std::unique_lock guard(lock);
                workers.push_back(static_cast<int>(::gettid()));
                // Each task keeps its worker until all have started, so every worker ran one.
                while (static_cast<int>(workers.size()) < workerCount) {
                    guard.unlock();
                    std::this_thread::sleep_for(1ms);
                    guard.lock();
                }
            });
        }
    }  // The pool waits for its workers' tasks and deletes their QThreads.
    ASSERT_EQ(workers.size(), static_cast<std::size_t>(workerCount));

    // Let go by the pool, yet still in the process, under the name the program's main looks for.
    std::vector<int> named = threadsNamed(pooledThreadName);
    std::sort(named.begin(), named.end());
    for (const int worker : workers) EXPECT_TRUE(std::binary_search(named.begin(), named.end(), worker)) << worker;
    EXPECT_FALSE(waitUntilThreadsLeft(workers, 0ms));

    EXPECT_TRUE(waitUntilThreadsLeft(workers, 20s));
    named = threadsNamed(pooledThreadName);
    for (const int worker : workers) EXPECT_EQ(std::count(named.begin(), named.end(), worker), 0) << worker;
}

}  // namespace
}  // namespace zintrel::test
