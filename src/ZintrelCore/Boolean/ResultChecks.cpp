#include "ZintrelCore/Boolean/ResultChecks.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Boolean/CurvePoints.hpp"

namespace zintrel {

namespace {

struct Use {
    int64_t count = 0;
    int64_t forward = 0;
    // The face of the first use and its (u, v) curve's ends.
    std::optional<FaceID> face;
    Vec2d from;
    Vec2d to;
};

// Two uses of an edge in one face whose (u, v) curves have the same ends run along one curve of the
// parameter plane: the face lies on both sides of the edge, a slit of no width. A seam's two uses
// lie a period apart, however close in space.
bool sameEnds(const Use& first, Vec2d from, Vec2d to, Vec2d slack) {
    const auto near = [&](Vec2d p, Vec2d q) {
        return std::abs(p.x - q.x) <= slack.x && std::abs(p.y - q.y) <= slack.y;
    };
    return (near(first.from, from) && near(first.to, to)) || (near(first.from, to) && near(first.to, from));
}

}  // namespace

std::optional<std::string> firstOpenEdge(const BRepDocument& store, const ShapeID& shape,
                                         int64_t expectedUses, double distance) {
    // The maps are shared, not copied: records are read in place.
    const IDMap<VertexID, Vertex> vertices = store.allVertices();
    const IDMap<EdgeID, Edge> edges = store.allEdges();
    const IDMap<CoedgeID, Coedge> coedgeRecords = store.allCoedges();
    const IDMap<LoopID, Loop> loops = store.allLoops();
    const IDMap<FaceID, Face> faces = store.allFaces();
    const IDMap<SurfaceID, Surface> surfaces = store.allSurfaces();
    const IDMap<CurveID, Curve> curves = store.allCurves();
    const IDMap<Pcurve2DID, Pcurve2D> pcurves = store.allPcurves();
    const auto edgeText = [&](const Edge& edge) {
        const Vertex* start = vertices.find(edge.startVertex);
        const Vertex* end = vertices.find(edge.endVertex);
        if (!start || !end) return "Edge " + edge.id.description();
        return "Edge from " + formatVector(start->position) + " to " + formatVector(end->position);
    };

    std::unordered_map<EdgeID, Use> uses;
    std::vector<EdgeID> order;  // the edges as first met, so the fault named is the first
    // A closed solid uses each edge twice: room for every edge at once, not grown table by table.
    if (expectedUses > 0) {
        uses.reserve(static_cast<std::size_t>(expectedUses / 2 + 1));
        order.reserve(static_cast<std::size_t>(expectedUses / 2 + 1));
    }
    int64_t coedgeCount = 0;
    for (const ShellID& shellID : store.shape(shape).shells) {
        for (const FaceID& faceID : store.shell(shellID).faces) {
            const Face* face = faces.find(faceID);
            const Surface* surface = face ? surfaces.find(face->surface) : nullptr;
            if (!surface) return "A face of the result is not in the store with its surface";
            const Vec2d slack{1e-3 * surface->geometry.parameterRangeU().width(),
                              1e-3 * surface->geometry.parameterRangeV().width()};
            std::vector<LoopID> faceLoops{face->outerLoop};
            faceLoops.insert(faceLoops.end(), face->holeLoops.begin(), face->holeLoops.end());
            for (const LoopID& loopID : faceLoops) {
                const Loop* loop = loops.find(loopID);
                if (!loop || loop->coedges.empty()) return "A loop of a face of the result has no edges";
                std::optional<VertexID> previousEnd;
                std::optional<VertexID> firstStart;
                for (const CoedgeID& coedgeID : loop->coedges) {
                    const Coedge* coedge = coedgeRecords.find(coedgeID);
                    const Edge* edge = coedge ? edges.find(coedge->edge) : nullptr;
                    const Curve* curve = edge ? curves.find(edge->curve) : nullptr;
                    if (!curve) return "A coedge of the result is not in the store with its edge and curve";
                    const VertexID start = coedge->isForward ? edge->startVertex : edge->endVertex;
                    const VertexID end = coedge->isForward ? edge->endVertex : edge->startVertex;
                    if (previousEnd && *previousEnd != start)
                        return edgeText(*edge) + " does not continue its loop";
                    if (!firstStart) firstStart = start;
                    previousEnd = end;
                    const Pcurve2D* pcurve = pcurves.find(coedge->pcurve);
                    if (!pcurve) return edgeText(*edge) + " has a use without a (u, v) curve";
                    // The pcurve's middle and the curve's middle are the same point wherever the two
                    // share their parameters up to a reversal, as the builder's pcurves do; only a
                    // pcurve that strays from that is searched for along the curve.
                    const ClosedRange pr = pcurve->geometry.parameterRange();
                    const Vec2d uv = pcurve->geometry.point((pr.lower + pr.upper) / 2);
                    const Vec3d onFace = surface->geometry.point(uv.x, uv.y);
                    const ClosedRange er = edge->parameterRange();
                    if (!(length(curve->geometry.point((er.lower + er.upper) / 2) - onFace) <= distance) &&
                        !(closestOnCurve(curve->geometry, onFace, 8).distance <= distance))
                        return edgeText(*edge) + " has a use whose (u, v) curve runs elsewhere on its face";
                    const Vec2d from = pcurve->geometry.point(pr.lower);
                    const Vec2d to = pcurve->geometry.point(pr.upper);
                    const auto [at, added] = uses.try_emplace(coedge->edge);
                    if (added) {
                        order.push_back(coedge->edge);
                        at->second.face = faceID;
                        at->second.from = from;
                        at->second.to = to;
                    } else if (at->second.face == faceID && sameEnds(at->second, from, to, slack)) {
                        return edgeText(*edge) + " bounds its face on both sides";
                    }
                    ++at->second.count;
                    if (coedge->isForward) ++at->second.forward;
                    ++coedgeCount;
                }
                if (previousEnd != firstStart) return "A loop of a face of the result does not close";
            }
        }
    }
    for (const EdgeID& edgeID : order) {
        const Use& use = uses.at(edgeID);
        const Edge& edge = *edges.find(edgeID);
        if (use.count != 2)
            return edgeText(edge) + " is used by " + std::to_string(use.count) +
                   (use.count == 1 ? " coedge" : " coedges");
        if (use.forward != 1) return edgeText(edge) + " is used twice in the same sense";
    }
    if (coedgeCount != expectedUses) {
        return std::to_string(expectedUses - coedgeCount) +
               " curves given to the build made no edge: a closed edge bounds only one face";
    }
    return std::nullopt;
}

}  // namespace zintrel
