// Trimming intersection curves to the faces they were computed for. An intersection curve runs
// across the whole surfaces; trimming keeps the pieces that lie inside the trim loops of both faces,
// each piece's 3D curve and both pcurves cut at the same parameters. A curve inside one face that
// runs along the other face's boundary is kept and flagged, so the boolean does not cut the other
// face along it. Trim loops: the face's loops of (u, v) curves, the outer loop first, then its holes;
// an empty list restricts nothing. Pure functions; nothing here throws.
#pragma once

#include <optional>
#include <vector>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Intersection/SSIResult.hpp"

namespace zintrel {

using TrimLoops = std::vector<std::vector<NURBSCurve2D>>;

// One piece of an intersection curve: its parameters are the intersection curve's over the piece's
// interval. At most one flag is set: onBoundaryOfB when the piece lies inside face A along the
// boundary of face B, onBoundaryOfA the other way round. curveHint is the intersection curve's own
// hint cut to the piece: a line between the piece's ends, an arc between their angles.
struct TrimmedSSICurve {
    NURBSCurve curve3D;
    NURBSCurve2D pcurveA;
    NURBSCurve2D pcurveB;
    SSICurveClassification classification = SSICurveClassification::transversal;
    bool onBoundaryOfB = false;
    bool onBoundaryOfA = false;
    std::optional<CurveElementType> curveHint;
};

struct InsideIntervalsResult {
    std::vector<ClosedRange> intervals;  // ascending, not overlapping
    int64_t boundaryHitCount = 0;        // meetings with loop curves and loop vertices, before merging
};

// A curve's hint for a piece of the curve: a line between the piece's ends, an arc between the
// angles of its ends in the arc's own frame (same centre, radius, plane and direction); nothing for
// nothing. A hint that would describe the whole curve for a piece of it would mislead every user of
// the piece.
std::optional<CurveElementType> hintCutToPiece(const std::optional<CurveElementType>& hint, const NURBSCurve& piece);

// The pieces of every curve of an intersecting result inside both faces' loops: curve by curve in
// the result's order, each curve's pieces in ascending parameter order. A closed curve wholly inside
// comes back as two halves. Nothing for a coincident or disjoint result.
std::vector<TrimmedSSICurve> trimSSICurves(const SSIResult& result, const TrimLoops& faceALoops,
                                           const TrimLoops& faceBLoops, double tolerance);

// The parameter intervals of the pcurve inside the loops: cut wherever it meets a loop curve or
// passes a loop vertex (cuts within 10·tolerance of the last kept one collapse), each stretch judged
// by its midpoint (inside the outer loop and outside every hole), inside stretches shorter than the
// tolerance dropped and the rest merged.
InsideIntervalsResult findInsideIntervalsDetailed(const NURBSCurve2D& pcurve, const TrimLoops& trimLoops,
                                                  double tolerance);

// The overlaps of every interval of a with every interval of b that have positive length.
std::vector<ClosedRange> intersectIntervals(const std::vector<ClosedRange>& a, const std::vector<ClosedRange>& b);

// The intervals sorted by lower end, each merged into the previous one when it starts no more than
// `tolerance` after that one's end.
std::vector<ClosedRange> mergeAdjacentIntervals(std::vector<ClosedRange> intervals, double tolerance);

// Whether the pcurve leaves the loops' curves: some of its 9 samples lies more than 100·tolerance
// from 17 samples of every loop curve. True without loops.
bool pcurveIsInterior(const NURBSCurve2D& pcurve, const TrimLoops& trimLoops, double tolerance);

// The curve parameter nearest to the point: for a straight segment the unclamped foot of the
// perpendicular (nothing when the segment has no length), otherwise the best of 65 samples.
std::optional<double> closestParameterOnCurve(const NURBSCurve2D& curve, Vec2d point);

}  // namespace zintrel
