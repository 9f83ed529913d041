// The presenter on a window: a Vulkan surface on the platform window, its swapchain (FIFO, one image
// more than the minimum) and the acquire/present semaphores, besides the per-slot render targets.
// The render thread copies each slot's intermediate image into the acquired swapchain image; the
// scene never draws into swapchain images, so its framebuffers do not depend on the image count.
//
// The window itself is the caller's (a Qt window on the desktop, a plain X window in tests),
// reached through PresentSurface and held weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Frame/SwapchainProvider.hpp"

namespace zintrel {

class VulkanDevice;
class VulkanInstance;

// What the swapchain needs of the window it presents on.
class PresentSurface {
public:
    virtual ~PresentSurface() = default;
    // The size of the window's drawable in pixels.
    virtual std::pair<double, double> drawableSize() const = 0;
    virtual void setDrawableSize(uint32_t width, uint32_t height) = 0;
    // The window's bounds as text, for the log.
    virtual std::string describe() const = 0;
    // The platform's surface call on the window (vkCreateXcbSurfaceKHR, ...).
    virtual VkResult createSurface(VkInstance instance, VkSurfaceKHR* surface) = 0;
};

// The swapchain's image count for the surface's limits: one more than the minimum, capped by a
// non-zero maximum.
uint32_t swapchainImageCount(const VkSurfaceCapabilitiesKHR& capabilities);

class SurfaceSwapchain final : public SwapchainProvider {
public:
    // Throws VulkanError: Custom "Present surface is gone", Custom "Invalid layer size: WxH" (a
    // drawable size of zero), SurfaceCreationFailed, Custom "Surface not supported by the graphics
    // queue", SwapchainCreationFailed, the image and semaphore failures; what was made is released.
    // Logs under the category "SurfaceSwapchain".
    SurfaceSwapchain(std::shared_ptr<const VulkanInstance> instance, std::shared_ptr<const VulkanDevice> device,
                     std::weak_ptr<PresentSurface> surface, int64_t framesInFlight, MSAAQuality msaa);
    ~SurfaceSwapchain() override;

    int64_t imageCount() const override { return static_cast<int64_t>(swapchainImages_.size()); }
    VkSampleCountFlagBits sampleCount() const override { return sampleCount_; }
    // Waits for the device, then rebuilds the swapchain (the old one handed over and destroyed)
    // and the per-slot targets; the semaphores are rebuilt when the image count changed. A zero
    // size changes nothing.
    void resize(uint32_t width, uint32_t height) override;

    // Render thread. The acquired image and the semaphore it will signal; none when the swapchain
    // is out of date, timed out or failed (the failure other than out-of-date is printed).
    std::optional<std::pair<uint32_t, VkSemaphore>> acquireNextImage(uint64_t timeout);
    VkSemaphore renderFinishedSemaphore() const { return renderFinishedSemaphores_[semaphoreIndex_]; }
    // Presents and advances the semaphore pair; false when out of date or failed.
    bool present(uint32_t imageIndex, VkSemaphore waitSemaphore);
    VkImage swapchainImage(uint32_t imageIndex) const { return swapchainImages_.at(imageIndex); }
    uint32_t swapchainWidth() const noexcept { return extent_.width; }
    uint32_t swapchainHeight() const noexcept { return extent_.height; }

protected:
    // Throws VulkanError::Custom "Render targets not available" after a failed resize.
    const FrameTargets& frameTargets() const override;

private:
    void createSwapchain();
    void createSemaphores();
    void destroySemaphores() noexcept;
    void release() noexcept;

    std::shared_ptr<const VulkanInstance> instance_;
    std::shared_ptr<const VulkanDevice> device_;
    std::weak_ptr<PresentSurface> window_;
    int64_t framesInFlight_;
    VkSampleCountFlagBits sampleCount_;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    std::vector<VkImage> swapchainImages_;
    uint32_t width_ = 0;  // the size asked for; the swapchain's own extent wins where the surface fixes it
    uint32_t height_ = 0;
    VkExtent2D extent_{};
    std::unique_ptr<FrameTargets> targets_;
    std::vector<VkSemaphore> imageAvailableSemaphores_;
    std::vector<VkSemaphore> renderFinishedSemaphores_;
    std::size_t semaphoreIndex_ = 0;
};

}  // namespace zintrel
