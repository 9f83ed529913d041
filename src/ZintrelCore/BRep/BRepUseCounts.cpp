// The counts of uses that shape removal decides by (see BRepUseCounts.hpp).
#include "ZintrelCore/BRep/BRepUseCounts.hpp"

#include <cassert>

namespace zintrel::detail {

// The order here must match the Kind enumerators, since keepsLayouts compares entry k of the
// stored and present layouts as the same map.
BRepUseCounts::Layouts BRepUseCounts::layoutsOf(const BRepMaps& maps) {
    return {maps.edges.layout(),    maps.pcurves.layout(), maps.vertices.layout(), maps.curves.layout(),
            maps.surfaces.layout(), maps.coedges.layout(), maps.faces.layout()};
}

bool BRepUseCounts::keepsLayouts(const BRepMaps& maps) {
    const Layouts now = layoutsOf(maps);
    // A recorded 0 accepts whatever layout the map has now: 0 then 7 passes and records 7, while 7
    // then 9 fails and leaves layouts_ as it was.
    for (std::size_t k = 0; k < kinds; ++k)
        if (layouts_[k] != now[k] && layouts_[k] != 0) return false;
    layouts_ = now;
    return true;
}

void BRepUseCounts::start() {
    clear();
    counting_ = true;
    layouts_ = {};
}

void BRepUseCounts::clear() {
    counting_ = false;
    // Swapping with an empty vector gives the memory back, which the vector's own clear() would
    // not promise.
    for (std::vector<std::uint32_t>& uses : uses_) std::vector<std::uint32_t>().swap(uses);
    coedgeMark_ = 0;
    faceMark_ = 0;
}

template <class ID, class Record>
void BRepUseCounts::bumpAt(Kind kind, const IDMap<ID, Record>& map, std::size_t position, int step) {
    std::vector<std::uint32_t>& uses = uses_[kind];
    // Growing to nextPosition covers every position the map has handed out so far, so a run of
    // bumps on an unchanged map resizes once at most.
    if (position >= uses.size()) uses.resize(map.nextPosition(), 0);
    // A use is withdrawn only by the record that counted it, so a count never goes below zero.
    assert(step > 0 || uses[position] > 0);
    // A step of -1 converts to 4294967295, and unsigned addition wraps, so 3 becomes 2.
    uses[position] += static_cast<std::uint32_t>(step);
}

template <class ID, class Record>
void BRepUseCounts::bump(Kind kind, const IDMap<ID, Record>& map, const ID& id, int step) {
    if (const std::optional<std::size_t> position = map.position(id)) bumpAt(kind, map, *position, step);
}

template <class ID, class Record>
bool BRepUseCounts::isUsed(Kind kind, const IDMap<ID, Record>& map, const ID& id) const {
    const std::optional<std::size_t> position = map.position(id);
    // A position past the end of the counts belongs to a record no use has reached yet, so it
    // reads as unused.
    return position && *position < uses_[kind].size() && uses_[kind][*position] > 0;
}

// With two coedges on an edge, the count going 0 to 1 counts the vertices and curve, 1 to 2 and 2
// to 1 leave them alone, and 1 to 0 withdraws them. An edge that starts and ends at one vertex
// bumps it twice both ways, which balances.
void BRepUseCounts::countEdgeUse(const BRepMaps& maps, const Edge& edge, std::size_t position, int step) {
    bumpAt(edges, maps.edges, position, step);
    // The edge's first use counts its vertices and curve, its last withdraws them.
    if (uses_[edges][position] != (step > 0 ? 1U : 0U)) return;
    bump(vertices, maps.vertices, edge.startVertex, step);
    bump(vertices, maps.vertices, edge.endVertex, step);
    bump(curves, maps.curves, edge.curve, step);
}

// The edge is looked up on withdrawal too, so it must still be in its map then, or its vertices
// and curve would stay counted.
void BRepUseCounts::count(const BRepMaps& maps, const Coedge& coedge, int step) {
    bump(pcurves, maps.pcurves, coedge.pcurve, step);
    if (const std::optional<IDMap<EdgeID, Edge>::Located> edge = maps.edges.locate(coedge.edge))
        countEdgeUse(maps, *edge->value, edge->position, step);
}

void BRepUseCounts::count(const BRepMaps& maps, const Face& face, int step) {
    bump(surfaces, maps.surfaces, face.surface, step);
}

void BRepUseCounts::catchUp(const BRepMaps& maps) {
    if (!counting_ || !keepsLayouts(maps) || maps.coedges.nextPosition() < coedgeMark_ ||
        maps.faces.nextPosition() < faceMark_) {
        clear();
        counting_ = true;
        layouts_ = layoutsOf(maps);
    }
    // After a fresh start both marks are 0 and these loops read everything; with a mark of 10 and
    // a next position of 13 they begin at 10.
    for (auto it = maps.coedges.from(coedgeMark_); it != maps.coedges.end(); ++it) count(maps, it->value, +1);
    for (auto it = maps.faces.from(faceMark_); it != maps.faces.end(); ++it) count(maps, it->value, +1);
    coedgeMark_ = maps.coedges.nextPosition();
    faceMark_ = maps.faces.nextPosition();
}

void BRepUseCounts::addedCoedge(const BRepMaps& maps, std::size_t position, const Edge& edge,
                                std::size_t edgePosition, std::size_t pcurvePosition) noexcept {
    // A position other than the mark means an earlier coedge is still uncounted; moving the mark
    // past it would make catchUp skip it.
    if (!counting_ || position != coedgeMark_ || !keepsLayouts(maps)) return;
    try {
        bumpAt(pcurves, maps.pcurves, pcurvePosition, +1);
        countEdgeUse(maps, edge, edgePosition, +1);
        ++coedgeMark_;
    } catch (...) {
        // A throw may come after the pcurve was counted but before the mark moved, and catchUp
        // would then count that use twice.
        clear();
    }
}

void BRepUseCounts::addedFace(const BRepMaps& maps, std::size_t position, std::size_t surfacePosition) noexcept {
    if (!counting_ || position != faceMark_ || !keepsLayouts(maps)) return;
    try {
        bumpAt(surfaces, maps.surfaces, surfacePosition, +1);
        ++faceMark_;
    } catch (...) {
        clear();
    }
}

void BRepUseCounts::replacing(const Coedge& before, const Coedge& after) {
    if (counting_ && !(before.edge == after.edge && before.pcurve == after.pcurve)) clear();
}

void BRepUseCounts::replacing(const Face& before, const Face& after) {
    if (counting_ && !(before.surface == after.surface)) clear();
}

// The mark stays where it is, so the caller must erase the coedge and then call settle.
void BRepUseCounts::withdraw(const BRepMaps& maps, const Coedge& coedge) {
    count(maps, coedge, -1);
}

void BRepUseCounts::withdraw(const BRepMaps& maps, const Face& face) {
    count(maps, face, -1);
}

// Dropped counts answer false for every record, so catchUp has to run before these questions are
// asked.
bool BRepUseCounts::isUsed(const BRepMaps& maps, const EdgeID& edge) const {
    return isUsed(edges, maps.edges, edge);
}
bool BRepUseCounts::isUsed(const BRepMaps& maps, const Pcurve2DID& pcurve) const {
    return isUsed(pcurves, maps.pcurves, pcurve);
}
bool BRepUseCounts::isUsed(const BRepMaps& maps, const VertexID& vertex) const {
    return isUsed(vertices, maps.vertices, vertex);
}
bool BRepUseCounts::isUsed(const BRepMaps& maps, const CurveID& curve) const {
    return isUsed(curves, maps.curves, curve);
}
bool BRepUseCounts::isUsed(const BRepMaps& maps, const SurfaceID& surface) const {
    return isUsed(surfaces, maps.surfaces, surface);
}

// This moves the marks without counting, so anything stored but uncounted at this point would be
// missed.
void BRepUseCounts::settle(const BRepMaps& maps) {
    // A map that dropped its erased entries on the way numbered the rest afresh: the next catchUp
    // sees it by the layouts and counts anew, which costs no more than the renumbering did.
    coedgeMark_ = maps.coedges.nextPosition();
    faceMark_ = maps.faces.nextPosition();
}

}  // namespace zintrel::detail
