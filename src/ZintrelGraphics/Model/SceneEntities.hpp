// What the 3D view draws: entities, plain value records kept in the renderer scene's tables under
// an EntityId, one table and one record type per kind (lines, circles, polygons, meshes, gizmos;
// text in TextEntity.hpp). Clients keep only the identifier; a record read from the scene is a
// copy. The conversions turn records into the GPU layouts, one GPU record per element, in order.
// Also the interface of every application scene the viewer shows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Values/Color.hpp"
#include "ZintrelCore/Values/UUID.hpp"
#include "ZintrelGraphics/Model/GPULayouts.hpp"
#include "ZintrelGraphics/Model/InputEvent.hpp"
#include "ZintrelGraphics/Model/Material.hpp"
#include "ZintrelGraphics/Model/Transform.hpp"

namespace zintrel {

// The identity of one entity. It stays a valid key after its entity is removed (and after the
// scene's tables are emptied); it then finds nothing.
struct EntityId {
    UUID id;

    // A fresh random identifier.
    EntityId() : id(UUID::random()) {}
    explicit EntityId(UUID uuid) : id(uuid) {}

    // "EntityId(id: E621E1F8-C36C-495A-93FC-0C247A3E6E5F)", as log lines print it.
    std::string description() const { return "EntityId(id: " + id.uuidString() + ")"; }

    bool operator==(const EntityId&) const = default;
};

// The part every record starts with. Text is placed by `position`; the other kinds by `transform`.
struct EntityState {
    Transform transform;
    Vec3f position{0, 0, 0};
    bool isVisible = true;  // renderers skip hidden entities

    EntityState() = default;
    EntityState(Transform transform_, Vec3f position_, bool isVisible_)
        : transform(std::move(transform_)), position(position_), isVisible(isVisible_) {}
};

struct LineEntityData {
    EntityState state;
    std::vector<VulkanLineSegment> segments;

    std::vector<LineInstanceGPU> makeGPUInstances() const;
};

struct CircleEntityData {
    EntityState state;
    std::vector<VulkanCircle> circles;

    std::vector<CircleInstanceGPU> makeGPUInstances() const;
};

struct PolygonEntityData {
    EntityState state;
    std::vector<VulkanPolygon> polygons;
};

struct MeshEntityData {
    EntityState state;
    // Without one the entity draws nothing. Shared and immutable: an update hands over a mesh its
    // maker keeps too (the document scene's cache) without copying it.
    std::shared_ptr<const Mesh> mesh;
    Material material;
    bool showWireframe = false;
    Vec3f wireframeColor;
    bool isSelection = false;  // drawn after the other meshes
    std::optional<Color> tintColor;
    std::optional<Mat4f> modelMatrixOverride;  // replaces the model matrix of state.transform
    bool isGhostMesh = false;                   // drawn first, before the depth buffer is cleared
    // The surface of solids: closed, every triangle wound clockwise seen from outside, as the
    // tessellation of a part makes them. Seen from outside, its triangles turned away are always
    // behind others, so they need not be drawn.
    bool isClosed = false;
    // A coarser mesh of the same surface, at most `standInDeviation` (in the entity's own units)
    // from it, drawn in the mesh's place while the camera moves where that deviation covers at most
    // a pixel (see MeshRenderer). Null for none; a new mesh drops it.
    std::shared_ptr<const Mesh> standIn;
    float standInDeviation = 0;

    MeshEntityData(EntityState state_, std::shared_ptr<const Mesh> mesh_, Material material_, bool showWireframe_,
                   Vec3f wireframeColor_, bool isSelection_, std::optional<Color> tintColor_ = std::nullopt,
                   std::optional<Mat4f> modelMatrixOverride_ = std::nullopt, bool isGhostMesh_ = false)
        : state(std::move(state_)), mesh(std::move(mesh_)), material(material_), showWireframe(showWireframe_),
          wireframeColor(wireframeColor_), isSelection(isSelection_), tintColor(tintColor_),
          modelMatrixOverride(modelMatrixOverride_), isGhostMesh(isGhostMesh_) {}
    MeshEntityData(EntityState state_, std::optional<Mesh> mesh_, Material material_, bool showWireframe_,
                   Vec3f wireframeColor_, bool isSelection_, std::optional<Color> tintColor_ = std::nullopt,
                   std::optional<Mat4f> modelMatrixOverride_ = std::nullopt, bool isGhostMesh_ = false)
        : MeshEntityData(std::move(state_), sharedMesh(std::move(mesh_)), material_, showWireframe_, wireframeColor_,
                         isSelection_, tintColor_, modelMatrixOverride_, isGhostMesh_) {}

    // The mesh as the entity holds it: null for none.
    static std::shared_ptr<const Mesh> sharedMesh(std::optional<Mesh> mesh) {
        return mesh ? std::make_shared<const Mesh>(std::move(*mesh)) : nullptr;
    }

    // One vertex per mesh vertex; a vertex without a normal (a short normal list) gets (0, 1, 0).
    // Nothing without a mesh (not an empty list).
    std::optional<std::vector<MeshVertexGPU>> makeGPUVertices() const;
    // The mesh's indices unchanged, or nothing without a mesh.
    std::optional<std::vector<uint32_t>> makeGPUIndices() const;
};

struct GizmoEntityData {
    EntityState state;
    std::optional<Mesh> mesh;
    Color tintColor;

    std::optional<std::vector<MeshVertexGPU>> makeGPUVertices() const;
    std::optional<std::vector<uint32_t>> makeGPUIndices() const;
};

// One GPU vertex per mesh vertex, in order; a vertex without a normal (a short normal list) gets
// (0, 1, 0). The conversion of every mesh and gizmo record.
std::vector<MeshVertexGPU> meshGPUVertices(const Mesh& mesh);

// An application scene (document, sketch, test scenes): it owns entities in the renderer scene
// and receives the viewer's input on the main thread. Held by shared reference.
class Scene {
public:
    virtual ~Scene() = default;
    virtual void handleInput(const InputEvent& event) = 0;
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::EntityId> {
    std::size_t operator()(const zintrel::EntityId& entity) const noexcept {
        return std::hash<zintrel::UUID>{}(entity.id);
    }
};
