/*
 * Guards the states of the frame slots and the wake-up count that drives the render thread.
 * FrameSync reads and changes slot states inside state_.withLock, and the single-slot changes
 * share transition(), which checks the slot and lets a small function choose the next state.
 * FrameSignal pairs a semaphore with a running flag under its own mutex; stop() uses both, so a
 * blocked loop wakes and sees the flag cleared.
 */
#include "ZintrelGraphics/Frame/FrameSlots.hpp"

#include <algorithm>

namespace zintrel {

FrameSync::FrameSync(int64_t maxFramesInFlight)
    : maxFramesInFlight_(std::max<int64_t>(maxFramesInFlight, 0)),
      state_(SlotStateData{std::vector<SlotState>(static_cast<std::size_t>(maxFramesInFlight_), SlotState::available),
                           0}) {}

std::optional<int64_t> FrameSync::tryReserveSlot() {
    return state_.withLock([&](SlotStateData& data) -> std::optional<int64_t> {
        int64_t position = data.nextIndex;
        // With no slots the body never runs, so the modulo never divides by zero. Example with two
        // slots, nextIndex 1 and slot 1 in flight: slot 1 is passed over, next is (1 + 1) % 2 = 0,
        // slot 0 is reserved and nextIndex becomes 1.
        for (int64_t visited = 0; visited < maxFramesInFlight_; ++visited) {
            const int64_t next = (position + 1) % maxFramesInFlight_;
            SlotState& state = data.slots[static_cast<std::size_t>(position)];
            if (state == SlotState::available) {
                state = SlotState::reserved;
                data.nextIndex = next;
                return position;
            }
            position = next;
        }
        return std::nullopt;
    });
}

template <class Change>
void FrameSync::transition(int64_t slot, Change change) {
    state_.withLock([&](SlotStateData& data) {
        if (slot < 0 || slot >= maxFramesInFlight_) return;
        SlotState& state = data.slots[static_cast<std::size_t>(slot)];
        state = change(state);
    });
}

void FrameSync::markInFlight(int64_t slot) {
    transition(slot, [](SlotState s) { return s == SlotState::reserved ? SlotState::inFlight : s; });
}

void FrameSync::releaseSlot(int64_t slot) {
    transition(slot, [](SlotState) { return SlotState::available; });
}

void FrameSync::releaseIfInFlight(int64_t slot) {
    transition(slot, [](SlotState s) { return s == SlotState::inFlight ? SlotState::available : s; });
}

int64_t FrameSync::availableSlots() const {
    return state_.withLock([](const SlotStateData& data) {
        return static_cast<int64_t>(std::count(data.slots.begin(), data.slots.end(), SlotState::available));
    });
}

void FrameSync::reset() {
    state_.withLock([](SlotStateData& data) {
        std::fill(data.slots.begin(), data.slots.end(), SlotState::available);
        data.nextIndex = 0;
    });
}

void FrameSignal::signal() { semaphore_.release(); }

bool FrameSignal::wait() {
    semaphore_.acquire();
    return isRunning();
}

// Doesn't look at the running flag: the signal sent by stop() gives true as well, so true alone
// doesn't mean the loop goes on.
bool FrameSignal::wait(std::chrono::steady_clock::time_point deadline) {
    return semaphore_.try_acquire_until(deadline);
}

void FrameSignal::stop() {
    {
        std::lock_guard guard(lock_);
        isRunning_ = false;
    }
    // The flag is cleared first, so the wait() this signal wakes already reads false.
    signal();
}

void FrameSignal::reset() {
    {
        std::lock_guard guard(lock_);
        isRunning_ = true;
    }
    while (semaphore_.try_acquire()) {
    }
}

bool FrameSignal::isRunning() const {
    std::lock_guard guard(lock_);
    return isRunning_;
}

}  // namespace zintrel
