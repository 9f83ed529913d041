#include "ZintrelCore/Tessellation/FaceMeshReuse.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Tessellation/EdgeDiscretization.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel::Triangulation {

namespace {

// The position of a vertex, or nothing where the snapshot lacks it (the edge then ends at its
// curve's end).
std::optional<Vec3d> positionOf(const BRepSnapshot& document, const VertexID& id) {
    const Vertex* vertex = document.vertices().find(id);
    return vertex != nullptr ? std::optional<Vec3d>(vertex->position) : std::nullopt;
}

// The coedge as the face's polygon reads it, whatever the identifiers: its direction and seam hint,
// its pcurve, its edge's span, curve and end positions (which fix the edge's samples). Not its
// partner or loop.
bool coedgesAlike(const BRepSnapshot& now, const CoedgeID& coedgeNow, const BRepSnapshot& before,
                  const CoedgeID& coedgeBefore) {
    const Coedge* a = now.coedges().find(coedgeNow);
    const Coedge* b = before.coedges().find(coedgeBefore);
    if (a == nullptr || b == nullptr || a->isForward != b->isForward || a->seamHint != b->seamHint) return false;
    const Pcurve2D* pcurve = now.pcurves().find(a->pcurve);
    const Pcurve2D* pcurveBefore = before.pcurves().find(b->pcurve);
    if (pcurve == nullptr || pcurveBefore == nullptr || !(pcurve->geometry == pcurveBefore->geometry)) return false;
    const Edge* edge = now.edges().find(a->edge);
    const Edge* edgeBefore = before.edges().find(b->edge);
    if (edge == nullptr || edgeBefore == nullptr || edge->tStart != edgeBefore->tStart || edge->tEnd != edgeBefore->tEnd)
        return false;
    const Curve* curve = now.curves().find(edge->curve);
    const Curve* curveBefore = before.curves().find(edgeBefore->curve);
    if (curve == nullptr || curveBefore == nullptr || !(curve->geometry == curveBefore->geometry) ||
        curve->geometryHint != curveBefore->geometryHint)
        return false;
    return positionOf(now, edge->startVertex) == positionOf(before, edgeBefore->startVertex) &&
           positionOf(now, edge->endVertex) == positionOf(before, edgeBefore->endVertex);
}

// The face's loops, outer first.
std::vector<LoopID> loopsOf(const Face& face) {
    std::vector<LoopID> loops{face.outerLoop};
    loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
    return loops;
}

void mix(std::uint64_t& hash, std::uint64_t value) {
    hash = (hash ^ value) * 1099511628211ULL;
}

}  // namespace

std::uint64_t faceSignature(const BRepSnapshot& document, const FaceID& faceID) {
    std::uint64_t hash = 14695981039346656037ULL;
    const Face* face = document.faces().find(faceID);
    if (face == nullptr) return hash;
    mix(hash, face->isForward ? 1 : 2);
    for (const LoopID& loopID : loopsOf(*face)) {
        const Loop* loop = document.loops().find(loopID);
        if (loop == nullptr) continue;
        mix(hash, loop->coedges.size());
        for (const CoedgeID& coedgeID : loop->coedges) {
            const Coedge* coedge = document.coedges().find(coedgeID);
            const Edge* edge = coedge != nullptr ? document.edges().find(coedge->edge) : nullptr;
            if (edge == nullptr) continue;
            for (const VertexID& end : {edge->startVertex, edge->endVertex}) {
                const std::optional<Vec3d> position = positionOf(document, end);
                if (!position) continue;
                for (const double x : {position->x, position->y, position->z}) mix(hash, std::bit_cast<std::uint64_t>(x));
            }
        }
    }
    return hash;
}

bool meshesAlike(const BRepSnapshot& now, const FaceID& faceNow, const BRepSnapshot& before, const FaceID& faceBefore) {
    const Face* a = now.faces().find(faceNow);
    const Face* b = before.faces().find(faceBefore);
    if (a == nullptr || b == nullptr || a->isForward != b->isForward || a->holeLoops.size() != b->holeLoops.size())
        return false;
    const Surface* surface = now.surfaces().find(a->surface);
    const Surface* surfaceBefore = before.surfaces().find(b->surface);
    if (surface == nullptr || surfaceBefore == nullptr || !(surface->geometry == surfaceBefore->geometry) ||
        surface->geometryHint != surfaceBefore->geometryHint)
        return false;
    const std::vector<LoopID> loops = loopsOf(*a);
    const std::vector<LoopID> loopsBefore = loopsOf(*b);
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const Loop* loop = now.loops().find(loops[i]);
        const Loop* loopBefore = before.loops().find(loopsBefore[i]);
        if (loop == nullptr || loopBefore == nullptr || loop->coedges.size() != loopBefore->coedges.size()) return false;
        for (std::size_t k = 0; k < loop->coedges.size(); ++k) {
            if (!coedgesAlike(now, loop->coedges[k], before, loopBefore->coedges[k])) return false;
        }
    }
    return true;
}

ReusingTessellation triangulateReusing(std::shared_ptr<const BRepSnapshot> snapshot, const Options& options,
                                       const KeptFaceMeshes* previous, const CancellationToken& cancellation) {
    cancellation.throwIfCancelled();
    const bool reusable =
        previous != nullptr && previous->snapshot && previous->options == options && !options.debugUVSpace();
    auto kept = std::make_shared<KeptFaceMeshes>();
    kept->snapshot = snapshot;
    kept->options = options;
    ReusingTessellation made;
    std::vector<FaceTriangulationResult> results;
    // The faces to mesh, with their places among all faces (which only the UV layout reads), and
    // those whose triangles a kept face offers.
    std::vector<std::pair<FaceID, int64_t>> toMesh;
    std::vector<std::pair<FaceID, std::shared_ptr<const FaceTriangulationResult>>> reused;
    std::unordered_map<FaceID, int64_t> places;
    int64_t faceIndex = 0;
    for (const auto& entry : snapshot->faces()) {
        cancellation.throwIfCancelled();
        const FaceID& faceID = entry.key();
        const std::uint64_t signature = faceSignature(*snapshot, faceID);
        std::shared_ptr<const FaceTriangulationResult> found;
        if (reusable) {
            const auto [first, last] = previous->bySignature.equal_range(signature);
            for (auto candidate = first; candidate != last && !found; ++candidate) {
                // A face whose edges were sampled finer for a neighbouring loop may take other samples
                // now that a face beside it changed: it is meshed again.
                if (previous->crowded.contains(candidate->second) ||
                    !meshesAlike(*snapshot, faceID, *previous->snapshot, candidate->second))
                    continue;
                if (const auto* mesh = previous->faces.find(candidate->second)) found = *mesh;
            }
        }
        if (found) {
            reused.emplace_back(faceID, std::move(found));
        } else {
            toMesh.emplace_back(faceID, faceIndex);
        }
        places.emplace(faceID, faceIndex);
        kept->bySignature.emplace(signature, faceID);
        ++faceIndex;
    }
    const auto edgesOf = [&](const FaceID& faceID) {
        std::vector<EdgeID> edges;
        for (const LoopID& loopID : loopsOf(snapshot->face(faceID))) {
            for (const CoedgeID& coedge : snapshot->loop(loopID).coedges)
                edges.push_back(snapshot->coedge(coedge).edge);
        }
        return edges;
    };
    // An edge a changed face shares with a kept one is sampled finer where a loop of the changed
    // face now crowds it: the kept face is meshed again with those samples (its other edges, whose
    // faces did not change, are sampled as before). The same for a row a kept face fills, which a
    // changed face along it may crowd: the levels are worked out over every face of the B-rep.
    EdgeDiscretization edgeSamples;
    const auto fillsCrowdedRow = [&](const FaceID& faceID) {
        if (edgeSamples.crowdedRows.empty()) return false;
        const NURBSSurface surface = snapshot->surfaceGeometry(faceID);
        return isClosedAcrossU(surface) &&
               (edgeSamples.crowdedRows.contains(rowKey(surface.boundaryVMin())) ||
                edgeSamples.crowdedRows.contains(rowKey(surface.boundaryVMax())));
    };
    // Whether the face's mesh reads samples made finer for a crowded loop or row.
    const auto crowds = [&](const FaceID& faceID) {
        const std::vector<EdgeID> edges = edgesOf(faceID);
        return fillsCrowdedRow(faceID) || std::any_of(edges.begin(), edges.end(), [&](const EdgeID& edge) {
                   return edgeSamples.crowdedLevels.contains(edge);
               });
    };
    for (;;) {
        std::vector<EdgeID> edges;
        for (const auto& [faceID, index] : toMesh) {
            const std::vector<EdgeID> more = edgesOf(faceID);
            edges.insert(edges.end(), more.begin(), more.end());
        }
        edgeSamples = discretizeEdges(*snapshot, edges, options, cancellation);
        const auto moved = std::stable_partition(reused.begin(), reused.end(),
                                                 [&](const auto& face) { return !crowds(face.first); });
        if (moved == reused.end()) break;
        for (auto face = moved; face != reused.end(); ++face)
            toMesh.emplace_back(face->first, places.at(face->first));
        reused.erase(moved, reused.end());
    }
    for (auto& [faceID, found] : reused) {
        // The same triangles under the face's own identifier, which orders it in the mesh.
        if (found->faceID != faceID) {
            auto renamed = std::make_shared<FaceTriangulationResult>(*found);
            renamed->faceID = faceID;
            found = std::move(renamed);
        }
        kept->faces.insertOrAssign(faceID, found);
        results.push_back(*found);
        ++made.reusedFaces;
    }
    std::vector<FaceID> faces;
    for (const auto& [faceID, index] : toMesh) {
        faces.push_back(faceID);
        if (crowds(faceID)) kept->crowded.insert(faceID);
    }
    const SeamDiscretization seams = discretizeSeams(*snapshot, faces, options, cancellation);
    for (FaceTriangulationResult& result :
         triangulateFaces(toMesh, *snapshot, options, edgeSamples, seams, cancellation)) {
        cancellation.throwIfCancelled();
        kept->faces.insertOrAssign(result.faceID, std::make_shared<const FaceTriangulationResult>(result));
        results.push_back(std::move(result));
    }
    made.mesh = mergeTriangulationResults(std::move(results), cancellation);
    made.kept = std::move(kept);
    cancellation.throwIfCancelled();
    return made;
}

}  // namespace zintrel::Triangulation
