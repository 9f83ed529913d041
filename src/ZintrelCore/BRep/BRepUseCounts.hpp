// Kernel-internal: how many of the store's coedges and faces use each edge, pcurve, vertex, curve and
// surface, so that removing a shape learns which of the records it reaches are still used elsewhere
// from those records alone. Without the counts every removal read every coedge and face of the
// store, and removing the bodies of a long part one by one cost the square of its size.
//
// A coedge uses its edge and its pcurve, and, where its edge resolves, that edge's two vertices and
// its curve; a face uses its surface. Counts are kept by position in the map of the record used
// (four bytes a record, no table keyed by identifier), and they cover the coedges and faces stored
// before a mark. A store made empty counts each coedge and face as it is added, while the records
// it uses were just stored and their table entries are still in the cache; left to the first
// removal, counting read every coedge and face of the store again, far from the cache, and in a
// store of 50,000 bodies cost that removal some thirty times what the next 199 cost together.
// Where the counts fell behind (a store made from a snapshot, a map that numbered its entries
// anew, see IDMap::layout, or a transaction undone, after which the store cannot vouch for them),
// the next removal counts what is missing and adds count again from there on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"

namespace zintrel::detail {

class BRepUseCounts {
public:
    // Counts from an empty store on: nothing is stored yet.
    void start();
    // A coedge or face just stored last in its map, at `position`, with the records it uses and
    // their positions as the add found them: counted at once when the counts are current, else
    // left to the next catchUp. Never throws: counts it could not bring up to date are dropped.
    void addedCoedge(const BRepMaps& maps, std::size_t position, const Edge& edge, std::size_t edgePosition,
                     std::size_t pcurvePosition) noexcept;
    void addedFace(const BRepMaps& maps, std::size_t position, std::size_t surfacePosition) noexcept;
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
    // Whether the counted positions still name the same records; when they do, takes the layouts
    // of maps that were made since (a map that never held an entry has layout 0 and no counted
    // positions, so its first entries keep theirs).
    bool keepsLayouts(const BRepMaps& maps);

    void count(const BRepMaps& maps, const Coedge& coedge, int step);
    void count(const BRepMaps& maps, const Face& face, int step);
    void countEdgeUse(const BRepMaps& maps, const Edge& edge, std::size_t position, int step);
    template <class ID, class Record>
    void bump(Kind kind, const IDMap<ID, Record>& map, const ID& id, int step);
    template <class ID, class Record>
    void bumpAt(Kind kind, const IDMap<ID, Record>& map, std::size_t position, int step);
    template <class ID, class Record>
    bool isUsed(Kind kind, const IDMap<ID, Record>& map, const ID& id) const;

    bool counting_ = false;
    Layouts layouts_{};
    // Uses by position, for edges, pcurves, vertices, curves and surfaces. An edge counts its
    // coedges; its vertices and its curve count the edges that some coedge uses, which is the same
    // test (used by a coedge through its edge) at one count per edge instead of one per coedge.
    std::array<std::vector<std::uint32_t>, 5> uses_;
    // Coedges and faces at positions below these are counted.
    std::size_t coedgeMark_ = 0;
    std::size_t faceMark_ = 0;
};

}  // namespace zintrel::detail
