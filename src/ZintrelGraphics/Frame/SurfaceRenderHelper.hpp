// The render helper of a window: it owns the window's SurfaceSwapchain and runs a
// SurfaceRenderThread that presents every frame on it.
#pragma once

#include <memory>

#include "ZintrelGraphics/Frame/PlatformRenderHelper.hpp"
#include "ZintrelGraphics/Frame/SurfaceSwapchain.hpp"

namespace zintrel {

class SurfaceRenderHelper : public PlatformRenderHelper {
public:
    explicit SurfaceRenderHelper(std::shared_ptr<SurfaceSwapchain> swapchain) : swapchain_(std::move(swapchain)) {}

    SwapchainProvider& swapchain() override { return *swapchain_; }
    const std::shared_ptr<SurfaceSwapchain>& surfaceSwapchain() const noexcept { return swapchain_; }

protected:
    std::string logName() const override { return "SurfaceRenderHelper"; }
    std::unique_ptr<RenderThreadBase> makeRenderThread(const FrameHandOff& handOff) override;

private:
    std::shared_ptr<SurfaceSwapchain> swapchain_;
};

}  // namespace zintrel
