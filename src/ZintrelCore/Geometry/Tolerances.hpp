// The kernel's tolerance decisions, one function each: every place that asks one of these questions
// asks it here, so that two modules never answer it differently (a curve maker and a hint that
// disagree on a plane's frame, a builder and a check that disagree on a whole turn). Each function
// says what it decides, in which unit, and why its value is what it is; docs/tolerances.md lists
// them with the named constants of the folders.
#pragma once

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// ---- The plane frame of arcs ----------------------------------------------------------------------
//
// The in-plane reference directions of every circle and arc whose plane has this normal: angles are
// measured from xAxis towards yAxis, and xAxis × yAxis = the unit normal. The curve makers (arcs,
// circles and ellipses on a plane), the arc a point traces about an axis, and every reader and
// writer of an arc hint's angles take their frame from here, so that an arc's curve and its hint
// agree on where its angles start for every normal.
//
// A normal whose unit z lies within planeFrameAxisTolerance of +1 or −1 (a plane tilted less than
// about 4.5e-5 rad off XY) takes +X made exactly perpendicular to the normal as xAxis: +X itself
// for ±Z, so that angles start where the XY frame starts them, yAxis = n × xAxis (+Y for +Z, −Y for
// −Z). Any other normal takes xAxis = (+Z) × n normalised, the horizontal direction of its plane.
// Both axes lie exactly in the plane, so a circle drawn on a slightly tilted plane lies in it. The
// normal may have any length; a zero or NaN normal gives no frame (zero or NaN axes).
struct ArcFrame {
    Vec3d xAxis;
    Vec3d yAxis;
};
ArcFrame arcFrame(Vec3d normal);

// How close the unit normal's z must come to ±1 for the XY reference (unitless, 1 − cos of the
// tilt: 1e-9 is a tilt of 4.47e-5 rad).
inline constexpr double planeFrameAxisTolerance = 1e-9;

}  // namespace zintrel
