// Pcurves by surface kind: the parameter-space curve (u, v) of a 3D edge curve on a face, made the
// way the face's kind allows. Planar faces project exactly; extruded and revolved faces invert in
// closed form, giving the straight UV line of an iso-parameter curve; everything else, and every
// closed form that does not apply or does not reproduce the curve, goes to the sampled numerical fit
// of PCurveFitting.hpp. The solid builder fits the pcurves of its coedges here, and surface-surface
// intersection those of its curves. Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/CurveInterpolation.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

namespace zintrel {

// The pcurve of `curve`, which lies on `surface`, running in the curve's direction: the surface at
// the pcurve's point at a fraction of its parameter range is the curve's point at the same fraction
// of its own. tolerance: model units, the distance the pcurve may stray from the curve (the sampled
// fit accepts up to ten times it after its refits). targetDegree: the degree of sampled fits.
//
// By kind:
// - planar: every control point projected into the frame (projectCurveToUV) and divided into
//   fractions of the ranges: ((u − uRange.lower) / width, (v − vRange.lower) / width); degree,
//   weights and knots kept, tolerance 1e-9. Exact. Ranges without width, or a projection that is
//   not a finite number, leave no fractions: the sampled fit is used.
// - extruded (u along the profile, v the fraction of the height): a seam coedge (`start`, `end`)
//   is the vertical line at the start or end of the u range between the heights of the curve's
//   ends. Otherwise the curve's start, middle and end are mapped back onto the NURBS profile (the
//   drafted sweep's scale undone, NURBSSurface::draftedSweepScale); a closed curve around a closed
//   profile runs across the whole u range, in the direction its quarter point shows. A middle within
//   10·tolerance of the straight line's middle gives that line; an undrafted straight profile maps
//   the curve's control points exactly (same degree, weights and knots); otherwise the sampled fit
//   at degree 3.
// - revolution (u turning, v along the profile; the surface type's own seam hint decides, the
//   argument `seamHint` is not read): the curve's start, middle and end are placed on the surface
//   (u the exact parameter of the kernel's rational arcs at the turning angle, measured in the sense
//   of the signed angle); `vStart` and `vEnd` fix v at the lower or upper end of the v range; a
//   closed curve along a closed profile runs across the whole v range. A middle more than
//   100·tolerance from the straight line's middle is no iso-parameter curve: the sampled fit.
// - general: the sampled fit.
// A closed-form pcurve is used only when it reproduces the curve within 100·tolerance (at 51 equal
// fractions); otherwise, and when the closed form fails on the way, the sampled fit at targetDegree
// is used instead. Throws what that fit throws (PCurveError, PointInversionError once it refits,
// InterpolationError, NURBSCurveError) when no pcurve can be made, and NURBSCurveError where a
// closed-form curve cannot be built (a curve that is not valid).
NURBSCurve2D invertCurveToUV(const NURBSCurve& curve, const NURBSSurface& surface,
                             const SurfaceType& surfaceType, double tolerance, int64_t targetDegree,
                             SeamHint seamHint);

// The pcurve of a curve on a planar face: every control point projected into the frame and divided
// into fractions of the ranges, ((u − uRange.lower) / width, (v − vRange.lower) / width), with the
// curve's degree, weights and knots and tolerance 1e-9. The map is affine, so this is exactly the
// curve, sharing its parameter; invertCurveToUV gives the same on planar faces. Nothing when a range
// has no width or a fraction is not a finite number. Throws what the curve constructor throws
// (nothing, for a valid curve).
std::optional<NURBSCurve2D> planarPcurve(const NURBSCurve& curve, const SurfaceType::Planar& plane);

// What make() returns, or nothing when it fails the way a pcurve fails: the errors invertCurveToUV
// documents (PCurveError, PointInversionError, InterpolationError, NURBSCurveError), which a
// closed form or a fit throws when it does not apply or cannot meet the tolerance. Those are the
// failures another way of making the pcurve may mend; any other error (a store's missing record, a
// damaged file's DecodingError, a logic error) is not a failed fit and passes through unchanged.
template <class Make>
auto unlessFitFails(Make&& make) -> std::optional<decltype(make())> {
    try {
        return make();
    } catch (const PCurveError&) {
    } catch (const PointInversionError&) {
    } catch (const InterpolationError&) {
    } catch (const NURBSCurveError&) {
    }
    return std::nullopt;
}

// The surface kind a stored analytic hint describes. The hint's kinds: none → general; plane →
// planar with the axes normalised (a plane hint's ranges are distances along its unit axes);
// extruded and revolved → the same with the NURBS profile made from the hint's profile element (a
// line from start to end; an arc by the curve makers in the hint's own angle frame, from its start
// angle through its sweep in its direction). A hint whose profile or axes cannot be made into a curve
// or a frame (a zero sweep, a zero axis) reads as general.
SurfaceType surfaceTypeOf(const std::optional<SurfaceGeometry>& hint, double tolerance);

}  // namespace zintrel
