// Crossings of curves in a face's parameter plane (u, v), and the point-in-trim-loop test. Two
// straight segments cross in closed form; other pairs are sampled into chords, and every pair of
// chords whose boxes meet is refined by Newton's method on both curves. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"

namespace zintrel {

// Whether the curve is a straight segment: degree 1 with two control points.
inline bool isSegment(const NURBSCurve2D& curve) {
    return curve.degree() == 1 && curve.curve3D().controlPoints().size() == 2;
}

// A direction of the parameter plane whose squared length (parameter units squared) is below this
// has none to project a point onto: a guard of the division by it wherever a point is projected onto
// a (u, v) segment or tangent (trimming's and the split points' segments of no length, the split
// graph's chord where a curve stands still).
inline constexpr double noDirectionSquared = 1e-30;

// Two segments of the parameter plane whose directions' cross product is below this (parameter
// units squared) are taken parallel and crossing nowhere: a guard of the division that places their
// crossing (tryLineLineIntersection, and trimming's crossings of a straight pcurve with a straight
// loop curve).
inline constexpr double parallelSegmentsCross = 1e-12;

// The point of the curve at the fraction f of its parameter range (0 its start, 1 its end).
template <class Curve>
auto atFraction(const Curve& curve, double f) {
    const ClosedRange r = curve.parameterRange();
    return curve.point(r.lower + r.width() * f);
}

// One crossing of two (u, v) curves.
struct Curve2DIntersectionPoint {
    double paramOnFirst = 0;
    double paramOnSecond = 0;
    Vec2d point;  // the crossing in (u, v)
    bool operator==(const Curve2DIntersectionPoint&) const = default;
};

// For two straight segments (degree 1, two control points each): their crossing, an empty list when
// they are parallel (|cross| below parallelSegmentsCross, overlapping collinear ones included) or
// cross more than `tolerance` (in each segment's unit parameter) outside either. Parameters are not
// clamped, so a crossing just past an end lies just outside the range. Nothing when either curve is
// no segment.
std::optional<std::vector<Curve2DIntersectionPoint>> tryLineLineIntersection(const NURBSCurve2D& first,
                                                                            const NURBSCurve2D& second,
                                                                            double tolerance);

// The crossing reached by Newton's method on A(tA) = B(tB) from the given parameters, at most
// maxIterations steps (each parameter kept within 0.1 of its range): nothing on a singular step,
// on convergence outside the ranges widened by `tolerance`, or when after the last step the clamped
// points lie 10·tolerance or more apart. tolerance: (u, v) distance.
std::optional<Curve2DIntersectionPoint> newtonRefine2D(const NURBSCurve2D& first, const NURBSCurve2D& second,
                                                       double tA, double tB, double tolerance,
                                                       int64_t maxIterations);

// Every crossing found by sampling both curves at 33 parameters and refining each pair of chords
// whose boxes (grown by 10·tolerance) meet, in chord order. A refined crossing is dropped as the
// same crossing found again when it lies within 100·tolerance of an accepted one, or within the
// merge distance (1/32 of the longer end-to-end distance) while agreeing with it in both
// parameters; so a long curve crossing a small closed curve twice reports both crossings. Where the
// curves touch (tangents parallel to a sine of 1e-3) the crossing is moved to where they come
// closest, the touching point, which Newton finds only to about √(tolerance × radius); where that
// point is an end of the second curve (a hole's seam vertex), the search runs up to that end.
std::vector<Curve2DIntersectionPoint> numericalIntersection(const NURBSCurve2D& first, const NURBSCurve2D& second,
                                                            double tolerance);

// The box of a (u, v) curve's control points. With positive weights every point of the curve lies in
// their hull, so in the box; `distanceTo` is then no more than the distance to any point of the
// curve, less a rounding margin (1e-9 of the box's largest coordinate) that covers the evaluation.
struct ControlBox {
    Vec2d lo;
    Vec2d hi;
    // The distance from the point to the box, zero inside it.
    double distanceTo(Vec2d point) const;
    // Whether distanceTo(point) > reach, and >= reach: the same answers, settled by one axis where
    // the point lies that far along it (the boxes of a face's holes are asked point after point).
    bool isFartherThan(Vec2d point, double reach) const;
    bool isAtLeast(Vec2d point, double reach) const;
    double margin() const;
    ControlBox unitedWith(const ControlBox& other) const;
    // How far apart the two boxes lie, less both rounding margins: no point of the one curve comes
    // nearer to a point of the other.
    double gapTo(const ControlBox& other) const;
};
// Nothing when a weight is not positive (the curve may leave the box) or a point is not finite.
std::optional<ControlBox> controlBox(const NURBSCurve2D& curve);

// Whether `point` lies inside the closed loop of curves, by the nonzero winding number of their
// chords about it, counted on a ray in +u with half-open crossings (an upward chord counts when
// start.v <= v < end.v, a downward one when end.v <= v < start.v). Chords: one per control-point
// step of a degree-1 curve, 8 per knot span of a curve of degree 2 or 3, 32 otherwise, eight times
// as many on a curve whose control points' box holds the point, joined into one closed
// polygon (a chord bridges any gap between a curve's end and the next one's start, and the last
// curve's end and the first one's start). An empty loop gives false, and so does a point clear of
// the loop's control boxes (`controlBox`), about which such a polygon cannot wind, without drawing
// it. Points on the boundary fall either way. The tolerance plays no part.
bool pointInsideUVTrimLoop(Vec2d point, const std::vector<NURBSCurve2D>& trimLoop, double tolerance = 0);

// The box of every control point of the loop's curves, as pointInsideUVTrimLoop draws it: nothing
// for an empty loop or where some curve has no control box.
std::optional<ControlBox> loopControlBox(const std::vector<NURBSCurve2D>& loop);

// pointInsideUVTrimLoop with the loop's box (loopControlBox) worked out once by the caller, for
// many points tested against one loop: the same answer, without going over the loop's control
// points again for each.
bool pointInsideBoxedUVTrimLoop(Vec2d point, const std::vector<NURBSCurve2D>& trimLoop,
                                const std::optional<ControlBox>& box);

// The winding number of the closed polygon (the last vertex joined back to the first) about the
// point, counted on a ray in +u with the half-open crossings above.
int64_t windingNumber(Vec2d point, const std::vector<Vec2d>& polygon);

// A closed loop of (u, v) curves made ready for exact inside tests, for many points tested against
// one loop. The winding number about a point is counted on the ray in +u with the half-open
// crossings above, along the curves themselves rather than along chords drawn through samples: a
// curve whose control points' box does not hold the point is passed as its chord, and one that
// does is cut at its knots into rational Bézier pieces, each halved while its box holds the point.
// With positive weights a piece lies in the hull of its control points, so a piece and its chord
// together wind about a point outside that box zero times: the chord counts what the piece counts,
// however far the piece turns. Only a point within rounding of a curve (where halving stops at a
// depth bound) falls either way. As in pointInsideUVTrimLoop, a chord bridges any gap from a
// curve's end to the next one's start and from the last curve back to the first. A curve with a
// weight that is not positive, which may leave that hull, is followed through the chords
// pointInsideUVTrimLoop draws.
class UVLoopWinding {
public:
    explicit UVLoopWinding(std::vector<NURBSCurve2D> loop);
    int64_t windingNumber(Vec2d point) const;
    // A nonzero winding number; an empty loop holds nothing.
    bool contains(Vec2d point) const { return windingNumber(point) != 0; }

private:
    struct Curve {
        NURBSCurve2D curve;
        std::optional<ControlBox> box;  // nothing where a weight is not positive
        Vec2d start, end;
        // The curve's rational Bézier pieces, homogeneous (u·w, v·w, w), cut when a point first
        // falls in its box.
        mutable std::optional<std::vector<std::vector<Vec3d>>> pieces;
    };
    const std::vector<std::vector<Vec3d>>& piecesOf(const Curve& curve) const;
    std::vector<Curve> curves_;
};

}  // namespace zintrel
