/*
 * Uploads bytes into device-local buffers by way of a staging buffer and hands back an id for
 * getBuffer() and releaseBuffer(). With a separate transfer queue the calling thread records,
 * submits and polls the copy itself; in single-queue mode it passes a request to the bridge and
 * polls for the answer. Either way the call blocks until the copy is done, and only then does
 * store() make the buffer reachable. lock_ guards the staging pool, the uploaded map, the
 * abandoned copies and the queue submission, but it is not held while polling. Copies given up
 * after submission wait in abandoned_ until their fence signals.
 */
#include "ZintrelGraphics/Frame/VulkanTransferActor.hpp"

#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Frame/RenderThreadBase.hpp"
#include "ZintrelGraphics/Frame/SingleQueueTransferBridge.hpp"
#include "ZintrelGraphics/Vulkan/VulkanCommandPool.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// 10,000 pauses of 100 microseconds make one second, and 100,000 make ten. A sleep may last longer
// than asked, so the limits below are lower bounds. The timeout messages spell out the poll counts
// and must change with them.
constexpr auto pollInterval = std::chrono::microseconds(100);
constexpr int fencePolls = 10'000;          // about a second
constexpr int enqueueAttempts = 10'000;     // about a second
constexpr int completionPolls = 100'000;    // about ten seconds
constexpr uint64_t minimumStagingSize = 65'536;

[[noreturn]] void custom(std::string message) { throw VulkanError(VulkanError::Custom{std::move(message)}); }

// One pause between polls; a cancelled caller leaves here.
void pause(const std::optional<CancellationToken>& cancellation) {
    if (cancellation && cancellation->isCancelled()) throw TransferCancelledError();
    std::this_thread::sleep_for(pollInterval);
    // Checked again after the sleep, so a cancellation during it ends the wait without another
    // poll.
    if (cancellation && cancellation->isCancelled()) throw TransferCancelledError();
}

void copyIntoStaging(VulkanBuffer& staging, std::span<const std::byte> data) {
    std::memcpy(staging.map(), data.data(), data.size());
    // Host-coherent memory needs no flush, and the staging buffers made by this code are of that
    // kind; merely host-visible memory would need one before the GPU reads it.
    if (staging.memoryLocation() == VulkanMemoryLocation::hostVisible) staging.flush(0, VK_WHOLE_SIZE);
}

}  // namespace

uint64_t stagingBufferSize(uint64_t bytes) {
    // Requests up to 65,536 bytes share one size, and larger ones round up to a power of two:
    // 65,537 gives 131,072 and 200,000 gives 262,144. The rounding lets a buffer serve later
    // uploads of similar size.
    if (bytes <= minimumStagingSize) return minimumStagingSize;
    return std::bit_ceil(bytes);
}

std::shared_ptr<VulkanBuffer> StagingBufferPool::acquire(uint64_t size) {
    // Takes the first free buffer that is large enough, not the best fit: with free buffers of
    // 65,536 and 262,144 bytes, a request for 100,000 gets the second. The result may therefore be
    // larger than asked, so callers must copy by their own data size. The pool does no locking;
    // the actor calls it under lock_.
    for (Entry& entry : entries_) {
        if (!entry.inUse && entry.buffer->size() >= size) {
            entry.inUse = true;
            return entry.buffer;
        }
    }
    auto buffer = std::make_shared<VulkanBuffer>(device_, static_cast<int64_t>(stagingBufferSize(size)),
                                                 VulkanBufferUsage::staging, VulkanMemoryLocation::hostCoherent);
    entries_.push_back({buffer, true});
    return buffer;
}

void StagingBufferPool::release(const std::shared_ptr<VulkanBuffer>& buffer) {
    for (Entry& entry : entries_) {
        // Found by Vulkan handle. The buffer stays in the pool for reuse, so it may be released
        // only once the GPU has finished reading it; one the pool does not know is ignored.
        if (entry.buffer->buffer() == buffer->buffer()) {
            entry.inUse = false;
            return;
        }
    }
}

VulkanTransferActor::VulkanTransferActor(std::shared_ptr<const VulkanDevice> device,
                                         std::shared_ptr<SingleQueueTransferBridge> bridge)
    : device_(std::move(device)), singleQueueMode_(device_->singleQueueMode()), bridge_(std::move(bridge)),
      staging_(device_) {
    // Leaves the command pool and transfer queue unset. A missing bridge is not noticed here but
    // at the first upload.
    if (singleQueueMode_) {
        PlatformLog::console("[VulkanTransferActor] Single-queue mode - transfers via render thread bridge");
        return;
    }
    transferQueue_ = device_->transferQueue();
    if (!transferQueue_) custom("Multi-queue mode requires a transfer queue");
    commandPool_ = std::make_unique<VulkanCommandPool>(device_, device_->transferQueueFamily());
    if (device_->transferQueueFamily() == device_->graphicsQueueFamily()) {
        PlatformLog::console("[VulkanTransferActor] Using second queue from graphics family for transfers");
    } else {
        PlatformLog::console("[VulkanTransferActor] Using dedicated transfer queue family " +
                             decimalText(device_->transferQueueFamily()));
    }
}

VulkanTransferActor::~VulkanTransferActor() {
    std::lock_guard guard(lock_);
    // Waits without a time limit, because the GPU may still be using the command buffers and
    // memory of abandoned copies. In single-queue mode the list is empty.
    reclaimAbandoned(true);
}

BufferId VulkanTransferActor::uploadBuffer(std::span<const std::byte> data, VulkanBufferUsage usage,
                                           const std::optional<CancellationToken>& cancellation) {
    if (data.empty()) custom("Cannot upload empty buffer");
    return singleQueueMode_ ? uploadSingleQueue(data, usage, cancellation)
                            : uploadMultiQueue(data, usage, cancellation);
}

std::shared_ptr<VulkanBuffer> VulkanTransferActor::makeDestination(uint64_t size, VulkanBufferUsage usage) const {
    // The copy writes the buffer, so it must be a transfer destination; only the uniform usage
    // lacks that flag.
    const VkBufferUsageFlags extra = usage == VulkanBufferUsage::uniform ? VK_BUFFER_USAGE_TRANSFER_DST_BIT : 0;
    return std::make_shared<VulkanBuffer>(device_, static_cast<int64_t>(size), usage, VulkanMemoryLocation::deviceLocal,
                                          extra);
}

BufferId VulkanTransferActor::store(std::shared_ptr<VulkanBuffer> buffer) {
    BufferId id;
    std::lock_guard guard(lock_);
    uploaded_[id.id] = std::move(buffer);
    return id;
}

BufferId VulkanTransferActor::uploadMultiQueue(std::span<const std::byte> data, VulkanBufferUsage usage,
                                               const std::optional<CancellationToken>& cancellation) {
    if (!commandPool_ || !transferQueue_) custom("Multi-queue mode requires command pool and transfer queue");
    const VkDevice vkDevice = device_->device();
    const uint64_t size = data.size();
    std::shared_ptr<VulkanBuffer> staging;
    {
        std::lock_guard guard(lock_);
        // Runs before the acquisition so that staging buffers of copies finished meanwhile can be
        // reused at once.
        reclaimAbandoned(false);
        staging = staging_.acquire(size);
    }
    std::shared_ptr<VulkanBuffer> destination;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    bool submitted = false;
    // Every way out before the copy is known complete: give back what the GPU no longer needs and
    // keep the rest until it does.
    const auto giveUp = [&] {
        std::lock_guard guard(lock_);
        if (submitted) {
            abandoned_.push_back({fence, commandBuffer, staging, destination});
            return;
        }
        if (commandBuffer != VK_NULL_HANDLE) vkFreeCommandBuffers(vkDevice, commandPool_->commandPool(), 1, &commandBuffer);
        vkDestroyFence(vkDevice, fence, nullptr);
        staging_.release(staging);
    };
    try {
        // Needs no lock: the pool has marked this staging buffer as in use, so no other upload
        // gets it.
        copyIntoStaging(*staging, data);
        destination = makeDestination(size, usage);
        {
            std::lock_guard guard(lock_);
            commandBuffer = commandPool_->allocateCommandBuffer();
        }
        const VulkanCommandRecorder recorder{commandBuffer};
        recorder.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
        // Both offsets are zero and the size is that of the data, since the staging buffer may be
        // larger.
        const VkBufferCopy region{0, 0, size};
        vkCmdCopyBuffer(commandBuffer, staging->buffer(), destination->buffer(), 1, &region);
        if (device_->hasDedicatedTransferFamily()) {
            // The release half of a queue-family ownership transfer to the graphics family.
            VkBufferMemoryBarrier release{};
            release.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
            release.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            release.srcQueueFamilyIndex = device_->transferQueueFamily();
            release.dstQueueFamilyIndex = device_->graphicsQueueFamily();
            release.buffer = destination->buffer();
            release.size = size;
            // The destination access mask stays zero because it has no effect in the release half.
            vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
                                 0, nullptr, 1, &release, 0, nullptr);
        }
        recorder.end();
        fence = createFence(*device_, false, "Failed to create fence: ");
        VkSubmitInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        info.commandBufferCount = 1;
        info.pCommandBuffers = &commandBuffer;
        VkResult result;
        {
            // Vulkan wants access to a queue serialized, and uploads may come from several
            // threads.
            std::lock_guard guard(lock_);
            result = vkQueueSubmit(*transferQueue_, 1, &info, fence);
        }
        if (result != VK_SUCCESS) custom("Failed to submit transfer: " + vkResultText(result));
        // Set only after a successful submission; from here on giveUp() must not free what the GPU
        // is using.
        submitted = true;
        // The fence is checked before the first pause, so a copy already done costs no sleep. The
        // 10,000th unsuccessful check throws without pausing again.
        for (int poll = 0;; ++poll) {
            const VkResult status = vkGetFenceStatus(vkDevice, fence);
            if (status == VK_SUCCESS) break;
            if (status != VK_NOT_READY) custom("Fence status error: " + vkResultText(status));
            if (poll + 1 >= fencePolls) custom("Fence wait timeout after 10000 polls");
            pause(cancellation);
        }
    } catch (...) {
        giveUp();
        throw;
    }
    {
        std::lock_guard guard(lock_);
        vkFreeCommandBuffers(vkDevice, commandPool_->commandPool(), 1, &commandBuffer);
        vkDestroyFence(vkDevice, fence, nullptr);
        staging_.release(staging);
    }
    return store(std::move(destination));
}

BufferId VulkanTransferActor::uploadSingleQueue(std::span<const std::byte> data, VulkanBufferUsage usage,
                                                const std::optional<CancellationToken>& cancellation) {
    if (!bridge_) custom("Single-queue mode requires a transfer bridge");
    const uint64_t size = data.size();
    // The request held by the bridge keeps both buffers alive until the render thread is done, so
    // the actor may drop them on any way out.
    auto staging = std::make_shared<VulkanBuffer>(device_, static_cast<int64_t>(size), VulkanBufferUsage::staging,
                                                  VulkanMemoryLocation::hostCoherent);
    copyIntoStaging(*staging, data);
    std::shared_ptr<VulkanBuffer> destination = makeDestination(size, usage);
    const TransferRequest request{UUID::random(), staging, destination, size};
    // A refused request is offered again after a pause, up to 10,000 times.
    for (int attempt = 0;; ++attempt) {
        if (bridge_->tryEnqueue(request)) break;
        if (attempt + 1 >= enqueueAttempts) custom("Failed to enqueue transfer request after 10000 attempts");
        pause(cancellation);
    }
    for (int poll = 0;; ++poll) {
        // The answer has two layers. An empty outer or inner optional means no result yet, and
        // polling goes on; an inner false means the transfer failed, and true ends the loop.
        if (const std::optional<std::optional<bool>> answer = bridge_->tryCheckCompleted(request.id); answer && *answer) {
            if (!**answer) custom("Transfer failed");
            break;
        }
        if (poll + 1 >= completionPolls) custom("Transfer completion timeout after 100000 polls");
        pause(cancellation);
    }
    return store(std::move(destination));
}

std::shared_ptr<VulkanBuffer> VulkanTransferActor::getBuffer(const BufferId& id) const {
    std::lock_guard guard(lock_);
    const auto found = uploaded_.find(id.id);
    // The caller gets shared ownership, so its buffer outlives a later releaseBuffer(). An unknown
    // id gives null.
    return found == uploaded_.end() ? nullptr : found->second;
}

void VulkanTransferActor::releaseBuffer(const BufferId& id) {
    // Declared before the guard, so it is destroyed after the lock is let go; a buffer whose last
    // owner this is gets freed outside the lock. An unknown id changes nothing.
    std::shared_ptr<VulkanBuffer> released;
    std::lock_guard guard(lock_);
    const auto found = uploaded_.find(id.id);
    if (found == uploaded_.end()) return;
    released = std::move(found->second);
    uploaded_.erase(found);
}

std::size_t VulkanTransferActor::stagingBufferCount() const {
    std::lock_guard guard(lock_);
    return staging_.count();
}

// The caller must hold lock_, because this touches the command pool, the staging pool and the
// list.
void VulkanTransferActor::reclaimAbandoned(bool wait) {
    const VkDevice vkDevice = device_->device();
    std::erase_if(abandoned_, [&](AbandonedCopy& copy) {
        if (wait) vkWaitForFences(vkDevice, 1, &copy.fence, VK_TRUE, UINT64_MAX);
        // Also checked after a wait: if that wait failed, the fence is not signalled and the entry
        // stays untouched.
        if (vkGetFenceStatus(vkDevice, copy.fence) != VK_SUCCESS) return false;
        vkFreeCommandBuffers(vkDevice, commandPool_->commandPool(), 1, &copy.commandBuffer);
        vkDestroyFence(vkDevice, copy.fence, nullptr);
        staging_.release(copy.staging);
        // Erasing the entry drops its hold on the destination, which was never stored under an id,
        // while the staging buffer lives on in the pool.
        return true;
    });
}

}  // namespace zintrel
