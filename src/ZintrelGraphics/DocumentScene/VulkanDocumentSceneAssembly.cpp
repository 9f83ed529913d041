// The assembly display: beginning an assembly refresh, applying its accepted passes per frame,
// re-placing and clearing the entities, the visibility scope, the bounds the camera frames, and
// finding the part under the pointer.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Values/Quaternion.hpp"
#include "ZintrelGraphics/DocumentScene/ScenePicking.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

namespace {

bool pathContains(const CADDocumentDataSource::ComponentPath& path, const UUID& id) {
    return std::find(path.componentPath.begin(), path.componentPath.end(), id) != path.componentPath.end();
}

}  // namespace

// Switches the scene from a single mesh to the assembly. Surviving parts keep their old meshes on
// screen until a pass of the new generation replaces them, so a refresh does not blank the view.
void VulkanDocumentScene::showAssemblyParts(CADDocumentDataSource::Display& display, int64_t generation,
                                            std::shared_ptr<ShownParts> shown) {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (scene) {
        clearMeshEntity(*scene, meshEntityId_);
        if (lineEntityId_ && scene->lineEntity(*lineEntityId_)) scene->updateLineEntity(*lineEntityId_, {});
    }
    cachedMesh_.reset();
    if (display.kind != CADDocumentDataSource::Display::Kind::assembly) {
        PlatformLog::console("🔵 VulkanDocumentScene: No 3D features in assembly parts, showing empty scene");
        clearMesh();
        return;
    }
    // Moves the task out of the display, so display.task must not be used after this call; kind
    // and entries are still read.
    beginRefresh(generation, std::move(*display.task), std::move(shown));
    // Qualities are compared within one refresh. Without this reset, a fine mesh from the previous
    // refresh would make the new refresh's preview count as outdated, and the changed shape would
    // not appear until a pass at least as fine arrived.
    assemblyShownQuality_.clear();
    assemblyStandIns_.clear();

    std::set<UUID> keys;
    for (const auto& entry : display.entries) keys.insert(entry.key);
    if (scene) {
        // Parts that left the assembly: their entities and every table entry of theirs go.
        std::set<UUID> gone;
        // The departed keys are collected first because forgetAssemblyEntry erases from the very
        // maps these loops walk.
        for (const auto& [key, entity] : assemblyEntityIds_) {
            if (!keys.contains(key)) gone.insert(key);
        }
        for (const auto& [key, mesh] : assemblyUntransformedMeshCache_) {
            if (!keys.contains(key)) gone.insert(key);
        }
        for (const UUID& key : gone) {
            if (const auto entity = assemblyEntityIds_.find(key); entity != assemblyEntityIds_.end()) {
                scene->removeMeshEntity(entity->second);
            }
            forgetAssemblyEntry(key);
        }
    }
    // Stored before the passes are applied, since applyPendingPartUpdates places each entity from
    // this table. A part without an entry there is shown at identity.
    for (const auto& entry : display.entries) assemblyTransformCache_[entry.key] = entry.transform;
}

// Erases table entries without touching the scene, so the caller must remove the mesh entity
// first; afterwards its id is lost.
void VulkanDocumentScene::forgetAssemblyEntry(const UUID& entryKey) {
    assemblyEntityIds_.erase(entryKey);
    assemblyUntransformedMeshCache_.erase(entryKey);
    assemblyTransformCache_.erase(entryKey);
    assemblySnapshotCache_.erase(entryKey);
    assemblyFaceMap_.erase(entryKey);
    assemblyComponentPathMap_.erase(entryKey);
    assemblyMaterialCache_.erase(entryKey);
    assemblyStandIns_.erase(entryKey);
}

void VulkanDocumentScene::applyPendingPartUpdates() {
    std::vector<PerPartMeshUpdate> updates;
    // Takes the list if the lock is free and otherwise leaves it for a later call, so the frame
    // does not wait for the producer. Swapping keeps the lock held briefly, with the mesh work
    // done outside it.
    const bool taken = pendingPartUpdates_
                           ->withLockIfAvailable([&](std::vector<PerPartMeshUpdate>& list) { updates.swap(list); })
                           .has_value();
    if (!taken || updates.empty()) return;
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    std::vector<std::size_t> shownIndexes;
    for (PerPartMeshUpdate& update : updates) {
        // Passes of a superseded refresh may still be queued; showing one would bring back
        // outdated geometry or a part that has left.
        if (update.generation != refreshGeneration_) continue;
        if (update.quality == TriangulationQuality::preview && !shownUVPreview_ && update.untransformedMesh) {
            assemblyStandIns_[update.entryId] = update.untransformedMesh;
        }
        // The collector accepted it, but a finer pass of the same part may have been appended first.
        const auto shown = assemblyShownQuality_.find(update.entryId);
        if (update.standInOnly || (shown != assemblyShownQuality_.end() && shown->second > update.quality)) {
            showAssemblyStandIn(*scene, update.entryId);
            continue;
        }
        assemblyShownQuality_[update.entryId] = update.quality;
        const UUID& key = update.entryId;
        EntityId entity;
        // An id in the table is not enough: the scene may no longer hold that entity. In that case
        // a new one is created and its id overwrites the old.
        if (const auto existing = assemblyEntityIds_.find(key);
            existing != assemblyEntityIds_.end() && scene->hasMeshEntity(existing->second)) {
            entity = existing->second;
        } else {
            entity = createPartMeshEntity(*scene, Material::brushedAluminum);
            assemblyEntityIds_[key] = entity;
        }
        scene->updateMeshEntityPrecomputed(entity, update.untransformedMesh, std::move(update.gpuVertices),
                                           std::move(update.gpuIndices), std::move(update.wireframeEdgeIndices));
        scene->updateMeshMaterial(entity, update.material);
        scene->setMeshEntityClosed(entity, !shownUVPreview_);
        const auto placement = assemblyTransformCache_.find(key);
        scene->setMeshEntityTransform(
            entity, Transform(placement != assemblyTransformCache_.end() ? placement->second : DOdi::EntryTransform::identity));
        assemblyMaterialCache_.insert_or_assign(key, update.material);
        assemblyUntransformedMeshCache_[key] = update.untransformedMesh;
        // The face map reads the snapshot, so it must be built before the next statement moves the
        // snapshot away. Without a part the map is empty, which also clears the one from an
        // earlier pass.
        assemblyFaceMap_[key] = update.part ? HitTesting::buildFaceMap(*update.snapshot, *update.part) : FaceMap{};
        assemblySnapshotCache_[key] = std::move(update.snapshot);
        // The scope may have been set before this entity existed, so it is applied here as well as
        // in applyVisibilityScope.
        scene->setEntityVisible(entity, isEntityVisibleInScope(key));
        showAssemblyStandIn(*scene, key);
        // Passes skipped by either continue above are not reported as shown.
        shownIndexes.push_back(update.partIndex);
    }
    // Frames the assembly once, from the meshes that have arrived so far. Later passes leave the
    // camera alone, so they do not undo the user's orbiting; applyCameraState sets the same flag
    // to protect a restored view.
    if (!hasAutoFitAssemblyCamera_ && !assemblyUntransformedMeshCache_.empty()) {
        hasAutoFitAssemblyCamera_ = true;
        if (const std::optional<Bounds> bounds = computeAllAssemblyBounds()) {
            frame(*bounds);
            orbitCamera_.rotation = Quatf::identity();
            uploadCamera();
        }
    }
    isProcessing_.set(false);
    // The parts are on screen: what the refresh held until then (their stored shapes' coarse
    // passes) may take the cores now.
    if (shownParts_) {
        for (const std::size_t index : shownIndexes) shownParts_->shown(index);
    }
}

void VulkanDocumentScene::showAssemblyStandIn(VulkanScene& scene, const UUID& entryKey) {
    const auto entity = assemblyEntityIds_.find(entryKey);
    const auto standIn = assemblyStandIns_.find(entryKey);
    const auto shown = assemblyShownQuality_.find(entryKey);
    const auto mesh = assemblyUntransformedMeshCache_.find(entryKey);
    if (entity == assemblyEntityIds_.end() || standIn == assemblyStandIns_.end() ||
        shown == assemblyShownQuality_.end() || mesh == assemblyUntransformedMeshCache_.end() || !mesh->second ||
        !scene.hasMeshEntity(entity->second)) {
        return;
    }
    // Only for a finer mesh of the same refresh, and only where the preview is coarser.
    if (shown->second <= TriangulationQuality::preview ||
        standIn->second->indices.size() >= mesh->second->indices.size()) {
        return;
    }
    scene.setMeshEntityStandIn(entity->second, standIn->second, standInDeviation());
}

// Re-places existing entities from the published look without rebuilding meshes. commitDrag relies
// on this after storing the assembly without a notification. Parts absent from the look keep their
// placement.
void VulkanDocumentScene::refreshAssemblyTransforms() {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    const std::shared_ptr<const DocumentLook> look = publishedLook();
    if (!look) return;
    for (const auto& [key, entity] : assemblyEntityIds_) {
        const auto placed = look->assemblyParts.find(key);
        if (placed == look->assemblyParts.end()) continue;
        scene->setMeshEntityTransform(entity, Transform(placed->second.transform));
        assemblyTransformCache_[key] = placed->second.transform;
    }
}

// Empties the scene before the id table, which holds the ids needed for removal. Resetting the
// framing flag lets the next assembly be framed; with no entities the early return leaves the flag
// and the tables as they are.
void VulkanDocumentScene::clearAssemblyEntities() {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene || assemblyEntityIds_.empty()) return;
    for (const auto& [entry, entity] : assemblyEntityIds_) scene->removeMeshEntity(entity);
    assemblyEntityIds_.clear();
    assemblyUntransformedMeshCache_.clear();
    assemblyTransformCache_.clear();
    assemblySnapshotCache_.clear();
    assemblyFaceMap_.clear();
    assemblyComponentPathMap_.clear();
    assemblyMaterialCache_.clear();
    assemblyStandIns_.clear();
    clearSurfacePickOverlays();
    hasAutoFitAssemblyCamera_ = false;
}

// Yields the placements of the top-level entries under their own ids, or an empty map for no
// document or one that is not an assembly. startDrag adds the cached placements of other keys to
// it.
std::map<UUID, DOdi::EntryTransform> VulkanDocumentScene::extractEntryTransforms(
    const std::optional<DOdi::DocumentV1_0>& document) {
    std::map<UUID, DOdi::EntryTransform> placements;
    if (!document) return placements;
    const auto* assembly = std::get_if<DOdi::Assembly>(&document->content);
    if (assembly == nullptr) return placements;
    for (const DOdi::AssemblyEntry& entry : assembly->entries) placements[entry.id()] = entry.transform;
    return placements;
}

// ---- Visibility scope ----

bool VulkanDocumentScene::isEntityVisibleInScope(const UUID& entryKey) const {
    if (const auto* part = std::get_if<SinglePart>(&visibilityScope_)) return entryKey == part->entryKey;
    if (const auto* sub = std::get_if<SubAssemblyScope>(&visibilityScope_)) {
        const auto path = assemblyComponentPathMap_.find(entryKey);
        // A part with no recorded path cannot be shown to lie inside the sub-assembly, so it is
        // hidden.
        return path != assemblyComponentPathMap_.end() && pathContains(path->second, sub->scopeEntryId);
    }
    return true;
}

void VulkanDocumentScene::setScopedVisibility(const UUID& scopeEntryId) {
    visibilityScope_ = SubAssemblyScope{scopeEntryId};
    applyVisibilityScope();
}

// No id means all parts, which also ends a sub-assembly scope, because one variant holds whichever
// scope is in force.
void VulkanDocumentScene::setPartVisibility(const std::optional<UUID>& derivedEntityId) {
    visibilityScope_ = derivedEntityId ? VisibilityScope(SinglePart{*derivedEntityId}) : VisibilityScope(AllParts{});
    applyVisibilityScope();
}

void VulkanDocumentScene::applyVisibilityScope() {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    for (const auto& [key, entity] : assemblyEntityIds_) scene->setEntityVisible(entity, isEntityVisibleInScope(key));
}

// ---- Bounds ----

std::optional<VulkanDocumentScene::Bounds> VulkanDocumentScene::computeAllAssemblyBounds() const {
    std::set<UUID> keys;
    for (const auto& [key, mesh] : assemblyUntransformedMeshCache_) keys.insert(key);
    return computeAssemblyBounds(keys);
}

// Measures the world box around the placed vertices and returns its centre and longest side. A box
// from (0,0,0) to (10,4,2) gives centre (5,2,1) and extent 10. Keys without a mesh are skipped.
std::optional<VulkanDocumentScene::Bounds> VulkanDocumentScene::computeAssemblyBounds(const std::set<UUID>& entryKeys) const {
    constexpr float greatest = std::numeric_limits<float>::max();
    Vec3f low{greatest, greatest, greatest}, high{-greatest, -greatest, -greatest};
    bool seen = false;
    for (const UUID& key : entryKeys) {
        const auto mesh = assemblyUntransformedMeshCache_.find(key);
        if (mesh == assemblyUntransformedMeshCache_.end() || !mesh->second) continue;
        const auto found = assemblyTransformCache_.find(key);
        const DOdi::EntryTransform placement =
            found != assemblyTransformCache_.end() ? found->second : DOdi::EntryTransform::identity;
        for (const Vec3f& v : mesh->second->vertices) {
            // Rotates about the part's origin, then translates, in double precision; the result is
            // narrowed to float afterwards.
            const Vec3d world = placement.position + applyQuat(placement.rotation, {v.x, v.y, v.z});
            const Vec3f p{static_cast<float>(world.x), static_cast<float>(world.y), static_cast<float>(world.z)};
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            seen = true;
        }
    }
    // Meshes without vertices measure nothing: no bounds rather than a box of the extreme values.
    if (!seen) return std::nullopt;
    const Vec3f size = high - low;
    return Bounds{(low + high) * 0.5F, std::max(std::max(size.x, size.y), size.z)};
}

// ---- Hit testing ----

HitTesting::Ray VulkanDocumentScene::screenToWorldRay(float screenX, float screenY) const {
    // The qualifier is needed: inside the class the bare name finds this member, which hides the
    // free function.
    return zintrel::screenToWorldRay(orbitCamera_, viewWidth_, viewHeight_, screenX, screenY);
}

// Returns the visible part whose mesh the ray meets first, or nothing. On equal distances the part
// met first in the loop stays.
std::optional<UUID> VulkanDocumentScene::hitTestAssemblyParts(float screenX, float screenY) const {
    const HitTesting::Ray ray = screenToWorldRay(screenX, screenY);
    double best = std::numeric_limits<double>::infinity();
    std::optional<UUID> hit;
    for (const auto& [key, mesh] : assemblyUntransformedMeshCache_) {
        if (!mesh || !isEntityVisibleInScope(key)) continue;
        const auto found = assemblyTransformCache_.find(key);
        const DOdi::EntryTransform placement =
            found != assemblyTransformCache_.end() ? found->second : DOdi::EntryTransform::identity;
        // The ray is taken into each part's space instead of transforming every vertex: subtract
        // the position, then undo the rotation. For an unrotated part at (10,0,0), an origin of
        // (10,0,5) becomes (0,0,5). Unit rotations preserve length, so distances from different
        // parts can be compared directly.
        const Vec4d undo = conjugateQuat(placement.rotation);
        const HitTesting::Ray local(applyQuat(undo, ray.origin - placement.position), applyQuat(undo, ray.direction));
        const std::optional<double> t = rayMeshIntersection(local, *mesh);
        if (t && *t < best) {
            best = *t;
            hit = key;
        }
    }
    return hit;
}

// Component paths run from the outermost entry inwards, so the front is the entry that moves as a
// whole. An empty path means the part sits directly in the assembly and its leaf id is the answer;
// an unknown key is returned unchanged.
UUID VulkanDocumentScene::resolveTopLevelEntryId(const UUID& entryKey) const {
    const auto path = assemblyComponentPathMap_.find(entryKey);
    if (path == assemblyComponentPathMap_.end()) return entryKey;
    if (!path->second.componentPath.empty()) return path->second.componentPath.front();
    return path->second.leafEntryId;
}

std::vector<UUID> VulkanDocumentScene::entityIdsForDragTarget(const UUID& entryId) const {
    // In a sub-assembly drag the target is the part's own key, so it moves alone.
    if (std::holds_alternative<SubAssemblyDrag>(dragContext_)) return {entryId};
    std::vector<UUID> keys;
    for (const auto& [key, path] : assemblyComponentPathMap_) {
        // For paths [A], [A, B] and [C], target A selects the first two parts. The result is empty
        // if nothing matches, which focusOnSelection handles by falling back to the selected key.
        if (key == entryId || pathContains(path, entryId)) keys.push_back(key);
    }
    return keys;
}

}  // namespace zintrel
