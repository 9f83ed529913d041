// The render helper without a window: it owns a ReadbackTarget, so every finished frame becomes a
// CPU image. Views paint the newest image; tests and the render tool wait for a frame by its serial
// and read its pixels.
#pragma once

#include <chrono>
#include <memory>

#include "ZintrelGraphics/Frame/PlatformRenderHelper.hpp"
#include "ZintrelGraphics/Frame/ReadbackTarget.hpp"

namespace zintrel {

class HeadlessRenderHelper : public PlatformRenderHelper {
public:
    // Throws what the ReadbackTarget throws.
    HeadlessRenderHelper(std::shared_ptr<const VulkanDevice> device, uint32_t width, uint32_t height,
                         MSAAQuality msaa = MSAAQuality::x4);
    ~HeadlessRenderHelper() override;

    SwapchainProvider& swapchain() override { return *target_; }
    const std::shared_ptr<ReadbackTarget>& readbackTarget() const noexcept { return target_; }

    // The first published frame of at least `serial`, or null when `timeout` passes first.
    std::shared_ptr<const ReadbackFrame> waitForFrame(int64_t serial, std::chrono::milliseconds timeout) const;

protected:
    std::string logName() const override { return "HeadlessRenderHelper"; }
    std::unique_ptr<RenderThreadBase> makeRenderThread(const FrameHandOff& handOff) override;

private:
    std::shared_ptr<const VulkanDevice> device_;
    std::shared_ptr<ReadbackTarget> target_;
};

}  // namespace zintrel
