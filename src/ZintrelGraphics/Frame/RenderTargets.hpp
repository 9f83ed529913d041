// The images a frame is drawn into, one set per frame slot: the intermediate colour image (drawn
// directly, or the resolve target of a multisampled image), with MSAA the multisampled colour image,
// and a depth image of the pass's sample count. The presenters copy from the intermediate image
// after each frame, so the render pass never depends on what presents it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <vulkan/vulkan.h>

namespace zintrel {

class VulkanDevice;

enum class MSAAQuality : uint32_t { none = 1, x4 = 4 };

// The quality of a raw value (1 or 4); none for any other.
std::optional<MSAAQuality> msaaQualityFromRawValue(uint32_t rawValue);
VkSampleCountFlagBits sampleCountOf(MSAAQuality quality);

// Throws VulkanError::Custom "Image size WxH exceeds the device limit of N" when a 2D image of that
// size cannot be made: Vulkan leaves larger images undefined instead of failing them.
void checkImageExtent(const VulkanDevice& device, uint32_t width, uint32_t height);

// One 2D image with its own memory and, when it is drawn into or sampled, a view over its one level
// and layer (a transfer-only image has none: view() is VK_NULL_HANDLE).
class RenderTargetImage {
public:
    // Device-local memory; with `preferLazy`, lazily allocated memory where the device has it.
    // Throws VulkanError: ImageCreationFailed (creation, bind or view), MemoryAllocationFailed (no
    // memory type, or the allocation failed); nothing is left behind.
    RenderTargetImage(std::shared_ptr<const VulkanDevice> device, uint32_t width, uint32_t height, VkFormat format,
                      VkSampleCountFlagBits samples, VkImageUsageFlags usage, VkImageAspectFlags aspect,
                      bool preferLazy = false);
    ~RenderTargetImage();
    RenderTargetImage(const RenderTargetImage&) = delete;
    RenderTargetImage& operator=(const RenderTargetImage&) = delete;

    VkImage image() const noexcept { return image_; }
    VkImageView view() const noexcept { return view_; }

private:
    std::shared_ptr<const VulkanDevice> device_;
    VkImage image_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
};

// The per-slot targets of one size. Built whole or not at all (the constructor throws).
class FrameTargets {
public:
    FrameTargets(const std::shared_ptr<const VulkanDevice>& device, int64_t framesInFlight, uint32_t width,
                 uint32_t height, VkFormat format, VkFormat depthFormat, VkSampleCountFlagBits sampleCount);

    uint32_t width() const noexcept { return width_; }
    uint32_t height() const noexcept { return height_; }
    int64_t slotCount() const noexcept { return static_cast<int64_t>(intermediate_.size()); }

    // Callers pass slots below slotCount().
    VkImage intermediateImage(int64_t slot) const;
    VkImageView intermediateView(int64_t slot) const;
    std::optional<VkImageView> msaaView(int64_t slot) const;  // none without MSAA
    VkImageView depthView(int64_t slot) const;               // of the pass's sample count

private:
    uint32_t width_;
    uint32_t height_;
    std::vector<std::unique_ptr<RenderTargetImage>> intermediate_;
    std::vector<std::unique_ptr<RenderTargetImage>> msaa_;
    std::vector<std::unique_ptr<RenderTargetImage>> depth_;
};

}  // namespace zintrel
