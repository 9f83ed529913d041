// The render thread of the window presenter. Per frame: acquire a swapchain image, submit the
// recorded rendering (waiting for the acquisition, signalling the slot's copy semaphore), copy the
// slot's intermediate image into the swapchain image (waiting for the rendering, signalling the
// present semaphore and the slot's fence), present.
//
// A failed rendering or copy submission would leave a semaphore nobody signals and a fence that
// never signals. Instead the frame is abandoned soundly: a small recovery batch consumes the
// pending semaphore, clears the acquired image to the clear colour, signals the present semaphore
// and the fence, and the image is presented; if even that fails, the queue is drained and the
// slot's fence and copy semaphore are made afresh. Acquisition waits at most a second, so a
// swapchain that never hands out an image cannot hold the thread (or stop()) for ever.
#pragma once

#include <memory>
#include <vector>

#include "ZintrelGraphics/Frame/RenderThreadBase.hpp"
#include "ZintrelGraphics/Frame/SurfaceSwapchain.hpp"

namespace zintrel {

class SurfaceRenderThread final : public RenderThreadBase {
public:
    // Besides the base's objects: one copy command buffer and one copy semaphore per slot. Throws
    // VulkanError (a semaphore: Custom "Failed to create copy semaphore: ...").
    SurfaceRenderThread(const FrameHandOff& handOff, std::shared_ptr<SurfaceSwapchain> swapchain);
    ~SurfaceRenderThread() override;

    static constexpr uint64_t acquireTimeoutNanoseconds = 1'000'000'000;

protected:
    void performFrame(const PendingFrame& frame) override;

private:
    void recordCopy(VkCommandBuffer commandBuffer, int64_t slot, uint32_t imageIndex) const;
    // Consumes `waitSemaphore`, clears and presents the image; false when even that could not be
    // submitted (the slot's fence and copy semaphore are then remade).
    bool abandonFrame(int64_t slot, uint32_t imageIndex, VkSemaphore waitSemaphore, VkFence fence);
    void destroySemaphores() noexcept;

    std::shared_ptr<SurfaceSwapchain> swapchain_;
    CopyCommandBuffers copyCommands_;
    std::vector<VkSemaphore> copySemaphores_;
};

}  // namespace zintrel
