/*
 * Bridges stored records and the pcurve dispatcher: identifiers go in, and the geometry they
 * resolve to is passed on.
 */
#include "ZintrelCore/BRep/BRepPcurves.hpp"

#include "ZintrelCore/Projection/PCurveDispatch.hpp"

namespace zintrel {

NURBSCurve2D invertCurveToUV(const CurveID& curveID, const SurfaceID& surfaceID,
                             const BRepDataProvider& provider, double tolerance, int64_t targetDegree) {
    const Curve curve = provider.curve(curveID);
    const Surface surface = provider.surface(surfaceID);
    // Not recursion: the geometry arguments select the dispatcher's overload. One tolerance serves
    // both the surface's classification and the inversion.
    return invertCurveToUV(curve.geometry, surface.geometry, surfaceTypeOf(surface.geometryHint, tolerance),
                           tolerance, targetDegree, SeamHint::none);
}

}  // namespace zintrel
