// Pcurves of stored geometry: the pcurve dispatcher reading its curve and surface from B-rep records.
#pragma once

#include <cstdint>

#include "ZintrelCore/BRep/BRepIDs.hpp"
#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"

namespace zintrel {

// The pcurve of a stored curve on a stored surface: looks up the curve record, then the surface
// record (their DocumentError not-found cases propagate before any geometry work), reads the
// surface's kind from its hint (surfaceTypeOf) and calls invertCurveToUV with SeamHint::none.
NURBSCurve2D invertCurveToUV(const CurveID& curveID, const SurfaceID& surfaceID,
                             const BRepDataProvider& provider, double tolerance, int64_t targetDegree);

}  // namespace zintrel
