// What stands between a rendered frame and whoever shows it, as the renderer scene and the render
// helpers see it: the size and formats of the render targets, the per-slot views the framebuffers
// are built from, and resizing. The two presenters are ReadbackTarget (frames become CPU images;
// no window needed) and SurfaceSwapchain (a window surface's swapchain).
#pragma once

#include <cstdint>
#include <optional>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Frame/RenderTargets.hpp"

namespace zintrel {

class SwapchainProvider {
public:
    virtual ~SwapchainProvider() = default;

    // The number of images frames are presented through.
    virtual int64_t imageCount() const = 0;
    uint32_t width() const { return frameTargets().width(); }
    uint32_t height() const { return frameTargets().height(); }
    VkFormat format() const noexcept { return VK_FORMAT_B8G8R8A8_UNORM; }
    VkFormat depthFormat() const noexcept { return VK_FORMAT_D32_SFLOAT; }
    virtual VkSampleCountFlagBits sampleCount() const = 0;
    bool msaaEnabled() const { return sampleCount() != VK_SAMPLE_COUNT_1_BIT; }
    int64_t framesInFlight() const { return frameTargets().slotCount(); }

    // Per slot (callers pass slots below framesInFlight()): the view drawn into (the multisampled
    // one with MSAA, else the intermediate one), the depth view of the pass's sample count, the
    // intermediate (resolve) image and view, and the multisampled view (none without MSAA).
    VkImageView renderTargetImageView(int64_t slot) const;
    std::optional<VkImageView> depthImageView(int64_t slot) const;
    VkImage intermediateImage(int64_t slot) const { return frameTargets().intermediateImage(slot); }
    VkImageView intermediateImageView(int64_t slot) const { return frameTargets().intermediateView(slot); }
    std::optional<VkImageView> msaaImageView(int64_t slot) const { return frameTargets().msaaView(slot); }

    // Rebuilds the targets at the new size; a zero width or height changes nothing. Only while no
    // frame is in flight (the render thread stopped). Throws VulkanError.
    virtual void resize(uint32_t width, uint32_t height) = 0;

protected:
    virtual const FrameTargets& frameTargets() const = 0;
};

}  // namespace zintrel
