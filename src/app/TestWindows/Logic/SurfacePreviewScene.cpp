/*
 * Keeps one surface's built geometry and shows it as entities in a renderer scene that it does not
 * own. Geometry is built without a scene, at construction or in showSurface; placeEntities turns
 * it into entities once attachToScene has supplied one, and again after each rebuild. Input
 * changes only the orbit, and update passes the resulting camera to the scene, so a drag becomes
 * visible at the next update.
 */
#include "app/TestWindows/Logic/SurfacePreviewScene.hpp"

#include <cmath>
#include <utility>

#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

SurfacePreviewScene::SurfacePreviewScene(NURBSSurface surface, std::int64_t uCount, std::int64_t vCount,
                                         bool showWireframe, std::array<float, 4> background)
    : background_(background),
      geometry_(buildGeometry(surface, uCount, vCount, showWireframe)),
      lastSurfaceHash_(surfaceSignature(surface, uCount, vCount)),
      lastUCount_(uCount),
      lastVCount_(vCount) {}

void SurfacePreviewScene::showSurface(NURBSSurface surface, std::int64_t uCount, std::int64_t vCount,
                                      bool showWireframe) {
    const std::int64_t signature = surfaceSignature(surface, uCount, vCount);
    // The counts are compared as well because signatures can coincide: 2 rows with uCount 20 and 3
    // rows with uCount 10 both contribute 4000.
    if (signature == lastSurfaceHash_ && uCount == lastUCount_ && vCount == lastVCount_) return;
    // The new geometry is complete before it is assigned, so an exception leaves the old geometry,
    // the remembered values and the entities in step.
    geometry_ = buildGeometry(surface, uCount, vCount, showWireframe);
    lastSurfaceHash_ = signature;
    lastUCount_ = uCount;
    lastVCount_ = vCount;
    placeEntities();
}

SurfacePreviewScene::Geometry SurfacePreviewScene::buildGeometry(const NURBSSurface& surface,
                                                                 std::int64_t uCount, std::int64_t vCount,
                                                                 bool showWireframe) {
    // One grid serves the bounds, the mesh and the wireframe, so the lines run through the mesh's
    // own vertices.
    const std::vector<Vec3d> grid = surfaceSampleGrid(surface, uCount, vCount);
    const SurfaceBounds bounds = calculateSurfaceBounds(grid);
    Geometry geometry;
    geometry.fit = fitOf(bounds);
    geometry.mesh = std::make_shared<const Mesh>(surfaceMesh(surface, grid, uCount, vCount));
    if (showWireframe) geometry.wireframe = wireframeMesh(grid, bounds, geometry.fit, uCount, vCount);
    return geometry;
}

void SurfacePreviewScene::placeEntities() {
    const std::shared_ptr<VulkanScene> scene = scene_.lock();
    // Without a live scene the geometry just waits; attachToScene calls this again.
    if (!scene) return;
    if (meshEntity_) scene->removeMeshEntity(*meshEntity_);
    meshEntity_ = scene->createMeshEntity(*geometry_.mesh, false, false, std::nullopt,
                                          Material::fixedColor(surfaceColor));
    const SurfaceFit& fit = geometry_.fit;
    // Only the mesh gets the fit here; the wireframe's vertices already contain it, and a
    // transform would apply it twice.
    scene->setMeshEntityTransform(*meshEntity_, Transform(fit.position, Vec3f(fit.scale), Quatf::identity()));
    if (wireframeEntity_) scene->removeMeshEntity(*wireframeEntity_);
    // Cleared even when no wireframe follows, or the next call would remove an entity that is
    // already gone.
    wireframeEntity_.reset();
    if (geometry_.wireframe) {
        wireframeEntity_ = scene->createMeshEntity(*geometry_.wireframe, false, false, std::nullopt,
                                                   Material::fixedColor(wireframeColor));
    }
}

void SurfacePreviewScene::setViewportSize(float width, float height) {
    // An empty or NaN size keeps the previous ratio, so the projection never receives a zero or
    // non-finite one.
    if (width > 0 && height > 0 && std::isfinite(width / height)) aspectRatio_ = width / height;
}

void SurfacePreviewScene::attachToScene(const std::shared_ptr<VulkanScene>& scene) {
    scene_ = scene;
    scene->setClearColor(background_);
    // The old ids belong to the previous scene; without the resets placeEntities would try to
    // remove them from this one.
    meshEntity_.reset();
    wireframeEntity_.reset();
    placeEntities();
    update();
}

void SurfacePreviewScene::update() {
    if (const std::shared_ptr<VulkanScene> scene = scene_.lock()) {
        scene->setCamera(orbit_.viewMatrix(), SurfaceOrbit::projectionMatrix(aspectRatio_),
                         orbit_.cameraPosition());
    }
}

void SurfacePreviewScene::handleInput(const InputEvent& event) {
    // The orbit reads positions with y upwards, as the platform's gestures give them; the view's
    // points grow downwards.
    if (const auto* down = std::get_if<InputEvent::PointerDown>(&event.value)) {
        if (down->button != PointerButton::left) return;
        panPointer_ = Vec2f{down->x, down->y};
        orbit_.panBegan(down->x, -down->y);
    } else if (const auto* drag = std::get_if<InputEvent::PointerDrag>(&event.value)) {
        if (drag->button != PointerButton::left || !panPointer_) return;
        *panPointer_ += Vec2f{drag->deltaX, drag->deltaY};
        orbit_.panChanged(panPointer_->x, -panPointer_->y);
    } else if (const auto* up = std::get_if<InputEvent::PointerUp>(&event.value)) {
        if (up->button != PointerButton::left) return;
        panPointer_.reset();
        orbit_.panEnded();
    } else if (const auto* scroll = std::get_if<InputEvent::Scroll>(&event.value)) {
        // Each step is a whole pinch from magnification 1.
        orbit_.magnificationBegan(1);
        // A delta of 55 means magnification 2, which halves the distance (5 to 2.5); −55 means 0
        // and takes 5 to 7.5.
        orbit_.magnificationChanged(1 + static_cast<double>(scroll->delta) / scrollPerMagnification);
        orbit_.magnificationEnded();
    }
}

}  // namespace zintrel
