// Buffer uploads on a device with one queue, which the render thread owns: producers on any thread
// leave copy requests here with try-locks only (they never wait for the render thread), the render
// thread performs them at the start of each loop turn and records each outcome under the request's
// identifier, and the producer polls for it. An outcome can be read exactly once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <map>
#include <vector>

#include "ZintrelCore/Values/UUID.hpp"
#include "ZintrelGraphics/Frame/Mutex.hpp"

namespace zintrel {

class VulkanBuffer;

// A copy of `copySize` bytes from offset 0 of `staging` to offset 0 of `destination`. The request
// keeps both buffers alive until the render thread is done with it.
struct TransferRequest {
    UUID id;
    std::shared_ptr<VulkanBuffer> staging;
    std::shared_ptr<VulkanBuffer> destination;
    uint64_t copySize = 0;
};

class SingleQueueTransferBridge {
public:
    // Producer side. Appends the request and answers true, or answers none (nothing changed) when
    // the lock is busy; the producer tries again later.
    std::optional<bool> tryEnqueue(TransferRequest request);
    // None while the lock is busy; otherwise the outcome (removed as it is read), or an empty inner
    // value when the request has not completed (or was never enqueued).
    std::optional<std::optional<bool>> tryCheckCompleted(const UUID& id);

    // Render-thread side. Takes every waiting request, in arrival order.
    std::vector<TransferRequest> dequeueAll();
    // Records an outcome, replacing an earlier one of the same identifier.
    void markCompleted(const UUID& id, bool success);

private:
    struct State {
        std::vector<TransferRequest> pending;
        // Ordered: it needs only the identifier's inline comparison, so the bridge builds alone
        // (the thread-sanitized test program compiles it without the kernel).
        std::map<UUID, bool> completed;
    };
    Mutex<State> state_;
};

}  // namespace zintrel
