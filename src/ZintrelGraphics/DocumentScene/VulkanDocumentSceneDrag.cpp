// Dragging assembly parts: the press that selects a part and sets a drag up (what moves, the
// placements before the drag, the world size of a pixel at the part), the drag steps that turn the
// pointer's motion into the view plane's and hand it to the drag's model (AssemblyDrag, which moves
// the entry and solves the mates) and show the placements it gives back, and the release that
// writes the model's placements as one undo step.
//
// A drag event whose world motion is not a number is ignored, so no placement that is not finite
// reaches the screen or the document (the model drops a solve that is not finite).
#include <algorithm>
#include <cmath>
#include <string>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

namespace {

// tan(fovY / 2) of the view's vertical field of view (pi/4 in single precision).
constexpr float halfFieldTangent = 0.41421354F;

bool isFinite(Vec3d v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3d widen(Vec3f v) { return {v.x, v.y, v.z}; }

const std::map<UUID, DOdi::EntryTransform> noPlacements;
const std::optional<std::map<UUID, DOdi::EntryTransform>> noSolvedPlacements;

}  // namespace

// ---- Input and drag start ----

bool VulkanDocumentScene::handleAssemblyInput(const InputEvent& event) {
    if (const auto* down = std::get_if<InputEvent::PointerDown>(&event.value)) {
        if (down->button != PointerButton::left) return false;
        if (surfacePickingMode_ != SurfacePickingMode::inactive) return handleSurfacePick(down->x, down->y);
        return startDrag(down->x, down->y);
    }
    if (const auto* drag = std::get_if<InputEvent::PointerDrag>(&event.value)) {
        if (drag->button != PointerButton::left || !isDraggingPart_ || !dragTargetEntryId_) return false;
        handlePartDrag(*dragTargetEntryId_, drag->deltaX, drag->deltaY);
        return true;
    }
    if (const auto* up = std::get_if<InputEvent::PointerUp>(&event.value)) {
        if (up->button == PointerButton::left) endDrag();
        return false;
    }
    return false;
}

bool VulkanDocumentScene::startDrag(float x, float y) {
    dragStartPosition_ = Vec2f{x, y};
    const std::optional<UUID> hit = hitTestAssemblyParts(x, y);
    selectedAssemblyEntryId_ = hit;
    if (onAssemblyPartSelected) onAssemblyPartSelected(hit);
    if (!hit) {
        dragTargetEntryId_.reset();
        isDraggingPart_ = false;
        return false;
    }
    isDraggingPart_ = true;
    const std::shared_ptr<CADDocumentDataSource> document = source();
    preDragDocument_ = document ? document->currentDocument() : std::nullopt;
    std::map<UUID, DOdi::EntryTransform> preDragTransforms = extractEntryTransforms(preDragDocument_);
    for (const auto& [key, placement] : assemblyTransformCache_) preDragTransforms.emplace(key, placement);
    std::optional<DOdi::Assembly> assembly = document ? document->currentAssembly() : std::nullopt;

    // A part inside the top-level inline sub-assembly that the scope isolates moves within it;
    // anything else moves its outermost entry.
    UUID target = resolveTopLevelEntryId(*hit);
    dragContext_ = RootDrag{};
    std::optional<AssemblyDrag::InSubAssembly> inSubAssembly;
    const auto* scope = std::get_if<SubAssemblyScope>(&visibilityScope_);
    const auto path = assemblyComponentPathMap_.find(*hit);
    if (scope != nullptr && path != assemblyComponentPathMap_.end() && assembly &&
        std::find(path->second.componentPath.begin(), path->second.componentPath.end(), scope->scopeEntryId) !=
            path->second.componentPath.end()) {
        const auto& entries = assembly->entries;
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const DOdi::AssemblyEntry& entry) { return entry.id() == scope->scopeEntryId; });
        if (found != entries.end()) {
            const auto index = static_cast<std::size_t>(found - entries.begin());
            const auto cached = assemblyTransformCache_.find(scope->scopeEntryId);
            const DOdi::EntryTransform parent = cached != assemblyTransformCache_.end() ? cached->second : found->transform;
            target = *hit;
            dragContext_ = SubAssemblyDrag{scope->scopeEntryId, index, parent, path->second.leafEntryId};
            inSubAssembly = AssemblyDrag::InSubAssembly{index, parent, path->second.leafEntryId};
        }
    }
    dragTargetEntryId_ = target;
    const std::string mates = assembly ? std::to_string(assembly->mates.size()) : "-1";
    const std::string entries = assembly ? std::to_string(assembly->entries.size()) : "-1";
    PlatformLog::console("[DragStart] cachedAssembly mates=" + mates + " entries=" + entries +
                         " entityIds=" + std::to_string(assemblyEntityIds_.size()) +
                         " dragTarget=" + target.uuidString().substr(0, 8));
    // The solves read linked parts through the document as it is at each step.
    AssemblyDrag::LinkResolver resolveLinks = [weak = dataSource_](DOdi::Assembly& linked) {
        if (const std::shared_ptr<CADDocumentDataSource> current = weak.lock()) current->resolveLinkedEntries(linked);
    };
    drag_.emplace(std::move(assembly), target, inSubAssembly, std::move(preDragTransforms), std::move(resolveLinks));
    // One pixel moves the part by the world size of a pixel at its depth.
    float depth = orbitCamera_.distance;
    if (const auto placement = assemblyTransformCache_.find(*hit); placement != assemblyTransformCache_.end()) {
        const Vec3d p = placement->second.position;
        const Vec3f eye = orbitCamera_.getPosition();
        const Vec3f forward = unitVector(orbitCamera_.target - eye);
        const Vec3f offset = Vec3f{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)} - eye;
        depth = std::max(dot(offset, forward), 1.0F);
    }
    dragWorldUnitsPerPixel_ = 2.0F * depth * halfFieldTangent / viewHeight_;
    return true;
}

void VulkanDocumentScene::endDrag() {
    if (isDraggingPart_ && dragTargetEntryId_) {
        const UUID target = *dragTargetEntryId_;
        commitDrag();
        if (onDragEnded) onDragEnded(target);
    }
    isDraggingPart_ = false;
    dragStartPosition_.reset();
    preDragDocument_.reset();
    drag_.reset();
    dragTargetEntryId_.reset();
    dragContext_ = RootDrag{};
}

std::optional<Vec3d> VulkanDocumentScene::dragFreeRotationAxis() const {
    return drag_ ? drag_->freeRotationAxis() : std::nullopt;
}

Vec3d VulkanDocumentScene::dragAccumulatedOffset() const { return drag_ ? drag_->accumulatedOffset() : Vec3d{}; }

std::optional<Vec4d> VulkanDocumentScene::lastSolverRotation() const {
    return drag_ ? drag_->lastRotation() : std::nullopt;
}

const std::optional<std::map<UUID, DOdi::EntryTransform>>& VulkanDocumentScene::lastSolvedTransforms() const {
    return drag_ ? drag_->lastSolved() : noSolvedPlacements;
}

const std::map<UUID, DOdi::EntryTransform>& VulkanDocumentScene::cachedPreDragTransforms() const {
    return drag_ ? drag_->preDragTransforms() : noPlacements;
}

void VulkanDocumentScene::highlightMateEntries(const std::set<UUID>& entryKeys) {
    clearMateHighlight();
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    mateHighlightedEntryIds_ = entryKeys;
    for (const UUID& key : entryKeys) {
        if (const auto entity = assemblyEntityIds_.find(key); entity != assemblyEntityIds_.end()) {
            scene->setMeshTintColor(entity->second, mateHighlightColor);
        }
    }
}

void VulkanDocumentScene::clearMateHighlight() {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    for (const UUID& key : mateHighlightedEntryIds_) {
        if (const auto entity = assemblyEntityIds_.find(key); entity != assemblyEntityIds_.end()) {
            scene->setMeshTintColor(entity->second, std::nullopt);
        }
    }
    mateHighlightedEntryIds_.clear();
}

// ---- Drag steps ----

void VulkanDocumentScene::handlePartDrag(const UUID& entryId, float deltaX, float deltaY) {
    if (!drag_) return;
    const Quatf q = orbitCamera_.rotation;
    const Vec3f right = act(q, {1, 0, 0}), up = act(q, {0, 1, 0});
    const float u = dragWorldUnitsPerPixel_;
    const Vec3d motion = widen(right * (deltaX * u) + up * (-deltaY * u));
    // A motion that is no number (a NaN delta, a view without height) would poison every placement
    // after it.
    if (!isFinite(motion)) return;
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) {
        drag_->countMotion(motion);
        return;
    }
    const Vec3f eye = orbitCamera_.getPosition();
    const Vec3d viewDirection = widen(unitVector(orbitCamera_.target - eye));
    const std::optional<AssemblyDrag::Step> step =
        drag_->step({motion, freeRotationRate * static_cast<double>(deltaX), viewDirection});
    if (!step) return;
    if (const auto* sub = std::get_if<SubAssemblyDrag>(&dragContext_)) {
        showSubAssemblyDragStep(entryId, *step, *sub, *scene);
    } else {
        showRootDragStep(entryId, *step, motion, *scene);
    }
}

void VulkanDocumentScene::showRootDragStep(const UUID& entryId, const AssemblyDrag::Step& step, Vec3d frameDelta,
                                           VulkanScene& scene) {
    const std::map<UUID, DOdi::EntryTransform>& preDrag = drag_->preDragTransforms();
    for (const auto& [id, placement] : step.solved) {
        if (assemblyEntityIds_.contains(id)) {
            showPlacement(scene, id, placement);
            assemblyTransformCache_[id] = placement;
            continue;
        }
        // An entry whose parts live under other keys (a sub-assembly): each part keeps its pose
        // relative to the entry as it was when the drag began.
        const auto old = preDrag.find(id);
        const DOdi::EntryTransform inverseOld =
            (old != preDrag.end() ? old->second : DOdi::EntryTransform::identity).inverse();
        for (const UUID& key : entityIdsForDragTarget(id)) {
            if (key == id) continue;
            DOdi::EntryTransform base = DOdi::EntryTransform::identity;
            if (const auto pre = preDrag.find(key); pre != preDrag.end()) {
                base = pre->second;
            } else if (const auto cached = assemblyTransformCache_.find(key); cached != assemblyTransformCache_.end()) {
                base = cached->second;
            }
            const DOdi::EntryTransform moved = placement.composed(inverseOld).composed(base);
            assemblyTransformCache_[key] = moved;
            showPlacement(scene, key, moved);
        }
    }
    // Moved by the motion alone: every part of the entry moves with it.
    if (step.unsolvedDragged) applyDragVisualUpdate(entryId, frameDelta, scene);
}

void VulkanDocumentScene::showSubAssemblyDragStep(const UUID& derivedId, const AssemblyDrag::Step& step,
                                                  const SubAssemblyDrag& context, VulkanScene& scene) {
    for (const auto& [id, placement] : step.solved) {
        const UUID key = id.xored(context.scopeEntryId);
        const DOdi::EntryTransform world = context.parentTransform.composed(placement);
        assemblyTransformCache_[key] = world;
        showPlacement(scene, key, world);
    }
    if (!step.unsolvedDragged) return;
    const DOdi::EntryTransform world = context.parentTransform.composed(*step.unsolvedDragged);
    assemblyTransformCache_[derivedId] = world;
    showPlacement(scene, derivedId, world);
}

void VulkanDocumentScene::applyDragVisualUpdate(const UUID& entryId, Vec3d frameDelta, VulkanScene& scene) {
    for (const UUID& key : entityIdsForDragTarget(entryId)) {
        const auto placement = assemblyTransformCache_.find(key);
        if (placement == assemblyTransformCache_.end()) continue;
        placement->second.position += frameDelta;
        showPlacement(scene, key, placement->second);
    }
}

void VulkanDocumentScene::showPlacement(VulkanScene& scene, const UUID& entryKey, const DOdi::EntryTransform& placement) {
    if (const auto entity = assemblyEntityIds_.find(entryKey); entity != assemblyEntityIds_.end()) {
        scene.setMeshEntityTransform(entity->second, Transform(placement));
    }
}

// ---- Commit ----

// The whole document as it was at the press is the drag's one undo step, pushed before any write;
// then the assembly with the placements the drag's model settled on, stored without the
// notification that would refresh the scenes: the meshes are re-placed from it instead.
void VulkanDocumentScene::commitDrag() {
    if (!drag_ || !drag_->moved()) return;
    const std::shared_ptr<CADDocumentDataSource> document = source();
    if (!document) return;
    if (preDragDocument_) {
        document->pushDocumentUndoCheckpoint(*preDragDocument_);
        preDragDocument_.reset();
    }
    std::optional<DOdi::Assembly> assembly = drag_->assembly() ? drag_->assembly() : document->currentAssembly();
    if (!assembly) return;
    const std::optional<DOdi::Assembly> released = drag_->released(std::move(*assembly));
    if (!released) return;
    document->updateAssembly(*released, false);
    document->markModified();
    refreshAssemblyTransforms();
}

}  // namespace zintrel
