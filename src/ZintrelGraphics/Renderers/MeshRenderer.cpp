#include "ZintrelGraphics/Renderers/MeshRenderer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Resources/VulkanCubemap.hpp"
#include "ZintrelGraphics/Resources/VulkanTexture.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// What moves selection geometry toward the viewer, and what every other draw uses.
constexpr float selectionBiasConstant = -2.0F, selectionBiasSlope = -2.0F;
constexpr Vec4f selectionTint{0.3F, 0.6F, 1.0F, 1.0F};

// The fragment half of the mesh push constants, at offset 64.
struct MeshFragmentPush {
    // Stays all zero for a mesh without a tint, so its fourth component tells the two cases apart.
    Vec4f tint;
    MaterialUniformsGPU material;
};
// Four floats of tint and 32 bytes of material. With the 64 bytes of the matrix the block takes
// 112 bytes, within the 128 that Vulkan guarantees for push constants.
static_assert(sizeof(MeshFragmentPush) == 48);
constexpr uint32_t modelMatrixBytes = 64;

Mat4f modelMatrixOf(const MeshEntityData& data) {
    // An override replaces the whole transform; position, scale and rotation are then ignored.
    if (data.modelMatrixOverride) return *data.modelMatrixOverride;
    const Transform& t = data.state.transform;
    return transformMatrix(t.position, t.scale, t.rotation);
}

// The box around the vertices' positions (a mesh without triangles makes no slot to ask about).
template <class Vertex, class Position>
std::pair<Vec3f, Vec3f> boundsOf(std::span<const Vertex> vertices, Position position) {
    constexpr float huge = std::numeric_limits<float>::max();
    // The box starts inside out, so the first vertex sets both corners. No vertices would return
    // it in that state, which is why callers check for triangles first.
    Vec3f low{huge, huge, huge}, high{-huge, -huge, -huge};
    for (const Vertex& vertex : vertices) {
        const Vec3f p = position(vertex);
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    return {low, high};
}

// When every corner of the box lies beyond the near plane of `clip` (projection x view x model),
// the least w of its corners: the depth of its nearest point, for a perspective projection (w is
// linear, so the box's least is at a corner); else nothing. Then nothing of what the box holds is
// cut by the near plane, and the camera is outside it. Depth 0 is the near plane. A box with a
// coordinate that is not a number is never wholly beyond it.
std::optional<float> nearestDepthBeyondNearPlane(Vec3f low, Vec3f high, const Mat4f& clip) {
    float nearest = std::numeric_limits<float>::infinity();
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of `corner` choose between low and high per axis: corner 5 (binary 101)
        // is high x, low y, high z.
        const Vec4f p = clip * Vec4f{(corner & 1) != 0 ? high.x : low.x, (corner & 2) != 0 ? high.y : low.y,
                                     (corner & 4) != 0 ? high.z : low.z, 1.0F};
        // Written as a negated test so that a NaN in w or z also ends here. One failing corner is
        // enough to give up the whole box.
        if (!(p.w > 0 && p.z >= 0)) return std::nullopt;
        nearest = std::min(nearest, p.w);
    }
    return nearest;
}

// The most a unit of length in the model's own space grows to under `model` (the longest of its
// axes' images).
float largestScaleOf(const Mat4f& model) {
    float largest = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // With w at 0 the translation drops out. A matrix that scales its axes by 2, 3 and 1 gives
        // 3 wherever it places the model.
        const Vec4f image = model * Vec4f{axis == 0 ? 1.0F : 0.0F, axis == 1 ? 1.0F : 0.0F, axis == 2 ? 1.0F : 0.0F, 0.0F};
        largest = std::max(largest, std::sqrt(image.x * image.x + image.y * image.y + image.z * image.z));
    }
    return largest;
}

// Throwing the renderer's usual error type lets one catch block handle both a rejected mesh and a
// failed buffer allocation.
[[noreturn]] void refuse(std::string problem) { throw VulkanError(VulkanError::Custom{std::move(problem)}); }

// A host-coherent buffer of exactly `bytes`, filled from `data`.
std::shared_ptr<VulkanBuffer> filledBuffer(const std::shared_ptr<const VulkanDevice>& device, const void* data,
                                           std::size_t bytes, VulkanBufferUsage usage) {
    // `bytes` must not be 0, since Vulkan has no empty buffers; callers rule out empty lists
    // beforehand.
    auto buffer = std::make_shared<VulkanBuffer>(device, static_cast<int64_t>(bytes), usage,
                                                 VulkanMemoryLocation::hostCoherent);
    std::memcpy(buffer->map(), data, bytes);
    flushIfNeeded(*buffer);
    return buffer;
}

// An open-addressing set of 64-bit keys (an edge's two indices, smaller one in the high half). The
// empty mark has 1 in the high half and 0 in the low one: no key can, since its high half never
// exceeds its low one. (All ones would not do: a degenerate edge of the largest index is that.)
class EdgeSet {
public:
    // A power of two, so that a mask can replace the modulo, and at least twice the expected keys,
    // so that the table is never more than half full: 99 expected keys give 256 slots. Inserting
    // more than `expected` keys would break that bound, as the table does not grow.
    explicit EdgeSet(std::size_t expected) : slots_(std::bit_ceil(std::max<std::size_t>(16, expected * 2)), empty) {}
    // True when the key was not there before.
    bool insert(uint64_t key) {
        const std::size_t mask = slots_.size() - 1;
        // Linear probing that wraps at the end of the table. The loop needs no exit of its own
        // because half of the slots stay empty, and since keys are never removed, an empty slot
        // proves that the key is absent.
        for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == key) return false;
            if (slots_[i] == empty) {
                slots_[i] = key;
                return true;
            }
        }
    }

private:
    static constexpr uint64_t empty = uint64_t{1} << 32U;
    // Folds the high half of the key into the low bits that the mask keeps. Without it the edges
    // 1-5 and 2-5, which differ only in the high half, would start at the same slot.
    static std::size_t mix(uint64_t x) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDULL;
        x ^= x >> 33;
        return static_cast<std::size_t>(x);
    }
    std::vector<uint64_t> slots_;
};

}  // namespace

// Turns a triangle list into a line list that holds each undirected edge once, in the order and
// direction first met. The triangles 0 1 2 and 2 1 3 share the edge 1-2, so they give five edges,
// that is ten indices, and not twelve.
std::vector<uint32_t> extractEdges(std::span<const uint32_t> indices) {
    std::vector<uint32_t> edges;
    // The most there can be: three edges of two indices for every three triangle indices.
    edges.reserve(indices.size() * 2);
    EdgeSet seen(indices.size());
    // An incomplete triangle at the end is ignored. The bound is written as a sum because a
    // subtraction from the unsigned size would wrap on an empty list.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const uint32_t corners[3] = {indices[i], indices[i + 1], indices[i + 2]};
        for (int e = 0; e < 3; ++e) {
            const uint32_t a = corners[e], b = corners[(e + 1) % 3];
            // Ordering the two ends makes both directions one key: 5-2 and 2-5 both give 2 in the
            // high half and 5 in the low one.
            const uint64_t key = (uint64_t{std::min(a, b)} << 32U) | std::max(a, b);
            if (seen.insert(key)) {
                edges.push_back(a);
                edges.push_back(b);
            }
        }
    }
    return edges;
}

// Returns the text of the first problem found, triangles before edges, or nothing when the lists
// can be drawn. An empty list has no problem.
std::optional<std::string> meshProblem(std::size_t vertexCount, std::span<const uint32_t> indices,
                                       std::span<const uint32_t> edgeIndices) {
    // Vertex and index counts are stored and drawn as 32-bit numbers, so the casts made after this
    // check lose nothing.
    if (vertexCount > std::numeric_limits<uint32_t>::max() || indices.size() > std::numeric_limits<uint32_t>::max()) {
        return "Mesh is too large to draw";
    }
    const auto outside = [&](std::span<const uint32_t> list, const char* what) -> std::optional<std::string> {
        // The largest index first, in one branch-free pass the compiler vectorises; the position of
        // an offending one only when there is one.
        uint32_t largest = 0;
        for (const uint32_t index : list) largest = std::max(largest, index);
        if (list.empty() || largest < vertexCount) return std::nullopt;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Indices count from 0: with 8 vertices, 7 is the last valid one and 8 is reported.
            if (list[i] >= vertexCount) {
                return std::string(what) + " index " + decimalText(list[i]) + " at position " +
                       decimalText(static_cast<long long>(i)) + " is outside the " +
                       decimalText(static_cast<long long>(vertexCount)) + " vertices";
            }
        }
        return std::nullopt;
    };
    if (auto problem = outside(indices, "Triangle")) return problem;
    return outside(edgeIndices, "Edge");
}

// The gate before each upload. It keeps zero-sized buffers and inside-out boxes from being made,
// so the fill functions may rely on at least one vertex and three indices.
bool hasTriangles(std::size_t vertexCount, std::size_t indexCount) { return vertexCount > 0 && indexCount >= 3; }

// Loads the environment lighting, or placeholders when that fails, then makes the descriptor sets
// and the three pipelines. Only a VulkanError from the lighting is absorbed; one from the layout,
// the pool or a pipeline leaves the constructor.
MeshRenderer::MeshRenderer(const RendererContext& context, const LightingLoader& loadLighting) : context_(context) {
    const auto& device = context_.device;
    try {
        // An empty loader falls back to the default resources. After this block either `lighting_`
        // or both placeholders are set, and the choices in the slot loop depend on that.
        lighting_ = loadLighting ? loadLighting(device) : std::make_shared<IBLResources>(device);
    } catch (const VulkanError& error) {
        PlatformLog::console("[MeshRenderer] Warning: IBL resources not found, using placeholder textures: " +
                             error.description());
        // One black, fully transparent texel: no light from the environment.
        const std::vector<std::byte> black(8, std::byte{0});
        CubemapFaceData faces;
        for (auto& face : faces) face = {black};
        placeholderCubemap_ = std::make_shared<VulkanCubemap>(device, 1, 1, VK_FORMAT_R16G16B16A16_SFLOAT, faces);
        placeholderLUT_ = std::make_shared<VulkanTexture>(device, 1, 1, black, VK_FORMAT_R16G16B16A16_SFLOAT);
    }
    layout_ = VulkanDescriptorSetLayout::meshPBRLayout(device);
    const auto slots = static_cast<uint32_t>(context_.maxFramesInFlight);
    // Sized exactly: one set per frame slot, each with one uniform buffer and three samplers.
    // Three slots make 3 uniform descriptors and 9 samplers, so another binding in the sets needs
    // its share here too.
    pool_ = std::make_shared<VulkanDescriptorPool>(
        device, slots,
        std::vector<std::pair<VkDescriptorType, uint32_t>>{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, slots},
                                                           {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3 * slots}});
    for (uint32_t slot = 0; slot < slots; ++slot) {
        auto set = std::make_unique<VulkanDescriptorSet>(pool_, layout_);
        const VulkanCubemap& irradiance = lighting_ ? *lighting_->irradianceMap() : *placeholderCubemap_;
        const VulkanCubemap& prefiltered = lighting_ ? *lighting_->prefilteredMap() : *placeholderCubemap_;
        const VulkanTexture& brdf = lighting_ ? *lighting_->brdfLUT() : *placeholderLUT_;
        // Bindings 1 to 3 stay the same for the renderer's life and are written once; binding 0 is
        // left to prepareFrame.
        set->updateCubemapSampler(1, irradiance.view(), irradiance.sampler());
        set->updateCubemapSampler(2, prefiltered.view(), prefiltered.sampler());
        set->updateImageSampler(3, brdf.view(), brdf.sampler());
        sets_.push_back(std::move(set));
    }
    // Builds one pipeline from what differs between the three. All share the descriptor layout and
    // the 64-byte vertex range for the model matrix; the fragment range follows directly after it
    // and varies in size.
    const auto pipeline = [&](const char* vertex, const char* fragment, VkPrimitiveTopology topology, bool depthWrite,
                              VkCompareOp compare, bool depthBias, uint32_t fragmentBytes,
                              VkCullModeFlags cull = VK_CULL_MODE_NONE) {
        std::vector<VkDynamicState> dynamics{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        // With the bias as dynamic state, a value must be recorded before the first draw; render
        // does so right after binding.
        if (depthBias) dynamics.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
        return std::make_shared<VulkanPipeline>(
            device,
            withContextPasses(
                context_, VulkanPipelineConfig(
                              VulkanShader::fromResource(device, vertex, VK_SHADER_STAGE_VERTEX_BIT),
                              VulkanShader::fromResource(device, fragment, VK_SHADER_STAGE_FRAGMENT_BIT),
                              VulkanVertexInputDescription::mesh(), layout_, context_.renderPass, 0, topology,
                              VK_POLYGON_MODE_FILL, cull, VK_FRONT_FACE_CLOCKWISE, 1.0F, context_.sampleCount,
                              true, depthWrite, compare, depthBias, false, VK_BLEND_FACTOR_SRC_ALPHA,
                              VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
                              VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, std::move(dynamics),
                              {{VK_SHADER_STAGE_VERTEX_BIT, 0, modelMatrixBytes},
                               {VK_SHADER_STAGE_FRAGMENT_BIT, modelMatrixBytes, fragmentBytes}})));
    };
    // No culling here: this pipeline also draws open meshes, and solids that the near plane may
    // cut, whose inner sides can be seen.
    pipeline_ = pipeline("mesh_vert", "mesh_frag", VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, true, VK_COMPARE_OP_LESS, true,
                         sizeof(MeshFragmentPush));
    // Seen from outside, a solid's triangles wind clockwise on the screen (the tessellation winds
    // them so, and the projection's flip of y matches the framebuffer's downward rows): those are
    // the front faces, and the back ones face away.
    closedPipeline_ = pipeline("mesh_vert", "mesh_frag", VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, true, VK_COMPARE_OP_LESS,
                               true, sizeof(MeshFragmentPush), VK_CULL_MODE_BACK_BIT);
    // The lines lie on the triangles already drawn, so equal depth has to pass. They write no
    // depth, and their fragment range holds just a colour of 16 bytes.
    wireframePipeline_ = pipeline("wireframe_vert", "wireframe_frag", VK_PRIMITIVE_TOPOLOGY_LINE_LIST, false,
                                  VK_COMPARE_OP_LESS_OR_EQUAL, false, sizeof(Vec4f));
}

// Nothing else writes the camera binding, so this has to run for a slot before render binds its
// set. An index outside the frame slots throws from `at`.
void MeshRenderer::prepareFrame(int64_t frameIndex, const VulkanBuffer& cameraBuffer) {
    sets_.at(static_cast<std::size_t>(frameIndex))->updateUniformBuffer(0, cameraBuffer);
}

bool MeshRenderer::render(FrameRecorder& recorder, int64_t frameIndex,
                          const std::vector<std::pair<EntityId, const MeshEntityData*>>& entities,
                          const Mat4f& viewProjection, std::optional<float> movingPixelScale) {
    if (!pipeline_) return false;
    const VulkanDescriptorSet& set = *sets_.at(static_cast<std::size_t>(frameIndex));
    recorder.bindPipeline(*pipeline_, "mesh");
    recorder.bindDescriptorSet(*pipeline_, set);
    recorder.setDepthBias(0, 0, 0);
    // Carried through the drawEntity calls so that a pipeline is bound again only when the choice
    // changes.
    const VulkanPipeline* bound = pipeline_.get();
    std::vector<WireframeItem> wireframes;
    bool drewStandIn = false;
    for (const bool selection : {false, true}) {
        // The depth test keeps the smaller value, so a negative bias lets selection geometry win
        // over the surface it lies on. Without it, coplanar triangles would fail against the
        // depths of the first pass.
        if (selection) recorder.setDepthBias(selectionBiasConstant, 0, selectionBiasSlope);
        for (const auto& [id, data] : entities) {
            if (data->state.isVisible && data->mesh && data->isSelection == selection) {
                drewStandIn |= drawEntity(recorder, id, *data, viewProjection, movingPixelScale, bound, wireframes);
            }
        }
    }
    // Dynamic state outlives this function in the command buffer, so the bias is set back to zero
    // for whatever is recorded next.
    recorder.setDepthBias(0, 0, 0);
    drawWireframes(recorder, set, wireframes);
    return drewStandIn;
}

bool MeshRenderer::drawsAStandIn(const std::vector<std::pair<EntityId, const MeshEntityData*>>& entities,
                                 const Mat4f& viewProjection, float movingPixelScale) {
    if (!pipeline_) return false;
    for (const auto& [id, data] : entities) {
        if (!data->state.isVisible || !data->mesh || !data->standIn || refused_.contains(id)) continue;
        if (standInFor(id, *data, viewProjection * modelMatrixOf(*data), movingPixelScale) != nullptr)
            return true;
    }
    return false;
}

const MeshRenderer::Slot* MeshRenderer::standInFor(const EntityId& id, const MeshEntityData& data, const Mat4f& clip,
                                                   float pixelScale) {
    if (!data.standIn || data.showWireframe || !hasTriangles(data.standIn->vertices.size(), data.standIn->indices.size())) {
        return nullptr;
    }
    // May create an entry whose mesh slots are still empty, when drawsAStandIn asks before the
    // first draw. Finding an entry therefore does not prove that the mesh was uploaded.
    EntityBuffers& entity = buffers_[id];
    if (entity.standInRefused) return nullptr;
    if (!entity.standIn.vertices) {
        try {
            fillSlot(entity.standIn, *data.standIn, false);
        } catch (const VulkanError& error) {
            PlatformLog::console("[MeshRenderer] Failed to upload stand-in mesh: " + error.description());
            // Keeps a failing upload from being tried and logged again every frame. A new mesh or
            // a call of standInChanged clears the mark.
            entity.standInRefused = true;
            return nullptr;
        }
    }
    // Its deviation in pixels where it lies nearest the camera, on the box of the stand-in and the
    // mesh: beyond a pixel the moving picture would show it.
    const std::optional<float> depth = nearestDepthBeyondNearPlane(entity.standIn.low, entity.standIn.high, clip);
    // A box that reaches the near plane has no usable nearest depth, so the mesh is drawn.
    // Otherwise the depth is above zero and can be divided by.
    if (!depth) return nullptr;
    // A deviation of 0.01 under a scale of 2, with a pixel scale of 1000, is exactly 1 pixel at
    // depth 20 and passes; at depth 10 it is 2 pixels and the mesh is drawn.
    const float pixels = data.standInDeviation * largestScaleOf(modelMatrixOf(data)) * pixelScale / *depth;
    return pixels <= 1.0F ? &entity.standIn : nullptr;
}

bool MeshRenderer::drawEntity(FrameRecorder& recorder, const EntityId& id, const MeshEntityData& data,
                              const Mat4f& viewProjection, std::optional<float> movingPixelScale,
                              const VulkanPipeline*& bound, std::vector<WireframeItem>& wireframes) {
    auto found = buffers_.find(id);
    int64_t b = found == buffers_.end() ? 0 : found->second.active;
    if (found == buffers_.end() || !found->second.slots[static_cast<std::size_t>(b)].vertices) {
        if (refused_.contains(id) || !hasTriangles(data.mesh->vertices.size(), data.mesh->indices.size())) return false;
        try {
            // Filled as a local first, so that a throw leaves neither a new entry nor a half-made
            // slot behind.
            Slot filled;
            fillSlot(filled, *data.mesh, false);
            found = buffers_.try_emplace(id).first;
            found->second.slots[static_cast<std::size_t>(b)] = std::move(filled);
        } catch (const VulkanError& error) {
            PlatformLog::console("[MeshRenderer] Failed to upload mesh: " + error.description());
            // From here on the entity is skipped without another attempt or log line, until
            // install or entityRemoved clears the mark.
            refused_.insert(id);
            return false;
        }
    }
    const Slot& meshSlot = found->second.slots[static_cast<std::size_t>(b)];
    if (!meshSlot.vertices || !meshSlot.indices || meshSlot.indexCount == 0) return false;

    const Mat4f model = modelMatrixOf(data);
    const Mat4f clip = viewProjection * model;
    // standInFor looks up the same id; the entry exists by now, so nothing is inserted, and
    // `found` and `meshSlot` stay valid.
    const Slot* standIn = movingPixelScale ? standInFor(id, data, clip, *movingPixelScale) : nullptr;
    const Slot& slot = standIn != nullptr ? *standIn : meshSlot;
    // Back faces may be culled only when the mesh is closed and its whole box lies beyond the near
    // plane. With the camera inside the solid, or the near plane cutting it open, back faces are
    // what is seen and culling would leave holes. The box tested is that of the slot really drawn.
    const VulkanPipeline& pipeline =
        data.isClosed && closedPipeline_ && nearestDepthBeyondNearPlane(slot.low, slot.high, clip)
            ? *closedPipeline_
            : *pipeline_;
    if (bound != &pipeline) {
        // The same layout: the descriptor set, push constants and depth bias stay as they were.
        recorder.bindPipeline(pipeline, &pipeline == closedPipeline_.get() ? "mesh closed" : "mesh");
        bound = &pipeline;
    }
    recorder.pushConstants(pipeline, VK_SHADER_STAGE_VERTEX_BIT, 0, modelMatrixBytes, &model);
    // Zeroed first: with neither a tint colour nor a selection the tint must reach the shader with
    // a fourth component of 0. An explicit tint takes precedence over the selection colour.
    MeshFragmentPush fragment{};
    if (data.tintColor) {
        // The tint's own alpha is not passed: a fourth component of 1 is what marks a tint.
        fragment.tint = {data.tintColor->r, data.tintColor->g, data.tintColor->b, 1.0F};
    } else if (data.isSelection) {
        fragment.tint = selectionTint;
    }
    fragment.material = data.material.toGPU();
    if (data.isGhostMesh) fragment.material.ghostClipEnabled = 1.0F;
    recorder.pushConstants(pipeline, VK_SHADER_STAGE_FRAGMENT_BIT, modelMatrixBytes, sizeof fragment, &fragment);
    recorder.bindVertexBuffer(*slot.vertices);
    recorder.bindIndexBuffer(*slot.indices);
    recorder.drawIndexed(slot.indexCount, 1);
    // Deferred until all triangles are recorded. The item notes which slot was drawn, so the edges
    // are paired with that slot's vertices.
    if (data.showWireframe) wireframes.push_back({id, &data, b});
    return standIn != nullptr;
}

// Draws the queued edges over the finished triangles and builds missing edge buffers on the way.
// An item that cannot be drawn is passed over and the others still are.
void MeshRenderer::drawWireframes(FrameRecorder& recorder, const VulkanDescriptorSet& set,
                                  const std::vector<WireframeItem>& items) {
    if (items.empty() || !wireframePipeline_) return;
    recorder.bindPipeline(*wireframePipeline_, "wireframe");
    // Bound again because this pipeline's push constant range differs: Vulkan then counts the
    // layouts as incompatible, and the set bound for the triangle pipelines does not carry over.
    recorder.bindDescriptorSet(*wireframePipeline_, set);
    for (const WireframeItem& item : items) {
        Slot& slot = buffers_.at(item.id).slots[static_cast<std::size_t>(item.slot)];
        // drawEntity uploads without edges, so the cost of extracting them falls only on entities
        // that show a wireframe.
        if (!slot.edges) {
            if (!item.data->mesh) continue;
            try {
                fillEdges(slot, item.data->mesh->indices);
            } catch (const VulkanError& error) {
                PlatformLog::console("[MeshRenderer] Failed to upload wireframe edges: " +
                                     error.description());
                // The slot stays without edges, so the next frame that shows this wireframe tries
                // again.
                continue;
            }
        }
        if (!slot.edges || slot.edgeCount == 0 || !slot.vertices) continue;
        const Mat4f model = modelMatrixOf(*item.data);
        const Vec3f c = item.data->wireframeColor;
        const Vec4f color{c.x, c.y, c.z, 1.0F};
        recorder.pushConstants(*wireframePipeline_, VK_SHADER_STAGE_VERTEX_BIT, 0, modelMatrixBytes, &model);
        recorder.pushConstants(*wireframePipeline_, VK_SHADER_STAGE_FRAGMENT_BIT, modelMatrixBytes, sizeof color, &color);
        recorder.bindVertexBuffer(*slot.vertices);
        recorder.bindIndexBuffer(*slot.edges);
        recorder.drawIndexed(slot.edgeCount, 1);
    }
}

// Converts and uploads a mesh that has at least one triangle, and throws VulkanError when it is
// refused or a buffer fails. Everything is built in a local slot and moved over last, so a throw
// leaves `slot` as it was. Pass an empty slot: the final assignment would drop old buffers
// directly, without going through retire.
void MeshRenderer::fillSlot(Slot& slot, const Mesh& mesh, bool withEdges) {
    if (const auto problem = meshProblem(mesh.vertices.size(), mesh.indices)) refuse(*problem);
    const std::size_t count = mesh.vertices.size();
    auto vertices = std::make_shared<VulkanBuffer>(context_.device, static_cast<int64_t>(count * sizeof(MeshVertexGPU)),
                                                   VulkanBufferUsage::vertex, VulkanMemoryLocation::hostCoherent);
    // The conversion of MeshEntityData::makeGPUVertices, written straight into the mapping.
    auto* out = static_cast<MeshVertexGPU*>(vertices->map());
    for (std::size_t i = 0; i < count; ++i) {
        // A vertex without a normal of its own gets one along +Y; normals beyond the vertex count
        // are ignored.
        out[i] = MeshVertexGPU(mesh.vertices[i], i < mesh.normals.size() ? mesh.normals[i] : Vec3f{0, 1, 0});
    }
    flushIfNeeded(*vertices);
    // Rounded down to whole triangles: of 8 indices, 6 are uploaded and drawn.
    const std::size_t drawn = mesh.indices.size() - mesh.indices.size() % 3;
    Slot made;
    std::tie(made.low, made.high) = boundsOf(std::span<const Vec3f>(mesh.vertices), [](Vec3f p) { return p; });
    made.vertices = std::move(vertices);
    made.vertexCount = static_cast<uint32_t>(count);
    made.indices = filledBuffer(context_.device, mesh.indices.data(), drawn * sizeof(uint32_t), VulkanBufferUsage::index);
    made.indexCount = static_cast<uint32_t>(drawn);
    if (withEdges) fillEdges(made, mesh.indices);
    slot = std::move(made);
}

// Leaves the slot without an edge buffer when there are no edges, which drawWireframes checks for.
// The indices must already have passed meshProblem, as they are not tested here.
void MeshRenderer::fillEdges(Slot& slot, std::span<const uint32_t> indices) {
    const std::vector<uint32_t> edges = extractEdges(indices);
    if (edges.empty()) return;
    slot.edges = filledBuffer(context_.device, edges.data(), edges.size() * sizeof(uint32_t), VulkanBufferUsage::index);
    slot.edgeCount = static_cast<uint32_t>(edges.size());
}

// Empties a slot whose buffers a frame in flight may still be reading, by passing them to the
// context's retire hook. Without a hook this reference is released at once. Calling it on an empty
// slot does nothing.
void MeshRenderer::retire(Slot& slot) {
    for (std::shared_ptr<VulkanBuffer>* buffer : {&slot.vertices, &slot.indices, &slot.edges}) {
        if (*buffer && context_.retireBuffer) context_.retireBuffer(std::move(*buffer));
        buffer->reset();
    }
    // Clears the counts and the box as well, so the slot reads as never filled.
    slot = Slot{};
}

// Replaces the entity's mesh with the one in its record, edges included. A record without a mesh
// changes nothing.
void MeshRenderer::reuploadMesh(const EntityId& id, const MeshEntityData& data) {
    if (!data.mesh) return;
    if (!hasTriangles(data.mesh->vertices.size(), data.mesh->indices.size())) {
        // Nothing to draw any more: what the entity drew goes once no frame reads it.
        entityRemoved(id);
        return;
    }
    try {
        Slot filled;
        fillSlot(filled, *data.mesh, true);
        install(id, std::move(filled));
    } catch (const VulkanError& error) {
        PlatformLog::console("[MeshRenderer] Failed to reupload mesh: " + error.description());
        // The mark only stops the first-draw upload in drawEntity; an entity that already has an
        // active mesh goes on drawing it.
        refused_.insert(id);
    }
}

// Takes vertices already in GPU layout and copies them without conversion. Input without a
// triangle returns early and a failure is only logged; in both cases the entity keeps its buffers,
// and it is not marked as refused.
void MeshRenderer::reuploadPrecomputedMesh(const EntityId& id, std::span<const MeshVertexGPU> gpuVertices,
                                           std::span<const uint32_t> gpuIndices,
                                           std::span<const uint32_t> wireframeEdgeIndices) {
    if (!hasTriangles(gpuVertices.size(), gpuIndices.size())) return;
    try {
        // The edge list indexes the same vertex buffer, so it is checked along with the triangles
        // before anything is allocated.
        if (const auto problem = meshProblem(gpuVertices.size(), gpuIndices, wireframeEdgeIndices)) refuse(*problem);
        const std::size_t drawn = gpuIndices.size() - gpuIndices.size() % 3;
        Slot filled;
        filled.vertices = filledBuffer(context_.device, gpuVertices.data(), gpuVertices.size_bytes(),
                                       VulkanBufferUsage::vertex);
        filled.vertexCount = static_cast<uint32_t>(gpuVertices.size());
        std::tie(filled.low, filled.high) =
            boundsOf(gpuVertices, [](const MeshVertexGPU& v) { return Vec3f{v.posX, v.posY, v.posZ}; });
        filled.indices = filledBuffer(context_.device, gpuIndices.data(), drawn * sizeof(uint32_t),
                                      VulkanBufferUsage::index);
        filled.indexCount = static_cast<uint32_t>(drawn);
        if (!wireframeEdgeIndices.empty()) {
            // Edges are pairs, so an odd index at the end is dropped: 7 become 6, and a single one
            // makes no buffer. A slot left without edges gets them in drawWireframes, from the
            // mesh in the entity's record.
            const std::size_t edges = wireframeEdgeIndices.size() - wireframeEdgeIndices.size() % 2;
            if (edges > 0) {
                filled.edges = filledBuffer(context_.device, wireframeEdgeIndices.data(), edges * sizeof(uint32_t),
                                            VulkanBufferUsage::index);
                filled.edgeCount = static_cast<uint32_t>(edges);
            }
        }
        install(id, std::move(filled));
    } catch (const VulkanError& error) {
        PlatformLog::console("[MeshRenderer] Failed to reupload precomputed mesh: " + error.description());
    }
}

void MeshRenderer::install(const EntityId& id, Slot filled) {
    EntityBuffers& entity = buffers_[id];
    // A new mesh drops the entity's stand-in (VulkanScene does so in the record).
    retire(entity.standIn);
    entity.standInRefused = false;
    // Alternates between 0 and 1. The slot that was active keeps its buffers until the install
    // after this one retires them.
    const auto next = static_cast<std::size_t>(1 - entity.active);
    retire(entity.slots[next]);
    entity.slots[next] = std::move(filled);
    entity.active = static_cast<int64_t>(next);
    // A valid mesh has arrived, so an earlier refusal no longer applies.
    refused_.erase(id);
}

void MeshRenderer::entityRemoved(const EntityId& id) {
    refused_.erase(id);
    const auto found = buffers_.find(id);
    if (found == buffers_.end()) return;
    for (Slot& slot : found->second.slots) retire(slot);
    retire(found->second.standIn);
    buffers_.erase(found);
}

void MeshRenderer::standInChanged(const EntityId& id) {
    const auto found = buffers_.find(id);
    if (found == buffers_.end()) return;
    retire(found->second.standIn);
    found->second.standInRefused = false;
}

std::size_t MeshRenderer::bufferCount() const {
    std::size_t count = 0;
    for (const auto& [id, entity] : buffers_) {
        for (const Slot* slot : {&entity.slots[0], &entity.slots[1], &entity.standIn}) {
            count += (slot->vertices ? 1 : 0) + (slot->indices ? 1 : 0) + (slot->edges ? 1 : 0);
        }
    }
    return count;
}

std::optional<int64_t> MeshRenderer::activeBufferIndex(const EntityId& id) const {
    const auto found = buffers_.find(id);
    if (found == buffers_.end()) return std::nullopt;
    return found->second.active;
}

}  // namespace zintrel
