// The seam between the platform-free renderer scene and whatever presents its frames: the render
// target geometry and formats, the per-slot views the scene builds its framebuffers from, the start
// and stop of the render thread, resizing, and a hook after each frame's render pass.
//
// Implementations supply the presenter (`swapchain()`) and the kind of render thread that feeds it;
// the start and stop rules are shared. HeadlessRenderHelper presents into CPU images;
// SurfaceRenderHelper into a window surface's swapchain. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Frame/RenderThreadBase.hpp"
#include "ZintrelGraphics/Frame/SwapchainProvider.hpp"

namespace zintrel {

class PlatformRenderHelper {
public:
    static constexpr int64_t maxFramesInFlight = RenderThreadBase::maxFramesInFlight;

    virtual ~PlatformRenderHelper();

    virtual SwapchainProvider& swapchain() = 0;
    const SwapchainProvider& swapchain() const { return const_cast<PlatformRenderHelper*>(this)->swapchain(); }

    int64_t imageCount() const { return swapchain().imageCount(); }
    uint32_t width() const { return swapchain().width(); }
    uint32_t height() const { return swapchain().height(); }
    VkSampleCountFlagBits sampleCount() const { return swapchain().sampleCount(); }
    bool msaaEnabled() const { return swapchain().msaaEnabled(); }
    VkFormat format() const { return VK_FORMAT_B8G8R8A8_UNORM; }
    VkFormat depthFormat() const { return VK_FORMAT_D32_SFLOAT; }

    // Per slot, below maxFramesInFlight: the view drawn into, the intermediate (resolve) view, the
    // multisampled view (none without MSAA), the depth view.
    virtual VkImageView renderTargetImageView(int64_t slot) const;
    virtual VkImageView resolveImageView(int64_t slot) const;
    virtual std::optional<VkImageView> msaaImageView(int64_t slot) const;
    virtual std::optional<VkImageView> depthImageView(int64_t slot) const;

    // Builds a fresh render thread over the scene's shared objects and starts it; prints
    // "[<helper>] Render thread already running" and changes nothing when one runs. A creation that
    // throws propagates and leaves the helper idle.
    void startRenderThread(const FrameHandOff& handOff);
    // Stops the running thread (its loop ends and the queue goes idle) and discards it; prints
    // "[<helper>] Render thread stopped", also when none ran.
    void stopRenderThread();
    bool isRenderThreadRunning() const noexcept { return renderThread_ != nullptr; }
    // The running thread, for its counters (null when idle).
    const RenderThreadBase* renderThread() const noexcept { return renderThread_.get(); }

    // Platform commands after the render pass of each frame; none here.
    virtual void recordPostRenderCommands(VkCommandBuffer commandBuffer, int64_t slot);
    // The presenter's resize; errors propagate. Only with the render thread stopped.
    void resize(uint32_t width, uint32_t height) { swapchain().resize(width, height); }
    void cleanup() { stopRenderThread(); }

    // Every render thread started from now on submits through this (tests put failures in); none
    // restores the queue's own submission.
    void setSubmitFunction(RenderThreadBase::SubmitFunction submit) { submit_ = std::move(submit); }

protected:
    // The name the helper's console lines open with, without brackets.
    virtual std::string logName() const = 0;
    virtual std::unique_ptr<RenderThreadBase> makeRenderThread(const FrameHandOff& handOff) = 0;

private:
    std::unique_ptr<RenderThreadBase> renderThread_;
    RenderThreadBase::SubmitFunction submit_;
};

}  // namespace zintrel
