/*
 * Runs a loop in which fences, slots and frame serials move together. The constructor makes one
 * signalled fence per slot, start() launches the thread, and each turn runs transfers, sweeps the
 * fences and hands a pending frame to performFrame(). There a subclass calls waitForSlot() and
 * resetSlotFence(), submits with that fence and ends with frameSubmitted() or frameDropped().
 * Those two advance handledSerial_, from which noteCompletions() works out how far retired
 * resources may be freed. The fence and serial vectors have no lock: they belong to the loop
 * thread from start() until stop() has joined it.
 */
#include "ZintrelGraphics/Frame/RenderThreadBase.hpp"

#include <algorithm>
#include <exception>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Platform/ThreadName.hpp"
#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

[[noreturn]] void failed(std::string_view text, VkResult result) {
    throw VulkanError(VulkanError::Custom{std::string(text) + vkResultText(result)});
}

}  // namespace

// A null handle after VK_SUCCESS counts as a failure too, so a returned fence is never null and
// VK_NULL_HANDLE in frameFences_ can only mean that a replacement failed.
VkFence createFence(const VulkanDevice& device, bool signalled, std::string_view failureText) {
    VkFenceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    info.flags = signalled ? VK_FENCE_CREATE_SIGNALED_BIT : 0;
    VkFence fence = VK_NULL_HANDLE;
    const VkResult result = vkCreateFence(device.device(), &info, nullptr, &fence);
    if (result != VK_SUCCESS || fence == VK_NULL_HANDLE) failed(failureText, result);
    return fence;
}

CopyCommandBuffers::CopyCommandBuffers(std::shared_ptr<const VulkanDevice> device, int64_t slots)
    : device_(std::move(device)) {
    const VkDevice vkDevice = device_->device();
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device_->graphicsQueueFamily();
    VkResult result = vkCreateCommandPool(vkDevice, &poolInfo, nullptr, &pool_);
    if (result != VK_SUCCESS) failed("Failed to create copy command pool: ", result);
    buffers_.assign(static_cast<std::size_t>(slots), VK_NULL_HANDLE);
    VkCommandBufferAllocateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    bufferInfo.commandPool = pool_;
    bufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    bufferInfo.commandBufferCount = static_cast<uint32_t>(slots);
    result = vkAllocateCommandBuffers(vkDevice, &bufferInfo, buffers_.data());
    if (result != VK_SUCCESS) {
        // The destructor does not run when a constructor throws, so the pool has to be destroyed
        // by hand here.
        vkDestroyCommandPool(vkDevice, pool_, nullptr);
        failed("Failed to allocate copy command buffers: ", result);
    }
}

CopyCommandBuffers::~CopyCommandBuffers() { vkDestroyCommandPool(device_->device(), pool_, nullptr); }

RenderThreadBase::RenderThreadBase(const FrameHandOff& handOff)
    : handOff_(handOff), graphicsQueue_(handOff.device->graphicsQueue()),
      singleQueueMode_(handOff.device->singleQueueMode()),
      submit_([](VkQueue queue, const VkSubmitInfo& info, VkFence fence) {
          return vkQueueSubmit(queue, 1, &info, fence);
      }) {
    const VulkanDevice& device = *handOff_.device;
    try {
        for (int64_t slot = 0; slot < maxFramesInFlight; ++slot) {
            // Signalled from the start, so the first wait on a slot returns at once and a slot
            // that has carried no frame does not hold the completed serial back.
            frameFences_.push_back(createFence(device, true, "Failed to create fence: "));
            fenceSerials_.push_back(0);
        }
        if (singleQueueMode_) {
            VkCommandPoolCreateInfo poolInfo{};
            poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
            poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
            poolInfo.queueFamilyIndex = device.graphicsQueueFamily();
            VkResult result = vkCreateCommandPool(device.device(), &poolInfo, nullptr, &transferCommandPool_);
            if (result != VK_SUCCESS) failed("Failed to create transfer command pool: ", result);
            VkCommandBufferAllocateInfo bufferInfo{};
            bufferInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
            bufferInfo.commandPool = transferCommandPool_;
            bufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            bufferInfo.commandBufferCount = 1;
            result = vkAllocateCommandBuffers(device.device(), &bufferInfo, &transferCommandBuffer_);
            if (result != VK_SUCCESS) failed("Failed to allocate transfer command buffer: ", result);
            transferFence_ = createFence(device, false, "Failed to create transfer fence: ");
            PlatformLog::console("[RenderThread] Initialized with single-queue transfer support");
        }
    } catch (...) {
        releaseObjects();
        throw;
    }
}

RenderThreadBase::~RenderThreadBase() {
    stop();
    releaseObjects();
}

// Also works on a half-built object, for the constructor's catch block: Vulkan ignores null
// handles on destruction, and the command buffer goes with its pool. The queue must be done with
// the fences, which is why the destructor calls stop() first.
void RenderThreadBase::releaseObjects() noexcept {
    const VkDevice vkDevice = handOff_.device->device();
    for (VkFence fence : frameFences_) vkDestroyFence(vkDevice, fence, nullptr);
    frameFences_.clear();
    vkDestroyFence(vkDevice, transferFence_, nullptr);
    vkDestroyCommandPool(vkDevice, transferCommandPool_, nullptr);
    transferFence_ = VK_NULL_HANDLE;
    transferCommandPool_ = VK_NULL_HANDLE;
    transferCommandBuffer_ = VK_NULL_HANDLE;
}

void RenderThreadBase::start(std::shared_ptr<FrameSignal> frameSignal) {
    // Assigning to a joinable std::thread would terminate the process. The signal is stored before
    // the thread exists, so the loop can read it without a lock.
    if (thread_.joinable()) return;
    frameSignal_ = std::move(frameSignal);
    // The object outlives its thread: stop() joins it, and every destructor calls stop() first.
    thread_ = std::thread([this] { runLoop(); });
    PlatformLog::console("[RenderThread] Started");
}

// The order matters. The signal is stopped first, or the join could wait forever on a sleeping
// loop; the queue is waited for last, since Vulkan wants a queue used by one thread at a time and
// the loop may submit until it is joined. Once joined, the thread is no longer joinable, so the
// repeated call from the base destructor does nothing.
void RenderThreadBase::stop() {
    if (!thread_.joinable()) return;
    if (frameSignal_) frameSignal_->stop();
    thread_.join();
    vkQueueWaitIdle(graphicsQueue_);
    PlatformLog::console("[RenderThread] Stopped");
}

void RenderThreadBase::runLoop() {
    setCurrentThreadName(threadName);
    if (frameSignal_) {
        while (frameSignal_->wait()) {
            if (singleQueueMode_) runTransferStep();
            releaseCompletedSlots();
            // The mailbox is emptied under its lock but the frame is performed outside it, so the
            // next frame can be left there meanwhile.
            const std::optional<PendingFrame> frame = handOff_.pendingFrame->withLock(
                [](std::optional<PendingFrame>& pending) { return std::exchange(pending, std::nullopt); });
            if (frame) performFrame(*frame);
            currentFrame_.fetch_add(1, std::memory_order_acq_rel);
        }
        PlatformLog::console("[RenderThread] Exiting render loop");
    }
}

// All requests share one command buffer and one fence, so they run strictly one after another:
// each is recorded, submitted and waited for before the next one resets both. A request that fails
// to record or submit is marked false, and the rest still run.
void RenderThreadBase::runTransferStep() {
    if (!handOff_.transferBridge || transferCommandBuffer_ == VK_NULL_HANDLE || transferFence_ == VK_NULL_HANDLE) {
        return;
    }
    const VkDevice vkDevice = handOff_.device->device();
    for (TransferRequest& request : handOff_.transferBridge->dequeueAll()) {
        const auto fail = [&](std::string_view what, VkResult result) {
            PlatformLog::console("[RenderThread] " + std::string(what) + vkResultText(result));
            handOff_.transferBridge->markCompleted(request.id, false);
        };
        vkResetCommandBuffer(transferCommandBuffer_, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        VkResult result = vkBeginCommandBuffer(transferCommandBuffer_, &begin);
        if (result != VK_SUCCESS) {
            fail("Failed to begin transfer command buffer: ", result);
            continue;
        }
        const VkBufferCopy region{0, 0, request.copySize};
        vkCmdCopyBuffer(transferCommandBuffer_, request.staging->buffer(), request.destination->buffer(), 1, &region);
        result = vkEndCommandBuffer(transferCommandBuffer_);
        if (result != VK_SUCCESS) {
            fail("Failed to end transfer command buffer: ", result);
            continue;
        }
        // Reset only once recording has succeeded. After a failed submission the fence stays
        // unsignalled, but nothing waits on it until a later request has reset and submitted it
        // again.
        vkResetFences(vkDevice, 1, &transferFence_);
        VkSubmitInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        info.commandBufferCount = 1;
        info.pCommandBuffers = &transferCommandBuffer_;
        result = submit(info, transferFence_);
        if (result != VK_SUCCESS) {
            fail("Failed to submit transfer: ", result);
            continue;
        }
        vkWaitForFences(vkDevice, 1, &transferFence_, VK_TRUE, UINT64_MAX);
        handOff_.transferBridge->markCompleted(request.id, true);
    }
    // The requests, and with them their buffers, are released here.
}

// Any status other than VK_SUCCESS, an error included, counts as unsignalled, so a failed query
// does not hand a slot back.
std::vector<bool> RenderThreadBase::fenceStates() const {
    std::vector<bool> signalled;
    for (VkFence fence : frameFences_) {
        // A fence that could not be remade guards nothing.
        signalled.push_back(fence == VK_NULL_HANDLE ||
                            vkGetFenceStatus(handOff_.device->device(), fence) == VK_SUCCESS);
    }
    return signalled;
}

void RenderThreadBase::releaseCompletedSlots() {
    // Completions are reported before the slots come back, so a frame recorded into a returned slot
    // never finds the retired resources of the slot's previous frame unreleased for want of a report.
    const std::vector<bool> signalled = fenceStates();
    noteCompletions(signalled);
    for (std::size_t slot = 0; slot < signalled.size(); ++slot) {
        if (signalled[slot]) handOff_.frameSync->releaseIfInFlight(static_cast<int64_t>(slot));
    }
}

void RenderThreadBase::noteCompletions(const std::vector<bool>& signalled) {
    // Frames reach the fences in serial order and each fence carries at most one unfinished frame,
    // so every frame before the oldest unfinished one has completed.
    int64_t completed = handledSerial_;
    // With handledSerial_ at 7, slot 0 pending with serial 6 and slot 1 signalled, completed is
    // min(7, 6 - 1) = 5; once slot 0 has signalled too, it is 7.
    for (std::size_t slot = 0; slot < signalled.size(); ++slot) {
        if (!signalled[slot]) completed = std::min(completed, fenceSerials_[slot] - 1);
    }
    if (completed <= completedSerial_.load(std::memory_order_relaxed)) return;
    completedSerial_.store(completed, std::memory_order_release);
    if (const std::shared_ptr<DeferredDeletionQueue> retired = handOff_.retiredResources.lock()) {
        retired->releaseCompleted(completed);
    }
}

void RenderThreadBase::waitForSlot(int64_t slot) {
    const VkFence fence = frameFences_[static_cast<std::size_t>(slot)];
    if (fence != VK_NULL_HANDLE) vkWaitForFences(handOff_.device->device(), 1, &fence, VK_TRUE, UINT64_MAX);
    noteCompletions(fenceStates());
}

// Vulkan forbids resetting a fence that belongs to a pending submission, so the slot must have
// been waited for first. A null fence is remade here, which gives a slot that lost its fence
// another chance with each new frame.
VkFence RenderThreadBase::resetSlotFence(int64_t slot) {
    VkFence& fence = frameFences_[static_cast<std::size_t>(slot)];
    if (fence == VK_NULL_HANDLE && !restoreFence(slot)) return VK_NULL_HANDLE;
    vkResetFences(handOff_.device->device(), 1, &fence);
    return fence;
}

VkResult RenderThreadBase::submit(const VkSubmitInfo& info, VkFence fence) const {
    return submit_(graphicsQueue_, info, fence);
}

// Call this after a successful submission and before the next sweep. Serial 5 in slot 1 sets
// fenceSerials_[1] to 5, and while that fence is pending the completed serial stays at 4 or below.
void RenderThreadBase::frameSubmitted(const PendingFrame& frame) {
    fenceSerials_[static_cast<std::size_t>(frame.slot)] = frame.serial;
    handledSerial_ = std::max(handledSerial_, frame.serial);
}

// The fence is restored before the slot is released, so the slot's next user does not meet a fence
// that nobody will signal. The serial counts as handled, or resources tagged with it would have to
// wait for a later frame.
void RenderThreadBase::frameDropped(const PendingFrame& frame, bool fenceWasReset) {
    if (fenceWasReset) restoreFence(frame.slot);
    handOff_.frameSync->releaseSlot(frame.slot);
    handledSerial_ = std::max(handledSerial_, frame.serial);
    if (handOff_.droppedFrames) handOff_.droppedFrames->fetch_add(1, std::memory_order_acq_rel);
    noteCompletions(fenceStates());
}

bool RenderThreadBase::restoreFence(int64_t slot) {
    // A reset fence nobody will signal: after a failed submission the queue may still hold work of
    // the batch, so let it drain before the fence is replaced by a signalled one.
    VkFence& fence = frameFences_[static_cast<std::size_t>(slot)];
    vkQueueWaitIdle(graphicsQueue_);
    vkDestroyFence(handOff_.device->device(), fence, nullptr);
    // The handle stays null if the new fence cannot be made: fenceStates() then treats the slot as
    // signalled, waitForSlot() skips the wait and resetSlotFence() tries again.
    fence = VK_NULL_HANDLE;
    try {
        fence = createFence(*handOff_.device, true, "Failed to create fence: ");
        return true;
    } catch (const VulkanError& error) {
        PlatformLog::console("[RenderThread] " + error.description());
        return false;
    }
}

}  // namespace zintrel
