// The renderer scene: one per 3D view. It owns the render pass and its per-slot framebuffers, one
// command buffer and one camera and viewport uniform buffer per frame slot, the entity tables, the
// entity renderers and what it shares with the render thread. Once per display tick the controller
// sets the camera and calls update(), which records the whole frame into a free slot and posts it;
// the render thread submits and presents it (see Frame/).
//
// Application scenes (document, sketch, test scenes) change what is drawn only through the entity
// operations, the camera and the clear colour; every change shows in the next recorded frame. The
// scene notes whether anything has changed since the last recorded frame (hasChangesToDraw()), so a
// view at rest records no frames: an operation that sets what a record already holds is no change. Identifiers of removed entities stay
// valid keys that find nothing. GPU buffers a renderer replaces are retired with the serial of the
// newest recorded frame and released once that frame has completed.
//
// Main thread only, apart from what the render thread reaches through the FrameHandOff.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelGraphics/Frame/DeferredDeletionQueue.hpp"
#include "ZintrelGraphics/Frame/PlatformRenderHelper.hpp"
#include "ZintrelGraphics/Frame/RenderTargets.hpp"
#include "ZintrelGraphics/Model/EntityTable.hpp"
#include "ZintrelGraphics/Model/TextEntity.hpp"
#include "ZintrelGraphics/Renderers/GizmoRenderer.hpp"
#include "ZintrelGraphics/Renderers/InstancedQuadRenderer.hpp"
#include "ZintrelGraphics/Renderers/MeshRenderer.hpp"
#include "ZintrelGraphics/Renderers/PolygonRenderer.hpp"
#include "ZintrelGraphics/Renderers/TextRenderer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanCommandPool.hpp"
#include "ZintrelGraphics/Vulkan/VulkanRenderPass.hpp"

namespace zintrel {

class VulkanScene {
public:
    static constexpr ClearColor initialClearColor{0.392F, 0.584F, 0.929F, 1.0F};
    // What a selection mesh is always drawn in, and every mesh's wireframe colour at creation.
    static constexpr Vec3f selectionColor{0.3F, 0.6F, 1.0F};
    static constexpr Vec3f defaultWireframeColor{0.5F, 0.7F, 1.0F};

    // Builds the render pass for the helper's formats and sample count, the command buffers,
    // framebuffers, uniform buffers and the six renderers. Throws VulkanError (a slot without a
    // depth view: Custom "Depth buffer not available for frame N"); nothing is left behind.
    // `loadLighting` is where the mesh renderer's lighting textures come from (empty: the lighting
    // files found through the resource locator).
    VulkanScene(std::shared_ptr<const VulkanDevice> device, std::shared_ptr<PlatformRenderHelper> platformHelper,
                LightingLoader loadLighting = {});
    // Cleans up when that was not done (stopping the render thread first).
    ~VulkanScene();
    VulkanScene(const VulkanScene&) = delete;
    VulkanScene& operator=(const VulkanScene&) = delete;

    // Records one frame into a free slot and posts it; false (nothing recorded) while the previous
    // frame still waits in the mailbox, when no slot is free, after a failed resize (until one
    // succeeds) and after cleanup().
    bool update();
    // Whether a frame recorded now would differ from the last recorded one: an entity operation
    // changed a record, the camera or the clear colour differs from what that frame drew with, the
    // size changed, or that frame never reached the screen (dropped from the mailbox by a stop or a
    // resize, or by the render thread after a failed submission). True before the first frame.
    // A frame drawn while the camera moves may show an entity's stand-in (MeshEntityData::standIn);
    // the frame at rest it owes counts as a change until it is recorded.
    bool hasChangesToDraw() const;
    // Whether a frame should be recorded now: hasChangesToDraw(), except that the frame at rest
    // owed after stand-ins were drawn waits until the camera has stayed put for cameraRestDelay
    // (a drag's pauses between pointer moves do not make the moving frames pay for a whole one).
    bool isFrameDue() const;
    // How long the camera stays where a frame drew it before it counts as at rest, in seconds.
    static constexpr double cameraRestDelay = 0.15;
    // The clock of camera motion, in seconds on any steady scale (a steady clock unless set).
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    // Asks for one frame although nothing in the scene changed (a presenter lost its picture).
    void requestFrame() { noteChange(); }
    void signalFrame() { frameSignal_->signal(); }
    // Stops a running render thread, rebuilds targets, framebuffers, viewport uniforms and renderers
    // at the new size and restarts the thread. A zero width or height changes nothing. Errors
    // propagate and leave the thread stopped and no frame recorded until a resize succeeds. A frame
    // recorded while the thread was stopped, and not taken, is dropped.
    void resize(uint32_t width, uint32_t height);
    // Prints "[VulkanScene] Render thread already running" when it runs. Throws what starting does.
    void startRenderThread();
    // Drops an untaken frame, stops the thread, frees every slot; the queue is then idle, so every
    // retired buffer goes too.
    void stopRenderThread();
    void cleanup();

    // The camera of the next frame; update() copies it into the slot's buffer.
    CameraUniforms camera;
    void setCamera(const Mat4f& view, const Mat4f& projection, Vec3f position);
    ClearColor clearColor() const noexcept { return clearColor_; }
    // Also updates the render thread's copy at once.
    void setClearColor(const ClearColor& color);

    const std::shared_ptr<const VulkanDevice>& device() const noexcept { return device_; }
    const std::shared_ptr<PlatformRenderHelper>& platformHelper() const noexcept { return platformHelper_; }
    int64_t maxFramesInFlight() const noexcept { return maxFramesInFlight_; }
    const FrameHandOff& handOff() const noexcept { return handOff_; }
    VkSampleCountFlagBits sampleCount() const { return platformHelper_->sampleCount(); }
    bool msaaEnabled() const { return platformHelper_->msaaEnabled(); }
    VkRenderPass renderPassHandle() const noexcept { return renderPass_->renderPass(); }
    bool isRenderThreadRunning() const noexcept { return platformHelper_->isRenderThreadRunning(); }
    const VulkanBuffer& cameraBuffer(int64_t slot) const { return *cameraBuffers_.at(static_cast<std::size_t>(slot)); }
    const VulkanBuffer& viewportBuffer(int64_t slot) const {
        return *viewportBuffers_.at(static_cast<std::size_t>(slot));
    }
    // Frames recorded so far; also the serial of the newest one.
    int64_t currentFrame() const noexcept { return currentFrame_; }
    int64_t lastReservedFrameIndex() const noexcept { return lastReservedFrameIndex_; }
    bool isCleanedUp() const noexcept { return isCleanedUp_; }

    // Entity operations. Creation returns a fresh identifier; every other operation on an
    // identifier no table holds does nothing (the two mesh updates print a warning).
    EntityId createLineEntity(std::vector<VulkanLineSegment> segments);
    EntityId createCircleEntity(std::vector<VulkanCircle> circles);
    EntityId createPolygonEntity(std::vector<VulkanPolygon> polygons);
    // A selection mesh is always drawn in the fixed selection colour.
    EntityId createMeshEntity(std::optional<Mesh> mesh, bool showWireframe, bool isSelection,
                              std::optional<Color> tintColor, Material material);
    EntityId createGizmoEntity(std::optional<Mesh> mesh, Color tintColor);
    EntityId createTextEntity(std::string text, float fontSize, Color color, TextAnchor anchor);
    EntityId createScreenSpaceTextEntity(std::string text, float fontSize, Color color, TextAnchor anchor);

    void updateLineEntity(const EntityId& id, std::vector<VulkanLineSegment> segments);
    void updateCircleEntity(const EntityId& id, std::vector<VulkanCircle> circles);
    // Marks the polygons stale whether or not the identifier is known, unless the entity holds these
    // polygons already.
    void updatePolygonEntity(const EntityId& id, std::vector<VulkanPolygon> polygons);

    void updateMeshEntity(const EntityId& id, std::optional<Mesh> mesh);
    // The same, sharing a mesh its maker keeps.
    void updateMeshEntity(const EntityId& id, std::shared_ptr<const Mesh> mesh);
    void updateMeshEntityPrecomputed(const EntityId& id, std::optional<Mesh> mesh, std::vector<MeshVertexGPU> gpuVertices,
                                     std::vector<uint32_t> gpuIndices, std::vector<uint32_t> wireframeEdgeIndices);
    // The same with a mesh its maker keeps as well: the entity shares it, nothing is copied.
    void updateMeshEntityPrecomputed(const EntityId& id, std::shared_ptr<const Mesh> mesh,
                                     std::vector<MeshVertexGPU> gpuVertices, std::vector<uint32_t> gpuIndices,
                                     std::vector<uint32_t> wireframeEdgeIndices);
    void updateMeshMaterial(const EntityId& id, Material material);
    void setMeshWireframe(const EntityId& id, bool enabled);
    void setMeshEntityTransform(const EntityId& id, Transform transform);
    void setMeshTintColor(const EntityId& id, std::optional<Color> tintColor);
    void setMeshEntityModelMatrix(const EntityId& id, const Mat4f& matrix);
    void setMeshEntityGhost(const EntityId& id, bool isGhost);
    // Marks the entity's meshes as the closed surface of solids (MeshEntityData::isClosed).
    void setMeshEntityClosed(const EntityId& id, bool isClosed);
    // The entity's stand-in while the camera moves (MeshEntityData::standIn), or none for null. The
    // picture at rest does not change, so no frame is asked for.
    void setMeshEntityStandIn(const EntityId& id, std::shared_ptr<const Mesh> standIn, float deviation);
    bool hasMeshEntity(const EntityId& id) const { return meshEntities_.contains(id); }
    std::optional<MeshEntityData> meshEntity(const EntityId& id) const;

    // Only the given values change; an unchanged text, size or anchor never forces a new layout,
    // and a colour recolours the laid-out glyphs.
    void updateTextEntity(const EntityId& id, std::optional<std::string> text, std::optional<float> fontSize,
                          std::optional<Color> color, std::optional<TextAnchor> anchor);
    void setTextPosition(const EntityId& id, Vec3f position);
    std::optional<TextEntityData> textEntity(const EntityId& id) const;

    std::optional<LineEntityData> lineEntity(const EntityId& id) const;
    std::optional<CircleEntityData> circleEntity(const EntityId& id) const;
    std::optional<PolygonEntityData> polygonEntity(const EntityId& id) const;

    void removeLineEntity(const EntityId& id);
    void removeCircleEntity(const EntityId& id);
    // Marks the polygons stale whether or not the identifier is known.
    void removePolygonEntity(const EntityId& id);
    void removeMeshEntity(const EntityId& id);
    void removeGizmoEntity(const EntityId& id);
    void removeTextEntity(const EntityId& id);

    // The first table holding the identifier, in the order line, circle, polygon, mesh, gizmo,
    // text, gets the visibility.
    void setEntityVisible(const EntityId& id, bool visible);
    // Empties every table (identifiers go stale) and marks the polygons stale.
    void clearAllEntities();

    // Keeps `buffer` until every frame recorded so far has completed.
    void queueBufferDeletion(std::shared_ptr<VulkanBuffer> buffer);
    // Every frame up to `completedSerial` has completed (the render thread says so).
    void cleanupCompletedBuffers(int64_t completedSerial) { retired_->releaseCompleted(completedSerial); }
    std::size_t pendingBufferDeletionCount() const { return retired_->size(); }

    // The renderers, for inspection; null until built (and after cleanup).
    const LineRenderer* lineRenderer() const noexcept { return lineRenderer_.get(); }
    const CircleRenderer* circleRenderer() const noexcept { return circleRenderer_.get(); }
    const PolygonRenderer* polygonRenderer() const noexcept { return polygonRenderer_.get(); }
    const MeshRenderer* meshRenderer() const noexcept { return meshRenderer_.get(); }
    const GizmoRenderer* gizmoRenderer() const noexcept { return gizmoRenderer_.get(); }
    const TextRenderer* textRenderer() const noexcept { return textRenderer_.get(); }
    std::size_t textEntityCount() const noexcept { return textEntities_.size(); }
    std::size_t gizmoEntityCount() const noexcept { return gizmoEntities_.size(); }

    // While set, every recorded command is also noted in `log` (see FrameRecorder).
    void setRecordingLog(std::vector<std::string>* log) { recordingLog_ = log; }

private:
    void createFramebuffers();
    void updateViewportUniforms();
    void createEntityRenderers();
    // Whether it drew a stand-in (the camera moving).
    bool recordFrame(VkCommandBuffer commandBuffer, int64_t slot, bool cameraMoving);
    bool differsFromDrawn() const;
    bool cameraMovedSinceDrawn() const;
    double now() const;
    void markPolygonsStale();
    void checkMainThread() const;
    void noteChange() noexcept { ++changeCount_; }
    // Takes back a recorded frame no thread took, noting its change as not drawn.
    void dropPendingFrame();
    // Runs `change` on the record when the table holds it, noting a change; true when it did.
    template <class Record, class Change>
    bool changeRecord(EntityTable<Record>& table, const EntityId& id, Change&& change);
    // Sets one field of the record when the table holds it and the value differs, noting a change.
    template <class Record, class Field, class Value>
    void setField(EntityTable<Record>& table, const EntityId& id, Field Record::*field, Value&& value);

    std::shared_ptr<const VulkanDevice> device_;
    std::shared_ptr<PlatformRenderHelper> platformHelper_;
    int64_t maxFramesInFlight_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::unique_ptr<VulkanRenderPass> renderPass_;
    // With multisampling: the single-sample pass a moving frame that draws stand-ins is drawn in
    // (into the frame's resolve image, with depth images of its own), at a fraction of the cost of
    // four samples a pixel on a CPU driver. The frame at rest is drawn multisampled as ever.
    std::unique_ptr<VulkanRenderPass> singleSamplePass_;
    std::vector<std::unique_ptr<RenderTargetImage>> singleSampleDepth_;
    std::vector<VkFramebuffer> framebufferStorage_;
    std::unique_ptr<VulkanCommandPool> commandPool_;
    std::vector<VkCommandBuffer> commandBuffers_;
    std::vector<std::shared_ptr<VulkanBuffer>> cameraBuffers_;
    std::vector<std::shared_ptr<VulkanBuffer>> viewportBuffers_;
    std::shared_ptr<DeferredDeletionQueue> retired_ = std::make_shared<DeferredDeletionQueue>();
    FrameHandOff handOff_;
    std::shared_ptr<FrameSignal> frameSignal_;

    EntityTable<LineEntityData> lineEntities_;
    EntityTable<CircleEntityData> circleEntities_;
    EntityTable<PolygonEntityData> polygonEntities_;
    EntityTable<MeshEntityData> meshEntities_;
    EntityTable<GizmoEntityData> gizmoEntities_;
    EntityTable<TextEntityData> textEntities_;

    std::unique_ptr<LineRenderer> lineRenderer_;
    std::unique_ptr<CircleRenderer> circleRenderer_;
    std::unique_ptr<PolygonRenderer> polygonRenderer_;
    std::unique_ptr<MeshRenderer> meshRenderer_;
    std::unique_ptr<GizmoRenderer> gizmoRenderer_;
    std::unique_ptr<TextRenderer> textRenderer_;
    LightingLoader loadLighting_;

    int64_t currentFrame_ = 0;
    int64_t lastReservedFrameIndex_ = 0;
    // Changes noted so far, and how many of them, and which camera and dropped-frame count, the
    // last recorded frame drew with.
    int64_t changeCount_ = 1;
    int64_t drawnChangeCount_ = 0;
    CameraUniforms drawnCamera_;
    int64_t drawnDroppedFrames_ = 0;
    // When a recorded frame last drew the camera somewhere new (minus infinity: never), and whether
    // the newest recorded frame drew a stand-in, so that a frame at rest is owed.
    double lastCameraMove_ = -std::numeric_limits<double>::infinity();
    bool restingFrameOwed_ = false;
    std::function<double()> clock_;
    ClearColor clearColor_ = initialClearColor;
    bool isCleanedUp_ = false;
    bool targetsValid_ = true;
    std::vector<std::string>* recordingLog_ = nullptr;
};

}  // namespace zintrel
