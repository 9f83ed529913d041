// The 3D view of the current part of a document window. It reaches the document only through its
// data source (held weakly: the editor hub owns the scene), shows the part by filling entities of
// the renderer scene it is attached to, and refreshes progressively: it has the data source show the
// document, and the window's part evaluation, asked by the hub, evaluates the part (or reuses the
// geometry stored in it while its feature hash matches) and tessellates it in three concurrent
// passes of rising quality on the worker pool; each pass hands its mesh, with the GPU arrays made
// beside it, to the main thread through this scene's lock-guarded slot, and update() shows the
// newest one of the current refresh once per frame without ever waiting for a lock. The scene reads
// no part for it and asks no evaluation.
//
// Rules of the hand-off: a newer refresh cancels the older one and advances the generation, so
// nothing of an older refresh is shown; within a refresh a coarser mesh never replaces a finer one.
// The scene writes nothing back into the document: the standard mesh is the window's part
// evaluation's, which publishes it, and the hub stores what it publishes. Failures are reported once, keeping what is on screen. A refresh that left nothing on screen is started
// again after 2 seconds (self-healing), unless a refresh of the current generation still runs.
//
// An assembly shows every leaf part as a mesh entity of its own, under its entry key (the leaf's
// entry id xored with every enclosing sub-assembly entry's id), placed by its entry transform: all
// parts and passes are tessellated at once in the background, a per-refresh collector decides which
// pass of a part may still be shown, and the main thread applies the accepted ones in arrival order
// (never one coarser than what the entry shows). A visibility scope narrows the view to one part or
// one sub-assembly; a click finds the nearest visible part under the pointer.
//
// With face selection on, a click on a planar face of the part reports its sketch plane and
// highlights the face; hovering highlights the planar face under the pointer. A click before
// anything is shown picks in the part's evaluation when the window's part evaluation has it ready,
// and otherwise asks for it on the pool and is answered by a later frame: the main thread never
// waits for an evaluation.
//
// A left press on an assembly part selects it and starts a drag: every drag event hands the
// pointer's motion in the camera's view plane (and, with horizontal motion, a turn about a coaxial
// mate's axis) to the drag's model (AssemblyDrag), which moves the entry and solves the mates with
// a capped number of iterations, and moves the entities to the placements it gives back, leaving
// the document alone; the release writes the model's placements, solved once more with the
// solver's own settings, as one undo step. While a mate is being created, left presses pick its
// two faces instead, each checked against the mate kind and marked by a tinted overlay.
//
// The background passes share only the boxes of RefreshBoxes and the part-update box with the
// scene; the scene may be dropped while they run. Main thread only.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ZintrelCore/Concurrency/Clock.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelCore/Solver/AssemblyDrag.hpp"
#include "ZintrelCore/Tessellation/HitTesting.hpp"
#include "ZintrelGraphics/DocumentScene/AssemblyRefresh.hpp"
#include "ZintrelGraphics/DocumentScene/PartGeometry.hpp"
#include "ZintrelGraphics/DocumentScene/RefreshPasses.hpp"
#include "ZintrelGraphics/DocumentScene/RefreshReport.hpp"
#include "ZintrelGraphics/Model/Material.hpp"
#include "ZintrelGraphics/Model/OrbitCamera.hpp"
#include "ZintrelGraphics/Scene/AxisGizmo.hpp"
#include "ZintrelGraphics/Viewer/ViewerScenes.hpp"

namespace zintrel {

class VulkanDocumentScene final : public ViewerDocumentScene {
public:
    // How the scene runs its refreshes; the defaults are the application's.
    struct Settings {
        WorkerPool* pool = nullptr;  // the process's shared pool when null; must outlive the scene's tasks
        std::vector<TriangulationQuality> passes = standardPasses();
        CheckpointHook checkpointHook;  // tests hold passes at their checkpoints
        Clock clock = systemClock();    // timings and self-healing; read on the passes' threads too
    };

    // Seconds after a refresh before a missing mesh is refreshed again.
    static constexpr double selfHealingDelay = 2.0;
    static constexpr Vec3f clearColor{0.15F, 0.15F, 0.18F};
    // Where the view starts, and the view of reset() with nothing to frame.
    static constexpr float initialDistance = 200;
    static constexpr float emptyFramingDistance = 20;
    static constexpr float framingFactor = 2.5F;  // distance = 2.5 x the largest extent framed

    explicit VulkanDocumentScene(std::weak_ptr<CADDocumentDataSource> dataSource);
    VulkanDocumentScene(std::weak_ptr<CADDocumentDataSource> dataSource, Settings settings);
    ~VulkanDocumentScene() override;
    VulkanDocumentScene(const VulkanDocumentScene&) = delete;
    VulkanDocumentScene& operator=(const VulkanDocumentScene&) = delete;

    // ---- Driven by the viewer controller ----
    // Creates the part, line and selection entities and the gizmo; shows the cached mesh (and
    // uploads the camera) or, with nothing cached, starts a refresh.
    void attachToScene(const std::shared_ptr<VulkanScene>& scene) override;
    void handleInput(const InputEvent& event) override;
    // Keeps the size, sets the camera's aspect ratio and uploads the camera. A size that is zero,
    // negative or not finite keeps the previous one.
    void setViewportSize(float width, float height) override;
    // Per frame: the pending mesh, the pending error, self-healing, the camera upload.
    void update() override;

    // ---- Refresh ----
    // Has the data source show the document (showDocument: the hub asks the window's part
    // evaluation, which supersedes what it showed before) with the passes going to this scene's
    // slots, and shows them as they come; nothing once the data source is gone.
    void refresh();
    // The frames of another view (an open sketch) call this instead of update(), so here the
    // refresh ends as the user sees it: a pending failure is reported, and once the refresh's
    // passes have all finished the scene is no longer processing, though its mesh waits for the
    // next frame of this scene.
    void endRefreshWhileHidden();
    // Gives the part's entity and every assembly part's its material as the data source last
    // published them (its documentLook); update() does so by itself when a new look is published.
    void refreshMaterial();

    // ---- Camera ----
    void resetCamera();
    void resetCamera(Vec3f target, float distance);
    void focusOnSelection();
    DOdi::CameraState getCameraState() const;
    void applyCameraState(const DOdi::CameraState& state);

    // ---- View state ----
    bool showWireframe() const noexcept { return showWireframe_; }
    // Always applied to the entities, also when unchanged.
    void setShowWireframe(bool on);
    bool debugUVPreview() const noexcept { return debugUVPreview_; }
    // A change refreshes.
    void setDebugUVPreview(bool on);
    bool faceSelectionEnabled() const noexcept { return faceSelectionEnabled_; }
    // Turning it off keeps a highlight; clearFaceSelection() removes it.
    void setFaceSelectionEnabled(bool on) { faceSelectionEnabled_ = on; }

    // ---- Face selection ----
    // Highlights the face of the part's snapshot with that id (an overlay on its surface); nothing
    // without a scene, selection entity, snapshot or such a face.
    void showSelectedFace(const UUID& faceId);
    void clearFaceSelection();
    const std::optional<UUID>& selectedFaceId() const noexcept { return selectedFaceId_; }

    // ---- Assembly ----
    // Which assembly parts are shown: one part by its entry key, the parts inside one sub-assembly
    // entry (at any depth), or all.
    struct SinglePart {
        UUID entryKey;
        bool operator==(const SinglePart&) const = default;
    };
    struct SubAssemblyScope {
        UUID scopeEntryId;
        bool operator==(const SubAssemblyScope&) const = default;
    };
    struct AllParts {
        bool operator==(const AllParts&) const = default;
    };
    using VisibilityScope = std::variant<SinglePart, SubAssemblyScope, AllParts>;
    // What an entry drag moves: a top-level entry, or a part inside the inline sub-assembly that
    // the scope isolates (its entry, index and placement at drag start, and the part's own entry).
    struct RootDrag {
        bool operator==(const RootDrag&) const = default;
    };
    struct SubAssemblyDrag {
        UUID scopeEntryId;
        std::size_t subAssemblyIndex;
        DOdi::EntryTransform parentTransform;
        UUID leafEntryId;
        bool operator==(const SubAssemblyDrag&) const = default;
    };
    using DragContext = std::variant<SubAssemblyDrag, RootDrag>;
    using FaceMap = std::unordered_map<UUID, HitTesting::FeatureFace>;

    // A scope of the parts inside the sub-assembly entry; top-level parts are hidden.
    void setScopedVisibility(const UUID& scopeEntryId);
    // A scope of that one part, or every part for none.
    void setPartVisibility(const std::optional<UUID>& derivedEntityId);
    const VisibilityScope& visibilityScope() const noexcept { return visibilityScope_; }
    // Moves the assembly entities to the placements the data source last published; no
    // tessellation, no upload. update() does so by itself when a new look is published.
    void refreshAssemblyTransforms();
    // The placements of the document's top-level assembly entries as stored; empty for no
    // document or one that is not an assembly.
    static std::map<UUID, DOdi::EntryTransform> extractEntryTransforms(const std::optional<DOdi::DocumentV1_0>& document);
    // The nearest part under the point whose key the scope shows, or none.
    std::optional<UUID> hitTestAssemblyParts(float screenX, float screenY) const;
    // The outermost top-level entry holding the part of that key (the key itself when unknown).
    UUID resolveTopLevelEntryId(const UUID& entryKey) const;
    // The keys of the parts that move with a dragged entry.
    std::vector<UUID> entityIdsForDragTarget(const UUID& entryId) const;
    // Whether the scope shows the part of that key.
    bool isEntityVisibleInScope(const UUID& entryKey) const;
    const std::optional<UUID>& selectedAssemblyEntryId() const noexcept { return selectedAssemblyEntryId_; }
    const DragContext& dragContext() const noexcept { return dragContext_; }

    // ---- Entry dragging ----
    // Tints the entities of these keys in the highlight colour, replacing an earlier highlight;
    // nothing without a scene (the set is then not recorded).
    void highlightMateEntries(const std::set<UUID>& entryKeys);
    void clearMateHighlight();
    const std::set<UUID>& mateHighlightedEntryIds() const noexcept { return mateHighlightedEntryIds_; }
    static constexpr Color mateHighlightColor{0.2F, 0.6F, 1.0F, 1.0F};
    // Radians of free rotation per pixel of horizontal motion.
    static constexpr double freeRotationRate = 0.002;

    bool isDraggingPart() const noexcept { return isDraggingPart_; }
    const std::optional<UUID>& dragTargetEntryId() const noexcept { return dragTargetEntryId_; }
    float dragWorldUnitsPerPixel() const noexcept { return dragWorldUnitsPerPixel_; }
    // What the drag's model holds (see AssemblyDrag) from a press on a part to its release; empty
    // before the first and after a release.
    std::optional<Vec3d> dragFreeRotationAxis() const;
    Vec3d dragAccumulatedOffset() const;
    std::optional<Vec4d> lastSolverRotation() const;
    const std::optional<std::map<UUID, DOdi::EntryTransform>>& lastSolvedTransforms() const;
    const std::map<UUID, DOdi::EntryTransform>& cachedPreDragTransforms() const;

    // ---- Mate surface picking ----
    enum class SurfacePickingMode { inactive, pickingReferenceA, pickingReferenceB };
    enum class SurfacePickingSlot { referenceA, referenceB };
    static constexpr Color referenceAColor{0.3F, 0.5F, 0.9F, 1.0F};
    static constexpr Color referenceBColor{1.0F, 0.55F, 0.1F, 1.0F};
    static constexpr double surfaceOverlayOffset = 0.003;

    // Clears the overlays and both references and waits for reference A of a mate of that kind
    // (any mapped face when none).
    void startSurfacePicking(const std::optional<DOdi::MateKind>& mateKind);
    void stopSurfacePicking();
    // The kind later picks must suit; picked references are not checked again.
    void updateMateKind(DOdi::MateKind mateKind);
    // Removes both overlay entities (nothing without a scene); references and mode stay.
    void clearSurfacePickOverlays();
    // Forgets one slot's reference and overlay and waits for that slot; nothing without a scene.
    void clearPickedReference(SurfacePickingSlot slot);
    // Clears the overlays and shows those of the given references whose faces are known, storing
    // them; a reference given as none keeps the stored one. Waits for A when refA is none, else B.
    void showOverlaysForReferences(const std::optional<DOdi::GeometricReference>& refA,
                                   const std::optional<DOdi::GeometricReference>& refB);
    // The entry key of a reference: its entry id xored with every id of its component path.
    static UUID derivedEntityId(const DOdi::GeometricReference& reference);
    SurfacePickingMode surfacePickingMode() const noexcept { return surfacePickingMode_; }
    const std::optional<DOdi::MateKind>& currentMateKind() const noexcept { return currentMateKind_; }
    const std::optional<DOdi::GeometricReference>& pickedReferenceA() const noexcept { return pickedReferenceA_; }
    const std::optional<DOdi::GeometricReference>& pickedReferenceB() const noexcept { return pickedReferenceB_; }
    const std::optional<EntityId>& surfacePickOverlayA() const noexcept { return surfacePickOverlayA_; }
    const std::optional<EntityId>& surfacePickOverlayB() const noexcept { return surfacePickOverlayB_; }

    // ---- Callbacks (main thread) ----
    std::function<void(const std::exception& error)> onError;
    // While face selection is on: the plane of a clicked planar face; a click that chose none.
    std::function<void(const DOdi::SketchPlane& plane)> onPlanarFaceClicked;
    std::function<void()> onNoFaceClicked;
    // Every left press on an assembly outside surface picking: the part's key, or none.
    std::function<void(const std::optional<UUID>& entryKey)> onAssemblyPartSelected;
    // After a drag's release was committed (also when the commit stopped early): the drag target.
    std::function<void(const UUID& entryId)> onDragEnded;
    // A mate surface was picked into the slot.
    std::function<void(const DOdi::GeometricReference& reference, SurfacePickingSlot slot)> onSurfacePicked;

    // ---- State, for the hub and tests ----
    // Whether background work of a refresh runs: set when a refresh starts its passes, cleared at its
    // first mesh shown or failure reported (or, while another view shows, once its passes have all
    // finished). An observable value (the window's rebuilding notice follows it): the read is
    // recorded by a running withTracking.
    bool isProcessing() const { return isProcessing_.get(); }
    std::exception_ptr lastError() const noexcept { return lastError_; }
    TriangulationQuality currentDisplayedQuality() const noexcept { return currentDisplayedQuality_; }
    int64_t refreshGeneration() const noexcept { return refreshGeneration_; }
    const std::shared_ptr<const Mesh>& cachedMesh() const noexcept { return cachedMesh_; }
    const std::shared_ptr<const BRepSnapshot>& cachedSnapshot() const noexcept { return cachedSnapshot_; }
    const std::optional<EntityId>& meshEntityId() const noexcept { return meshEntityId_; }
    const std::optional<EntityId>& lineEntityId() const noexcept { return lineEntityId_; }
    const std::optional<EntityId>& selectionMeshEntityId() const noexcept { return selectionMeshEntityId_; }
    const AxisGizmo& axisGizmo() const noexcept { return axisGizmo_; }
    const OrbitCamera& orbitCamera() const noexcept { return orbitCamera_; }
    OrbitCamera& orbitCamera() noexcept { return orbitCamera_; }
    float viewWidth() const noexcept { return viewWidth_; }
    float viewHeight() const noexcept { return viewHeight_; }
    double lastRefreshTime() const noexcept { return lastRefreshTime_; }
    // The running refresh's task (none before the first).
    const std::optional<DetachedTask>& refreshTask() const noexcept { return refreshTask_; }
    // Whether a pass the running refresh held until its part showed (the coarse pass of a part
    // shown from its stored geometry) has started and not ended yet: the refresh's task ends
    // without it.
    bool heldPassesRunning() const { return shownParts_ && shownParts_->running(); }
    // Where the running refresh hears which parts show (none before the first).
    const std::shared_ptr<ShownParts>& shownParts() const noexcept { return shownParts_; }
    const RefreshBoxes<PendingMeshUpdate>& boxes() const noexcept { return boxes_; }
    const std::shared_ptr<PartUpdateBox>& pendingPartUpdates() const noexcept { return pendingPartUpdates_; }
    // The assembly's tables, by entry key.
    const std::map<UUID, EntityId>& assemblyEntityIds() const noexcept { return assemblyEntityIds_; }
    const std::map<UUID, std::shared_ptr<const Mesh>>& assemblyUntransformedMeshCache() const noexcept {
        return assemblyUntransformedMeshCache_;
    }
    std::size_t assemblyMeshCacheCount() const noexcept { return assemblyUntransformedMeshCache_.size(); }
    const std::map<UUID, DOdi::EntryTransform>& assemblyTransformCache() const noexcept { return assemblyTransformCache_; }
    const std::map<UUID, std::shared_ptr<const BRepSnapshot>>& assemblySnapshotCache() const noexcept {
        return assemblySnapshotCache_;
    }
    const std::map<UUID, FaceMap>& assemblyFaceMap() const noexcept { return assemblyFaceMap_; }
    const std::map<UUID, CADDocumentDataSource::ComponentPath>& assemblyComponentPathMap() const noexcept {
        return assemblyComponentPathMap_;
    }
    const std::map<UUID, Material>& assemblyMaterialCache() const noexcept { return assemblyMaterialCache_; }
    bool hasAutoFitAssemblyCamera() const noexcept { return hasAutoFitAssemblyCamera_; }
    // The stages of the update shown last, as its report printed them (none before the first).
    struct AppliedTiming {
        TriangulationQuality quality;
        double setupTime, detachedSchedulingLatency, evalTime, triTime;  // seconds
        RefreshTiming mainThread;                                         // upload, latency, wait
    };
    const std::optional<AppliedTiming>& lastAppliedTiming() const noexcept { return lastAppliedTiming_; }
    // The material the part is drawn with: the catalogue's for the current part's material id,
    // tinted, as the data source last published it; brushed aluminium before.
    Material resolvedMaterial() const;

    // The centre and largest edge of a mesh's bounding box; nothing for a mesh without vertices.
    struct Bounds {
        Vec3f center;
        float maxExtent;
        bool operator==(const Bounds&) const = default;
    };
    static std::optional<Bounds> computeSingleMeshBounds(const Mesh& mesh);
    // Over the cached assembly meshes at their placements (hidden parts too); none when no vertex
    // is seen.
    std::optional<Bounds> computeAllAssemblyBounds() const;
    std::optional<Bounds> computeAssemblyBounds(const std::set<UUID>& entryKeys) const;

private:
    std::shared_ptr<CADDocumentDataSource> source() const { return dataSource_.lock(); }
    // The data source's look as last published; null before, or once the data source is gone.
    std::shared_ptr<const DocumentLook> publishedLook() const;
    // Gives the entities a newly published look's materials and placements (at each frame).
    void followDocumentLook();
    // A renderer entity for a part's mesh, with the wireframe as set: the surface of its solids,
    // closed (the renderer leaves out the triangles turned away from the viewer) unless the last
    // refresh showed the UV preview.
    EntityId createPartMeshEntity(VulkanScene& scene, Material material) const;
    // Gives the part's entity the stand-in of the refresh it shows, when there is one coarser than
    // its mesh.
    void showStandIn(VulkanScene& scene);
    // Takes a stand-in the current refresh's preview pass left in its box, and shows it.
    void takePendingStandIn();
    // Gives the entity of an assembly entry its part's preview mesh of the current refresh as its
    // stand-in, when the entry shows a finer mesh of that refresh and the preview is coarser.
    void showAssemblyStandIn(VulkanScene& scene, const UUID& entryKey);
    // How far a stand-in may lie from the surface: the preview pass's deviation.
    static float standInDeviation();
    double now() const;
    void uploadCamera() const;
    void applyPendingMeshUpdate();
    void applyPendingError();
    // Ends processing when nothing of the current refresh is still running.
    void endProcessingOnceRefreshed();
    void healIfNeeded();
    void clearMesh();
    // Empties the mesh of that entity when the renderer scene holds it. While the viewer shows
    // another scene (the sketch view) the renderer's tables were emptied at the switch, and this
    // scene's identifiers name nothing there until it is attached again.
    static void clearMeshEntity(VulkanScene& scene, const std::optional<EntityId>& id);
    void frame(const Bounds& bounds);

    // Sets where a part display's passes go: the slot (under the slot rule) and the error box.
    void routePartPasses(DisplayRequest& request, int64_t generation, double t0);
    // A refresh whose passes run: processing, the generation taken, the shown quality reset.
    void beginRefresh(int64_t generation, DetachedTask task, std::shared_ptr<ShownParts> shown);
    // The part mesh cleared, then the assembly's refresh begun (its entries' placements kept, the
    // entries that left forgotten) or, for parts without solids, the view emptied.
    void showAssemblyParts(CADDocumentDataSource::Display& display, int64_t generation,
                           std::shared_ptr<ShownParts> shown);
    void applyPendingPartUpdates();
    void clearAssemblyEntities();
    void forgetAssemblyEntry(const UUID& entryKey);
    void applyVisibilityScope();
    void handleFaceSelectionClick(float x, float y);
    // The rest of a click, once a snapshot is there: the ray's face, its plane, the callbacks.
    void pickFace(const HitTesting::Ray& ray);
    // Takes the evaluation a click asked for as the snapshot to pick in; false (the click told
    // that it found no face) when it holds none.
    bool takeClickedEvaluation(const std::shared_ptr<const PartEvaluation>& evaluation);
    // Asks the window's part evaluation for the part on the pool, the click's ray kept until the
    // answer comes (a later click replaces it).
    void askForClickedEvaluation(const DOdi::PartV1_0& part, std::shared_ptr<PartEvaluator> evaluator,
                                 const HitTesting::Ray& ray);
    // Per frame: the answer of the click waiting for its evaluation, when it has come.
    void answerPendingClick();
    void handleFaceSelectionHover(float x, float y);
    HitTesting::Ray screenToWorldRay(float screenX, float screenY) const;

    bool handleAssemblyInput(const InputEvent& event);
    bool startDrag(float x, float y);
    void endDrag();
    void handlePartDrag(const UUID& entryId, float deltaX, float deltaY);
    void showRootDragStep(const UUID& entryId, const AssemblyDrag::Step& step, Vec3d frameDelta, VulkanScene& scene);
    void showSubAssemblyDragStep(const UUID& derivedId, const AssemblyDrag::Step& step, const SubAssemblyDrag& context,
                                 VulkanScene& scene);
    void applyDragVisualUpdate(const UUID& entryId, Vec3d frameDelta, VulkanScene& scene);
    // Shows a placement on the entity of the key, when it has one.
    void showPlacement(VulkanScene& scene, const UUID& entryKey, const DOdi::EntryTransform& placement);
    void commitDrag();

    bool handleSurfacePick(float screenX, float screenY);
    struct FaceHit {
        UUID entryId;
        UUID faceId;
        double distance;
    };
    std::optional<FaceHit> hitTestAssemblyFace(float screenX, float screenY) const;
    std::optional<UUID> findBRepFaceUUID(const DOdi::GeometricReference& reference) const;
    std::optional<EntityId> createFaceOverlay(const UUID& entryKey, const UUID& faceId, const Color& tint);

    std::weak_ptr<CADDocumentDataSource> dataSource_;
    Settings settings_;
    WorkerPool& pool_;

    // Written on the main thread only, so its followers are told there: the passes on the pool never
    // touch it, their ends reach it through the result slots that update() and endRefreshWhileHidden()
    // take. Notified on a change only: a newer refresh started while one runs tells nobody.
    ObservableProperty<bool> isProcessing_{false};
    std::exception_ptr lastError_;
    bool showWireframe_ = false;
    bool debugUVPreview_ = false;
    bool faceSelectionEnabled_ = false;
    std::shared_ptr<const BRepSnapshot> cachedSnapshot_;
    float viewWidth_ = 1;
    float viewHeight_ = 1;
    std::weak_ptr<VulkanScene> vulkanScene_;
    std::optional<EntityId> meshEntityId_;
    std::optional<EntityId> lineEntityId_;
    std::optional<EntityId> selectionMeshEntityId_;
    std::optional<UUID> selectedFaceId_;
    std::map<UUID, EntityId> assemblyEntityIds_;
    VisibilityScope visibilityScope_ = AllParts{};
    DragContext dragContext_ = RootDrag{};
    bool hasAutoFitAssemblyCamera_ = false;
    std::map<UUID, std::shared_ptr<const Mesh>> assemblyUntransformedMeshCache_;
    std::map<UUID, DOdi::EntryTransform> assemblyTransformCache_;
    std::map<UUID, std::shared_ptr<const BRepSnapshot>> assemblySnapshotCache_;
    std::map<UUID, FaceMap> assemblyFaceMap_;
    std::map<UUID, CADDocumentDataSource::ComponentPath> assemblyComponentPathMap_;
    std::map<UUID, Material> assemblyMaterialCache_;
    // The quality each entry shows in the current generation: a coarser pass appended after a
    // finer one is not applied.
    std::map<UUID, TriangulationQuality> assemblyShownQuality_;
    // Each entry's preview mesh of the current generation, in part space: its entity draws it while
    // the camera moves in place of a finer mesh of that generation (under the entity's placement,
    // as the mesh is drawn).
    std::map<UUID, std::shared_ptr<const Mesh>> assemblyStandIns_;
    std::optional<UUID> selectedAssemblyEntryId_;
    bool isDraggingPart_ = false;
    std::optional<Vec2f> dragStartPosition_;
    std::optional<UUID> dragTargetEntryId_;
    float dragWorldUnitsPerPixel_ = 1;
    std::optional<DOdi::DocumentV1_0> preDragDocument_;
    std::optional<AssemblyDrag> drag_;
    std::set<UUID> mateHighlightedEntryIds_;
    SurfacePickingMode surfacePickingMode_ = SurfacePickingMode::inactive;
    std::optional<DOdi::MateKind> currentMateKind_;
    std::optional<EntityId> surfacePickOverlayA_;
    std::optional<EntityId> surfacePickOverlayB_;
    std::optional<DOdi::GeometricReference> pickedReferenceA_;
    std::optional<DOdi::GeometricReference> pickedReferenceB_;
    std::shared_ptr<const Mesh> cachedMesh_;
    // The data source's look the entities were last given (materials and placements).
    std::shared_ptr<const DocumentLook> followedLook_;
    // The preview pass's mesh of a refresh: the part's entity draws it while the camera moves, in
    // place of a finer mesh of the same refresh (a frame of the holed plates' hundreds of thousands
    // of tiny triangles costs a CPU driver several times the preview's). The pass leaves it in a box
    // of its own, since a finer result may take its place in the hand-off slot before a frame
    // takes it.
    struct StandIn {
        int64_t generation = 0;
        std::shared_ptr<const Mesh> mesh;
    };
    std::shared_ptr<Mutex<std::optional<StandIn>>> standInBox_ = std::make_shared<Mutex<std::optional<StandIn>>>();
    std::optional<StandIn> standIn_;
    // The refresh whose mesh the part's entity shows, or none.
    std::optional<int64_t> shownGeneration_;
    OrbitCamera orbitCamera_{{0, 0, 0}, initialDistance};
    AxisGizmo axisGizmo_;
    RefreshBoxes<PendingMeshUpdate> boxes_;
    std::shared_ptr<PartUpdateBox> pendingPartUpdates_ = std::make_shared<PartUpdateBox>();
    std::optional<DetachedTask> refreshTask_;
    // Where the running refresh hears which parts show (index 0 for the part): the passes it holds
    // until then start there.
    std::shared_ptr<ShownParts> shownParts_;
    TriangulationQuality currentDisplayedQuality_ = TriangulationQuality::preview;
    int64_t refreshGeneration_ = 0;
    double lastRefreshTime_ = 0;
    // What the last refresh began to show: self-healing expects geometry only of a part or an
    // assembly whose passes ran.
    std::optional<CADDocumentDataSource::Display::Kind> shownKind_;
    // Whether the last refresh asked for the UV preview, whose faces lie flat and open: its meshes
    // are not the closed surface of solids.
    bool shownUVPreview_ = false;
    std::optional<AppliedTiming> lastAppliedTiming_;
    // A face click that came while nothing was shown never waits on the main thread: its ray waits
    // here, its evaluation is asked for on the pool and lands in the box under the click's number,
    // and update() answers the click when it is there. A later click replaces the waiting one.
    struct ClickAnswer {
        int64_t click;
        std::shared_ptr<const PartEvaluation> evaluation;  // null when it could not be made
    };
    std::optional<HitTesting::Ray> pendingClickRay_;
    int64_t clickNumber_ = 0;
    std::shared_ptr<Mutex<std::optional<ClickAnswer>>> clickAnswer_ = std::make_shared<Mutex<std::optional<ClickAnswer>>>();
    std::optional<DetachedTask> clickTask_;
};

}  // namespace zintrel
