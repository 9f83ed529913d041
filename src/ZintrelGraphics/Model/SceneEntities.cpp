/*
 * Copies scene records into the element layouts the GPU reads: segments and circles become
 * instances, meshes become vertices and indices. The mesh and gizmo methods go through the same
 * file-local helpers, overloaded for a mesh held by value or by shared pointer. Each call builds a
 * new vector, so callers own the result.
 */
#include "ZintrelGraphics/Model/SceneEntities.hpp"

namespace zintrel {

namespace {

std::optional<std::vector<MeshVertexGPU>> meshVertices(const std::optional<Mesh>& mesh) {
    if (!mesh) return std::nullopt;
    return meshGPUVertices(*mesh);
}

std::optional<std::vector<uint32_t>> meshIndices(const std::optional<Mesh>& mesh) {
    if (!mesh) return std::nullopt;
    return mesh->indices;
}

std::optional<std::vector<MeshVertexGPU>> meshVertices(const std::shared_ptr<const Mesh>& mesh) {
    if (!mesh) return std::nullopt;
    return meshGPUVertices(*mesh);
}

std::optional<std::vector<uint32_t>> meshIndices(const std::shared_ptr<const Mesh>& mesh) {
    if (!mesh) return std::nullopt;
    return mesh->indices;
}

}  // namespace

std::vector<MeshVertexGPU> meshGPUVertices(const Mesh& mesh) {
    std::vector<MeshVertexGPU> vertices;
    vertices.reserve(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        // Four vertices with three normals still give four GPU vertices, which keeps the mesh's
        // indices valid; surplus normals are ignored.
        const Vec3f normal = i < mesh.normals.size() ? mesh.normals[i] : Vec3f{0, 1, 0};
        vertices.emplace_back(mesh.vertices[i], normal);
    }
    return vertices;
}

std::vector<LineInstanceGPU> LineEntityData::makeGPUInstances() const {
    std::vector<LineInstanceGPU> instances;
    instances.reserve(segments.size());
    // Coordinates go out as stored: neither the transform nor the visibility in the entity's state
    // is applied here.
    for (const VulkanLineSegment& s : segments)
        instances.emplace_back(s.start, s.end, s.z, s.widthPixels, s.color.simd());
    return instances;
}

std::vector<CircleInstanceGPU> CircleEntityData::makeGPUInstances() const {
    std::vector<CircleInstanceGPU> instances;
    instances.reserve(circles.size());
    for (const VulkanCircle& c : circles)
        instances.emplace_back(c.center, c.z, c.radiusPixels, c.fillColor.simd(), c.outlineColor.simd(),
                               c.outlineWidthPixels);
    return instances;
}

// The type of the mesh member picks the helper: mesh entities hold a shared pointer, gizmos an
// optional value. A mesh that exists but has no vertices gives an empty list, not nullopt.
std::optional<std::vector<MeshVertexGPU>> MeshEntityData::makeGPUVertices() const { return meshVertices(mesh); }
std::optional<std::vector<uint32_t>> MeshEntityData::makeGPUIndices() const { return meshIndices(mesh); }
std::optional<std::vector<MeshVertexGPU>> GizmoEntityData::makeGPUVertices() const { return meshVertices(mesh); }
std::optional<std::vector<uint32_t>> GizmoEntityData::makeGPUIndices() const { return meshIndices(mesh); }

}  // namespace zintrel
