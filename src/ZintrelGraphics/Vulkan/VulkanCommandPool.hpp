// Command pools that hand out primary command buffers, and a thin recorder of the few commands the
// device layer records itself. Buffers are never freed one by one: the pool frees them all when
// it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

namespace zintrel {

class VulkanDevice;

class VulkanCommandPool {
public:
    // A pool on the device's graphics family, or on the given family; its buffers can be reset one
    // by one. Throws VulkanError::CommandPoolCreationFailed.
    explicit VulkanCommandPool(std::shared_ptr<const VulkanDevice> device);
    VulkanCommandPool(std::shared_ptr<const VulkanDevice> device, uint32_t queueFamilyIndex);
    ~VulkanCommandPool();
    VulkanCommandPool(const VulkanCommandPool&) = delete;
    VulkanCommandPool& operator=(const VulkanCommandPool&) = delete;

    VkCommandPool commandPool() const noexcept { return pool_; }
    const std::shared_ptr<const VulkanDevice>& device() const noexcept { return device_; }

    // Primary command buffers; failures are CommandPoolCreationFailed too.
    VkCommandBuffer allocateCommandBuffer();
    // `count` buffers in one call, null handles left out; a count of 0 returns none without a call.
    std::vector<VkCommandBuffer> allocateCommandBuffers(uint32_t count);

private:
    std::shared_ptr<const VulkanDevice> device_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
};

// Records into a command buffer it does not own; Vulkan results are ignored.
struct VulkanCommandRecorder {
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;

    void begin(VkCommandBufferUsageFlags flags) const;
    void end() const;
    void reset() const;
    // Inline contents and exactly one clear value, the colour: for passes that clear attachment 0
    // only.
    void beginRenderPass(VkRenderPass renderPass, VkFramebuffer framebuffer, VkRect2D renderArea,
                         const float (&clearColor)[4]) const;
    void endRenderPass() const;
    // One image barrier over the colour aspect of mip 0, layer 0, no queue family transfer.
    void transitionImageLayout(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                               VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask,
                               VkAccessFlags srcAccessMask, VkAccessFlags dstAccessMask) const;
    // One colour region, mip 0, layer 0, from the origin, width x height x 1.
    void copyImage(VkImage src, VkImageLayout srcLayout, VkImage dst, VkImageLayout dstLayout, uint32_t width,
                   uint32_t height) const;
    // The same region of a colour image in TRANSFER_SRC_OPTIMAL into a buffer, tightly packed, then
    // a barrier that makes the buffer's bytes visible to host reads once the work has completed.
    void copyImageToHostBuffer(VkImage src, VkBuffer dst, uint32_t width, uint32_t height) const;
};

}  // namespace zintrel
