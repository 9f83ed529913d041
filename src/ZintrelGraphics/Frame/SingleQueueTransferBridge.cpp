/*
 * Keeps waiting requests and recorded outcomes in one State under one lock; a request goes from
 * tryEnqueue() through dequeueAll() to markCompleted(), and tryCheckCompleted() collects the
 * result.
 */
#include "ZintrelGraphics/Frame/SingleQueueTransferBridge.hpp"

namespace zintrel {

std::optional<bool> SingleQueueTransferBridge::tryEnqueue(TransferRequest request) {
    return state_.withLockIfAvailable([&](State& state) { state.pending.push_back(std::move(request)); });
}

std::optional<std::optional<bool>> SingleQueueTransferBridge::tryCheckCompleted(const UUID& id) {
    return state_.withLockIfAvailable([&](State& state) -> std::optional<bool> {
        const auto found = state.completed.find(id);
        if (found == state.completed.end()) return std::nullopt;
        const bool success = found->second;
        // Removed on reading, so the map does not keep outcomes that were already collected.
        state.completed.erase(found);
        return success;
    });
}

std::vector<TransferRequest> SingleQueueTransferBridge::dequeueAll() {
    // Swapped out under the lock, so the copies run without holding it.
    return state_.withLock([](State& state) { return std::exchange(state.pending, {}); });
}

void SingleQueueTransferBridge::markCompleted(const UUID& id, bool success) {
    state_.withLock([&](State& state) { state.completed[id] = success; });
}

}  // namespace zintrel
