/*
 * Forwards the per-slot views to the presenter and owns at most one render thread at a time.
 * startRenderThread() configures and starts a thread made by the subclass, and stopRenderThread()
 * ends and discards it, so each start gets a fresh object.
 */
#include "ZintrelGraphics/Frame/PlatformRenderHelper.hpp"

#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {

PlatformRenderHelper::~PlatformRenderHelper() = default;

VkImageView PlatformRenderHelper::renderTargetImageView(int64_t slot) const {
    return swapchain().renderTargetImageView(slot);
}

VkImageView PlatformRenderHelper::resolveImageView(int64_t slot) const {
    return swapchain().intermediateImageView(slot);
}

std::optional<VkImageView> PlatformRenderHelper::msaaImageView(int64_t slot) const {
    return swapchain().msaaImageView(slot);
}

std::optional<VkImageView> PlatformRenderHelper::depthImageView(int64_t slot) const {
    return swapchain().depthImageView(slot);
}

void PlatformRenderHelper::startRenderThread(const FrameHandOff& handOff) {
    if (renderThread_) {
        PlatformLog::console("[" + logName() + "] Render thread already running");
        return;
    }
    // Held in a local first: if creation throws, renderThread_ stays null and a later start can
    // try again.
    std::unique_ptr<RenderThreadBase> thread = makeRenderThread(handOff);
    // Set before start(), so the loop never runs without it.
    if (submit_) thread->setSubmitFunction(submit_);
    renderThread_ = std::move(thread);
    renderThread_->start(handOff.frameSignal);
    PlatformLog::console("[" + logName() + "] Render thread started");
}

void PlatformRenderHelper::stopRenderThread() {
    if (renderThread_) {
        renderThread_->stop();
        renderThread_.reset();
    }
    PlatformLog::console("[" + logName() + "] Render thread stopped");
}

void PlatformRenderHelper::recordPostRenderCommands(VkCommandBuffer, int64_t) {}

}  // namespace zintrel
