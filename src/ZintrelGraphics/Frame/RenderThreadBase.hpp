// The render thread: the one thread per viewer that submits to the queue. Each loop turn, woken by
// the frame signal, it runs the waiting uploads (single-queue mode), sweeps the slot fences
// (in-flight slots whose fence has signalled become available again), takes the frame waiting in
// the mailbox and performs it. Performing is the presenter's business (subclasses): submit the
// recorded rendering, copy the result where it is shown, present.
//
// Completed frames also free what renderers retired: the thread notes which frame serial each slot
// fence covers, and whenever it sees fences signalled it reports the highest serial up to which
// every frame has completed, releasing the retired resources tagged at most that.
//
// A failed submission never leaves a fence that will not signal: the frame is dropped, the fence
// restored (recreated signalled) and the slot released, so neither stop() nor a later frame waits
// forever.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Frame/DeferredDeletionQueue.hpp"
#include "ZintrelGraphics/Frame/FrameSlots.hpp"
#include "ZintrelGraphics/Frame/SingleQueueTransferBridge.hpp"
#include "ZintrelGraphics/Model/GPULayouts.hpp"

namespace zintrel {

class VulkanDevice;

using ClearColor = std::array<float, 4>;

// What the renderer scene shares with its render thread: all of it stays owned by the scene.
// The render pass, framebuffers and camera are only held for the presenters that need them.
struct FrameHandOff {
    std::shared_ptr<const VulkanDevice> device;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::shared_ptr<Mutex<std::vector<VkFramebuffer>>> framebuffers;
    std::shared_ptr<Mutex<std::optional<PendingFrame>>> pendingFrame;
    std::shared_ptr<Mutex<CameraUniforms>> cameraUniforms;
    std::shared_ptr<Mutex<ClearColor>> clearColor;
    std::shared_ptr<FrameSync> frameSync;
    std::shared_ptr<FrameSignal> frameSignal;
    // The scene's retired resources, held weakly: when the scene is gone the step is skipped.
    std::weak_ptr<DeferredDeletionQueue> retiredResources;
    // Present only in single-queue mode.
    std::shared_ptr<SingleQueueTransferBridge> transferBridge;
    // Frames the thread took and dropped (a failed submission): what they drew must be drawn again.
    std::shared_ptr<std::atomic<int64_t>> droppedFrames;
};

class RenderThreadBase {
public:
    static constexpr int64_t maxFramesInFlight = 2;
    // Linux keeps at most 15 bytes of a thread's name.
    static constexpr std::string_view threadName = "Zintrel.Render";

    // Every queue submission of the thread goes through this; tests put failures in.
    using SubmitFunction = std::function<VkResult(VkQueue queue, const VkSubmitInfo& submit, VkFence fence)>;

    virtual ~RenderThreadBase();
    RenderThreadBase(const RenderThreadBase&) = delete;
    RenderThreadBase& operator=(const RenderThreadBase&) = delete;

    // Stores the signal and starts the thread. Main thread; at most once per object.
    void start(std::shared_ptr<FrameSignal> frameSignal);
    // Ends the loop after its current turn, joins the thread and waits for the queue to go idle.
    // Does nothing when the thread was never started. Main thread.
    void stop();
    bool isRunning() const noexcept { return thread_.joinable(); }

    // Loop turns so far (with or without a frame).
    int64_t currentFrame() const noexcept { return currentFrame_.load(std::memory_order_acquire); }
    // Every frame up to this serial has completed (or was dropped).
    int64_t completedSerial() const noexcept { return completedSerial_.load(std::memory_order_acquire); }
    // Before start() only.
    void setSubmitFunction(SubmitFunction submit) { submit_ = std::move(submit); }

protected:
    // Creates the slot fences (signalled) and, in single-queue mode, the transfer resources. Throws
    // VulkanError::Custom "Failed to create fence: ...", "Failed to create transfer command pool: ...",
    // "Failed to allocate transfer command buffer: ...", "Failed to create transfer fence: ...".
    explicit RenderThreadBase(const FrameHandOff& handOff);

    // The frame step, on the render thread. Must not throw. A subclass's destructor calls stop()
    // before it destroys its own objects: the loop must end while the subclass still exists.
    virtual void performFrame(const PendingFrame& frame) = 0;

    const FrameHandOff& handOff() const noexcept { return handOff_; }
    const std::shared_ptr<const VulkanDevice>& device() const noexcept { return handOff_.device; }
    VkQueue graphicsQueue() const noexcept { return graphicsQueue_; }

    // Waits for the slot's fence (without limit), then notes what has completed.
    void waitForSlot(int64_t slot);
    // The slot's fence, reset for the submission that will signal it; null when the fence could not
    // be made (the frame must then be dropped).
    VkFence resetSlotFence(int64_t slot);
    VkResult submit(const VkSubmitInfo& info, VkFence fence) const;
    // The submission that signals the slot's fence carries this frame.
    void frameSubmitted(const PendingFrame& frame);
    // The frame will not run: the slot goes back to available, a fence reset for it is made
    // signalled again, and its serial counts as completed.
    void frameDropped(const PendingFrame& frame, bool fenceWasReset);

private:
    void runLoop();
    void runTransferStep();
    void releaseCompletedSlots();
    // Reads every fence and reports the serial up to which all frames have completed.
    void noteCompletions(const std::vector<bool>& signalled);
    std::vector<bool> fenceStates() const;
    bool restoreFence(int64_t slot);
    void releaseObjects() noexcept;

    FrameHandOff handOff_;
    VkQueue graphicsQueue_ = VK_NULL_HANDLE;
    bool singleQueueMode_ = false;
    std::vector<VkFence> frameFences_;
    std::vector<int64_t> fenceSerials_;  // the serial each fence's last submission carried
    int64_t handledSerial_ = 0;          // the newest serial submitted or dropped
    VkCommandPool transferCommandPool_ = VK_NULL_HANDLE;
    VkCommandBuffer transferCommandBuffer_ = VK_NULL_HANDLE;
    VkFence transferFence_ = VK_NULL_HANDLE;
    SubmitFunction submit_;
    std::shared_ptr<FrameSignal> frameSignal_;
    std::thread thread_;
    std::atomic<int64_t> currentFrame_{0};
    std::atomic<int64_t> completedSerial_{0};
};

// A fence, created signalled or not. Throws VulkanError::Custom "<failureText>VkResult(...)".
VkFence createFence(const VulkanDevice& device, bool signalled, std::string_view failureText);

// The presenters' copy commands: a pool on the graphics family with one resettable primary command
// buffer per slot, recorded on the render thread.
class CopyCommandBuffers {
public:
    // Throws VulkanError::Custom "Failed to create copy command pool: ..." or "Failed to allocate
    // copy command buffers: ...".
    CopyCommandBuffers(std::shared_ptr<const VulkanDevice> device, int64_t slots);
    ~CopyCommandBuffers();
    CopyCommandBuffers(const CopyCommandBuffers&) = delete;
    CopyCommandBuffers& operator=(const CopyCommandBuffers&) = delete;

    VkCommandBuffer operator[](int64_t slot) const { return buffers_.at(static_cast<std::size_t>(slot)); }

private:
    std::shared_ptr<const VulkanDevice> device_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> buffers_;
};

}  // namespace zintrel
