// A stand-in for the renderer scene on the main thread: it owns the render pass, one command buffer
// per slot and the objects shared with the render thread, and records frames that only clear to a
// colour, so the hand-off can be checked before any renderer exists.
#pragma once

#include <memory>

#include "ZintrelGraphics/Frame/PlatformRenderHelper.hpp"
#include "ZintrelGraphics/Vulkan/VulkanCommandPool.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanRenderPass.hpp"

namespace zintrel::test {

class ClearFrameProducer {
public:
    ClearFrameProducer(std::shared_ptr<const VulkanDevice> device, std::shared_ptr<PlatformRenderHelper> helper);
    ~ClearFrameProducer();

    // Records a frame clearing to `color` into a free slot and posts it; false (nothing recorded)
    // while the mailbox is full or no slot is free.
    bool update(const ClearColor& color);
    void signal() { handOff_.frameSignal->signal(); }
    void startRenderThread();
    // Drops an untaken frame, stops the thread and frees every slot and retired resource.
    void stopRenderThread();
    // As the scene does: stop a running thread, resize the targets, rebuild, restart.
    void resize(uint32_t width, uint32_t height);

    int64_t newestSerial() const { return serial_; }
    const FrameHandOff& handOff() const { return handOff_; }
    const std::shared_ptr<DeferredDeletionQueue>& retired() const { return retired_; }
    PlatformRenderHelper& helper() { return *helper_; }

private:
    void buildFramebuffers();

    std::shared_ptr<const VulkanDevice> device_;
    std::shared_ptr<PlatformRenderHelper> helper_;
    std::unique_ptr<VulkanRenderPass> renderPass_;
    std::unique_ptr<VulkanCommandPool> commandPool_;
    std::vector<VkCommandBuffer> commandBuffers_;
    std::shared_ptr<DeferredDeletionQueue> retired_ = std::make_shared<DeferredDeletionQueue>();
    FrameHandOff handOff_;
    int64_t serial_ = 0;
};

}  // namespace zintrel::test
