// The render pass every frame draws into, with one framebuffer per frame slot.
// Single-sample: colour + depth. Multisampled: multisampled colour resolved into a single-sample
// image, + depth. The colour (or resolve) attachment ends in COLOR_ATTACHMENT_OPTIMAL: frames are
// copied from that intermediate image afterwards, never drawn into a swapchain image directly.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

namespace zintrel {

class VulkanDevice;

class VulkanRenderPass {
public:
    // Throws VulkanError::RenderPassCreationFailed.
    VulkanRenderPass(std::shared_ptr<const VulkanDevice> device, VkFormat format, VkFormat depthFormat,
                     VkSampleCountFlagBits sampleCount);
    ~VulkanRenderPass();
    VulkanRenderPass(const VulkanRenderPass&) = delete;
    VulkanRenderPass& operator=(const VulkanRenderPass&) = delete;

    // Replaces the framebuffers of the single-sample pass, one per pair of views. Lists of unequal
    // length throw Custom and keep the old framebuffers; a failed creation destroys the new ones,
    // leaves none and throws FramebufferCreationFailed. Called on a multisampled pass, the program
    // stops: that is a programming error.
    void createFramebuffers(std::span<const VkImageView> imageViews, std::span<const VkImageView> depthViews,
                            uint32_t width, uint32_t height);
    // The same for the multisampled pass: attachments (multisampled colour, resolve, depth).
    void createFramebuffers(std::span<const VkImageView> msaaViews, std::span<const VkImageView> resolveViews,
                            std::span<const VkImageView> depthViews, uint32_t width, uint32_t height);

    // The framebuffer of one slot; an index at or past framebufferCount() stops the program.
    VkFramebuffer framebuffer(std::size_t index) const;
    std::size_t framebufferCount() const noexcept { return framebuffers_.size(); }
    bool msaaEnabled() const noexcept { return sampleCount_ != VK_SAMPLE_COUNT_1_BIT; }
    VkRenderPass renderPass() const noexcept { return renderPass_; }
    VkSampleCountFlagBits sampleCount() const noexcept { return sampleCount_; }
    const std::shared_ptr<const VulkanDevice>& device() const noexcept { return device_; }

private:
    void destroyFramebuffers() noexcept;
    void buildFramebuffers(std::span<const std::vector<VkImageView>> attachments, uint32_t width, uint32_t height);

    std::shared_ptr<const VulkanDevice> device_;
    VkRenderPass renderPass_ = VK_NULL_HANDLE;
    VkSampleCountFlagBits sampleCount_;
    std::vector<VkFramebuffer> framebuffers_;
};

}  // namespace zintrel
