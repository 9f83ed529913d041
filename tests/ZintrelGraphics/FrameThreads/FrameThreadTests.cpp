// The frame hand-off's thread-crossing units without a device: slot states, the wake-up signal, the
// lock box, the transfer bridge and the retired-resource queue, and a stress run of a producer, a
// render loop and upload producers sharing them. The same file is built with ThreadSanitizer by
// the sibling ThreadSanitizer project.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ZintrelGraphics/Frame/DeferredDeletionQueue.hpp"
#include "ZintrelGraphics/Frame/FrameSlots.hpp"
#include "ZintrelGraphics/Frame/Mutex.hpp"
#include "ZintrelGraphics/Frame/SingleQueueTransferBridge.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;

UUID uuidNumbered(uint8_t n) {
    std::array<uint8_t, 16> bytes{};
    bytes[15] = n;
    return UUID(bytes);
}

TEST(FrameSync, ReservationRotatesThroughFreeSlots) {
    FrameSync sync(2);
    EXPECT_EQ(sync.tryReserveSlot(), 0);
    EXPECT_EQ(sync.tryReserveSlot(), 1);
    // Both taken: nothing, and the search start stays where it was.
    EXPECT_EQ(sync.tryReserveSlot(), std::nullopt);
    EXPECT_EQ(sync.availableSlots(), 0);
    sync.releaseSlot(0);
    sync.releaseSlot(1);
    EXPECT_EQ(sync.tryReserveSlot(), 0);
    EXPECT_EQ(sync.tryReserveSlot(), 1);
}

TEST(FrameSync, AnInFlightSlotIsSkipped) {
    FrameSync sync(2);
    ASSERT_EQ(sync.tryReserveSlot(), 0);
    sync.markInFlight(0);
    ASSERT_EQ(sync.tryReserveSlot(), 1);
    sync.releaseSlot(1);
    // Slot 0 still in flight, start back at 0: the search wraps to 1 and leaves the start at 0.
    EXPECT_EQ(sync.tryReserveSlot(), 1);
    sync.releaseIfInFlight(0);
    EXPECT_EQ(sync.tryReserveSlot(), 0);
}

TEST(FrameSync, TransitionsOutOfOrderOrRangeChangeNothing) {
    FrameSync sync(2);
    sync.markInFlight(0);  // available: stays available
    EXPECT_EQ(sync.availableSlots(), 2);
    ASSERT_EQ(sync.tryReserveSlot(), 0);
    sync.releaseIfInFlight(0);  // reserved (its frame waits in the mailbox): left alone
    EXPECT_EQ(sync.availableSlots(), 1);
    for (int64_t slot : {int64_t{5}, int64_t{2}, int64_t{-1}}) {
        sync.releaseSlot(slot);
        sync.markInFlight(slot);
        sync.releaseIfInFlight(slot);
    }
    EXPECT_EQ(sync.availableSlots(), 1);
    sync.markInFlight(0);
    sync.releaseIfInFlight(0);
    EXPECT_EQ(sync.availableSlots(), 2);
    ASSERT_EQ(sync.tryReserveSlot(), 1);
    sync.reset();
    EXPECT_EQ(sync.availableSlots(), 2);
    EXPECT_EQ(sync.tryReserveSlot(), 0);
}

TEST(FrameSync, NoSlotsReserveNothing) {
    for (int64_t count : {int64_t{0}, int64_t{-3}}) {
        FrameSync sync(count);
        EXPECT_EQ(sync.maxFramesInFlight(), 0);
        EXPECT_EQ(sync.tryReserveSlot(), std::nullopt);
        EXPECT_EQ(sync.availableSlots(), 0);
    }
}

TEST(FrameSignal, StopWakesABlockedWaitWithFalse) {
    FrameSignal signal;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = signal.wait() ? 1 : 0; });
    std::this_thread::sleep_for(10ms);
    signal.stop();
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(signal.isRunning());
}

TEST(FrameSignal, ResetDrainsCountedSignalsAndRunsAgain) {
    FrameSignal signal;
    EXPECT_TRUE(signal.isRunning());
    for (int i = 0; i < 10; ++i) signal.signal();
    signal.stop();
    signal.reset();
    EXPECT_TRUE(signal.isRunning());
    EXPECT_FALSE(signal.wait(std::chrono::steady_clock::now() + 5ms));
    signal.signal();
    EXPECT_TRUE(signal.wait(std::chrono::steady_clock::now() + 1s));
    signal.signal();
    EXPECT_TRUE(signal.wait());
}

TEST(Mutex, TryLockNeverWaitsForAHolder) {
    Mutex<int> box(7);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        box.withLock([&](int&) {
            held = true;
            while (!release) std::this_thread::yield();
        });
    });
    while (!held) std::this_thread::yield();
    bool ran = false;
    EXPECT_EQ(box.withLockIfAvailable([&](int& v) {
        ran = true;
        return v;
    }),
              std::nullopt);
    EXPECT_FALSE(ran);
    release = true;
    holder.join();
    EXPECT_EQ(box.withLockIfAvailable([](int& v) { return v * 2; }), 14);
    EXPECT_EQ(box.withLockIfAvailable([](int& v) { v = 1; }), true);
}

TEST(Mutex, AThrowingBodyReleasesTheLock) {
    Mutex<std::vector<int>> box;
    EXPECT_THROW(box.withLock([](std::vector<int>&) -> int { throw std::runtime_error("body"); }), std::runtime_error);
    EXPECT_TRUE(box.withLockIfAvailable([](std::vector<int>& v) { v.push_back(1); }).has_value());
    EXPECT_EQ(box.withLock([](const std::vector<int>& v) { return v.size(); }), 1U);
}

TEST(SingleQueueTransferBridge, OutcomesAreReadOnce) {
    SingleQueueTransferBridge bridge;
    const UUID a = uuidNumbered(1), b = uuidNumbered(2);
    // Never enqueued: answered, but not completed.
    const auto unknown = bridge.tryCheckCompleted(uuidNumbered(9));
    ASSERT_TRUE(unknown.has_value());
    EXPECT_FALSE(unknown->has_value());

    EXPECT_EQ(bridge.tryEnqueue({a, nullptr, nullptr, 4}), true);
    EXPECT_EQ(bridge.tryEnqueue({b, nullptr, nullptr, 8}), true);
    EXPECT_FALSE(bridge.tryCheckCompleted(a)->has_value());
    const std::vector<TransferRequest> taken = bridge.dequeueAll();
    ASSERT_EQ(taken.size(), 2U);
    EXPECT_EQ(taken[0].id, a);
    EXPECT_EQ(taken[1].copySize, 8U);
    EXPECT_TRUE(bridge.dequeueAll().empty());

    bridge.markCompleted(a, true);
    bridge.markCompleted(b, true);
    bridge.markCompleted(b, false);  // a later outcome replaces the earlier
    EXPECT_EQ(bridge.tryCheckCompleted(a), std::optional<std::optional<bool>>(true));
    EXPECT_FALSE(bridge.tryCheckCompleted(a)->has_value());
    EXPECT_EQ(bridge.tryCheckCompleted(b), std::optional<std::optional<bool>>(false));
}

// Counts its own destruction and what the queue had reported completed at that moment.
struct Probe {
    int64_t tag;
    const DeferredDeletionQueue* queue;
    std::atomic<int64_t>* violations;
    std::atomic<int64_t>* destroyed;
    ~Probe() {
        if (queue->completedSerial() < tag) violations->fetch_add(1);
        destroyed->fetch_add(1);
    }
};

TEST(DeferredDeletionQueue, EntriesGoOnceTheirFrameHasCompleted) {
    DeferredDeletionQueue queue;
    std::atomic<int64_t> violations{0}, destroyed{0};
    for (int64_t tag : {3, 5, 3, 7})
        queue.retire(std::shared_ptr<Probe>(new Probe{tag, &queue, &violations, &destroyed}), tag);
    queue.releaseCompleted(2);
    EXPECT_EQ(queue.size(), 4U);
    queue.releaseCompleted(4);
    EXPECT_EQ(queue.size(), 2U);
    EXPECT_EQ(destroyed, 2);
    // A lower report never moves the completed serial back.
    queue.releaseCompleted(1);
    EXPECT_EQ(queue.completedSerial(), 4);
    queue.releaseAll();
    EXPECT_EQ(queue.size(), 0U);
    EXPECT_EQ(destroyed, 4);
    // releaseAll is only called with nothing in flight; the probes of 5 and 7 went early by design.
    EXPECT_EQ(violations, 2);
}

// The main thread records frames into slots and posts them; a render loop takes them, "submits"
// them and completes them a little later, sweeping slots and retired resources as it goes; two
// producers push uploads through the bridge with try-locks only. Whatever the interleaving: at most
// two frames are outstanding, frames arrive in order, every retired resource outlives its frame, and
// every upload is answered exactly once.
TEST(FrameHandOffStress, ProducerRenderLoopAndUploadsShareTheUnits) {
    constexpr int64_t frames = 3000;
    constexpr int uploadsPerProducer = 300;
    FrameSync sync(2);
    FrameSignal signal;
    Mutex<std::optional<PendingFrame>> mailbox;
    DeferredDeletionQueue retired;
    SingleQueueTransferBridge bridge;
    std::atomic<int64_t> violations{0}, destroyed{0}, retiredCount{0};
    std::atomic<int64_t> outstandingMax{0}, takenSerial{0};
    std::atomic<bool> ordered{true};

    std::thread render([&] {
        std::array<bool, 2> busy{false, false};
        while (signal.wait()) {
            for (const TransferRequest& request : bridge.dequeueAll()) {
                bridge.markCompleted(request.id, request.copySize % 7 != 0);
            }
            // A submitted frame completes by the next turn: report it before its slot comes back, as
            // the fence sweep does.
            retired.releaseCompleted(takenSerial);
            for (int slot = 0; slot < 2; ++slot) {
                if (std::exchange(busy[static_cast<std::size_t>(slot)], false)) sync.releaseIfInFlight(slot);
            }
            const auto frame =
                mailbox.withLock([](std::optional<PendingFrame>& p) { return std::exchange(p, std::nullopt); });
            if (!frame) continue;
            if (frame->serial != takenSerial + 1) ordered = false;
            takenSerial = frame->serial;
            sync.markInFlight(frame->slot);
            busy[static_cast<std::size_t>(frame->slot)] = true;
        }
        retired.releaseCompleted(takenSerial);
    });

    std::atomic<int> answered{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 2; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < uploadsPerProducer; ++i) {
                std::array<uint8_t, 16> bytes{};
                bytes[0] = static_cast<uint8_t>(p);
                bytes[1] = static_cast<uint8_t>(i & 0xFF);
                bytes[2] = static_cast<uint8_t>(i >> 8);
                const UUID id(bytes);
                while (!bridge.tryEnqueue({id, nullptr, nullptr, static_cast<uint64_t>(i)})) std::this_thread::yield();
                while (true) {
                    const auto answer = bridge.tryCheckCompleted(id);
                    if (answer && *answer) {
                        if (**answer != (i % 7 != 0)) violations.fetch_add(1);
                        answered.fetch_add(1);
                        break;
                    }
                    std::this_thread::yield();
                }
            }
        });
    }

    int64_t serial = 0;
    while (serial < frames) {
        const bool empty = mailbox.withLock([](const std::optional<PendingFrame>& p) { return !p.has_value(); });
        if (empty) {
            if (const std::optional<int64_t> slot = sync.tryReserveSlot()) {
                ++serial;
                for (int k = 0; k < 3; ++k) {
                    retired.retire(
                        std::shared_ptr<Probe>(new Probe{serial, &retired, &violations, &destroyed}), serial);
                    retiredCount.fetch_add(1);
                }
                mailbox.withLock([&](std::optional<PendingFrame>& p) { p = PendingFrame{*slot, VK_NULL_HANDLE, serial}; });
                const int64_t outstanding = serial - retired.completedSerial();
                if (outstanding > outstandingMax) outstandingMax = outstanding;
            }
        }
        signal.signal();
        std::this_thread::yield();
    }
    // Keep the loop turning until the producers are answered and the last frame is taken.
    while (answered < 2 * uploadsPerProducer || takenSerial < frames) {
        signal.signal();
        std::this_thread::sleep_for(50us);
    }
    for (std::thread& producer : producers) producer.join();
    signal.stop();
    render.join();

    EXPECT_TRUE(ordered);
    EXPECT_EQ(violations, 0);
    EXPECT_EQ(answered, 2 * uploadsPerProducer);
    EXPECT_EQ(destroyed, retiredCount);
    // The frame just posted and at most one in flight.
    EXPECT_LE(outstandingMax, 2);
}

}  // namespace
}  // namespace zintrel
