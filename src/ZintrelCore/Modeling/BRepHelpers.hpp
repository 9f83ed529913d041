// The checks a profile's curve loops must pass before extrusion or revolution builds anything from
// them: whether the curves close into a loop, which way the loop winds seen from a direction, and
// whether the profile holds a feature smaller than the modelling tolerance, and whether it lies in
// its plane. Pure functions of their
// arguments; none throws.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Values/Plane.hpp"

namespace zintrel::BRepHelpers {

// Profiles must close to within this distance (model units) whatever the store's tolerance: sketch
// profiles are joined exactly, so a larger gap is a broken profile, not rounding.
inline constexpr double profileClosureTolerance = 1e-9;

// True when every curve ends where the next begins, the last where the first begins (a single
// curve must close on itself): each gap, from a curve's end point (its point at the upper end of its
// parameter range) to the next curve's start point (at the lower end), is at most `tolerance`
// (model units; a gap equal to it passes). A gap that is not a number fails; so does an empty list.
bool validateClosedLoop(const std::vector<NURBSCurve>& curves, double tolerance);

// True when the loop turns counter-clockwise for a viewer on the side `viewedFrom` points to,
// looking back against it: the area vector of the polygon through the loop's samples (summed about
// its first sample, so that it does not depend on how far the loop lies from the origin) has a
// strictly positive component along viewedFrom (any length). Each curve gives max(8, 32 / count) samples
// (integer division) at equal parameter steps from its start, its end left to the next curve.
// A loop seen edge-on (zero area) and a sum that is not a number give false, as does an empty list. The loop
// need not be planar. Callers pass the profile plane's normal: boundaries must wind counter-clockwise about
// it and holes clockwise.
bool isCounterClockwise(const std::vector<NURBSCurve>& curves, Vec3d viewedFrom);

// A profile curve shorter, by its ten-chord length (`isDegenerateEdge`), than the store tolerance:
// a slot or hole sketched that narrow, which the solid builder would take for an edge of no length.
// `hole` is the loop's place in the hole list, −1 for the boundary; `index` the curve's in its loop.
struct CurveShorterThanTolerance {
    int64_t hole;
    int64_t index;
    double length;
    double tolerance;
    bool operator==(const CurveShorterThanTolerance&) const = default;
};

// A profile loop whose every curve is longer than the store tolerance, yet which lies wholly within
// the coincidence distance of its start: every control point (its curves lie in their control
// points' box) is one point with the start as the booleans judge two points (`samePoint`). A pin or
// hole sketched that narrow is a point to the booleans, and its wall a face that meets nothing.
// `reach`: the farthest control point's distance from the start; `distance`: the coincidence
// distance at the store tolerance.
struct LoopAtOnePoint {
    int64_t hole;
    double reach;
    double distance;
    bool operator==(const LoopAtOnePoint&) const = default;
};

using FeatureBelowTolerance = std::variant<CurveShorterThanTolerance, LoopAtOnePoint>;

// The first feature of a closed profile smaller than the modelling tolerance, at the store tolerance
// `tolerance`: a curve shorter than it (the boundary's curves in order, then each hole's), else a
// loop at one point (the boundary, then the holes in order); nothing when the profile has neither.
// The extrusion and the revolution refuse the profile by name with it, before anything is built.
std::optional<FeatureBelowTolerance> featureBelowTolerance(const std::vector<NURBSCurve>& boundary,
                                                           const std::vector<std::vector<NURBSCurve>>& holes,
                                                           double tolerance);

// A profile curve standing off the plane the profile is given with: a control point (the curve lies
// in its control points' hull) that is not one point with its foot on the plane, as the booleans
// judge two points (`samePoint`). The caps are made in the plane and the walls from the curves, so
// the two would not meet where the curve leaves the plane. `distance`: the farthest of the curve's
// control points from the plane; `allowed`: the coincidence distance at the store tolerance.
struct CurveOffPlane {
    int64_t hole;
    int64_t index;
    double distance;
    double allowed;
    bool operator==(const CurveOffPlane&) const = default;
};

// The first curve of the profile off its plane (the boundary's curves in order, then each hole's),
// at the store tolerance `tolerance`; nothing when every curve lies in it. The plane's normal must be
// longer than 1e-9 (any length otherwise). Control points that are not finite are left to the
// winding check, which refuses them.
std::optional<CurveOffPlane> curveOffPlane(const std::vector<NURBSCurve>& boundary,
                                           const std::vector<std::vector<NURBSCurve>>& holes,
                                           const Plane& plane, double tolerance);

}  // namespace zintrel::BRepHelpers
