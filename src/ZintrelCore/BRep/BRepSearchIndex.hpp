// Kernel-internal: the store's indexes for its near-duplicate searches, so that finding a vertex
// near a point, an edge between two vertices or a curve along another costs the same in a store of
// ten records as in one of a million. Each index is built from the maps on the search's first use
// and then kept by the store's writes; the store drops them when its maps are replaced wholesale
// (undoing a removal), and a store made from a snapshot builds its own, so snapshots carry none and
// stay O(1). Every answer is the one a scan of the map in order gives: among the candidates an
// index offers, the search takes the one that comes first in the map.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ZintrelCore/BRep/BRepEntities.hpp"
#include "ZintrelCore/BRep/BRepRecords.hpp"
#include "ZintrelCore/BRep/IDMap.hpp"
#include "ZintrelCore/BRep/PointGrid.hpp"

namespace zintrel::detail {

class BRepSearchIndex {
public:
    // The store's writes: a record stored in the map, a record of the map about to be replaced or
    // erased.
    void added(const IDMap<VertexID, Vertex>& vertices, const Vertex& vertex);
    void removed(const IDMap<VertexID, Vertex>& vertices, const Vertex& vertex);
    void added(const IDMap<EdgeID, Edge>& edges, const Edge& edge);
    void removed(const IDMap<EdgeID, Edge>& edges, const Edge& edge);
    void added(const IDMap<CurveID, Curve>& curves, const Curve& curve);
    void removed(const IDMap<CurveID, Curve>& curves, const Curve& curve);
    template <class ID, class Record>
    void added(const IDMap<ID, Record>&, const Record&) {}
    template <class ID, class Record>
    void removed(const IDMap<ID, Record>&, const Record&) {}
    // Whether writes of this kind of record need telling.
    template <class Record>
    bool keeps() const {
        if constexpr (std::is_same_v<Record, Vertex>)
            return vertices_.has_value();
        else if constexpr (std::is_same_v<Record, Edge>)
            return edges_.has_value();
        else if constexpr (std::is_same_v<Record, Curve>)
            return curves_.has_value();
        else
            return false;
    }
    // Forgets everything; the next search rebuilds what it needs.
    void clear();

    // BRepDocument::findVertexNear, findEdge and findCurve over the given maps.
    std::optional<VertexID> findVertexNear(const IDMap<VertexID, Vertex>& vertices, Vec3d point,
                                           double tolerance);
    std::optional<EdgeID> findEdge(const IDMap<EdgeID, Edge>& edges, const VertexID& a, const VertexID& b);
    std::optional<CurveID> findCurve(const IDMap<CurveID, Curve>& curves, const NURBSCurve& matching,
                                     double tolerance);

private:
    // The unordered pair of an edge's end vertices, the lesser identifier first.
    struct VertexPair {
        VertexID low;
        VertexID high;
        VertexPair(const VertexID& a, const VertexID& b);
        bool operator==(const VertexPair&) const = default;
    };
    struct VertexPairHash {
        std::size_t operator()(const VertexPair& pair) const noexcept;
    };

    // A vertex's point, read from its record at its position in the vertex map.
    struct VertexPoints {
        const IDMap<VertexID, Vertex>& map;
        Vec3d operator()(std::uint32_t position) const { return map.at(position)->position; }
    };
    // Vertices by their positions in the vertex map, which hold while the map's layout reads
    // verticesLayout_: a map that numbered its entries afresh (see IDMap::layout) drops the grid,
    // and the next search makes it anew.
    std::optional<PointGrid<std::uint32_t, VertexPoints>> vertices_;
    std::uint64_t verticesLayout_ = 0;
    // Whether the vertex grid is there and names the map's present positions; drops it otherwise.
    bool keepsVertexPositions(const IDMap<VertexID, Vertex>& vertices);
    std::optional<std::unordered_map<VertexPair, std::vector<EdgeID>, VertexPairHash>> edges_;
    // Curves by their start point: a curve that matches another starts within the tolerance of it.
    std::optional<PointGrid<CurveID>> curves_;
};

}  // namespace zintrel::detail
