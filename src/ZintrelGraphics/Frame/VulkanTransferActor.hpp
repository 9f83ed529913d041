// Uploads of bytes into new device-local buffers, callable from any thread, that never block on the
// render thread: on a device with a transfer queue of its own the actor copies through pooled
// staging buffers on that queue; in single-queue mode it hands each copy to the transfer bridge,
// which the render thread serves, and polls for the outcome. Waits are short sleeps with bounded
// counts, so a stuck upload fails instead of hanging.
//
// Uploads may run concurrently from several threads: the actor's state is guarded by one lock that
// is never held across a sleep or a fence wait. A copy still pending on the GPU when its upload gives
// up (time-out, failure, cancellation) keeps its fence, command buffer and buffers until it is seen
// complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Values/UUID.hpp"
#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"

namespace zintrel {

class VulkanDevice;
class VulkanCommandPool;
class SingleQueueTransferBridge;

// The identity of one uploaded buffer.
struct BufferId {
    UUID id = UUID::random();
    bool operator==(const BufferId&) const = default;
};

// An upload whose caller cancelled it while it waited.
class TransferCancelledError : public ZintrelError {
public:
    TransferCancelledError() : ZintrelError("Transfer cancelled") {}
};

// The size of a pooled staging buffer for `bytes`: the smallest power of two not below it, at least
// 64 KiB, so later uploads of similar size reuse it.
uint64_t stagingBufferSize(uint64_t bytes);

// Host-coherent staging buffers, reused first fit; entries are never removed.
class StagingBufferPool {
public:
    explicit StagingBufferPool(std::shared_ptr<const VulkanDevice> device) : device_(std::move(device)) {}
    // The first free buffer of at least `size` bytes, or a new one of stagingBufferSize(size); in use
    // until released. Throws the VulkanBuffer errors.
    std::shared_ptr<VulkanBuffer> acquire(uint64_t size);
    // Frees the entry of the same buffer; a buffer not in the pool is ignored.
    void release(const std::shared_ptr<VulkanBuffer>& buffer);
    std::size_t count() const noexcept { return entries_.size(); }

private:
    struct Entry {
        std::shared_ptr<VulkanBuffer> buffer;
        bool inUse = false;
    };
    std::shared_ptr<const VulkanDevice> device_;
    std::vector<Entry> entries_;
};

class VulkanTransferActor {
public:
    // Multi-queue mode needs the device's transfer queue (else throws Custom "Multi-queue mode
    // requires a transfer queue") and makes a command pool on its family; single-queue mode uses
    // `bridge`. Prints which way transfers go.
    VulkanTransferActor(std::shared_ptr<const VulkanDevice> device, std::shared_ptr<SingleQueueTransferBridge> bridge);
    ~VulkanTransferActor();
    VulkanTransferActor(const VulkanTransferActor&) = delete;
    VulkanTransferActor& operator=(const VulkanTransferActor&) = delete;

    bool singleQueueMode() const noexcept { return singleQueueMode_; }

    // Copies `data` into a new device-local buffer of exactly its size and `usage` (a uniform buffer
    // also gets the transfer destination flag the copy needs) and stores it under a new identifier.
    // Blocks the calling thread until the copy has completed. Throws VulkanError::Custom ("Cannot
    // upload empty buffer", "Transfer failed", the time-outs, the mode's misconfigurations, the
    // buffer and command errors) or TransferCancelledError; a failed upload stores nothing.
    BufferId uploadBuffer(std::span<const std::byte> data, VulkanBufferUsage usage,
                          const std::optional<CancellationToken>& cancellation = std::nullopt);
    std::shared_ptr<VulkanBuffer> getBuffer(const BufferId& id) const;
    // Forgets the identifier (an unknown one is ignored); the buffer goes with its last holder.
    void releaseBuffer(const BufferId& id);
    std::size_t stagingBufferCount() const;

private:
    // A copy whose upload gave up before seeing it complete.
    struct AbandonedCopy {
        VkFence fence = VK_NULL_HANDLE;
        VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
        std::shared_ptr<VulkanBuffer> staging;
        std::shared_ptr<VulkanBuffer> destination;
    };
    BufferId uploadMultiQueue(std::span<const std::byte> data, VulkanBufferUsage usage,
                              const std::optional<CancellationToken>& cancellation);
    BufferId uploadSingleQueue(std::span<const std::byte> data, VulkanBufferUsage usage,
                               const std::optional<CancellationToken>& cancellation);
    std::shared_ptr<VulkanBuffer> makeDestination(uint64_t size, VulkanBufferUsage usage) const;
    BufferId store(std::shared_ptr<VulkanBuffer> buffer);
    // Frees the abandoned copies the GPU has finished; with `wait`, waits for all of them first.
    void reclaimAbandoned(bool wait);

    std::shared_ptr<const VulkanDevice> device_;
    std::optional<VkQueue> transferQueue_;
    std::unique_ptr<VulkanCommandPool> commandPool_;
    bool singleQueueMode_;
    std::shared_ptr<SingleQueueTransferBridge> bridge_;

    mutable std::mutex lock_;  // guards everything below, the pool and submissions to the queue
    StagingBufferPool staging_;
    std::unordered_map<UUID, std::shared_ptr<VulkanBuffer>> uploaded_;
    std::vector<AbandonedCopy> abandoned_;
};

}  // namespace zintrel
