#include "ZintrelCore/Tessellation/Triangulation.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <unordered_map>
#include <variant>

#include "ZintrelCore/Concurrency/WorkerPool.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"

namespace zintrel::Triangulation {

namespace {

struct PositionHash {
    std::size_t operator()(const std::array<float, 3>& p) const noexcept {
        std::size_t h = 0;
        for (const float x : p) h = h * 1000003u ^ std::hash<float>()(x);
        return h;
    }
};

}  // namespace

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

Mesh mergeTriangulationResults(std::vector<FaceTriangulationResult> results, const CancellationToken& cancellation) {
    // The UUID bytes in order compare as the upper-case text does: hexadecimal digits in nibble
    // order, hyphens at fixed places.
    std::stable_sort(results.begin(), results.end(),
                     [](const FaceTriangulationResult& a, const FaceTriangulationResult& b) {
                         return a.faceID.uuid() < b.faceID.uuid();
                     });
    Mesh mesh;
    {
        TriangulationContext context;
        for (FaceTriangulationResult& result : results) {
            cancellation.throwIfCancelled();
            const auto offset = static_cast<int64_t>(context.vertices.size());
            context.vertices.insert(context.vertices.end(), result.vertices.begin(), result.vertices.end());
            context.normals.insert(context.normals.end(), result.normals.begin(), result.normals.end());
            for (const int64_t index : result.indices) context.indices.push_back(index + offset);
            result = FaceTriangulationResult{result.faceID, {}, {}, {}};
        }
        cancellation.throwIfCancelled();
        mesh = context.toMesh();
    }
    // After every large list but the mesh is gone: a merge cancelled before it returns never returns
    // a mesh.
    cancellation.throwIfCancelled();
    return mesh;
}

namespace {

// Points of the loops in one batch of faces handed to a worker. A planar or ruled face costs a few
// microseconds per point of its loops; handing a batch to a worker (waking it, its cold caches)
// costs tens of microseconds, so a face of a few points (a box's side) on its own task costs more
// to hand out than to mesh, and a small body's faces all together cost less on the calling thread
// than spread over the pool.
constexpr std::size_t faceBatchPoints = 512;

// What meshing the face costs, in points of its loops' edge samples: a planar face is triangulated
// from those points alone and a ruled one (a cylinder, a cone) in strips along its lines between
// them. Any other surface gets an interior grid whose cost its loops do not tell: it fills a batch
// at once. A record the snapshot lacks counts nothing here; the face's own meshing reports it.
std::size_t faceWeight(const Face& face, const BRepSnapshot& snapshot, const EdgeDiscretization& edges) {
    const Surface* surface = snapshot.surfaces().find(face.surface);
    if (surface == nullptr) return 0;
    const AnalyticSurfaceKind::Case kind = classifySurface(surface->geometryHint).value();
    if (!std::holds_alternative<AnalyticSurfaceKind::Plane>(kind) &&
        !std::holds_alternative<AnalyticSurfaceKind::Cylinder>(kind) &&
        !std::holds_alternative<AnalyticSurfaceKind::Cone>(kind))
        return faceBatchPoints;
    std::size_t points = 0;
    const auto addLoop = [&](const LoopID& loopID) {
        const Loop* loop = snapshot.loops().find(loopID);
        if (loop == nullptr) return;
        for (const CoedgeID& coedgeID : loop->coedges)
            if (const Coedge* coedge = snapshot.coedges().find(coedgeID))
                if (const std::vector<double>* params = edges.edgeParams.find(coedge->edge))
                    points += params->size();
    };
    addLoop(face.outerLoop);
    for (const LoopID& hole : face.holeLoops) addLoop(hole);
    return points;
}

}  // namespace

std::vector<FaceTriangulationResult> triangulateFaces(const std::vector<std::pair<FaceID, int64_t>>& faces,
                                                      const BRepSnapshot& snapshot, const Options& options,
                                                      const EdgeDiscretization& edges,
                                                      const SeamDiscretization& seams,
                                                      const CancellationToken& cancellation) {
    // Consecutive faces until their weight fills a batch.
    std::vector<std::size_t> batchEnds;
    std::size_t weight = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (const Face* face = snapshot.faces().find(faces[i].first))
            weight += faceWeight(*face, snapshot, edges);
        if (weight >= faceBatchPoints || i + 1 == faces.size()) {
            batchEnds.push_back(i + 1);
            weight = 0;
        }
    }
    const auto meshBatch = [&](std::size_t first, std::size_t end, const CancellationToken& token) {
        std::vector<FaceTriangulationResult> results;
        results.reserve(end - first);
        for (std::size_t i = first; i < end; ++i) {
            token.throwIfCancelled();
            results.push_back(triangulateFaceToResult(faces[i].first, faces[i].second, snapshot, options,
                                                      edges, seams, token));
        }
        return results;
    };
    if (batchEnds.size() <= 1) return meshBatch(0, faces.size(), cancellation);
    // Batches finish in any order: each comes back with its first face's place.
    using Batch = std::pair<std::size_t, std::vector<FaceTriangulationResult>>;
    TaskGroup<Batch> group(cancellation);
    std::size_t first = 0;
    for (const std::size_t end : batchEnds) {
        group.add([&meshBatch, first, end](const CancellationToken& token) {
            return Batch{first, meshBatch(first, end, token)};
        });
        first = end;
    }
    std::vector<Batch> batches = group.waitForAll();
    std::sort(batches.begin(), batches.end(),
              [](const Batch& a, const Batch& b) { return a.first < b.first; });
    std::vector<FaceTriangulationResult> results;
    results.reserve(faces.size());
    for (Batch& batch : batches)
        for (FaceTriangulationResult& result : batch.second) results.push_back(std::move(result));
    return results;
}

namespace {

TriangulationReport tessellate(const BRepDocument& document, const Options& options,
                               const CancellationToken& cancellation) {
    cancellation.throwIfCancelled();
    const BRepSnapshot snapshot = document.snapshot();
    const EdgeDiscretization edges = discretizeEdges(snapshot, options, cancellation);
    const SeamDiscretization seams = discretizeSeams(snapshot, options, cancellation);

    std::vector<std::pair<FaceID, int64_t>> faces;
    faces.reserve(snapshot.faces().size());
    int64_t faceIndex = 0;
    for (const auto& entry : snapshot.faces()) faces.emplace_back(entry.key(), faceIndex++);
    std::vector<FaceTriangulationResult> results =
        triangulateFaces(faces, snapshot, options, edges, seams, cancellation);
    cancellation.throwIfCancelled();
    TriangulationReport report;
    for (const FaceTriangulationResult& result : results) {
        report.deviation = std::max(report.deviation, result.deviation);
        report.withinTolerance = report.withinTolerance && result.withinTolerance;
    }
    report.mesh = mergeTriangulationResults(std::move(results), cancellation);
    return report;
}

}  // namespace

TriangulationReport triangulateWithReport(const BRepDocument& document, const Options& options,
                                          const CancellationToken& cancellation) {
    TriangulationReport report = tessellate(document, options, cancellation);
    // The last look, once the snapshot, the samples, the face tasks and their results are gone too
    // (freeing them takes a while on a large mesh): a call cancelled before it returns never
    // returns a mesh.
    cancellation.throwIfCancelled();
    return report;
}

Mesh triangulate(const BRepDocument& document, const Options& options, const CancellationToken& cancellation) {
    return triangulateWithReport(document, options, cancellation).mesh;
}

int64_t openEdgeCount(const Mesh& mesh) {
    std::unordered_map<std::array<float, 3>, uint32_t, PositionHash> ids;
    std::vector<uint32_t> id(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Vec3f v = mesh.vertices[i];
        id[i] = ids.emplace(std::array<float, 3>{v.x, v.y, v.z}, static_cast<uint32_t>(ids.size())).first->second;
    }
    // Per undirected edge: uses in the direction from the smaller to the larger id, and back.
    std::unordered_map<uint64_t, std::array<int, 2>> uses;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::array<uint32_t, 3> c{id[mesh.indices[t]], id[mesh.indices[t + 1]], id[mesh.indices[t + 2]]};
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = c[k], b = c[(k + 1) % 3];
            const uint64_t key = uint64_t{std::min(a, b)} << 32 | std::max(a, b);
            ++uses[key][a < b ? 0 : 1];
        }
    }
    // A closed surface uses each of its edges once each way. The bodies of a part are not joined, so
    // two bodies that meet along an edge (a boss standing on a block, drilled through both) use it
    // once each way apiece, as does a solid that touches itself along a line: what leaves an edge
    // open is a use one way without one the other way.
    return static_cast<int64_t>(std::count_if(uses.begin(), uses.end(), [](const auto& entry) {
        return entry.second[0] != entry.second[1];
    }));
}

bool isClosed(const BRepDataProvider& document) {
    std::unordered_map<EdgeID, int> uses;
    for (const auto& [faceID, face] : document.allFaces()) {
        std::vector<LoopID> loops{face.outerLoop};
        loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
        for (const LoopID& loopID : loops)
            for (const CoedgeID& coedgeID : document.loop(loopID).coedges) ++uses[document.coedge(coedgeID).edge];
    }
    for (const auto& [edgeID, edge] : document.allEdges()) {
        const auto found = uses.find(edgeID);
        if (found == uses.end() || found->second != 2) return false;
    }
    return !uses.empty();
}

void checkClosedSolidMesh(const BRepDataProvider& document, const Mesh& mesh) {
    if (!isClosed(document)) return;
    if (const int64_t open = openEdgeCount(mesh); open > 0)
        throw ExportError(ExportError::InvalidMesh{"The tessellation of a closed solid is open at " +
                                                   std::to_string(open) + (open == 1 ? " edge" : " edges")});
}

Mesh triangulateForExport(const BRepDocument& document, const Options& options, const CancellationToken& cancellation) {
    Mesh mesh = triangulate(document, options, cancellation);
    checkClosedSolidMesh(document.snapshot(), mesh);
    // The check walks the whole mesh: a call cancelled meanwhile hands back nothing either.
    cancellation.throwIfCancelled();
    return mesh;
}

}  // namespace zintrel::Triangulation
