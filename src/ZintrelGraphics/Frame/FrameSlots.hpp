// How a recorded frame travels from the main thread to the render thread: the states of the frame
// slots, the one frame waiting in the mailbox, and the render thread's wake-up line.
//
// A slot is available (the main thread may record into it), reserved (recorded, waiting in the
// mailbox or taken by the render thread), or in flight (submitted; its fence not yet seen
// signalled). The main thread reserves; only the render thread moves a slot on or back. Every
// transition is guarded: a slot out of range or in the wrong state is left alone, silently.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <semaphore>
#include <vector>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Frame/Mutex.hpp"

namespace zintrel {

class FrameSync {
public:
    // `maxFramesInFlight` slots (a negative count is taken as none), all available.
    explicit FrameSync(int64_t maxFramesInFlight);

    int64_t maxFramesInFlight() const noexcept { return maxFramesInFlight_; }

    // The first available slot from the rotating start, now reserved; the start moves past it so
    // that with two slots frames alternate 0, 1, 0, 1. None (start unchanged) when no slot is free.
    // Main thread.
    std::optional<int64_t> tryReserveSlot();
    // reserved -> in flight, once the frame is submitted. Render thread.
    void markInFlight(int64_t slot);
    // reserved or in flight -> available, when the frame was dropped. Render thread.
    void releaseSlot(int64_t slot);
    // in flight -> available, when the slot's fence was seen signalled. A reserved slot (its frame
    // still waits in the mailbox) is left alone. Render thread.
    void releaseIfInFlight(int64_t slot);
    int64_t availableSlots() const;
    // Every slot available, the start back at 0; only while the render thread is stopped.
    void reset();

private:
    enum class SlotState : uint8_t { available = 0, reserved = 1, inFlight = 2 };
    struct SlotStateData {
        std::vector<SlotState> slots;
        int64_t nextIndex = 0;
    };
    template <class Change>
    void transition(int64_t slot, Change change);

    int64_t maxFramesInFlight_;
    Mutex<SlotStateData> state_;
};

// The frame recorded on the main thread for one slot. `serial` numbers recorded frames 1, 2, 3...
// in recording order; buffers retired while frame k is the newest recorded are kept until frame k
// has completed.
struct PendingFrame {
    int64_t slot = 0;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    int64_t serial = 0;
};

// The render thread's wake-up line: a counting semaphore the main thread signals once per display
// tick, and a running flag. Signals accumulate: the render thread runs one loop turn per signal.
class FrameSignal {
public:
    FrameSignal() = default;
    FrameSignal(const FrameSignal&) = delete;
    FrameSignal& operator=(const FrameSignal&) = delete;

    void signal();
    // Blocks for one signal, then tells whether the loop is to go on.
    bool wait();
    // Waits until the deadline; true when a signal came before it.
    bool wait(std::chrono::steady_clock::time_point deadline);
    // Clears the running flag and signals once, so a blocked wait() returns false.
    void stop();
    // Running again, with every signal counted so far dropped.
    void reset();
    bool isRunning() const;

private:
    std::counting_semaphore<std::numeric_limits<int32_t>::max()> semaphore_{0};
    mutable std::mutex lock_;
    bool isRunning_ = true;
};

}  // namespace zintrel
