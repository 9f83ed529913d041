// The three coordinate axes in a scene: an arrow mesh per axis (one unit from the origin, tinted
// red, green and blue) as gizmo entities, and an upright label "X", "Y" or "Z" beyond each tip as
// screen-space text. The gizmo and text shaders draw both in a corner of the view, turned with it.
#pragma once

#include <memory>
#include <optional>

#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelGraphics/Model/SceneEntities.hpp"

namespace zintrel {

class VulkanScene;

// The arrow for a unit direction: 74 vertices and normals, 180 indices; a shaft of radius 0.06 to
// 0.65 and a cone of radius 0.14 to 1, built along +y and turned onto the direction (normals are
// turned too, not renormalised).
Mesh axisArrowMesh(Vec3f direction);

class AxisGizmo {
public:
    // Creates the three arrows and labels in the scene (held weakly). Identifiers of an earlier
    // attachment are overwritten, not removed.
    void attachToScene(const std::shared_ptr<VulkanScene>& scene);
    // Removes the six entities and forgets the scene; nothing happens when the scene is gone.
    void removeFromScene();

    struct Ids {
        std::optional<EntityId> x, y, z;
    };
    const Ids& gizmoIds() const noexcept { return gizmos_; }
    const Ids& labelIds() const noexcept { return labels_; }

    static constexpr float labelDistance = 1.3F;
    static constexpr float labelFontSize = 0.35F;

private:
    std::weak_ptr<VulkanScene> scene_;
    Ids gizmos_;
    Ids labels_;
};

}  // namespace zintrel
