/*
 * Picks the views a slot's framebuffer is built from, out of the presenter's current FrameTargets.
 */
#include "ZintrelGraphics/Frame/SwapchainProvider.hpp"

namespace zintrel {

VkImageView SwapchainProvider::renderTargetImageView(int64_t slot) const {
    const FrameTargets& targets = frameTargets();
    // The intermediate view is looked up even with MSAA, because value_or evaluates its argument
    // first.
    return targets.msaaView(slot).value_or(targets.intermediateView(slot));
}

std::optional<VkImageView> SwapchainProvider::depthImageView(int64_t slot) const {
    return frameTargets().depthView(slot);
}

}  // namespace zintrel
