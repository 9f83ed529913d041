// The 3D half of the NURBS surface preview: an application scene of the viewer that shows one
// surface as a flat light-blue mesh (unlit, red 0.2, green 0.6, blue 1.0) fitted around the origin,
// optionally its sample grid as thin white boxes, under the orbit camera of SurfaceOrbit. The
// viewer treats it as a document scene: it gets the viewport size, attaches to the renderer scene
// and writes the camera once per frame. Left drags orbit the camera and zoom steps (pinches, or a
// wheel) bring it nearer or farther. No Qt; main thread only.
//
// Rebuilds follow the surface's signature: showing a surface whose signature and sample counts
// equal those last built changes nothing (not even a changed wireframe flag); otherwise the mesh
// entity is replaced, every wireframe entity goes and a new one is made when asked. The camera
// survives rebuilds; a new scene starts with a new camera.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "ZintrelGraphics/Model/SceneEntities.hpp"
#include "ZintrelGraphics/Viewer/ViewerScenes.hpp"
#include "app/TestWindows/Logic/NURBSSurfaceController.hpp"

namespace zintrel {

class SurfacePreviewScene final : public ViewerDocumentScene {
public:
    // The unlit colour of the surface and of the wireframe.
    static constexpr Vec3f surfaceColor{0.2F, 0.6F, 1.0F};
    static constexpr Vec3f wireframeColor{1, 1, 1};
    // Zoom steps arrive as a pinch step × this (see InputTranslator); a step of 1 / it is one
    // unit of magnification.
    static constexpr float scrollPerMagnification = 55;

    // `background` is what the renderer clears to (the window's colour, so the view blends in).
    SurfacePreviewScene(NURBSSurface surface, std::int64_t uCount, std::int64_t vCount, bool showWireframe,
                        std::array<float, 4> background);

    // New values for the same preview: rebuilds when the signature or a count changed (see above).
    // Throws MeshError for a grid beyond 32-bit indices, changing nothing.
    void showSurface(NURBSSurface surface, std::int64_t uCount, std::int64_t vCount, bool showWireframe);

    void setViewportSize(float width, float height) override;
    void attachToScene(const std::shared_ptr<VulkanScene>& scene) override;
    void update() override;
    void handleInput(const InputEvent& event) override;

    const SurfaceOrbit& orbit() const { return orbit_; }
    const std::optional<EntityId>& meshEntityId() const { return meshEntity_; }
    const std::optional<EntityId>& wireframeEntityId() const { return wireframeEntity_; }
    // What the last build made: the mesh and its fit, and the wireframe when shown.
    const Mesh& mesh() const { return *geometry_.mesh; }
    const SurfaceFit& fit() const { return geometry_.fit; }
    const std::optional<Mesh>& wireframe() const { return geometry_.wireframe; }
    std::int64_t builtSignature() const { return lastSurfaceHash_; }

private:
    struct Geometry {
        std::shared_ptr<const Mesh> mesh;
        SurfaceFit fit;
        std::optional<Mesh> wireframe;
    };
    static Geometry buildGeometry(const NURBSSurface& surface, std::int64_t uCount, std::int64_t vCount,
                                  bool showWireframe);
    // Replaces the entities in the attached renderer scene by the current geometry.
    void placeEntities();

    std::array<float, 4> background_;
    Geometry geometry_;
    std::int64_t lastSurfaceHash_ = 0;
    std::int64_t lastUCount_ = 0;
    std::int64_t lastVCount_ = 0;

    std::weak_ptr<VulkanScene> scene_;
    std::optional<EntityId> meshEntity_;
    std::optional<EntityId> wireframeEntity_;
    SurfaceOrbit orbit_;
    float aspectRatio_ = 1;
    // The pointer in view points while the left button drags.
    std::optional<Vec2f> panPointer_;
};

}  // namespace zintrel
