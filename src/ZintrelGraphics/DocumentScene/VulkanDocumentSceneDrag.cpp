// Dragging assembly parts: the press that selects a part and sets a drag up (what moves, the
// placements before the drag, the world size of a pixel at the part, the free rotation axis), the
// drag steps that move the part in the view plane and solve the mates live without touching the
// document, and the release that writes the placements as one undo step.
//
// No placement that is not finite reaches the screen or the document: a drag event whose world
// motion is not finite is ignored, and a solve whose result holds a non-finite number is neither
// shown nor written, so the last finite placement stays.
#include <algorithm>
#include <cmath>
#include <string>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"
#include "ZintrelGraphics/DocumentScene/ScenePicking.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

namespace {

// tan(fovY / 2) of the view's vertical field of view (pi/4 in single precision).
constexpr float halfFieldTangent = 0.41421354F;

bool isFinite(Vec3d v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool isFinite(const Vec4d& q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }
bool isFinite(const DOdi::EntryTransform& t) { return isFinite(t.position) && isFinite(t.rotation); }
bool allFinite(const AssemblyMateBridge::MateSolveResult& result) {
    return std::all_of(result.transforms.begin(), result.transforms.end(),
                       [](const auto& entry) { return isFinite(entry.second); });
}

Vec3d widen(Vec3f v) { return {v.x, v.y, v.z}; }

// The first entry with the id, or null.
DOdi::AssemblyEntry* entryWithId(DOdi::Assembly& assembly, const UUID& id) {
    const auto found = std::find_if(assembly.entries.begin(), assembly.entries.end(),
                                    [&](const DOdi::AssemblyEntry& entry) { return entry.id() == id; });
    return found != assembly.entries.end() ? &*found : nullptr;
}

bool namesEntry(const DOdi::AssemblyMate& mate, const UUID& entryId) {
    return mate.referenceA.entryId == entryId || (mate.referenceB && mate.referenceB->entryId == entryId);
}

bool hasCoaxialMateOn(const DOdi::Assembly& assembly, const UUID& entryId) {
    return std::any_of(assembly.mates.begin(), assembly.mates.end(), [&](const DOdi::AssemblyMate& mate) {
        return mate.kind == DOdi::MateKind::coaxial && namesEntry(mate, entryId);
    });
}

// Every entry's placement by id, overwritten by the solve's.
std::map<UUID, DOdi::EntryTransform> placementsAfter(const DOdi::Assembly& assembly,
                                                      const AssemblyMateBridge::MateSolveResult* result) {
    std::map<UUID, DOdi::EntryTransform> placements;
    for (const DOdi::AssemblyEntry& entry : assembly.entries) placements[entry.id()] = entry.transform;
    if (result != nullptr) {
        for (const auto& [id, transform] : result->transforms) placements[id] = transform;
    }
    return placements;
}

// Every entry of the assembly whose id the table holds takes that placement.
void takePlacements(DOdi::Assembly& assembly, const std::map<UUID, DOdi::EntryTransform>& placements) {
    for (DOdi::AssemblyEntry& entry : assembly.entries) {
        if (const auto found = placements.find(entry.id()); found != placements.end()) entry.transform = found->second;
    }
}

// The first entry with each id of the result takes its placement.
void takeSolved(DOdi::Assembly& assembly, const AssemblyMateBridge::MateSolveResult& result) {
    for (const auto& [id, transform] : result.transforms) {
        if (DOdi::AssemblyEntry* entry = entryWithId(assembly, id)) entry->transform = transform;
    }
}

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
    dragAccumulatedOffset_ = {};
    lastSolverRotation_.reset();
    lastSolvedTransforms_.reset();
    const std::shared_ptr<CADDocumentDataSource> document = source();
    preDragDocument_ = document ? document->currentDocument() : std::nullopt;
    cachedPreDragTransforms_ = extractEntryTransforms(preDragDocument_);
    for (const auto& [key, placement] : assemblyTransformCache_) cachedPreDragTransforms_.emplace(key, placement);
    cachedDragAssembly_ = document ? document->currentAssembly() : std::nullopt;

    // A part inside the top-level inline sub-assembly that the scope isolates moves within it;
    // anything else moves its outermost entry.
    UUID target = resolveTopLevelEntryId(*hit);
    dragContext_ = RootDrag{};
    const auto* scope = std::get_if<SubAssemblyScope>(&visibilityScope_);
    const auto path = assemblyComponentPathMap_.find(*hit);
    if (scope != nullptr && path != assemblyComponentPathMap_.end() && cachedDragAssembly_ &&
        std::find(path->second.componentPath.begin(), path->second.componentPath.end(), scope->scopeEntryId) !=
            path->second.componentPath.end()) {
        const auto& entries = cachedDragAssembly_->entries;
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const DOdi::AssemblyEntry& entry) { return entry.id() == scope->scopeEntryId; });
        if (found != entries.end()) {
            const auto index = static_cast<std::size_t>(found - entries.begin());
            const auto cached = assemblyTransformCache_.find(scope->scopeEntryId);
            const DOdi::EntryTransform parent = cached != assemblyTransformCache_.end() ? cached->second : found->transform;
            target = *hit;
            dragContext_ = SubAssemblyDrag{scope->scopeEntryId, index, parent, path->second.leafEntryId};
            if (const DOdi::Assembly* sub = found->subAssembly()) {
                for (const DOdi::AssemblyEntry& entry : sub->entries) cachedPreDragTransforms_[entry.id()] = entry.transform;
            }
        }
    }
    dragTargetEntryId_ = target;
    const std::string mates = cachedDragAssembly_ ? std::to_string(cachedDragAssembly_->mates.size()) : "-1";
    const std::string entries = cachedDragAssembly_ ? std::to_string(cachedDragAssembly_->entries.size()) : "-1";
    PlatformLog::console("[DragStart] cachedAssembly mates=" + mates + " entries=" + entries +
                         " entityIds=" + std::to_string(assemblyEntityIds_.size()) +
                         " dragTarget=" + target.uuidString().substr(0, 8));
    dragFreeRotationAxis_.reset();
    if (cachedDragAssembly_ && document) {
        DOdi::Assembly resolved = *cachedDragAssembly_;
        document->resolveLinkedEntries(resolved);
        dragFreeRotationAxis_ = computeFreeRotationAxis(target, resolved);
    }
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
        if (const auto* sub = std::get_if<SubAssemblyDrag>(&dragContext_)) {
            commitSubAssemblyDrag(*sub);
        } else {
            commitRootDrag(target);
        }
        if (onDragEnded) onDragEnded(target);
    }
    isDraggingPart_ = false;
    dragStartPosition_.reset();
    preDragDocument_.reset();
    dragAccumulatedOffset_ = {};
    lastSolverRotation_.reset();
    lastSolvedTransforms_.reset();
    dragFreeRotationAxis_.reset();
    dragTargetEntryId_.reset();
    dragContext_ = RootDrag{};
    cachedPreDragTransforms_.clear();
    cachedDragAssembly_.reset();
}

std::optional<Vec3d> VulkanDocumentScene::computeFreeRotationAxis(const UUID& entryId, const DOdi::Assembly& assembly) {
    const auto mate = std::find_if(assembly.mates.begin(), assembly.mates.end(), [&](const DOdi::AssemblyMate& m) {
        return m.kind == DOdi::MateKind::coaxial && namesEntry(m, entryId);
    });
    if (mate == assembly.mates.end()) return std::nullopt;
    const DOdi::GeometricReference& reference =
        mate->referenceA.entryId == entryId ? mate->referenceA : *mate->referenceB;
    const std::optional<ResolvedGeometry> geometry = AssemblyMateBridge::resolveGeometry(reference, assembly);
    if (!geometry) return std::nullopt;
    const auto entry = std::find_if(assembly.entries.begin(), assembly.entries.end(),
                                    [&](const DOdi::AssemblyEntry& e) { return e.id() == entryId; });
    if (entry == assembly.entries.end()) return std::nullopt;
    const ResolvedGeometry placed = geometry->transformed(entry->transform);
    const ResolvedGeometry::Cylinder* cylinder = placed.cylinder();
    if (cylinder == nullptr) return std::nullopt;
    const double len = length(cylinder->axis);
    if (!(len > 0) || !std::isfinite(len)) return std::nullopt;
    return cylinder->axis / len;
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
    const Quatf q = orbitCamera_.rotation;
    const Vec3f right = act(q, {1, 0, 0}), up = act(q, {0, 1, 0});
    const float u = dragWorldUnitsPerPixel_;
    const Vec3d motion = widen(right * (deltaX * u) + up * (-deltaY * u));
    // A motion that is no number (a NaN delta, a view without height) would poison every placement
    // after it.
    if (!isFinite(motion)) return;
    dragAccumulatedOffset_ += motion;
    if (const auto* sub = std::get_if<SubAssemblyDrag>(&dragContext_)) {
        handleSubAssemblyPartDrag(entryId, motion, *sub);
    } else {
        handleRootPartDrag(entryId, motion, deltaX);
    }
}

void VulkanDocumentScene::handleRootPartDrag(const UUID& entryId, Vec3d frameDelta, float deltaX) {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene || !cachedDragAssembly_) return;
    DOdi::Assembly assembly = *cachedDragAssembly_;
    DOdi::AssemblyEntry* dragged = entryWithId(assembly, entryId);
    if (dragged == nullptr) return;
    if (lastSolvedTransforms_) takePlacements(assembly, *lastSolvedTransforms_);
    const bool coaxial = hasCoaxialMateOn(assembly, entryId);
    dragged->transform.position += frameDelta;
    if (coaxial && dragFreeRotationAxis_) {
        const Vec3d axis = *dragFreeRotationAxis_;
        const Vec3f eye = orbitCamera_.getPosition();
        const Vec3f forward = unitVector(orbitCamera_.target - eye);
        const double facing = dot(axis, widen(forward));
        const double angle = (facing >= 0 ? -freeRotationRate : freeRotationRate) * static_cast<double>(deltaX);
        const Vec4d turn{axis.x * std::sin(angle / 2), axis.y * std::sin(angle / 2), axis.z * std::sin(angle / 2),
                         std::cos(angle / 2)};
        Vec4d rotation = quatMul(turn, lastSolverRotation_.value_or(dragged->transform.rotation));
        const double norm = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                      rotation.w * rotation.w);
        if (norm > 1e-10) rotation = rotation / norm;
        dragged->transform.rotation = rotation;
    }
    if (assembly.mates.empty()) {
        applyDragVisualUpdate(entryId, frameDelta, *scene);
        return;
    }
    DOdi::Assembly resolved = assembly;
    if (const std::shared_ptr<CADDocumentDataSource> document = source()) document->resolveLinkedEntries(resolved);
    const AssemblyMateBridge::MateSolveResult result =
        AssemblyMateBridge::solve(resolved, bestFixedEntryId(assembly, entryId), entryId, cachedPreDragTransforms_,
                                  dragSolveIterations, dragSolveTolerance);
    if (!allFinite(result)) return;
    lastSolvedTransforms_ = placementsAfter(assembly, &result);
    for (const auto& [id, placement] : result.transforms) {
        if (assemblyEntityIds_.contains(id)) {
            showPlacement(*scene, id, placement);
            assemblyTransformCache_[id] = placement;
            continue;
        }
        // An entry whose parts live under other keys (a sub-assembly): each part keeps its pose
        // relative to the entry as it was when the drag began.
        const auto old = cachedPreDragTransforms_.find(id);
        const DOdi::EntryTransform inverseOld =
            (old != cachedPreDragTransforms_.end() ? old->second : DOdi::EntryTransform::identity).inverse();
        for (const UUID& key : entityIdsForDragTarget(id)) {
            if (key == id) continue;
            DOdi::EntryTransform base = DOdi::EntryTransform::identity;
            if (const auto pre = cachedPreDragTransforms_.find(key); pre != cachedPreDragTransforms_.end()) {
                base = pre->second;
            } else if (const auto cached = assemblyTransformCache_.find(key); cached != assemblyTransformCache_.end()) {
                base = cached->second;
            }
            const DOdi::EntryTransform moved = placement.composed(inverseOld).composed(base);
            assemblyTransformCache_[key] = moved;
            showPlacement(*scene, key, moved);
        }
    }
    if (coaxial) {
        const auto solved = result.transforms.find(entryId);
        lastSolverRotation_ = solved != result.transforms.end() ? solved->second.rotation : dragged->transform.rotation;
    }
    if (!result.transforms.contains(entryId)) applyDragVisualUpdate(entryId, frameDelta, *scene);
}

void VulkanDocumentScene::handleSubAssemblyPartDrag(const UUID& derivedId, Vec3d frameDelta,
                                                    const SubAssemblyDrag& context) {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene || !cachedDragAssembly_ || context.subAssemblyIndex >= cachedDragAssembly_->entries.size()) return;
    const DOdi::Assembly* parent = cachedDragAssembly_->entries[context.subAssemblyIndex].subAssembly();
    if (parent == nullptr) return;
    DOdi::Assembly sub = *parent;
    DOdi::AssemblyEntry* leaf = entryWithId(sub, context.leafEntryId);
    if (leaf == nullptr) return;
    const Vec3d local = applyQuat(conjugateQuat(context.parentTransform.rotation), frameDelta);
    if (lastSolvedTransforms_) takePlacements(sub, *lastSolvedTransforms_);
    leaf->transform.position += local;
    if (!sub.mates.empty()) {
        const AssemblyMateBridge::MateSolveResult result =
            AssemblyMateBridge::solve(sub, bestFixedEntryId(sub, context.leafEntryId), context.leafEntryId,
                                      cachedPreDragTransforms_, dragSolveIterations, dragSolveTolerance);
        if (!allFinite(result)) return;
        lastSolvedTransforms_ = placementsAfter(sub, &result);
        for (const auto& [id, placement] : result.transforms) {
            const UUID key = id.xored(context.scopeEntryId);
            const DOdi::EntryTransform world = context.parentTransform.composed(placement);
            assemblyTransformCache_[key] = world;
            showPlacement(*scene, key, world);
        }
        if (result.transforms.contains(context.leafEntryId)) return;
    } else {
        lastSolvedTransforms_ = placementsAfter(sub, nullptr);
    }
    const DOdi::EntryTransform world = context.parentTransform.composed(leaf->transform);
    assemblyTransformCache_[derivedId] = world;
    showPlacement(*scene, derivedId, world);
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

std::optional<UUID> VulkanDocumentScene::bestFixedEntryId(const DOdi::Assembly& assembly, const UUID& draggedEntryId) {
    for (const DOdi::AssemblyMate& mate : assembly.mates) {
        if (mate.kind == DOdi::MateKind::lock && mate.referenceA.entryId != draggedEntryId) return mate.referenceA.entryId;
    }
    if (assembly.entries.empty() || assembly.entries.front().id() == draggedEntryId) return std::nullopt;
    return assembly.entries.front().id();
}

// ---- Commit ----

// The whole document as it was at the press is the drag's one undo step, pushed before any write.
void VulkanDocumentScene::pushPreDragCheckpoint(CADDocumentDataSource& document) {
    if (!preDragDocument_) return;
    document.pushDocumentUndoCheckpoint(*preDragDocument_);
    preDragDocument_.reset();
}

// Stores the assembly without the notification that would refresh the scenes, and re-places the
// meshes from it instead.
void VulkanDocumentScene::storeDraggedAssembly(CADDocumentDataSource& document, const DOdi::Assembly& assembly) {
    document.updateAssembly(assembly, false);
    document.markModified();
    refreshAssemblyTransforms();
    dragAccumulatedOffset_ = {};
    lastSolverRotation_.reset();
    cachedPreDragTransforms_.clear();
    cachedDragAssembly_.reset();
}

void VulkanDocumentScene::commitRootDrag(const UUID& entryId) {
    if (dragAccumulatedOffset_ == Vec3d{} && !lastSolverRotation_) return;
    const std::shared_ptr<CADDocumentDataSource> document = source();
    if (!document) return;
    pushPreDragCheckpoint(*document);
    std::optional<DOdi::Assembly> assembly = cachedDragAssembly_ ? cachedDragAssembly_ : document->currentAssembly();
    if (!assembly) return;
    if (lastSolvedTransforms_) {
        takePlacements(*assembly, *lastSolvedTransforms_);
    } else {
        DOdi::AssemblyEntry* dragged = entryWithId(*assembly, entryId);
        if (dragged == nullptr) return;
        dragged->transform.position += dragAccumulatedOffset_;
        if (lastSolverRotation_) dragged->transform.rotation = *lastSolverRotation_;
    }
    if (!assembly->mates.empty()) {
        DOdi::Assembly resolved = *assembly;
        document->resolveLinkedEntries(resolved);
        const AssemblyMateBridge::MateSolveResult result =
            AssemblyMateBridge::solve(resolved, bestFixedEntryId(*assembly, entryId), entryId, cachedPreDragTransforms_);
        // A final solve that broke down keeps the placements the drag reached.
        if (allFinite(result)) takeSolved(*assembly, result);
    }
    storeDraggedAssembly(*document, *assembly);
}

void VulkanDocumentScene::commitSubAssemblyDrag(const SubAssemblyDrag& context) {
    if (dragAccumulatedOffset_ == Vec3d{}) return;
    const std::shared_ptr<CADDocumentDataSource> document = source();
    if (!document) return;
    pushPreDragCheckpoint(*document);
    std::optional<DOdi::Assembly> top = cachedDragAssembly_ ? cachedDragAssembly_ : document->currentAssembly();
    if (!top || context.subAssemblyIndex >= top->entries.size()) return;
    DOdi::Assembly* sub = top->entries[context.subAssemblyIndex].subAssembly();
    if (sub == nullptr) return;
    DOdi::AssemblyEntry* leaf = entryWithId(*sub, context.leafEntryId);
    if (leaf == nullptr) return;
    if (lastSolvedTransforms_) {
        takePlacements(*sub, *lastSolvedTransforms_);
    } else {
        leaf->transform.position += applyQuat(conjugateQuat(context.parentTransform.rotation), dragAccumulatedOffset_);
    }
    if (!sub->mates.empty()) {
        const AssemblyMateBridge::MateSolveResult result =
            AssemblyMateBridge::solve(*sub, bestFixedEntryId(*sub, context.leafEntryId), context.leafEntryId,
                                      cachedPreDragTransforms_);
        if (allFinite(result)) takeSolved(*sub, result);
    }
    storeDraggedAssembly(*document, *top);
}

}  // namespace zintrel
