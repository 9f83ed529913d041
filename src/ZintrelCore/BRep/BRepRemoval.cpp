// Removing a shape from the B-rep store. The shape's own shells, faces, loops and coedges go
// unconditionally; the edges, vertices, curves, pcurves and surfaces it reaches go only when no
// coedge or face outside the removed set still uses them, because a boolean result built in the
// same store reuses its operands' vertices (and may reuse more) and must survive their removal.
// Which of them something else still uses the store's counts of uses tell (BRepUseCounts.hpp), so a
// removal reads the shape's own records, never the rest of the store.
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

    // What the rest of the store still uses, decided before anything is deleted. Only coedges and
    // faces count as users: an edge that no remaining coedge uses keeps nothing alive. The counts of
    // uses, brought up to date, lose the uses of the coedges and faces that go; a candidate no
    // other counted record uses goes too.
    struct Unused {
        std::vector<EdgeID> edges;
        std::vector<VertexID> vertices;
        std::vector<CurveID> curves;
        std::vector<Pcurve2DID> pcurves;
        std::vector<SurfaceID> surfaces;
    } unused;
    const auto collectUnused = [this](auto& into, const auto& candidates) {
        for (const auto& id : candidates.inOrder())
            if (!useCounts_.isUsed(maps_, id)) into.push_back(id);
    };
    try {
        useCounts_.catchUp(maps_);
        for (const CoedgeID& id : removed.coedges.inOrder())
            if (const Coedge* coedge = maps_.coedges.find(id)) useCounts_.withdraw(maps_, *coedge);
        for (const FaceID& id : removed.faces.inOrder())
            if (const Face* face = maps_.faces.find(id)) useCounts_.withdraw(maps_, *face);
        collectUnused(unused.edges, removed.edges);
        collectUnused(unused.vertices, removed.vertices);
        collectUnused(unused.curves, removed.curves);
        collectUnused(unused.pcurves, removed.pcurves);
        collectUnused(unused.surfaces, removed.surfaces);
    } catch (...) {
        useCounts_.clear();
        throw;
    }

    const auto eraseAll = [this](auto& map, const auto& ids) {
        for (const auto& id : ids) erase(map, id);
    };
    // Undoing a removal must put every record back in its place in map order, which re-adding
    // cannot; inside a transaction the maps are shared before the first erase instead, at the price
    // of one copy of each map the removal then changes.
    try {
        journalWholeMaps();
        // `shape` refers into the map being changed from here on.
        erase(maps_.shapes, shapeID);
        eraseAll(maps_.shells, removed.shells.inOrder());
        eraseAll(maps_.faces, removed.faces.inOrder());
        eraseAll(maps_.loops, removed.loops.inOrder());
        eraseAll(maps_.coedges, removed.coedges.inOrder());
        eraseAll(maps_.edges, unused.edges);
        eraseAll(maps_.vertices, unused.vertices);
        eraseAll(maps_.curves, unused.curves);
        eraseAll(maps_.pcurves, unused.pcurves);
        eraseAll(maps_.surfaces, unused.surfaces);
    } catch (...) {
        useCounts_.clear();
        throw;
    }
    useCounts_.settle(maps_);
}

}  // namespace zintrel
