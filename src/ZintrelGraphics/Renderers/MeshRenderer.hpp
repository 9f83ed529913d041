// Lit meshes: the parts and assemblies of the document view, selection highlights over them and the
// ghost geometry behind a sketch. Physically based materials are lit by image-based lighting (black
// placeholders when the lighting files are missing); fixed colours are drawn unlit. Each entity's
// vertex and index buffers are kept across frames in two buffer slots: a re-upload fills the slot not
// being drawn and retires what that slot held through the scene, so frames in flight keep reading
// what they were recorded with. Selection meshes draw after the others with a depth bias toward the
// viewer; an entity may add a wireframe overlay of its triangles' unique edges. A closed entity
// (the surface of solids) seen from outside, wholly beyond the camera's near plane, draws without
// its triangles turned away from the viewer, which its others hide: on a CPU driver they cost as
// much as the ones seen. Where the near plane cuts into it, or the camera is inside, it draws them
// all, as every other entity does.
//
// A mesh without vertices or without a whole triangle makes no buffer and draws nothing. A mesh
// with an index at or beyond its vertex count (the GPU would read out of bounds) is refused at
// upload with one line per mesh, never per frame. A trailing partial triangle is left out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ZintrelGraphics/Model/SceneEntities.hpp"
#include "ZintrelGraphics/Renderers/FrameRecorder.hpp"
#include "ZintrelGraphics/Renderers/RendererContext.hpp"
#include "ZintrelGraphics/Renderers/RendererSupport.hpp"
#include "ZintrelGraphics/Resources/IBLResources.hpp"

namespace zintrel {

class VulkanCubemap;
class VulkanTexture;

// Every undirected edge of the triangles (a, b, c) at (i, i + 1, i + 2) once, as a line list, each
// in the order of the first triangle that has it; indices after the last whole triangle are ignored.
std::vector<uint32_t> extractEdges(std::span<const uint32_t> indices);

// Why a mesh must not be drawn, or nothing when it may: an index (of the triangles, or of the edges
// when given) at or beyond the vertex count, or counts beyond what a draw can address.
std::optional<std::string> meshProblem(std::size_t vertexCount, std::span<const uint32_t> indices,
                                       std::span<const uint32_t> edgeIndices = {});
// Whether there is anything to draw: some vertices and at least one whole triangle.
bool hasTriangles(std::size_t vertexCount, std::size_t indexCount);

// Where the lighting textures come from; throws when they cannot be loaded.
using LightingLoader = std::function<std::shared_ptr<IBLResources>(const std::shared_ptr<const VulkanDevice>&)>;

class MeshRenderer {
public:
    // Shaders, lighting (or the placeholders, printing "[MeshRenderer] Warning: IBL resources not
    // found, using placeholder textures: <reason>"), descriptor sets and both pipelines. An empty
    // loader loads the lighting files through the resource locator. Throws VulkanError.
    MeshRenderer(const RendererContext& context, const LightingLoader& loadLighting = {});

    // Points the slot's camera binding at `cameraBuffer`; once per frame, before render().
    void prepareFrame(int64_t frameIndex, const VulkanBuffer& cameraBuffer);
    // Draws the given entities (the scene's choice: its visible ghosts, or all its other meshes):
    // plain ones, then selections with the depth bias, then the wireframe overlays, seen through
    // `viewProjection` (the frame's projection times its view). While the camera moves,
    // `movingPixelScale` is the pixels a unit of length covers at depth 1, and an entity whose
    // stand-in deviates at most a pixel wherever it lies draws the stand-in (not with its wireframe
    // shown, nor where the near plane cuts its box). Whether some stand-in was drawn. Never throws.
    bool render(FrameRecorder& recorder, int64_t frameIndex,
                const std::vector<std::pair<EntityId, const MeshEntityData*>>& entities, const Mat4f& viewProjection,
                std::optional<float> movingPixelScale = std::nullopt);

    // Whether render() with the same arguments would draw some stand-in (making their buffers now).
    bool drawsAStandIn(const std::vector<std::pair<EntityId, const MeshEntityData*>>& entities,
                       const Mat4f& viewProjection, float movingPixelScale);

    // New geometry for an entity, into the slot not being drawn. Never throws; failures print one
    // line and leave the entity drawing what it drew.
    void reuploadMesh(const EntityId& id, const MeshEntityData& data);
    void reuploadPrecomputedMesh(const EntityId& id, std::span<const MeshVertexGPU> gpuVertices,
                                 std::span<const uint32_t> gpuIndices, std::span<const uint32_t> wireframeEdgeIndices);
    // The entity left the scene: its buffers are retired and its state forgotten.
    void entityRemoved(const EntityId& id);
    // The entity's stand-in changed: the buffers of the old one are retired (the new one is
    // uploaded when first drawn).
    void standInChanged(const EntityId& id);

    bool usesPlaceholderLighting() const noexcept { return !lighting_; }
    // Buffers held for entities (vertex, index and edge buffers of both slots and of the stand-in).
    std::size_t bufferCount() const;
    // The slot an entity draws from, when it has buffers.
    std::optional<int64_t> activeBufferIndex(const EntityId& id) const;

private:
    struct Slot {
        std::shared_ptr<VulkanBuffer> vertices;
        std::shared_ptr<VulkanBuffer> indices;
        uint32_t indexCount = 0;  // whole triangles only
        uint32_t vertexCount = 0;
        std::shared_ptr<VulkanBuffer> edges;
        uint32_t edgeCount = 0;
        Vec3f low, high;  // the vertices' bounding box in the entity's own space
    };
    struct EntityBuffers {
        std::array<Slot, 2> slots;
        int64_t active = 0;
        Slot standIn;
        bool standInRefused = false;  // its upload failed: the mesh is drawn instead
    };
    struct WireframeItem {
        EntityId id;
        const MeshEntityData* data;
        int64_t slot;
    };

    // Whether it drew the entity's stand-in.
    bool drawEntity(FrameRecorder& recorder, const EntityId& id, const MeshEntityData& data, const Mat4f& viewProjection,
                    std::optional<float> movingPixelScale, const VulkanPipeline*& bound,
                    std::vector<WireframeItem>& wireframes);
    // The stand-in's buffers when the moving frame may draw it instead of the entity's mesh.
    const Slot* standInFor(const EntityId& id, const MeshEntityData& data, const Mat4f& clip, float pixelScale);
    void drawWireframes(FrameRecorder& recorder, const VulkanDescriptorSet& set, const std::vector<WireframeItem>& items);
    // Fills `slot` from the mesh (edges too when asked); throws VulkanError with the problem.
    void fillSlot(Slot& slot, const Mesh& mesh, bool withEdges);
    void fillEdges(Slot& slot, std::span<const uint32_t> indices);
    void retire(Slot& slot);
    // Makes `filled` the entity's active slot, in place of the one not drawn (whose buffers retire).
    void install(const EntityId& id, Slot filled);

    RendererContext context_;
    std::shared_ptr<IBLResources> lighting_;
    std::shared_ptr<VulkanCubemap> placeholderCubemap_;
    std::shared_ptr<VulkanTexture> placeholderLUT_;
    std::shared_ptr<VulkanDescriptorSetLayout> layout_;
    std::shared_ptr<VulkanDescriptorPool> pool_;
    std::vector<std::unique_ptr<VulkanDescriptorSet>> sets_;
    std::shared_ptr<VulkanPipeline> pipeline_;
    // pipeline_ without the triangles turned away from the viewer, for closed entities seen from outside.
    std::shared_ptr<VulkanPipeline> closedPipeline_;
    std::shared_ptr<VulkanPipeline> wireframePipeline_;
    std::unordered_map<EntityId, EntityBuffers> buffers_;
    // Entities whose mesh was refused, so a frame does not retry (and report) it again.
    std::unordered_set<EntityId> refused_;
};

}  // namespace zintrel
