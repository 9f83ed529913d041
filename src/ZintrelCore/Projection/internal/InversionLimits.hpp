// The limits that the point inversion and the pcurve builders share, so that a curve's pcurve and
// the inversion of its points agree on where a surface's seam lies and which sweep is drafted.
#pragma once

#include <cstdint>
#include <limits>

#include "ZintrelCore/Geometry/SurfaceClassification.hpp"

namespace zintrel::projection {

inline constexpr double infinity = std::numeric_limits<double>::infinity();
// A turning this many tolerances short of a full turn is the seam at angle 0: measured along the
// circle the point turns on in point inversion, as an angle in the pcurve dispatcher (whose closed
// form must reproduce its curve in space, else the sampled fit runs).
inline constexpr double seamSnapSlack = 100;
// A drafted sweep's scale factor (unitless) this close to 0 has collapsed the cross-section to its
// centre, which cannot be undone.
inline constexpr double collapsedScale = 1e-10;

}  // namespace zintrel::projection
