/*
 * Tests a channel that carries values from a producer thread to a consumer, and the flag shared by
 * copies of a cancellation token. Values queue until received; close() or fail() then ends the
 * stream, and leave() is the consumer's way out. Threads are joined before their final results are
 * checked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Concurrency/Channel.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, CarriesEveryValueInOrderAcrossThreadsThenEnds) {
    Channel<int> channel;
    constexpr int count = 20000;
    std::thread producer([&channel] {
        for (int i = 0; i < count; ++i) EXPECT_TRUE(channel.send(i));
        // Ends the receive loop below, which would otherwise wait forever after the last value.
        channel.close();
    });
    int expected = 0;
    while (std::optional<int> value = channel.receive()) EXPECT_EQ(*value, expected++);
    producer.join();
    EXPECT_EQ(expected, count);
    EXPECT_EQ(channel.receive(), std::nullopt);  // stays ended
}

TEST(Channel, ErrorArrivesAfterTheValuesSentBeforeItAndStays) {
    Channel<std::string> channel;
    channel.send("a");
    channel.send("b");
    channel.fail(std::make_exception_ptr(std::runtime_error("broken")));
    EXPECT_FALSE(channel.send("after the end"));
    channel.close();  // the first ending holds
    EXPECT_EQ(channel.receive(), "a");
    EXPECT_EQ(channel.receive(), "b");
    EXPECT_THROW(channel.receive(), std::runtime_error);
    EXPECT_THROW(channel.receive(), std::runtime_error);
}

TEST(Channel, ConsumerLeavingDropsValuesAndLetsTheProducerRunOn) {
    Channel<int> channel;
    channel.send(1);
    channel.leave();
    std::thread producer([&channel] {
        // After leave() a send reports false and returns without a receiver, so the producer can
        // finish its loop.
        for (int i = 0; i < 1000; ++i) EXPECT_FALSE(channel.send(i));
        channel.close();
    });
    producer.join();
    EXPECT_TRUE(channel.isClosed());
    EXPECT_EQ(channel.receive(), std::nullopt);
}

// The consumer that leaves lets go of the error too, whether it came before or after it left.
TEST(Channel, ConsumerLeavingReleasesTheError) {
    struct Failure : std::runtime_error {
        explicit Failure(std::shared_ptr<int> value) : std::runtime_error("broken"), held(std::move(value)) {}
        // Once the test gives up its own pointer, only the exception keeps the integer alive, so
        // an expired weak pointer proves the exception was destroyed.
        std::shared_ptr<int> held;
    };
    for (const bool failsFirst : {true, false}) {
        auto held = std::make_shared<int>(1);
        const std::weak_ptr<int> watched = held;
        Channel<int> channel;
        // std::exchange empties the test's pointer while handing it over, leaving no other owner.
        if (failsFirst) channel.fail(std::make_exception_ptr(Failure(std::exchange(held, nullptr))));
        channel.leave();
        if (!failsFirst) channel.fail(std::make_exception_ptr(Failure(std::exchange(held, nullptr))));
        EXPECT_TRUE(watched.expired()) << failsFirst;
        EXPECT_TRUE(channel.isClosed());
    }
}

TEST(Channel, WaitForIsBoundedAndWakesOnAValueOrTheEnd) {
    Channel<int> channel;
    EXPECT_FALSE(channel.waitFor(20ms));
    std::thread producer([&channel] {
        std::this_thread::sleep_for(10ms);
        channel.send(7);
    });
    EXPECT_TRUE(channel.waitFor(10s));
    producer.join();
    EXPECT_EQ(channel.receive(), 7);
    channel.close();
    // True means receive() has an answer ready, not that a value exists: here the queue is empty
    // and the channel closed.
    EXPECT_TRUE(channel.waitFor(0ms));
}

TEST(CancellationToken, CopiesShareOneFlagSeenFromOtherThreads) {
    CancellationToken token;
    const CancellationToken copy = token;
    EXPECT_FALSE(copy.isCancelled());
    std::thread canceller([token] { token.cancel(); });
    canceller.join();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_FALSE(CancellationToken().isCancelled());
}

}  // namespace
}  // namespace zintrel
