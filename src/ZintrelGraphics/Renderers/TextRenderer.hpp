// Text: the scene's text entities drawn from one signed-distance font atlas. Each frame, stale
// records are laid out (visible or not, so they are ready when shown), the quads of the visible
// ones are gathered with their entity's position added, and at most two instanced draws are made:
// world text placed by the camera, then screen-space text (the axis gizmo's labels) placed in the
// gizmo's corner. The atlas description and image fall back to the built-in grid atlas and a white
// texel, each with a warning line, when they are not found.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZintrelGraphics/Model/EntityTable.hpp"
#include "ZintrelGraphics/Model/TextEntity.hpp"
#include "ZintrelGraphics/Renderers/FrameRecorder.hpp"
#include "ZintrelGraphics/Renderers/RendererContext.hpp"
#include "ZintrelGraphics/Renderers/RendererSupport.hpp"

namespace zintrel {

class VulkanTexture;

class TextRenderer {
public:
    static constexpr int64_t minimumCapacity = 64;

    // The atlas (description, then shaders, layout, sets, world pipeline, image, screen-space
    // pipeline). A description or image that is found but does not decode, a missing shader or a
    // Vulkan failure throws.
    explicit TextRenderer(const RendererContext& context);

    // Lays out the stale records of `entities` (stored back into them) and draws. Never throws.
    void layoutAndRender(FrameRecorder& recorder, int64_t frameIndex, EntityTable<TextEntityData>& entities,
                         const VulkanBuffer& cameraBuffer);

    const FontAtlas& fontAtlas() const noexcept { return *fontAtlas_; }
    int64_t instanceBufferCapacity(int64_t slot) const { return worldBuffers_.at(static_cast<std::size_t>(slot)).capacity; }
    int64_t screenSpaceInstanceBufferCapacity(int64_t slot) const {
        return screenBuffers_.at(static_cast<std::size_t>(slot)).capacity;
    }

private:
    // Uploads and draws one list; false when its buffer failed (printed).
    bool drawQuads(FrameRecorder& recorder, const VulkanPipeline& pipeline, std::string_view label,
                   GrowingBuffer& buffer, const std::vector<GlyphQuadGPU>& quads, const VulkanDescriptorSet& set,
                   std::string_view failureLine);

    RendererContext context_;
    std::shared_ptr<FontAtlas> fontAtlas_;
    std::shared_ptr<VulkanTexture> atlasTexture_;
    std::shared_ptr<VulkanDescriptorSetLayout> layout_;
    std::shared_ptr<VulkanDescriptorPool> pool_;
    std::vector<std::unique_ptr<VulkanDescriptorSet>> sets_;
    std::shared_ptr<VulkanPipeline> pipeline_;
    std::shared_ptr<VulkanPipeline> screenSpacePipeline_;
    std::vector<GrowingBuffer> worldBuffers_;
    std::vector<GrowingBuffer> screenBuffers_;
    std::vector<GlyphQuadGPU> worldQuads_;
    std::vector<GlyphQuadGPU> screenQuads_;
};

}  // namespace zintrel
