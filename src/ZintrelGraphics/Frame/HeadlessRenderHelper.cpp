/*
 * Ties a ReadbackTarget to the shared start and stop rules: the one target built here serves as
 * the swapchain, is handed to each render thread made here, and answers waitForFrame().
 */
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"

#include "ZintrelGraphics/Frame/ReadbackRenderThread.hpp"

namespace zintrel {

HeadlessRenderHelper::HeadlessRenderHelper(std::shared_ptr<const VulkanDevice> device, uint32_t width,
                                           uint32_t height, MSAAQuality msaa)
    : device_(device), target_(std::make_shared<ReadbackTarget>(std::move(device), maxFramesInFlight, width, height, msaa)) {}

HeadlessRenderHelper::~HeadlessRenderHelper() = default;

std::shared_ptr<const ReadbackFrame> HeadlessRenderHelper::waitForFrame(int64_t serial,
                                                                        std::chrono::milliseconds timeout) const {
    // The timeout becomes a fixed deadline once, so wake-ups for earlier frames don't prolong the
    // wait.
    return target_->waitForFrame(serial, std::chrono::steady_clock::now() + timeout);
}

std::unique_ptr<RenderThreadBase> HeadlessRenderHelper::makeRenderThread(const FrameHandOff& handOff) {
    return std::make_unique<ReadbackRenderThread>(handOff, target_);
}

}  // namespace zintrel
