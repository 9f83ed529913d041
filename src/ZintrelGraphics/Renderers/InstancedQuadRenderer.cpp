/*
 * Gathers the visible lines or circles of a table into one storage buffer and draws them as
 * instances of a single quad. The member functions are written once as a template; the overloads
 * of writeInstances, primitiveCount and layoutFor carry what differs between the two kinds. render
 * goes over the table twice, first to count and then to write, and points the slot's descriptor
 * set at the filled buffer before it records the draw. Buffers and sets are kept per frame slot,
 * so filling one slot leaves the records of the others alone.
 */
#include "ZintrelGraphics/Renderers/InstancedQuadRenderer.hpp"

#include <limits>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// The primitives of one entity as GPU records, written to `out` in list order.
LineInstanceGPU* writeInstances(const LineEntityData& entity, LineInstanceGPU* out) {
    // Returns the position after the last record written, so the next entity's records follow
    // without a gap.
    for (const VulkanLineSegment& s : entity.segments) *out++ = LineInstanceGPU(s.start, s.end, s.z, s.widthPixels, s.color.simd());
    return out;
}

CircleInstanceGPU* writeInstances(const CircleEntityData& entity, CircleInstanceGPU* out) {
    for (const VulkanCircle& c : entity.circles) {
        *out++ = CircleInstanceGPU(c.center, c.z, c.radiusPixels, c.fillColor.simd(), c.outlineColor.simd(),
                                   c.outlineWidthPixels);
    }
    return out;
}

std::size_t primitiveCount(const LineEntityData& entity) { return entity.segments.size(); }
std::size_t primitiveCount(const CircleEntityData& entity) { return entity.circles.size(); }

// The unnamed tag argument only picks the overload at compile time; its value is not used.
std::shared_ptr<VulkanDescriptorSetLayout> layoutFor(LineRendererKind, const std::shared_ptr<const VulkanDevice>& device) {
    return VulkanDescriptorSetLayout::lineLayout(device);
}
std::shared_ptr<VulkanDescriptorSetLayout> layoutFor(CircleRendererKind,
                                                     const std::shared_ptr<const VulkanDevice>& device) {
    return VulkanDescriptorSetLayout::circleLayout(device);
}

}  // namespace

template <class Kind>
InstancedQuadRenderer<Kind>::InstancedQuadRenderer(const RendererContext& context)
    : context_(context), instanceBuffers_(static_cast<std::size_t>(context.maxFramesInFlight)) {
    quadVertexBuffer_ = std::make_shared<VulkanBuffer>(context_.device, static_cast<int64_t>(sizeof unitQuadVertices),
                                                       VulkanBufferUsage::vertex, VulkanMemoryLocation::hostCoherent);
    quadVertexBuffer_->write(std::as_bytes(std::span(unitQuadVertices)));
    layout_ = layoutFor(Kind{}, context_.device);
    descriptors_ = std::make_unique<PerSlotDescriptors>(context_, layout_, 2, 1);
    pipeline_ = makeFlatPipeline(context_, Kind::vertexShader, Kind::fragmentShader,
                                 VulkanVertexInputDescription::unitQuad(), layout_);
}

template <class Kind>
uint64_t InstancedQuadRenderer<Kind>::instanceBufferSize(int64_t slot) const {
    const GrowingBuffer& slotBuffer = instanceBuffers_.at(static_cast<std::size_t>(slot));
    return slotBuffer.buffer ? slotBuffer.buffer->size() : 0;
}

template <class Kind>
void InstancedQuadRenderer<Kind>::render(FrameRecorder& recorder, int64_t frameIndex,
                                         const EntityTable<Entity>& entities, const VulkanBuffer& cameraBuffer,
                                         const VulkanBuffer& viewportBuffer) {
    std::size_t count = 0;
    entities.forEach([&](const EntityId&, const Entity& entity) {
        if (entity.state.isVisible) count += primitiveCount(entity);
    });
    // This check comes before the slot's buffer is touched, so a frame with nothing visible
    // neither allocates nor binds.
    if (count == 0 || !pipeline_ || !quadVertexBuffer_) return;
    // The draw takes a 32-bit instance count; a larger one would be cut by the cast at the end.
    if (count > std::numeric_limits<uint32_t>::max()) return;

    GrowingBuffer& slotBuffer = instanceBuffers_.at(static_cast<std::size_t>(frameIndex));
    try {
        auto* out = static_cast<Instance*>(slotBuffer.reserve(context_.device, static_cast<int64_t>(count),
                                                             minimumCapacity, sizeof(Instance),
                                                             VulkanBufferUsage::storage));
        // The visibility test must match the counting pass: `out` is advanced without a bound
        // check, and the room reserved is for exactly `count` records.
        entities.forEach([&](const EntityId&, const Entity& entity) {
            if (entity.state.isVisible) out = writeInstances(entity, out);
        });
        flushIfNeeded(*slotBuffer.buffer);
    } catch (const VulkanError& error) {
        PlatformLog::console(std::string(Kind::failureLine) + error.description());
        return;
    }

    // Updated after the reserve and the writes, so that binding 2 names the buffer that was just
    // filled.
    VulkanDescriptorSet& set = *descriptors_->sets.at(static_cast<std::size_t>(frameIndex));
    set.updateUniformBuffer(0, cameraBuffer);
    set.updateUniformBuffer(1, viewportBuffer);
    set.updateStorageBuffer(2, *slotBuffer.buffer);
    recorder.bindPipeline(*pipeline_, Kind::label);
    recorder.bindDescriptorSet(*pipeline_, set);
    recorder.bindVertexBuffer(*quadVertexBuffer_);
    recorder.draw(static_cast<uint32_t>(unitQuadVertices.size()), static_cast<uint32_t>(count));
}

// The bodies live in this file and the header declares both instances extern, so a further kind
// needs its own line here as well as its overloads above.
template class InstancedQuadRenderer<LineRendererKind>;
template class InstancedQuadRenderer<CircleRendererKind>;

}  // namespace zintrel
