// Kernel-internal: how many of the store's coedges and faces use each edge, pcurve, vertex, curve and
// surface, so that removing a shape learns which of the records it reaches are still used elsewhere
// from those records alone. Without the counts every removal read every coedge and face of the
// store, and removing the bodies of a long part one by one cost the square of its size.
//
// A coedge uses its edge and its pcurve, and, where its edge resolves, that edge's two vertices and
// its curve; a face uses its surface. Counts are kept by position in the map of the record used
// (four bytes a record, no table keyed by identifier), and they cover the coedges and faces stored
// before a mark: records added later (always last in their maps) are counted when the next removal
// asks, so adding records costs nothing more. The counts start afresh when a map numbers its
// entries anew (IDMap::layout) and whenever the store cannot vouch for them (a transaction undone).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"

namespace zintrel::detail {

class BRepUseCounts {
public:
    // Counts the coedges and faces stored since the last call, first starting afresh when the
    // counts were dropped or a map's positions changed.
    void catchUp(const BRepMaps& maps);
    // A stored coedge or face about to be replaced by `after` (the same identifier). The store's
    // patches change a coedge's partner and a face's hole loops, never what they use; a write that
    // does (undoing a transaction) drops the counts.
    void replacing(const Coedge& before, const Coedge& after);
    void replacing(const Face& before, const Face& after);
    // A counted coedge or face about to be erased gives up its uses (after catchUp, every stored
    // one is counted).
    void withdraw(const BRepMaps& maps, const Coedge& coedge);
    void withdraw(const BRepMaps& maps, const Face& face);
    // Whether a counted coedge or face uses the record. A missing record is used by nothing.
    bool isUsed(const BRepMaps& maps, const EdgeID& edge) const;
    bool isUsed(const BRepMaps& maps, const Pcurve2DID& pcurve) const;
    bool isUsed(const BRepMaps& maps, const VertexID& vertex) const;
    bool isUsed(const BRepMaps& maps, const CurveID& curve) const;
    bool isUsed(const BRepMaps& maps, const SurfaceID& surface) const;
    // After a removal's erasures (which erased only records nothing counted used, and withdrew
    // the coedges and faces it erased): every stored coedge and face is counted.
    void settle(const BRepMaps& maps);
    // Forgets the counts; the next catchUp counts the whole store.
    void clear();

private:
    // The maps the counts rest on, in this order.
    enum Kind : std::size_t { edges, pcurves, vertices, curves, surfaces, coedges, faces, kinds };
    using Layouts = std::array<std::uint64_t, kinds>;
    static Layouts layoutsOf(const BRepMaps& maps);

    void count(const BRepMaps& maps, const Coedge& coedge, int step);
    void count(const BRepMaps& maps, const Face& face, int step);
    template <class ID, class Record>
    void bump(Kind kind, const IDMap<ID, Record>& map, const ID& id, int step);
    template <class ID, class Record>
    bool isUsed(Kind kind, const IDMap<ID, Record>& map, const ID& id) const;

    bool counting_ = false;
    Layouts layouts_{};
    // Uses by position, for edges, pcurves, vertices, curves and surfaces.
    std::array<std::vector<std::uint32_t>, 5> uses_;
    // Coedges and faces at positions below these are counted.
    std::size_t coedgeMark_ = 0;
    std::size_t faceMark_ = 0;
};

}  // namespace zintrel::detail
