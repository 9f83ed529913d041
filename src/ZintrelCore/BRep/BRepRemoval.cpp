// Removing a shape from the B-rep store. The shape's own shells, faces, loops and coedges go
// unconditionally; the edges, vertices, curves, pcurves and surfaces it reaches go only when no
// coedge or face outside the removed set still uses them, because a boolean result built in the
// same store reuses its operands' vertices (and may reuse more) and must survive their removal.
#include <unordered_set>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"

namespace zintrel {
namespace {

// Identifiers in the order they were met, with a membership test. Sets hold identifiers that may
// come from a file, so they hash with the salted hash.
template <class ID>
class CollectedIDs {
public:
    void add(const ID& id) {
        if (members_.insert(id).second) order_.push_back(id);
    }
    bool contains(const ID& id) const { return members_.contains(id); }
    const std::vector<ID>& inOrder() const { return order_; }

private:
    std::unordered_set<ID, SaltedIDHash> members_;
    std::vector<ID> order_;
};

struct RemovalSets {
    CollectedIDs<ShellID> shells;
    CollectedIDs<FaceID> faces;
    CollectedIDs<LoopID> loops;
    CollectedIDs<CoedgeID> coedges;
    // Candidates: deleted unless still used.
    CollectedIDs<EdgeID> edges;
    CollectedIDs<VertexID> vertices;
    CollectedIDs<CurveID> curves;
    CollectedIDs<Pcurve2DID> pcurves;
    CollectedIDs<SurfaceID> surfaces;
};

template <class ID>
using IDSet = std::unordered_set<ID, SaltedIDHash>;

struct StillUsed {
    IDSet<EdgeID> edges;
    IDSet<Pcurve2DID> pcurves;
    IDSet<VertexID> vertices;
    IDSet<CurveID> curves;
    IDSet<SurfaceID> surfaces;
};

}  // namespace

void BRepDocument::removeShape(const ShapeID& shapeID) {
    const Shape& shape = detail::requireRecord(maps_.shapes, shapeID);

    // Walk down the shape in stored list order. An identifier that does not resolve is still
    // collected (its deletion is then a no-op); nothing below it is.
    RemovalSets removed;
    const auto walkCoedge = [&](const CoedgeID& coedgeID) {
        removed.coedges.add(coedgeID);
        const Coedge* coedge = maps_.coedges.find(coedgeID);
        if (!coedge) return;
        if (const Edge* edge = maps_.edges.find(coedge->edge)) {
            removed.edges.add(coedge->edge);
            removed.vertices.add(edge->startVertex);
            removed.vertices.add(edge->endVertex);
            removed.curves.add(edge->curve);
        }
        removed.pcurves.add(coedge->pcurve);
    };
    const auto walkLoop = [&](const LoopID& loopID) {
        removed.loops.add(loopID);
        if (const Loop* loop = maps_.loops.find(loopID))
            for (const CoedgeID& coedge : loop->coedges) walkCoedge(coedge);
    };
    for (const ShellID& shellID : shape.shells) {
        removed.shells.add(shellID);
        const Shell* shell = maps_.shells.find(shellID);
        if (!shell) continue;
        for (const FaceID& faceID : shell->faces) {
            removed.faces.add(faceID);
            const Face* face = maps_.faces.find(faceID);
            if (!face) continue;
            removed.surfaces.add(face->surface);
            walkLoop(face->outerLoop);
            for (const LoopID& hole : face->holeLoops) walkLoop(hole);
        }
    }

    // What the rest of the store still uses, read before anything is deleted. Only coedges and
    // faces count as users: an edge that no remaining coedge uses keeps nothing alive.
    StillUsed used;
    for (const auto& [id, coedge] : maps_.coedges) {
        if (removed.coedges.contains(id)) continue;
        used.edges.insert(coedge.edge);
        used.pcurves.insert(coedge.pcurve);
        if (const Edge* edge = maps_.edges.find(coedge.edge)) {
            used.vertices.insert(edge->startVertex);
            used.vertices.insert(edge->endVertex);
            used.curves.insert(edge->curve);
        }
    }
    for (const auto& [id, face] : maps_.faces)
        if (!removed.faces.contains(id)) used.surfaces.insert(face.surface);

    const auto eraseAll = [this](auto& map, const auto& ids) {
        for (const auto& id : ids.inOrder()) erase(map, id);
    };
    const auto eraseUnused = [this](auto& map, const auto& candidates, const auto& stillUsed) {
        for (const auto& id : candidates.inOrder())
            if (!stillUsed.contains(id)) erase(map, id);
    };
    // Undoing a removal must put every record back in its place in map order, which re-adding
    // cannot; inside a transaction the maps are shared before the first erase instead, at the price
    // of one copy of each map the removal then changes.
    journalWholeMaps();
    // `shape` refers into the map being changed from here on.
    erase(maps_.shapes, shapeID);
    eraseAll(maps_.shells, removed.shells);
    eraseAll(maps_.faces, removed.faces);
    eraseAll(maps_.loops, removed.loops);
    eraseAll(maps_.coedges, removed.coedges);
    eraseUnused(maps_.edges, removed.edges, used.edges);
    eraseUnused(maps_.vertices, removed.vertices, used.vertices);
    eraseUnused(maps_.curves, removed.curves, used.curves);
    eraseUnused(maps_.pcurves, removed.pcurves, used.pcurves);
    eraseUnused(maps_.surfaces, removed.surfaces, used.surfaces);
}

}  // namespace zintrel
