// Face selection in the part view: a click picks the face under the pointer (evaluating the part on
// the spot when nothing is shown yet) and reports the sketch plane of a planar face; hovering
// highlights the planar face under the pointer. The console lines print numbers as the shortest
// text that reads back to the same value, whatever the process locale.
#include <string>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/DocumentScene/ScenePicking.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

namespace {

void console(const std::string& line) { PlatformLog::console(line); }

std::string vectorText(Vec3d v) { return "Vec3d" + formatVector(v); }

std::string planeText(const DOdi::SketchPlane& plane) {
    return "SketchPlane(origin: " + vectorText(plane.origin) + ", normal: " + vectorText(plane.normal) +
           ", xAxis: " + vectorText(plane.xAxis) + ")";
}

// The first face of the B-rep whose id carries the UUID.
const Face* faceWithId(const BRepSnapshot& snapshot, const UUID& faceId) {
    for (const auto& [id, face] : snapshot.faces()) {
        if (id.uuid() == faceId) return &face;
    }
    return nullptr;
}

}  // namespace

void VulkanDocumentScene::handleFaceSelectionClick(float x, float y) {
    constexpr std::string_view prefix = "[FacePick:Click] ";
    console(std::string(prefix) + "screen=(" + formatFloat(x) + ", " + formatFloat(y) + ") viewSize=(" +
            formatFloat(viewWidth_) + "x" + formatFloat(viewHeight_) + ")");
    if (!cachedSnapshot_) {
        console(std::string(prefix) + "cachedSnapshot is nil, evaluating document...");
        const std::shared_ptr<CADDocumentDataSource> document = source();
        const std::optional<DOdi::PartV1_0> part = document ? document->currentPart() : std::nullopt;
        std::shared_ptr<const BRepSnapshot> evaluated;
        if (part) {
            try {
                evaluated = std::make_shared<const BRepSnapshot>(DOdi::evaluate(*part).store->snapshot());
            } catch (const std::exception&) {
                evaluated.reset();
            }
        }
        if (!evaluated) {
            console(std::string(prefix) + "failed to evaluate document");
            if (onNoFaceClicked) onNoFaceClicked();
            return;
        }
        cachedSnapshot_ = std::move(evaluated);
        console(std::string(prefix) + "snapshot created, faces=" + std::to_string(cachedSnapshot_->faces().size()));
    }
    const HitTesting::Ray ray = screenToWorldRay(x, y);
    console(std::string(prefix) + "ray origin=" + vectorText(ray.origin) + " dir=" + vectorText(ray.direction));
    const std::optional<HitTesting::HitResult> hit = HitTesting::hitTest(*cachedSnapshot_, ray);
    if (!hit) {
        console(std::string(prefix) + "no hit");
        clearFaceSelection();
        if (onNoFaceClicked) onNoFaceClicked();
        return;
    }
    console(std::string(prefix) + "hit faceId=" + hit->faceId.uuidString());
    const std::optional<DOdi::SketchPlane> plane = HitTesting::sketchPlaneForFace(hit->faceId, *cachedSnapshot_);
    if (!plane) {
        console(std::string(prefix) + "hit face is non-planar");
        clearFaceSelection();
        if (onNoFaceClicked) onNoFaceClicked();
        return;
    }
    console(std::string(prefix) + "planar face selected, plane=" + planeText(*plane));
    showSelectedFace(hit->faceId);
    if (onPlanarFaceClicked) onPlanarFaceClicked(*plane);
}

void VulkanDocumentScene::handleFaceSelectionHover(float x, float y) {
    if (!cachedSnapshot_) {
        console("[FacePick:Hover] no cachedSnapshot");
        return;
    }
    const std::optional<HitTesting::HitResult> hit = HitTesting::hitTest(*cachedSnapshot_, screenToWorldRay(x, y));
    if (!hit) {
        if (selectedFaceId_) clearFaceSelection();
        return;
    }
    console("[FacePick:Hover] hit faceId=" + hit->faceId.uuidString());
    if (!HitTesting::sketchPlaneForFace(hit->faceId, *cachedSnapshot_)) {
        clearFaceSelection();
        return;
    }
    if (selectedFaceId_ != hit->faceId) showSelectedFace(hit->faceId);
}

void VulkanDocumentScene::showSelectedFace(const UUID& faceId) {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene || !selectionMeshEntityId_ || !cachedSnapshot_) return;
    const Face* face = faceWithId(*cachedSnapshot_, faceId);
    if (face == nullptr) return;
    std::optional<Mesh> overlay = buildFaceOverlayMesh(*face, *cachedSnapshot_, 0);
    if (!overlay) return;
    selectedFaceId_ = faceId;
    scene->updateMeshEntity(*selectionMeshEntityId_, std::move(overlay));
}

void VulkanDocumentScene::clearFaceSelection() {
    selectedFaceId_.reset();
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (scene && selectionMeshEntityId_) scene->updateMeshEntity(*selectionMeshEntityId_, std::shared_ptr<const Mesh>());
}

// ---- Mate surface picking ----

void VulkanDocumentScene::clearSurfacePickOverlays() {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    for (std::optional<EntityId>* overlay : {&surfacePickOverlayA_, &surfacePickOverlayB_}) {
        if (*overlay) scene->removeMeshEntity(**overlay);
        overlay->reset();
    }
}

}  // namespace zintrel
