/*
 * Builds the SurfaceRenderThread for a frame hand-off and passes it the helper's own swapchain_.
 */
#include "ZintrelGraphics/Frame/SurfaceRenderHelper.hpp"

#include "ZintrelGraphics/Frame/SurfaceRenderThread.hpp"

namespace zintrel {

std::unique_ptr<RenderThreadBase> SurfaceRenderHelper::makeRenderThread(const FrameHandOff& handOff) {
    return std::make_unique<SurfaceRenderThread>(handOff, swapchain_);
}

}  // namespace zintrel
