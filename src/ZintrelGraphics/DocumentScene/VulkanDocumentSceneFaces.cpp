// Face selection in the part view: a click picks the face under the pointer (when nothing is shown
// yet, in the part's evaluation: at once when the window's part evaluation has it ready, else when
// a frame finds it made on the pool) and reports the sketch plane of a planar face; hovering
// highlights the planar face under the pointer. Mate surface picking in an assembly: a press picks
// a face of a part as reference A, then B, refusing surfaces the mate kind cannot use, and marks it
// with a tinted overlay. The console lines print numbers as the shortest text that reads back to
// the same value and UUIDs in upper case, whatever the process locale.
#include <string>
#include <utility>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/DocumentScene/ScenePicking.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

namespace {

std::string vectorText(Vec3d v) { return "Vec3d" + formatVector(v); }

std::string planeText(const DOdi::SketchPlane& plane) {
    return "SketchPlane(origin: " + vectorText(plane.origin) + ", normal: " + vectorText(plane.normal) +
           ", xAxis: " + vectorText(plane.xAxis) + ")";
}

// The first face of the B-rep whose id carries the UUID.
const Face* faceWithId(const BRepSnapshot& snapshot, const UUID& faceId) {
    // The map is keyed by an id that wraps the UUID, so a bare UUID is compared key by key. The
    // pointer handed out refers to a face held by the snapshot and must not outlive it.
    for (const auto& [id, face] : snapshot.faces()) {
        if (id.uuid() == faceId) return &face;
    }
    return nullptr;
}

}  // namespace

namespace {
constexpr std::string_view clickPrefix = "[FacePick:Click] ";

void clickLine(const std::string& text) { PlatformLog::console(std::string(clickPrefix) + text); }
}  // namespace

void VulkanDocumentScene::handleFaceSelectionClick(float x, float y) {
    clickLine("screen=(" + formatFloat(x) + ", " + formatFloat(y) + ") viewSize=(" + formatFloat(viewWidth_) + "x" +
              formatFloat(viewHeight_) + ")");
    // Where the user clicked in what they saw: the camera may turn before an evaluation comes.
    const HitTesting::Ray ray = screenToWorldRay(x, y);
    if (!cachedSnapshot_) {
        clickLine("cachedSnapshot is nil, evaluating document...");
        const std::shared_ptr<CADDocumentDataSource> document = source();
        const std::optional<DOdi::PartV1_0> part = document ? document->currentPart() : std::nullopt;
        // No document and no current part take the same way out as a failed evaluation, so the
        // console line and onNoFaceClicked are the same for the user in each case.
        if (!part) {
            takeClickedEvaluation(nullptr);
            return;
        }
        std::shared_ptr<PartEvaluator> evaluator = document->partEvaluator();
        if (std::shared_ptr<const PartEvaluation> ready = evaluator->ready(*part)) {
            // On false the missing face has already been reported, and cachedSnapshot_ is still
            // null, which pickFace would dereference.
            if (!takeClickedEvaluation(ready)) return;
        } else {
            askForClickedEvaluation(*part, std::move(evaluator), ray);
            return;
        }
    }
    pickFace(ray);
}

// Returns true only with cachedSnapshot_ set, which pickFace relies on. A null evaluation and one
// without a snapshot both count as failure: the click is reported as having found no face, and the
// cached snapshot stays as it was.
bool VulkanDocumentScene::takeClickedEvaluation(const std::shared_ptr<const PartEvaluation>& evaluation) {
    if (!evaluation || !evaluation->snapshot) {
        clickLine("failed to evaluate document");
        if (onNoFaceClicked) onNoFaceClicked();
        return false;
    }
    cachedSnapshot_ = evaluation->snapshot;
    clickLine("snapshot created, faces=" + std::to_string(cachedSnapshot_->faces().size()));
    return true;
}

void VulkanDocumentScene::askForClickedEvaluation(const DOdi::PartV1_0& part, std::shared_ptr<PartEvaluator> evaluator,
                                                  const HitTesting::Ray& ray) {
    // Cancelling spares the pool needless work but does not settle which click is answered: the
    // earlier task may already have put its result in the box. The click number decides that.
    if (clickTask_) clickTask_->cancel();
    pendingClickRay_ = ray;
    // Ties the answer to its click. If click 1 is still being evaluated when click 2 comes,
    // clickNumber_ becomes 2, and an answer carrying 1 is dropped by answerPendingClick.
    const int64_t click = ++clickNumber_;
    // The task captures the evaluator, a copy of the part, the answer box and the number, but not
    // the scene itself, so it touches no scene member from the pool. Its result reaches the scene
    // through the box alone.
    clickTask_ = pool_.detach(
        [evaluator = std::move(evaluator), part, box = clickAnswer_, click](const CancellationToken& token) {
            std::shared_ptr<const PartEvaluation> evaluation;
            try {
                // A failing part comes back holding its error; a refresh evaluating the same part
                // meanwhile is waited for, not repeated.
                evaluation = evaluator->evaluate(part, token);
            } catch (const CancellationError&) {
                // A cancelled click stores nothing, so it cannot overwrite the answer of the click
                // that replaced it.
                return;
            } catch (const std::exception&) {
                // Out of memory, say: the click finds no face.
            }
            // After another exception the evaluation is still null and is stored all the same.
            // Without that answer the click would wait on, and onNoFaceClicked would not be
            // called.
            box->withLock([&](std::optional<ClickAnswer>& slot) { slot = ClickAnswer{click, std::move(evaluation)}; });
        },
        TaskPriority::medium);
}

// Called by update() on each frame, after applyPendingMeshUpdate, so a snapshot that a refresh
// delivers in the same frame is already in cachedSnapshot_ and takes precedence over the click's
// own evaluation.
void VulkanDocumentScene::answerPendingClick() {
    if (!pendingClickRay_) return;
    std::optional<ClickAnswer> answer;
    // Does not wait for the lock: if the pool is just writing, the answer stays empty and the next
    // frame tries again. The exchange empties the slot, so an answer is used once.
    clickAnswer_->withLockIfAvailable([&](std::optional<ClickAnswer>& slot) { answer = std::exchange(slot, std::nullopt); });
    // Nothing yet, or the answer of a click a later one replaced.
    if (!answer || answer->click != clickNumber_) return;
    // From here the wait is over however the click ends. The ray is copied out first because the
    // next line clears its holder; the early returns above leave it in place for an answer still
    // to come.
    const HitTesting::Ray ray = *pendingClickRay_;
    pendingClickRay_.reset();
    clickTask_.reset();
    // Face selection ended while the click waited: nobody asks for its face any more.
    if (!faceSelectionEnabled_) return;
    // A refresh may have shown the part meanwhile; its snapshot is what the view shows.
    if (!cachedSnapshot_ && !takeClickedEvaluation(answer->evaluation)) return;
    pickFace(ray);
}

// Needs cachedSnapshot_ to be set, as it is dereferenced unchecked; callers make sure of it. It
// ends in exactly one report, if the callback is set: onPlanarFaceClicked with the plane, or
// onNoFaceClicked for a miss or a face without a sketch plane.
void VulkanDocumentScene::pickFace(const HitTesting::Ray& ray) {
    clickLine("ray origin=" + vectorText(ray.origin) + " dir=" + vectorText(ray.direction));
    const std::optional<HitTesting::HitResult> hit = HitTesting::hitTest(*cachedSnapshot_, ray);
    if (!hit) {
        clickLine("no hit");
        clearFaceSelection();
        if (onNoFaceClicked) onNoFaceClicked();
        return;
    }
    clickLine("hit faceId=" + hit->faceId.uuidString());
    const std::optional<DOdi::SketchPlane> plane = HitTesting::sketchPlaneForFace(hit->faceId, *cachedSnapshot_);
    if (!plane) {
        clickLine("hit face is non-planar");
        clearFaceSelection();
        if (onNoFaceClicked) onNoFaceClicked();
        return;
    }
    clickLine("planar face selected, plane=" + planeText(*plane));
    // The highlight may fail to appear, for instance when the scene is gone or no overlay mesh can
    // be built. The plane is reported regardless.
    showSelectedFace(hit->faceId);
    if (onPlanarFaceClicked) onPlanarFaceClicked(*plane);
}

// Shares selectedFaceId_ and the selection entity with clicks, so moving the pointer replaces or
// clears the highlight a click left. It calls none of the click callbacks and starts no
// evaluation: without a snapshot there is nothing to hover over.
void VulkanDocumentScene::handleFaceSelectionHover(float x, float y) {
    if (!cachedSnapshot_) {
        PlatformLog::console("[FacePick:Hover] no cachedSnapshot");
        return;
    }
    const std::optional<HitTesting::HitResult> hit = HitTesting::hitTest(*cachedSnapshot_, screenToWorldRay(x, y));
    if (!hit) {
        // The check keeps pointer moves over empty space from clearing an already cleared overlay
        // each time.
        if (selectedFaceId_) clearFaceSelection();
        return;
    }
    PlatformLog::console("[FacePick:Hover] hit faceId=" + hit->faceId.uuidString());
    if (!HitTesting::sketchPlaneForFace(hit->faceId, *cachedSnapshot_)) {
        clearFaceSelection();
        return;
    }
    // While the pointer stays on one face, its overlay mesh is not built again. An empty
    // selectedFaceId_ compares unequal to any UUID, so the first hover goes through.
    if (selectedFaceId_ != hit->faceId) showSelectedFace(hit->faceId);
}

void VulkanDocumentScene::showSelectedFace(const UUID& faceId) {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene || !selectionMeshEntityId_ || !cachedSnapshot_) return;
    const Face* face = faceWithId(*cachedSnapshot_, faceId);
    if (face == nullptr) return;
    std::optional<Mesh> overlay = buildFaceOverlayMesh(*face, *cachedSnapshot_, 0);
    if (!overlay) return;
    // Set only once the overlay mesh exists. On each early return above, the previous id and the
    // previous highlight stay together, so the id does not name a face that is not highlighted.
    selectedFaceId_ = faceId;
    scene->updateMeshEntity(*selectionMeshEntityId_, std::move(overlay));
}

void VulkanDocumentScene::clearFaceSelection() {
    selectedFaceId_.reset();
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (scene) clearMeshEntity(*scene, selectionMeshEntityId_);
}

// ---- Mate surface picking ----

void VulkanDocumentScene::startSurfacePicking(const std::optional<DOdi::MateKind>& mateKind) {
    clearSurfacePickOverlays();
    pickedReferenceA_.reset();
    pickedReferenceB_.reset();
    // With no kind given, handleSurfacePick leaves out its surface check and accepts a face of any
    // shape that has a feature mapping.
    currentMateKind_ = mateKind;
    surfacePickingMode_ = SurfacePickingMode::pickingReferenceA;
}

void VulkanDocumentScene::stopSurfacePicking() {
    clearSurfacePickOverlays();
    surfacePickingMode_ = SurfacePickingMode::inactive;
    currentMateKind_.reset();
    pickedReferenceA_.reset();
    pickedReferenceB_.reset();
}

// Affects later presses only: references already picked are neither checked again nor dropped.
void VulkanDocumentScene::updateMateKind(DOdi::MateKind mateKind) { currentMateKind_ = mateKind; }

void VulkanDocumentScene::clearSurfacePickOverlays() {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    // Without a scene the ids are kept; they are forgotten only together with the removal of their
    // entities. The picked references are not touched here, so callers that want them gone reset
    // them themselves.
    if (!scene) return;
    for (std::optional<EntityId>* overlay : {&surfacePickOverlayA_, &surfacePickOverlayB_}) {
        if (*overlay) scene->removeMeshEntity(**overlay);
        overlay->reset();
    }
}

// Empties one slot and points the next press at it, leaving the other as it is. With A and B both
// picked, clearing A keeps B; the next press fills A, and the one after that replaces B.
void VulkanDocumentScene::clearPickedReference(SurfacePickingSlot slot) {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    const bool a = slot == SurfacePickingSlot::referenceA;
    std::optional<EntityId>& overlay = a ? surfacePickOverlayA_ : surfacePickOverlayB_;
    if (overlay) scene->removeMeshEntity(*overlay);
    overlay.reset();
    (a ? pickedReferenceA_ : pickedReferenceB_).reset();
    surfacePickingMode_ = a ? SurfacePickingMode::pickingReferenceA : SurfacePickingMode::pickingReferenceB;
}

void VulkanDocumentScene::showOverlaysForReferences(const std::optional<DOdi::GeometricReference>& refA,
                                                    const std::optional<DOdi::GeometricReference>& refB) {
    clearSurfacePickOverlays();
    const auto show = [&](const std::optional<DOdi::GeometricReference>& reference, const Color& tint,
                          std::optional<EntityId>& overlay, std::optional<DOdi::GeometricReference>& stored) {
        if (!reference) return;
        // The reference names a feature and a face selector, while overlays need the face's UUID
        // in the current B-rep. If no such face is found, the slot gets neither overlay nor
        // reference.
        const std::optional<UUID> face = findBRepFaceUUID(*reference);
        if (!face) return;
        overlay = createFaceOverlay(derivedEntityId(*reference), *face, tint);
        stored = reference;
    };
    show(refA, referenceAColor, surfacePickOverlayA_, pickedReferenceA_);
    show(refB, referenceBColor, surfacePickOverlayB_, pickedReferenceB_);
    // With A given, the next press goes to B, even when B was given too, and then replaces it.
    surfacePickingMode_ = refA ? SurfacePickingMode::pickingReferenceB : SurfacePickingMode::pickingReferenceA;
}

// Gives the key under which the assembly maps are searched. An empty component path yields the
// entry id itself. Otherwise the enclosing ids are folded in by exclusive or: for ids ending in
// 05, with a path of 03 and 08, 05 becomes 06 and then 0e. Whoever fills the maps must derive keys
// the same way.
UUID VulkanDocumentScene::derivedEntityId(const DOdi::GeometricReference& reference) {
    UUID key = reference.entryId;
    for (const UUID& enclosing : reference.componentPath) key = key.xored(enclosing);
    return key;
}

std::optional<UUID> VulkanDocumentScene::findBRepFaceUUID(const DOdi::GeometricReference& reference) const {
    const auto map = assemblyFaceMap_.find(derivedEntityId(reference));
    if (map == assemblyFaceMap_.end()) return std::nullopt;
    // The map leads from face to feature, so the way back is a scan. Both the feature id and the
    // selector must match, as one feature can make several faces.
    for (const auto& [face, feature] : map->second) {
        if (feature.featureId == reference.featureId && feature.faceSelector == reference.faceSelector) return face;
    }
    return std::nullopt;
}

std::optional<VulkanDocumentScene::FaceHit> VulkanDocumentScene::hitTestAssemblyFace(float screenX, float screenY) const {
    const HitTesting::Ray ray = screenToWorldRay(screenX, screenY);
    std::optional<FaceHit> best;
    for (const auto& [key, snapshot] : assemblySnapshotCache_) {
        if (!snapshot) continue;
        const auto found = assemblyTransformCache_.find(key);
        // A part without a stored placement is taken to stand at the assembly's origin, unrotated.
        const DOdi::EntryTransform placement =
            found != assemblyTransformCache_.end() ? found->second : DOdi::EntryTransform::identity;
        // The ray is brought into the part's own space, which spares transforming the geometry.
        // The comparison below therefore needs distances that remain comparable between
        // differently placed parts.
        const std::optional<HitTesting::HitResult> hit = HitTesting::hitTest(*snapshot, ray.inverseTransformed(placement));
        // Keeps the nearest hit. For distances 12, 9.5 and 9.5 the second wins, since an equal
        // distance does not replace the one found earlier.
        if (hit && (!best || hit->distance < best->distance)) best = FaceHit{key, hit->faceId, hit->distance};
    }
    return best;
}

// An empty result means that nothing was drawn. handleSurfacePick and showOverlaysForReferences
// store it as the slot's overlay id and still keep the reference, so a reference may exist without
// an overlay.
std::optional<EntityId> VulkanDocumentScene::createFaceOverlay(const UUID& entryKey, const UUID& faceId, const Color& tint) {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return std::nullopt;
    const auto snapshot = assemblySnapshotCache_.find(entryKey);
    if (snapshot == assemblySnapshotCache_.end() || !snapshot->second) return std::nullopt;
    const Face* face = faceWithId(*snapshot->second, faceId);
    if (face == nullptr) return std::nullopt;
    const std::optional<Mesh> overlay = buildFaceOverlayMesh(*face, *snapshot->second, surfaceOverlayOffset);
    if (!overlay) return std::nullopt;
    // The placement is applied to the mesh itself, taken from the cache as it stands now.
    const auto placement = assemblyTransformCache_.find(entryKey);
    return scene->createMeshEntity(
        overlay->transformed(placement != assemblyTransformCache_.end() ? placement->second : DOdi::EntryTransform::identity),
        false, false, tint, Material::brushedAluminum);
}

// Returns true only when a reference was stored. Each false return comes before any change, so a
// refused press leaves the mode, the references and the overlays as they were.
bool VulkanDocumentScene::handleSurfacePick(float screenX, float screenY) {
    const std::optional<FaceHit> hit = hitTestAssemblyFace(screenX, screenY);
    if (!hit) return false;
    const auto map = assemblyFaceMap_.find(hit->entryId);
    const auto mapped = map != assemblyFaceMap_.end() ? map->second.find(hit->faceId) : FaceMap::const_iterator{};
    // The order of the tests matters: when the entry has no map, mapped is an empty iterator and
    // map->second does not exist, so neither may be used.
    if (map == assemblyFaceMap_.end() || mapped == map->second.end()) {
        PlatformLog::console("⚠️ Surface pick: No face mapping for face " + hit->faceId.uuidString() +
                             " on entry " + hit->entryId.uuidString());
        return false;
    }
    if (currentMateKind_) {
        // A face whose surface cannot be read is not refused here; the mate's own check comes later.
        const auto snapshot = assemblySnapshotCache_.find(hit->entryId);
        const Face* face = snapshot != assemblySnapshotCache_.end() && snapshot->second
                               ? faceWithId(*snapshot->second, hit->faceId)
                               : nullptr;
        // A face is found only through a valid snapshot, so testing the face also covers the use
        // of snapshot->second.
        const Surface* surface = face != nullptr ? snapshot->second->surfaces().find(face->surface) : nullptr;
        if (surface != nullptr &&
            !isValidSurfaceForMate(classifySurface(surface->geometryHint), *currentMateKind_, std::nullopt)) {
            return false;
        }
    }
    // For an entry with a stored component path, the hit key is a derived one, so the reference
    // takes the leaf entry and the path from there. Without a stored path the key serves as the
    // entry id.
    const auto path = assemblyComponentPathMap_.find(hit->entryId);
    DOdi::GeometricReference reference =
        path != assemblyComponentPathMap_.end()
            ? DOdi::GeometricReference(path->second.leafEntryId, mapped->second.featureId, mapped->second.faceSelector,
                                       path->second.componentPath)
            : DOdi::GeometricReference(hit->entryId, mapped->second.featureId, mapped->second.faceSelector);
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    // Every case that does not return sets the slot; the start value only keeps the compiler sure of it.
    SurfacePickingSlot slot = SurfacePickingSlot::referenceA;
    switch (surfacePickingMode_) {
        case SurfacePickingMode::inactive: return false;
        case SurfacePickingMode::pickingReferenceA:
            // Must come before the id is overwritten, or the old overlay would stay in the scene
            // with no id left to remove it by.
            if (scene && surfacePickOverlayA_) scene->removeMeshEntity(*surfacePickOverlayA_);
            surfacePickOverlayA_ = createFaceOverlay(hit->entryId, hit->faceId, referenceAColor);
            pickedReferenceA_ = reference;
            surfacePickingMode_ = SurfacePickingMode::pickingReferenceB;
            slot = SurfacePickingSlot::referenceA;
            break;
        // The mode stays here, so three presses in a row give A, B and then a new B.
        case SurfacePickingMode::pickingReferenceB:
            if (scene && surfacePickOverlayB_) scene->removeMeshEntity(*surfacePickOverlayB_);
            surfacePickOverlayB_ = createFaceOverlay(hit->entryId, hit->faceId, referenceBColor);
            pickedReferenceB_ = reference;
            slot = SurfacePickingSlot::referenceB;
            break;
    }
    // Called last, so a handler that clears a slot or stops picking is not overwritten afterwards.
    // The slot is passed along because the mode has already moved on: after a pick of A it says B.
    if (onSurfacePicked) onSurfacePicked(reference, slot);
    return true;
}

}  // namespace zintrel
