// The render thread of the readback presenter. Per frame, one submission runs the recorded
// rendering and then the copy of the slot's intermediate image into its read-back buffer, with the
// slot's fence; the thread waits for that fence (there is no display to pace it) and publishes the
// frame as a CPU image through the ReadbackTarget.
#pragma once

#include <memory>
#include <vector>

#include "ZintrelGraphics/Frame/ReadbackTarget.hpp"
#include "ZintrelGraphics/Frame/RenderThreadBase.hpp"

namespace zintrel {

class ReadbackRenderThread final : public RenderThreadBase {
public:
    // Besides the base's objects, one copy command buffer per slot. Throws VulkanError.
    ReadbackRenderThread(const FrameHandOff& handOff, std::shared_ptr<ReadbackTarget> target);
    ~ReadbackRenderThread() override;

protected:
    void performFrame(const PendingFrame& frame) override;

private:
    std::shared_ptr<ReadbackTarget> target_;
    CopyCommandBuffers copyCommands_;
};

}  // namespace zintrel
