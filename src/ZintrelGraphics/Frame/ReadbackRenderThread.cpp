/*
 * Takes one frame on the render thread from its reserved slot to published pixels. performFrame()
 * waits for the slot, resets its fence, records the copy, submits rendering and copy together,
 * waits again and has target_ publish the result. Both failure paths end in frameDropped() and
 * return before anything is published.
 */
#include "ZintrelGraphics/Frame/ReadbackRenderThread.hpp"

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// Progress lines name the first few loop turns only.
constexpr int64_t loggedTurns = 5;

}  // namespace

ReadbackRenderThread::ReadbackRenderThread(const FrameHandOff& handOff, std::shared_ptr<ReadbackTarget> target)
    : RenderThreadBase(handOff), target_(std::move(target)), copyCommands_(handOff.device, maxFramesInFlight) {
    PlatformLog::console("[ReadbackRenderThread] Created copy resources");
    PlatformLog::console("[ReadbackRenderThread] Initialized with " + decimalText(maxFramesInFlight) +
                         " frames in flight");
}

// The loop must end before the copy commands go.
ReadbackRenderThread::~ReadbackRenderThread() { stop(); }

void ReadbackRenderThread::performFrame(const PendingFrame& frame) {
    const int64_t slot = frame.slot;
    // Vulkan forbids resetting a command buffer whose submission is still pending, so the slot's
    // earlier use has to be finished before its copy commands are recorded again.
    waitForSlot(slot);
    const VkFence fence = resetSlotFence(slot);
    if (fence == VK_NULL_HANDLE) {
        // Nothing was submitted and markInFlight() has not run on this path, and the flag is
        // false; the failed submission below passes true.
        frameDropped(frame, false);
        return;
    }
    // releaseIfInFlight() leaves a reserved slot alone, so the slot is moved on before its fence
    // can be seen signalled.
    handOff().frameSync->markInFlight(slot);
    const int64_t turn = currentFrame();
    if (turn < loggedTurns) {
        PlatformLog::console("[ReadbackRenderThread] Frame " + decimalText(turn) +
                             ": slot=" + decimalText(slot) + ", serial=" + decimalText(frame.serial));
        PlatformLog::console("[ReadbackRenderThread] Copy: intermediate[" + decimalText(slot) +
                             "] -> readback[" + decimalText(slot) + "]");
    }

    const VkCommandBuffer copy = copyCommands_[slot];
    vkResetCommandBuffer(copy, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(copy, &begin);
    target_->recordReadback(copy, slot);
    vkEndCommandBuffer(copy);

    // One batch: the barrier at the head of the copy orders it after the rendering before it.
    const VkCommandBuffer commandBuffers[] = {frame.commandBuffer, copy};
    VkSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    info.commandBufferCount = 2;
    info.pCommandBuffers = commandBuffers;
    const VkResult result = submit(info, fence);
    if (result != VK_SUCCESS) {
        PlatformLog::console("[ReadbackRenderThread] vkQueueSubmit (render) failed: " + decimalText(result));
        frameDropped(frame, true);
        return;
    }
    frameSubmitted(frame);
    // The fence covers both command buffers, so after this wait the copy has landed in the
    // read-back buffer. Publishing earlier could hand out a half-written or older frame.
    waitForSlot(slot);
    target_->publish(slot, frame.serial);
}

}  // namespace zintrel
