/*
 * Tests an executor driven by a virtual clock and a property that tells its observers about
 * writes. Tasks wait in the executor until runReady, advance or runUntil runs them on the calling
 * thread, and delays count only against the clock that advance moves. Property observers run
 * inside set(), so their effects can be checked as soon as it returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;

TEST(ManualExecutor, RunsByDueTimeThenPostingOrderOnlyWhenItsClockReachesThem) {
    ManualExecutor executor;
    std::vector<std::string> ran;
    executor.postAfter(30ms, [&] { ran.push_back("c30"); });
    executor.post([&] { ran.push_back("a0"); });
    executor.postAfter(10ms, [&] { ran.push_back("b10"); });
    // A negative delay counts as due now. It does not jump the queue, so it runs after a0, which
    // was posted earlier.
    executor.postAfter(-5ms, [&] { ran.push_back("a0-negative"); });
    executor.postAfter(10ms, [&] {
        ran.push_back("b10-second");
        // Posted for "now" while the clock stands at 10 ms: it runs within the same advance.
        executor.post([&] { ran.push_back("b10-nested"); });
        // Counted from the clock when this task runs, 10 ms, so it is due at 35 and stays pending
        // when the clock stops at 30.
        executor.postAfter(25ms, [&] { ran.push_back("d35"); });
    });

    EXPECT_EQ(executor.runReady(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a0", "a0-negative"}));
    EXPECT_EQ(executor.advance(9ms), 0u);
    EXPECT_EQ(executor.now(), 9ms);
    EXPECT_EQ(executor.advance(21ms), 4u);  // to 30 ms: both at 10, the nested one, then 30
    EXPECT_EQ(ran, (std::vector<std::string>{"a0", "a0-negative", "b10", "b10-second", "b10-nested", "c30"}));
    EXPECT_EQ(executor.now(), 30ms);
    EXPECT_EQ(executor.pendingCount(), 1u);
    EXPECT_EQ(executor.advance(5ms), 1u);
    EXPECT_EQ(ran.back(), "d35");
}

TEST(ManualExecutor, RunUntilRunsWorkPostedFromOtherThreadsAndGivesUpInTime) {
    ManualExecutor executor;
    // Needs no atomic: the worker only posts, and the additions run on the thread that calls
    // runUntil.
    int total = 0;
    std::thread worker([&executor, &total] {
        for (int i = 1; i <= 100; ++i) executor.post([&total, i] { total += i; });
    });
    // 1 + 2 + ... + 100 = 5050, so the condition holds only once all the tasks have run.
    EXPECT_TRUE(executor.runUntil([&] { return total == 5050; }, 10s));
    worker.join();
    EXPECT_FALSE(executor.runUntil([] { return false; }, 20ms));
    // A delayed task is not due in real time: only the virtual clock makes it due.
    bool delayedRan = false;
    executor.postAfter(1ms, [&] { delayedRan = true; });
    EXPECT_FALSE(executor.runUntil([&] { return delayedRan; }, 20ms));
    executor.advance(1ms);
    EXPECT_TRUE(delayedRan);
}

TEST(ObservableProperty, NotifiesByPolicy) {
    struct Case {
        NotifyPolicy policy;
        std::vector<int> writes;
        std::vector<int> heard;
    };
    // The property starts at 0, so under onChange the first write of 0 is silent, as are the
    // repeated 1 and 2.
    const std::vector<Case> cases{
        {NotifyPolicy::onChange, {0, 1, 1, 2, 2, 0}, {1, 2, 0}},
        {NotifyPolicy::onEveryWrite, {0, 1, 1}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        ObservableProperty<int> property(0, c.policy);
        std::vector<int> heard;
        property.observe([&heard](const int& value) { heard.push_back(value); });
        for (int value : c.writes) property.set(value);
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(property.get(), c.writes.back());
    }
}

TEST(ObservableProperty, ObserversMayWriteAndChangeTheListWhileBeingTold) {
    ObservableProperty<std::string> property("", NotifyPolicy::onChange);
    std::vector<std::string> log;
    // Declared before the first observer because that lambda captures it by reference. The real id
    // is assigned before any write happens.
    ObservableProperty<std::string>::ObserverId second = 0;
    property.observe([&](const std::string& value) {
        log.push_back("first:" + value);
        property.removeObserver(second);  // removed before its turn: not told
        property.observe([&log](const std::string& v) { log.push_back("late:" + v); });
    });
    second = property.observe([&log](const std::string& value) { log.push_back("second:" + value); });
    property.set("x");
    // The observer added during the notification is not told of the write in progress, so "late:x"
    // is absent.
    EXPECT_EQ(log, (std::vector<std::string>{"first:x"}));
    log.clear();

    ObservableProperty<int> counter(0);
    std::vector<int> seen;
    counter.observe([&](const int& value) {
        seen.push_back(value);
        // The nested set() runs before the outer one returns. Each value is logged before the next
        // write, which gives 1, 2, 3, and the chain stops at 3.
        if (value < 3) counter.set(value + 1);  // the value is stored before anyone hears of it
    });
    counter.set(1);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(counter.get(), 3);
}

}  // namespace
}  // namespace zintrel
