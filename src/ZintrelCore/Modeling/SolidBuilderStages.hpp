// Kernel-internal: the four stages of the solid builder and the records passed between them, run in
// order by buildSolidWithTiming (SolidBuilder.hpp). Declared here so that each stage can be tested
// on its own; nothing outside the builder calls them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Modeling/TrimmedFace.hpp"

namespace zintrel::solidbuilder {

// One use of a curve by a loop: where it sits (face, loop 0 outer or h + 1 for hole h, position in
// the loop), the face's own curve, the merged vertices of its start and end, and its hint (null for
// none). The curve and hint are referred to, not copied: the face list outlives every stage of a
// build.
struct TrimmedCurveRef {
    int64_t faceIndex;
    int64_t loopIndex;
    int64_t curveIndex;
    const NURBSCurve* curve;
    VertexID startVertex;
    VertexID endVertex;
    const CurveElementType* curveHint;
};

// The unordered pair of end vertices of a curve use, stored with the vertex whose UUID text sorts
// first as v1 (both the same vertex for a closed curve).
struct VertexPairKey {
    VertexID v1;
    VertexID v2;

    VertexPairKey(const VertexID& a, const VertexID& b);
    bool operator==(const VertexPairKey&) const = default;
};

// Two uses of one edge, referred to in the list stage 2 made (which outlives the later stages). The
// edge takes its curve, parameter range, end vertices and hint from the first; each use's direction
// along it is decided when the coedges are made.
struct MatchedEdge {
    const TrimmedCurveRef* curveRef1;
    const TrimmedCurveRef* curveRef2;
};

// The start and end point of every curve use, in the order stage 2 takes them: faces in order, the
// outer loop then the holes, each loop's curves in order.
using CurveEnds = std::vector<std::array<Vec3d, 2>>;

// Stage 1. Faces in order, the outer loop then the holes. Throws the first failure: emptyLoop;
// for each curve in turn, the gap from its end to the next curve's start (loopNotClosed for the
// last curve, loopEdgesDisconnected for the others) unless it is at most loopTolerance, then
// degenerateEdge when its ten-chord length is below the store tolerance. A gap that is not a number
// fails. Reads only; returns the ends of every curve, which stage 2 merges.
CurveEnds validateTrimmedFaceLoops(const std::vector<TrimmedFace>& faces, double loopTolerance,
                                   double storeTolerance);
void validateTrimmedLoop(const std::vector<NURBSCurve>& loop, int64_t faceIndex, int64_t loopIndex,
                         double loopTolerance, double storeTolerance);

// The integer grid cell of a point, in cells of the merge tolerance: each coordinate times
// (1 / tolerance), rounded to the nearest integer with halves away from zero. Nothing when a
// coordinate or the tolerance makes that product non-finite or beyond the 64-bit integer range.
using PositionCell = std::array<int64_t, 3>;
std::optional<PositionCell> positionCellForTrimmed(Vec3d point, double tolerance);

// Stage 2. A vertex for every curve end (start, then end; faces, loops, curves in order): the first
// point met in this build closer than mergeTolerance; else the vertex already given to the point's
// grid cell, whatever the distance; else the store's addOrReuseVertex at mergeTolerance, where the
// vertex it finds is none of `notReused` (those get a new vertex instead). A point without a
// representable cell skips the cell step. Returns one reference per curve use, in the same order.
// Adds vertices to the store.
std::vector<TrimmedCurveRef> collectVerticesAndCurveRefs(BRepDocument& store,
                                                         const std::vector<TrimmedFace>& faces,
                                                         double mergeTolerance);
// The same with the curve ends stage 1 returned for these faces.
std::vector<TrimmedCurveRef> collectVerticesAndCurveRefs(BRepDocument& store,
                                                         const std::vector<TrimmedFace>& faces,
                                                         const CurveEnds& ends, double mergeTolerance,
                                                         std::span<const VertexID> notReused = {});

// Stage 3. Groups the uses by the vertex pair they join, in order of each group's first use, and
// pairs them: a group of two into one edge whatever the curves' shapes, a group of three or more by
// matchByMidpoint, a single use into nothing. Reads only.
std::vector<MatchedEdge> matchEdgesByGeometry(const std::vector<TrimmedCurveRef>& curveRefs, double storeTolerance,
                                              double mergeTolerance);

// A crowded group: first each use with the first later free use whose midpoint lies closer than
// 100 × storeTolerance (or lies that near the other's curve); then, where the merge tolerance (the
// distance the build merged the ends by) is wider, uses of different faces whose curves run closer
// than it to each other, nearest pair first; then each free use with the first later free use of
// the same face that runs along the same curve, within the wider of the two; uses left over get no
// edge (two halves of one rim on one face stay two unpaired uses).
std::vector<MatchedEdge> matchByMidpoint(const std::vector<const TrimmedCurveRef*>& group, double storeTolerance,
                                         double mergeTolerance);

// Stage 4. Creates the shape, shell, curves and edges of the matched pairs, and per face its surface,
// face, loops and coedges with pcurves (given or fitted), then partners and the shell's and shape's
// lists; returns the shape. Throws unpairedEdge for an open curve use without an edge (a closed one
// is left out of its loop), pointInversionFailed when a pcurve cannot be fitted; store errors pass.
ShapeID createTrimmedFaceEntities(BRepDocument& store, const std::vector<TrimmedFace>& faces,
                                  const std::vector<MatchedEdge>& matchedEdges, double mergeTolerance);
// The same, moving into the store each surface whose face has every pcurve given, the given
// pcurves, and the curve of each open edge whose first use lies on such a face (after the edges
// are made nothing reads those).
ShapeID createTrimmedFaceEntities(BRepDocument& store, std::vector<TrimmedFace>&& faces,
                                  const std::vector<MatchedEdge>& matchedEdges, double mergeTolerance);

}  // namespace zintrel::solidbuilder

template <>
struct std::hash<zintrel::solidbuilder::VertexPairKey> {
    std::size_t operator()(const zintrel::solidbuilder::VertexPairKey& key) const noexcept;
};
