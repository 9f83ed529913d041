#include "ZintrelCore/Tessellation/Triangulation.hpp"

#include <algorithm>
#include <limits>

#include "ZintrelCore/Concurrency/WorkerPool.hpp"

namespace zintrel::Triangulation {

int64_t TriangulationContext::addVertex(Vec3d position, Vec3d normal) {
    vertices.push_back(position);
    normals.push_back(normal);
    return static_cast<int64_t>(vertices.size()) - 1;
}

void TriangulationContext::addTriangle(int64_t a, int64_t b, int64_t c) {
    indices.insert(indices.end(), {a, b, c});
}

Mesh TriangulationContext::toMesh() const {
    const auto toFloat = [](Vec3d v) {
        return Vec3f(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
    };
    Mesh mesh;
    mesh.vertices.reserve(vertices.size());
    mesh.normals.reserve(normals.size());
    mesh.indices.reserve(indices.size());
    for (const Vec3d& v : vertices) mesh.vertices.push_back(toFloat(v));
    for (const Vec3d& n : normals) mesh.normals.push_back(toFloat(n));
    for (const int64_t index : indices) {
        if (index < 0 || index > std::numeric_limits<uint32_t>::max())
            throw MeshError(MeshError::IndexRangeExceeded{});
        mesh.indices.push_back(static_cast<uint32_t>(index));
    }
    return mesh;
}

Mesh mergeTriangulationResults(std::vector<FaceTriangulationResult> results) {
    // The UUID bytes in order compare as the upper-case text does: hexadecimal digits in nibble
    // order, hyphens at fixed places.
    std::stable_sort(results.begin(), results.end(),
                     [](const FaceTriangulationResult& a, const FaceTriangulationResult& b) {
                         return a.faceID.uuid() < b.faceID.uuid();
                     });
    TriangulationContext context;
    for (const FaceTriangulationResult& result : results) {
        const auto offset = static_cast<int64_t>(context.vertices.size());
        context.vertices.insert(context.vertices.end(), result.vertices.begin(), result.vertices.end());
        context.normals.insert(context.normals.end(), result.normals.begin(), result.normals.end());
        for (const int64_t index : result.indices) context.indices.push_back(index + offset);
    }
    return context.toMesh();
}

Mesh triangulate(const BRepDocument& document, const Options& options,
                 const CancellationToken& cancellation) {
    cancellation.throwIfCancelled();
    const BRepSnapshot snapshot = document.snapshot();
    const EdgeDiscretization edges = discretizeEdges(snapshot, options);
    const SeamDiscretization seams = discretizeSeams(snapshot, options);

    TaskGroup<FaceTriangulationResult> group(cancellation);
    int64_t faceIndex = 0;
    for (const auto& entry : snapshot.faces()) {
        group.add([&, faceID = entry.key, faceIndex](const CancellationToken& token) {
            token.throwIfCancelled();
            return triangulateFaceToResult(faceID, faceIndex, snapshot, options, edges, seams, token);
        });
        ++faceIndex;
    }
    std::vector<FaceTriangulationResult> results = group.waitForAll();
    cancellation.throwIfCancelled();
    return mergeTriangulationResults(std::move(results));
}

}  // namespace zintrel::Triangulation
