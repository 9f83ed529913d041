// A sketch drawn against the solid of the features before it: the edges of the part's cached B-rep
// that lie in the sketch plane become the sketch's reference geometry (matched against the
// elements it holds, so constraints keep naming the same ones and vanished edges stay as broken
// elements), and the cached mesh is drawn flat behind the sketch as a ghost.
#include <cmath>

#include "ZintrelCore/Sketch/ReferenceProjection.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/SketchView/VulkanSketchScene.hpp"

namespace zintrel {
namespace {

bool isSolidFeature(const DOdi::Feature& feature) { return feature.isExtrude() || feature.isRevolve(); }

// The last extrude or revolve before the sketch (all of them when the part does not hold it).
const DOdi::Feature* lastSolidFeatureBefore(const DOdi::PartV1_0& part, const UUID& sketchId) {
    const DOdi::Feature* source = nullptr;
    for (const DOdi::Feature& feature : part.features) {
        if (feature.id() == sketchId) break;
        if (isSolidFeature(feature)) source = &feature;
    }
    return source;
}

bool isUsableAxis(Vec3f v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && lengthSquared(v) > 0;
}

// The matrix that takes a world point to sketch coordinates: rows (x, −x·o), (y, −y·o), (n, −n·o);
// points of the plane land at z = 0, points in front of it (along the normal) at positive z.
// Nothing for a plane whose axes are zero or not finite.
std::optional<Mat4f> worldToSketchMatrix(const DOdi::SketchPlane& plane) {
    const auto single = [](Vec3d v) { return Vec3f{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; };
    const Vec3f o = single(plane.origin);
    const Vec3f x = single(plane.xAxis);
    const Vec3f n = single(plane.normal);
    const Vec3f y = cross(n, x);
    if (!isUsableAxis(x) || !isUsableAxis(n) || !isUsableAxis(y) || !std::isfinite(o.x) || !std::isfinite(o.y) ||
        !std::isfinite(o.z))
        return std::nullopt;
    return Mat4f::fromColumns({x.x, y.x, n.x, 0}, {x.y, y.y, n.y, 0}, {x.z, y.z, n.z, 0},
                              {-dot(x, o), -dot(y, o), -dot(n, o), 1});
}

}  // namespace

bool VulkanSketchScene::hasGeometryBeforeCurrentSketch() const {
    const std::shared_ptr<CADDocumentDataSource> source = dataSource();
    const std::optional<DOdi::PartV1_0> part = source ? source->currentPart() : std::nullopt;
    return part && lastSolidFeatureBefore(*part, sketch_.id()) != nullptr;
}

// A re-projection that finds the stored elements again writes nothing; one that changed them solves
// the sketch (constraints on references pull it along) and writes it back once. The write's
// refresh comes back here and is turned away by the guard.
void VulkanSketchScene::extractAndPopulateReferenceGeometry() {
    if (isUpdatingReferenceGeometry_) return;
    const std::shared_ptr<CADDocumentDataSource> source = dataSource();
    const std::optional<DOdi::PartV1_0> part = source ? source->currentPart() : std::nullopt;
    if (!part || !part->cache.cachedBRep) return;
    const DOdi::Feature* solid = lastSolidFeatureBefore(*part, sketch_.id());
    if (!solid) return;
    std::vector<DOdi::ReferenceElement> extracted = DOdi::extractReferenceGeometry(
        *part->cache.cachedBRep, sketch_.plane, solid->id(), DOdi::referenceProjectionTolerance);
    const std::vector<DOdi::ReferenceElement> old = sketch_.referenceGeometry;
    if (!old.empty()) {
        sketch_.referenceGeometry = DOdi::matchReferenceGeometry(old, extracted);
    } else if (extracted.empty()) {
        return;
    } else {
        sketch_.referenceGeometry = std::move(extracted);
    }
    if (editor_) editor_->sketch = sketch_;
    needsRebuild_ = true;
    if (sketch_.referenceGeometry == old) return;

    isUpdatingReferenceGeometry_ = true;
    if (editor_) {
        editor_->sketch = sketch_;
        editor_->solveConstraints();
        setSketch(editor_->sketch);
        syncSolveNotice();
    }
    try {
        const DOdi::Sketch written = sketch_;
        source->updateCurrentSketch(written);
    } catch (const std::exception&) {
        // The view keeps the new references; the next write that succeeds carries them.
    }
    isUpdatingReferenceGeometry_ = false;
}

void VulkanSketchScene::setupGhostMesh() {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    const std::shared_ptr<CADDocumentDataSource> source = dataSource();
    const std::optional<DOdi::PartV1_0> part = source ? source->currentPart() : std::nullopt;
    std::optional<Mat4f> matrix;
    if (part && part->cache.cachedMesh && lastSolidFeatureBefore(*part, sketch_.id()))
        matrix = worldToSketchMatrix(sketch_.plane);
    if (!matrix) {
        if (ghostMeshEntityId_) scene->setEntityVisible(*ghostMeshEntityId_, false);
        return;
    }
    const Color& ghost = themeColors_.ghostBody;
    const Material material = Material::fixedColor({ghost.r, ghost.g, ghost.b});
    const std::shared_ptr<const Mesh>& mesh = part->cache.cachedMesh;
    if (ghostMeshEntityId_) {
        // The hub refreshes the view at every write of the sketch; the mesh is uploaded again only
        // when the cache holds another one.
        if (mesh != ghostMeshSource_) scene->updateMeshEntity(*ghostMeshEntityId_, mesh);
        scene->setMeshEntityModelMatrix(*ghostMeshEntityId_, *matrix);
        scene->setMeshEntityGhost(*ghostMeshEntityId_, true);
        scene->updateMeshMaterial(*ghostMeshEntityId_, material);
        scene->setEntityVisible(*ghostMeshEntityId_, true);
    } else {
        // Made empty, then given the cache's mesh to share rather than a copy of it.
        ghostMeshEntityId_ = scene->createMeshEntity(std::nullopt, false, false, std::nullopt, material);
        scene->updateMeshEntity(*ghostMeshEntityId_, mesh);
        scene->setMeshEntityModelMatrix(*ghostMeshEntityId_, *matrix);
        scene->setMeshEntityGhost(*ghostMeshEntityId_, true);
    }
    ghostMeshSource_ = mesh;
}

}  // namespace zintrel
