/*
 * Presents each frame with two submissions to the graphics queue: the recorded rendering, then a
 * copy of the slot's intermediate image into the acquired swapchain image. Semaphores chain the
 * steps: the acquisition's semaphore lets the rendering write colour, the slot's copy semaphore
 * starts the copy, and the present semaphore holds presentation back until the copy is done. The
 * slot's fence travels with the last batch, so its signal covers both. Each return from
 * performFrame() has reported the frame through frameSubmitted() or frameDropped(). When a
 * submission fails, abandonFrame() tries to finish the chain with one small batch.
 */
#include "ZintrelGraphics/Frame/SurfaceRenderThread.hpp"

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanCommandPool.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

constexpr int64_t loggedTurns = 5;

VkSemaphore createSemaphore(VkDevice device) {
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    const VkResult result = vkCreateSemaphore(device, &info, nullptr, &semaphore);
    if (result != VK_SUCCESS) {
        throw VulkanError(VulkanError::Custom{"Failed to create copy semaphore: " + vkResultText(result)});
    }
    return semaphore;
}

// The returned structure keeps the addresses of the four arguments, so each must be a variable
// that outlives the submission. That is why callers name their stage masks: a temporary made from
// the flag constant would be gone by then.
VkSubmitInfo submitInfo(const VkSemaphore& wait, const VkPipelineStageFlags& stage, const VkCommandBuffer& commands,
                        const VkSemaphore& signal) {
    VkSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &wait;
    info.pWaitDstStageMask = &stage;
    info.commandBufferCount = 1;
    info.pCommandBuffers = &commands;
    info.signalSemaphoreCount = 1;
    info.pSignalSemaphores = &signal;
    return info;
}

}  // namespace

SurfaceRenderThread::SurfaceRenderThread(const FrameHandOff& handOff, std::shared_ptr<SurfaceSwapchain> swapchain)
    : RenderThreadBase(handOff), swapchain_(std::move(swapchain)), copyCommands_(handOff.device, maxFramesInFlight) {
    // A constructor that throws never reaches its destructor, so the semaphores already made are
    // destroyed here.
    try {
        for (int64_t slot = 0; slot < maxFramesInFlight; ++slot) {
            copySemaphores_.push_back(createSemaphore(device()->device()));
        }
    } catch (...) {
        destroySemaphores();
        throw;
    }
    PlatformLog::console("[SurfaceRenderThread] Created copy resources");
    PlatformLog::console("[SurfaceRenderThread] Initialized with " + decimalText(maxFramesInFlight) +
                         " frames in flight");
}

SurfaceRenderThread::~SurfaceRenderThread() {
    // Comes first because a running performFrame() still uses the copy semaphores and the
    // swapchain. The base destructor would be too late, since this class's members are gone by
    // then.
    stop();
    destroySemaphores();
}

void SurfaceRenderThread::destroySemaphores() noexcept {
    // An entry is null after abandonFrame() failed to remake it; vkDestroySemaphore ignores null
    // handles.
    for (VkSemaphore semaphore : copySemaphores_) vkDestroySemaphore(device()->device(), semaphore, nullptr);
    copySemaphores_.clear();
}

void SurfaceRenderThread::performFrame(const PendingFrame& frame) {
    const int64_t slot = frame.slot;
    const std::size_t index = static_cast<std::size_t>(slot);
    // Until the slot's previous batch has finished, its copy command buffer must not be reset.
    waitForSlot(slot);
    const auto acquired = swapchain_->acquireNextImage(acquireTimeoutNanoseconds);
    if (!acquired) {
        // The fence is still signalled: the slot can be recorded again at once.
        frameDropped(frame, false);
        return;
    }
    const auto [imageIndex, imageSemaphore] = *acquired;
    // Reset only now that an image is in hand: done before the acquisition, it would leave an
    // unsignalled fence with no batch to signal it whenever no image came.
    const VkFence fence = resetSlotFence(slot);
    handOff().frameSync->markInFlight(slot);
    const int64_t turn = currentFrame();
    if (turn < loggedTurns) {
        PlatformLog::console("[SurfaceRenderThread] Frame " + decimalText(turn) +
                             ": slot=" + decimalText(slot) + ", imageIndex=" + decimalText(imageIndex));
    }

    const VkPipelineStageFlags colorStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    const VkSubmitInfo render = submitInfo(imageSemaphore, colorStage, frame.commandBuffer, copySemaphores_[index]);
    // The batch goes out without a fence because the copy batch carries it. A null slot fence
    // counts as a failure before anything is submitted, and abandonFrame() then goes straight to
    // draining the queue.
    VkResult result = fence == VK_NULL_HANDLE ? VK_ERROR_INITIALIZATION_FAILED : submit(render, VK_NULL_HANDLE);
    if (result != VK_SUCCESS) {
        PlatformLog::console("[SurfaceRenderThread] vkQueueSubmit (render) failed: " + decimalText(result));
        // The rendering was not queued, so the acquisition's semaphore is the one still waiting to
        // be consumed.
        if (abandonFrame(slot, imageIndex, imageSemaphore, fence)) {
            frameSubmitted(frame);
        } else {
            // The fence has been reset and no batch will signal it, hence true here and false
            // after a failed acquisition.
            frameDropped(frame, true);
        }
        return;
    }

    // Read before present(), which moves the swapchain on to its next semaphore pair.
    const VkSemaphore presentSemaphore = swapchain_->renderFinishedSemaphore();
    const VkCommandBuffer copy = copyCommands_[slot];
    // Picks the same turns as loggedTurns, those below 5; change the two together.
    if (turn <= 4) {
        PlatformLog::console("[SurfaceRenderThread] Copy: intermediate[" + decimalText(slot) +
                             "] -> swapchain[" + decimalText(imageIndex) + "]");
    }
    recordCopy(copy, slot, imageIndex);
    const VkPipelineStageFlags transferStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    const VkSubmitInfo copyInfo = submitInfo(copySemaphores_[index], transferStage, copy, presentSemaphore);
    result = submit(copyInfo, fence);
    if (result != VK_SUCCESS) {
        PlatformLog::console("[SurfaceRenderThread] vkQueueSubmit (copy) failed: " + decimalText(result));
        // Here the rendering was queued and consumes the image semaphore, so the pending one is
        // the copy semaphore it signals.
        if (abandonFrame(slot, imageIndex, copySemaphores_[index], fence)) {
            frameSubmitted(frame);
        } else {
            frameDropped(frame, true);
        }
        return;
    }
    // The copy is queued with its fence, so the slot counts as submitted whatever present()
    // returns.
    frameSubmitted(frame);
    if (!swapchain_->present(imageIndex, presentSemaphore)) {
        PlatformLog::console("[SurfaceRenderThread] Present failed - swapchain may need recreation");
    }
}

void SurfaceRenderThread::recordCopy(VkCommandBuffer commandBuffer, int64_t slot, uint32_t imageIndex) const {
    const VulkanCommandRecorder recorder{commandBuffer};
    const VkImage source = swapchain_->intermediateImage(slot);
    const VkImage target = swapchain_->swapchainImage(imageIndex);
    recorder.reset();
    recorder.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    recorder.transitionImageLayout(source, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                   VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    // Starting from UNDEFINED discards the image's old contents, which the copy overwrites anyway.
    recorder.transitionImageLayout(target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                                   VK_ACCESS_TRANSFER_WRITE_BIT);
    // A copy cannot scale, so the intermediate image must cover the swapchain's extent.
    recorder.copyImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       swapchain_->swapchainWidth(), swapchain_->swapchainHeight());
    // Puts the intermediate image back into the layout that the first barrier expects when this
    // slot comes round again.
    recorder.transitionImageLayout(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                   VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    recorder.transitionImageLayout(target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                                   VK_ACCESS_TRANSFER_WRITE_BIT, 0);
    recorder.end();
}

bool SurfaceRenderThread::abandonFrame(int64_t slot, uint32_t imageIndex, VkSemaphore waitSemaphore, VkFence fence) {
    const std::size_t index = static_cast<std::size_t>(slot);
    const VkCommandBuffer commands = copyCommands_[slot];
    const VkImage target = swapchain_->swapchainImage(imageIndex);
    const VulkanCommandRecorder recorder{commands};
    recorder.reset();
    recorder.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    recorder.transitionImageLayout(target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                                   VK_ACCESS_TRANSFER_WRITE_BIT);
    // Copied out under the lock, so the lock is not held while commands are recorded.
    const ClearColor color = handOff().clearColor->withLock([](const ClearColor& c) { return c; });
    VkClearColorValue clear{};
    std::copy(color.begin(), color.end(), clear.float32);
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
    recorder.transitionImageLayout(target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                                   VK_ACCESS_TRANSFER_WRITE_BIT, 0);
    recorder.end();
    const VkSemaphore presentSemaphore = swapchain_->renderFinishedSemaphore();
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    const VkSubmitInfo info = submitInfo(waitSemaphore, stage, commands, presentSemaphore);
    // Once this batch is queued the fence will be signalled, so the result is true even if the
    // present fails.
    if (fence != VK_NULL_HANDLE && submit(info, fence) == VK_SUCCESS) {
        swapchain_->present(imageIndex, presentSemaphore);
        return true;
    }
    // Nothing could be submitted: drain the queue, then replace the copy semaphore, which may hold
    // a signal nobody will wait for.
    vkQueueWaitIdle(graphicsQueue());
    vkDestroySemaphore(device()->device(), copySemaphores_[index], nullptr);
    try {
        copySemaphores_[index] = createSemaphore(device()->device());
    } catch (const VulkanError& error) {
        // Cleared so that destroySemaphores() does not destroy the old handle a second time.
        copySemaphores_[index] = VK_NULL_HANDLE;
        PlatformLog::console("[SurfaceRenderThread] " + error.description());
    }
    return false;
}

}  // namespace zintrel
