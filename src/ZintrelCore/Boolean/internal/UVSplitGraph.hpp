// Kernel-internal working state of splitting one face: the planar graph in the face's parameter
// plane whose edges are the pieces of the face's boundary curves and of the intersection curves
// between their crossings, each entered in both directions, and the walk that finds its cycles.
// Walking always along the sharpest right turn gives every bounded region once, clockwise (negative
// signed area, u to the right and v up), and the outline of each connected part once,
// counter-clockwise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/SubFace.hpp"
#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"
#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

namespace zintrel::split {

struct UVVertex {
    Vec2d position;
    Vec3d position3D;
};

struct UVEdge {
    int64_t startVertex = 0;
    int64_t endVertex = 0;
    NURBSCurve2D uvCurve;
    NURBSCurve curve3D;
    SeamHint seamHint = SeamHint::none;
    std::optional<CurveElementType> curveHint;
    bool isSSI = false;
    bool isSynthetic = false;  // a bridge across a (u, v) gap of the boundary at one point in space
    bool used = false;
    // A piece of a curve of the face's outer loop (no bridge, no uncut rim): +1 run the way the loop
    // runs, -1 against it (its twin); 0 for every other edge.
    int outerLoopSense = 0;
};

// A cut of curve curveIndex (boundary curve i is i, intersection curve j is boundaryCount + j) at
// `parameter` of its (u, v) curve, at vertex vertexIndex.
struct CurveSplitInfo {
    int64_t curveIndex = 0;
    bool isSSI = false;
    double parameter = 0;
    int64_t vertexIndex = 0;
};

// A cycle of the walk turned into a loop: its non-synthetic edges, their curves in space and (u, v)
// curves snapped to the vertices (a side of a seam along the seam only).
struct CycleData {
    int64_t cycleIndex = 0;
    std::vector<int64_t> edgeIndices;
    double area = 0;
    std::vector<NURBSCurve> loop3D;
    std::vector<SeamHint> seamHints;
    std::vector<std::optional<CurveElementType>> curveHints;
    std::vector<NURBSCurve2D> uvCurves;
    Vec2d centroid;
};

// The state of one face split: t the tolerance, m = max(100·t, 1e-4) the (u, v) merge distance,
// the surface the face lies on.
struct SplitWork {
    double t = 0;
    double m = 0;
    const NURBSSurface* surface = nullptr;
    std::vector<UVVertex> vertices;
    std::vector<CurveSplitInfo> splitInfos;
    std::vector<UVEdge> edges;

    SplitWork(double tolerance, const NURBSSurface& faceSurface);
    // The first vertex closer than m to the (u, v) point and to the point in space, else a new
    // vertex at the two points.
    int64_t addOrFindVertex(Vec2d uv, Vec3d point);
    // Whether two parameters of a (u, v) curve of the graph are one place on the face: two cuts of
    // it there are one cut, a piece between them none. Judged in space (`noLengthBetween` of the
    // curve on the surface), never by the parameters' gap: the line two planes meet runs over 0 … 1
    // along three times both faces' extent, seventy units for an everyday plate and millions for
    // one trimmed by a tool a kilometre wide, and a circle a quarter turn a unit whatever its
    // radius, so ten tolerances of parameter were 7e-7 of space on the one, some 1e-2 on the next
    // and 1e-11 round a hole 2e-3 across.
    bool onePlace(const NURBSCurve2D& uv, double a, double b) const;
};

// A boundary curve of the graph: a curve of the face's outer loop, or of one of its holes.
struct BoundaryCurve {
    NURBSCurve2D uv;
    NURBSCurve curve3D;
    SeamHint seamHint = SeamHint::none;
    std::optional<CurveElementType> curveHint;
    // A rim: where a fully revolved face's loop steps along one end of its profile's range without
    // an edge (the circle its profile's end point traces). It bounds the graph like any boundary
    // curve, but gives real edges only where something cuts it; uncut it stays an edge of no 3D
    // extent, as the store has it.
    bool latent = false;
};

// The rim between two consecutive boundary curves of a loop, ending at a (u, v) and beginning at b,
// at one point in space: the surface's first or last row of control points (the rim at the lower
// or upper end of v) between the two u, as a 3D curve with a straight (u, v) line. Nothing where
// the step does not run along such an end or the row collapses to a point (a pole).
std::optional<BoundaryCurve> latentRim(const NURBSSurface& surface, Vec2d a, Vec2d b, Vec3d a3, Vec3d b3, double m);

// Rims that are the same circle in space (the two ends of a closed profile's range) are cut alike:
// every cut of one is copied to the others at the same u.
void shareRimCuts(SplitWork& work, const std::vector<BoundaryCurve>& boundary);

// The two sides of a seam (boundary curves with seam hints start and end that are one curve in
// space) are one edge: every cut of one side is copied to the other at the same point in space, so
// the pieces on both sides pair up.
void shareSeamCuts(SplitWork& work, const std::vector<BoundaryCurve>& boundary);

// Sample distances this close (a share of the point's distance from the origin) are one: the two
// ends of a closed curve may lie apart by rounding.
constexpr double sameDistanceRounding = 1e-12;

// Newton's steps towards the nearest point take the curve's tangent from the chord this share of the
// searched range either side of the parameter (clamped into it).
constexpr double tangentChordShare = 1e-8;

// Newton's steps towards the nearest point stop at a step below this share of the searched range:
// what is left is the parameter's rounding.
constexpr double settledStepShare = 1e-14;

// The parameter of the curve's point nearest to the point within `r` (a part of the curve's range):
// the nearest of `samples` + 1 even samples, then Newton steps on the chord tangent (at most 20,
// each clamped into `r`). Where the last sample as near as the first (to rounding) lies elsewhere
// (both ends of a closed curve), Newton starts from each and the nearer result wins, the first on a
// tie: from the wrong end of a closed curve the steps run into the clamp and stop there. The ends
// of a closed curve turned about a slanted axis lie an ulp apart: which is nearer is a matter of
// where the part lies.
template <class Curve, class Point>
double nearestParameter(const Curve& curve, Point point, int samples, ClosedRange r) {
    const double s = r.width();
    const double rounding = sameDistanceRounding * length(point);
    double first = r.lower;
    double last = r.lower;
    double best = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= samples; ++k) {
        const double t = r.lower + s * k / samples;
        const double d = length(curve.point(t) - point);
        if (d < best - rounding) {
            best = d;
            first = t;
            last = t;
        } else if (d <= best + rounding) {
            best = std::min(best, d);
            last = t;
        }
    }
    const auto newton = [&](double tau) {
        for (int i = 0; i < 20; ++i) {
            const double h = s * tangentChordShare;
            const double a = std::max(r.lower, tau - h);
            const double b = std::min(r.upper, tau + h);
            if (!(b - a > 0)) break;
            const Point tangent = (curve.point(b) - curve.point(a)) / (b - a);
            const double len2 = lengthSquared(tangent);
            if (!(len2 > noDirectionSquared)) break;
            const double step = -dot(curve.point(tau) - point, tangent) / len2;
            tau = std::max(std::min(tau + step, r.upper), r.lower);
            if (!(std::abs(step) >= s * settledStepShare)) break;
        }
        return tau;
    };
    const double fromFirst = newton(first);
    if (last == first) return fromFirst;
    const double fromLast = newton(last);
    return length(curve.point(fromLast) - point) < length(curve.point(fromFirst) - point) ? fromLast : fromFirst;
}

template <class Curve, class Point>
double nearestParameter(const Curve& curve, Point point, int samples) {
    return nearestParameter(curve, point, samples, curve.parameterRange());
}

// The parameter of the 3D curve's point nearest to the point (33 samples, then Newton).
inline double closestParam(const NURBSCurve& curve, Vec3d point) { return nearestParameter(curve, point, 32); }

// Edges of the boundary curves (each cut at its split points, in parameter order), the bridges
// across (u, v) gaps between consecutive curves of each loop (loops given as consecutive index
// ranges [begin, end) of `boundary`; a bridge is cut at the `curveEnds` on it, the ends of cuts
// running into a pole), and the intersection curves not excluded, each cut at its
// split points; every edge followed by its twin. A curve that cannot be cut or reversed throws its
// error, as does a rim that cannot be built (`latentRim`).
void addBoundaryEdges(SplitWork& work, const std::vector<BoundaryCurve>& boundary,
                      const std::vector<std::pair<int64_t, int64_t>>& loops, const std::vector<bool>& skipLoop,
                      const std::vector<UVVertex>& curveEnds);
void addIntersectionEdges(SplitWork& work, int64_t boundaryCount, const std::vector<NURBSCurve2D>& pcurves,
                          const std::vector<NURBSCurve>& curves3D,
                          const std::vector<std::optional<CurveElementType>>& hints, const std::vector<bool>& excluded);

double departureAngle(const UVEdge& edge);
double arrivalAngle(const UVEdge& edge);

// The cycles of the graph as edge indices in walking order; marks the edges it takes as used. The
// edges come in pairs, each followed by its twin (addEdgeWithTwin). At each vertex the walk takes
// the smallest turn from the way back; going straight back (the twin of the edge come by, or an
// edge leaving within 1e-9 rad of that direction) is taken last. tolerance: (u, v) units; where
// turns tie, an edge back between the same vertices whose middle lies within 100 of them of the
// middle of the edge come by is that edge run back.
std::vector<std::vector<int64_t>> findMinimalCycles(const std::vector<UVVertex>& vertices, std::vector<UVEdge>& edges,
                                                    double tolerance);

// Signed area (counter-clockwise positive) of the closed polygon through 9 samples per curve.
double signedArea(const std::vector<int64_t>& cycle, const std::vector<UVEdge>& edges);
double boundarySignedArea(const std::vector<NURBSCurve2D>& curves);
// The mean of 4 samples per curve (fractions 0, 0.25, 0.5, 0.75).
Vec2d cycleCentroid(const std::vector<NURBSCurve2D>& uvCurves);

// The loop run backwards. A curve that cannot be reversed throws its error: kept as it runs, it
// would turn against the loop.
template <class Curve>
std::vector<Curve> reversedLoop(const std::vector<Curve>& loop) {
    std::vector<Curve> out;
    out.reserve(loop.size());
    for (auto c = loop.rbegin(); c != loop.rend(); ++c) out.push_back(c->reversed());
    return out;
}
inline std::vector<NURBSCurve> reverseLoop(const std::vector<NURBSCurve>& loop) { return reversedLoop(loop); }
inline std::vector<NURBSCurve2D> reverseUVLoop(const std::vector<NURBSCurve2D>& loop) { return reversedLoop(loop); }

// Whether a loop of a split on the surface bounds no area: its (u, v) area, carried into space by the
// surface's largest area element along the loop, is no more than a strip 10·t wide along the loop's
// length in space (curves that close lie along copies of one cut), or its (u, v) area is rounding
// noise of its extent. Such a loop goes, losing nothing of the face. A slender loop (in (u, v))
// whose curves enclose more in space than that carried area (twice it, beyond 10·t along its length
// and what its gaps leave open) has pcurves that do not follow its curves, as a cut closed on the
// wrong side of a seam does: no sub-face made from it, and no face left without it, is right, and
// this throws BooleanError (splittingFailure).
bool boundsNoArea(const NURBSSurface& surface, const std::vector<NURBSCurve2D>& uvLoop,
                  const std::vector<NURBSCurve>& loop3D, double t);

// The cycle records: cycles that bound some area (`boundsNoArea`, which may throw). A cycle whose 3D
// loop does not close within 1000·t throws BooleanError (splittingFailure).
std::vector<CycleData> cycleRecords(const NURBSSurface& surface, const SplitWork& work,
                                    const std::vector<std::vector<int64_t>>& cycles);

// The loop as a closed polygon of 256 chords per curve: close enough to a curved loop that a point a
// thousandth of the loop's size inside it is inside the polygon too.
std::vector<Vec2d> finePolygon(const std::vector<NURBSCurve2D>& loop);

// A point strictly inside the closed (u, v) loop (near the middle of one of its curves, stepped
// inwards), or nothing when none is found.
std::optional<Vec2d> pointStrictlyInside(const std::vector<NURBSCurve2D>& loop);

}  // namespace zintrel::split

namespace zintrel::split {

// The distance of the point from the (u, v) curve: exact for a straight segment, else the nearest
// of 65 samples.
double distanceToUVCurve(const NURBSCurve2D& curve, Vec2d point);

// The control boxes of a split's boundary curves (`controlBox`), and of each hole's loop, the union
// of its curves' boxes (`loopControlBox`), worked out once when the boundary is read: a face with
// many holes is screened against them by several stages of every cut, and a hole far from the cuts
// is passed by on its box alone.
struct BoundaryBoxes {
    std::vector<std::optional<ControlBox>> curves;
    std::vector<std::optional<ControlBox>> holes;
};

// A loop's box from its curves' boxes, as loopControlBox gives it: nothing for no curves, or where a
// curve has no box.
std::optional<ControlBox> loopBoxOf(std::span<const std::optional<ControlBox>> curveBoxes);

// The split points of the intersection curves on a face whose boundary curves are `boundary` (the
// outer loop's, then those of the holes), added to work.splitInfos with their vertices: crossings
// with the boundary and with each other, shared ends, the extra cut points, ends on the boundary
// (an end at a vertex of the boundary is filed at that end of its curve, which it does not cut, so
// that the loop counts as reached and takes part in the graph). Then screening: curves running
// along the boundary, and curves neither meeting the boundary nor lying inside the face (inside
// `outerUV`, outside every loop of `holesUV`), lose their cuts (and so do the cuts other curves
// received from curves outside). `boxes` are those of `boundary` and `holesUV`. Returns which
// curves are excluded.
std::vector<bool> gatherSplitPoints(SplitWork& work, const std::vector<BoundaryCurve>& boundary,
                                    const std::vector<NURBSCurve2D>& pcurves, const std::vector<NURBSCurve>& curves3D,
                                    const std::optional<std::vector<TriplePointSplit>>& additionalSplitPoints,
                                    const std::vector<NURBSCurve2D>& outerUV,
                                    const std::vector<std::vector<NURBSCurve2D>>& holesUV,
                                    const BoundaryBoxes& boxes);

}  // namespace zintrel::split
