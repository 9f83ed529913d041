/*
 * Builds the atlas, shaders, two pipelines and per-slot GPU resources once, then turns text
 * records into instanced glyph quads each frame. The descriptor sets, world buffers and screen
 * buffers each hold one entry per frame in flight, and frameIndex picks the same slot in all
 * three. layoutAndRender gathers quads into two member lists, points the slot's descriptor set at
 * the camera and the atlas, and hands each non-empty list to drawQuads, which uploads it before it
 * records any command.
 */
#include "ZintrelGraphics/Renderers/TextRenderer.hpp"

#include <cstring>
#include <limits>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Resources/FontAtlas.hpp"
#include "ZintrelGraphics/Resources/VulkanTexture.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

constexpr const char* fontFolder = "Fonts";
// Names both the JSON description and the PNG image, which must be a matching pair: texture
// coordinates computed from the first address the second.
constexpr const char* atlasName = "default-atlas";

// The file of a resource, or nothing when no place holds it (or it cannot be read).
std::optional<std::vector<std::byte>> resourceBytes(const char* name, const char* ext) {
    try {
        return ResourceLocator::readFile(ResourceLocator::locate(name, ext, fontFolder));
    } catch (const VulkanError&) {
        return std::nullopt;
    }
}

}  // namespace

TextRenderer::TextRenderer(const RendererContext& context)
    : context_(context), worldBuffers_(static_cast<std::size_t>(context.maxFramesInFlight)),
      screenBuffers_(static_cast<std::size_t>(context.maxFramesInFlight)) {
    const auto& device = context_.device;
    if (const auto description = resourceBytes(atlasName, "json")) {
        // Decoding runs outside the try block of resourceBytes, so a description that is found but
        // broken throws out of the constructor instead of selecting the placeholder.
        fontAtlas_ = FontAtlasLoader::load(*description, FontId::defaultFont());
        PlatformLog::console("[TextRenderer] Loaded bundled font atlas");
    } else {
        PlatformLog::console("[TextRenderer] Warning: No bundled font atlas found, using placeholder");
        fontAtlas_ = FontAtlasLoader::createEmbeddedTestAtlas();
    }
    const auto vertex = VulkanShader::fromResource(device, "msdf_text_vert", VK_SHADER_STAGE_VERTEX_BIT);
    const auto fragment = VulkanShader::fromResource(device, "msdf_text_frag", VK_SHADER_STAGE_FRAGMENT_BIT);
    layout_ = VulkanDescriptorSetLayout::textLayout(device);
    const auto slots = static_cast<uint32_t>(context_.maxFramesInFlight);
    // Each set takes one uniform buffer and one image sampler, the two bindings layoutAndRender
    // writes. With 3 frames in flight the pool needs 3 of each, so a further binding needs a
    // further entry here.
    pool_ = std::make_shared<VulkanDescriptorPool>(
        device, slots,
        std::vector<std::pair<VkDescriptorType, uint32_t>>{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, slots},
                                                           {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, slots}});
    for (uint32_t slot = 0; slot < slots; ++slot) sets_.push_back(std::make_unique<VulkanDescriptorSet>(pool_, layout_));
    // Both pipelines differ only in their vertex shader, so one descriptor set, one glyph vertex
    // layout and one push constant range serve either. Viewport and scissor are dynamic state and
    // must be set in the command buffer before the text draws.
    const auto pipeline = [&](std::shared_ptr<VulkanShader> vertexShader) {
        return std::make_shared<VulkanPipeline>(
            device,
            withContextPasses(
                context_, VulkanPipelineConfig(
                              std::move(vertexShader), fragment, VulkanVertexInputDescription::textGlyph(),
                              layout_, context_.renderPass, 0, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
                              VK_POLYGON_MODE_FILL, VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE, 1.0F,
                              context_.sampleCount, true, false, VK_COMPARE_OP_LESS, false, true,
                              VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                              VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                              {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR},
                              {{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 4 * sizeof(float)}})));
    };
    pipeline_ = pipeline(vertex);
    // The handler tells a missing image from a broken one by the start of the message, as rfind
    // with position 0 can match only at index 0. Rewording that message where the error is raised
    // would turn the fallback into a throw.
    try {
        atlasTexture_ = std::make_shared<VulkanTexture>(device, ResourceLocator::locate(atlasName, "png", fontFolder));
    } catch (const VulkanError& error) {
        // Only a missing image falls back; one that is there but broken is an error.
        if (error.description().rfind("Resource not found", 0) != 0) throw;
        PlatformLog::console("[TextRenderer] Warning: No bundled atlas texture found, using placeholder");
        atlasTexture_ = VulkanTexture::createWhiteTexture(device);
    }
    screenSpacePipeline_ =
        pipeline(VulkanShader::fromResource(device, "msdf_text_gizmo_vert", VK_SHADER_STAGE_VERTEX_BIT));
}

// frameIndex must lie in 0 to maxFramesInFlight - 1, and the GPU must have finished that slot's
// previous frame, because its descriptor set and buffers are rewritten here.
void TextRenderer::layoutAndRender(FrameRecorder& recorder, int64_t frameIndex, EntityTable<TextEntityData>& entities,
                                   const VulkanBuffer& cameraBuffer) {
    worldQuads_.clear();
    screenQuads_.clear();
    entities.forEachMutable([&](const EntityId&, TextEntityData& text) {
        if (text.needsLayout) text.layoutText(*fontAtlas_);
        if (!text.state.isVisible) return;
        std::vector<GlyphQuadGPU>& quads = text.isScreenSpace ? screenQuads_ : worldQuads_;
        const Vec3f origin = text.state.position;
        // The quad is copied on purpose: stored quads stay relative to their entity. With origin.x
        // 10, a stored posX of 0.5 is drawn at 10.5 and stays 0.5; adding in place would shift the
        // text further every frame.
        for (GlyphQuadGPU quad : text.glyphQuads) {
            quad.posX += origin.x;
            quad.posY += origin.y;
            quad.posZ += origin.z;
            quads.push_back(quad);
        }
    });
    if (!atlasTexture_ || (worldQuads_.empty() && screenQuads_.empty())) return;
    VulkanDescriptorSet& set = *sets_.at(static_cast<std::size_t>(frameIndex));
    // Both draws share this set, so it is written once, before either binds it. Updating a set
    // after it is bound would invalidate the commands being recorded.
    set.updateUniformBuffer(0, cameraBuffer);
    set.updateImageSampler(1, atlasTexture_->view(), atlasTexture_->sampler());
    const auto slot = static_cast<std::size_t>(frameIndex);
    // With no world quads drawQuads is not called and screen text still goes ahead; a world draw
    // that fails ends the frame's text here.
    if (!worldQuads_.empty() && pipeline_ &&
        !drawQuads(recorder, *pipeline_, "text", worldBuffers_[slot], worldQuads_, set,
                   "[TextRenderer] Failed to update instance buffer: ")) {
        return;
    }
    if (!screenQuads_.empty() && screenSpacePipeline_) {
        drawQuads(recorder, *screenSpacePipeline_, "screenText", screenBuffers_[slot], screenQuads_, set,
                  "[TextRenderer] Failed to update screen-space instance buffer: ");
    }
}

bool TextRenderer::drawQuads(FrameRecorder& recorder, const VulkanPipeline& pipeline, std::string_view label,
                             GrowingBuffer& buffer, const std::vector<GlyphQuadGPU>& quads,
                             const VulkanDescriptorSet& set, std::string_view failureLine) {
    // The instance count is passed as 32 bits, so a longer list is turned away before the cast in
    // the draw call could wrap it.
    if (quads.size() > std::numeric_limits<uint32_t>::max()) return false;
    try {
        void* memory = buffer.reserve(context_.device, static_cast<int64_t>(quads.size()), minimumCapacity,
                                      sizeof(GlyphQuadGPU), VulkanBufferUsage::vertex);
        // The copy comes before the flush, which can only cover writes already made. No command
        // has been recorded yet, so a failure up to here leaves the command buffer as it was.
        std::memcpy(memory, quads.data(), quads.size() * sizeof(GlyphQuadGPU));
        flushIfNeeded(*buffer.buffer);
    } catch (const VulkanError& error) {
        PlatformLog::console(std::string(failureLine) + error.description());
        return false;
    }
    // These 16 bytes must match the fragment-stage range of four floats declared with the
    // pipelines, in size, offset and stage.
    const float push[4] = {fontAtlas_->pxRange(), 0.0F, static_cast<float>(fontAtlas_->atlasWidth()),
                           static_cast<float>(fontAtlas_->atlasHeight())};
    recorder.bindPipeline(pipeline, label);
    recorder.bindDescriptorSet(pipeline, set);
    recorder.pushConstants(pipeline, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, push);
    recorder.bindVertexBuffer(*buffer.buffer);
    // Six vertices make the two triangles of one quad, and each quad is one instance: 10 glyphs
    // give draw(6, 10), with no index buffer.
    recorder.draw(6, static_cast<uint32_t>(quads.size()));
    return true;
}

}  // namespace zintrel
