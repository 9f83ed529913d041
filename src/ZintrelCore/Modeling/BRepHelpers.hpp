// The checks a profile's curve loops must pass before extrusion or revolution builds anything from
// them: whether the curves close into a loop, and which way the loop winds seen from a direction.
// Pure functions of their arguments; neither throws.
#pragma once

#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Base/Vector.hpp"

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

}  // namespace zintrel::BRepHelpers
