// Pcurves by sampling: the image of a 3D edge curve in a face's parameter plane (u, v), found by
// placing parameters along the curve by its curvature, inverting each sample onto the surface
// (numerically, or in closed form from the face's analytic hint) and interpolating the (u, v)
// samples, lowering the degree when interpolation fails. The numerical path measures the result
// against the 3D curve and refits until it is close enough. Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// The degree the kernel fits a pcurve at where none is given: the solid builder's coedges, the
// intersections' curves on their faces, and a pcurve remade as they were made (two curves a hair
// apart). One degree, so that a pcurve remade in place of another is fitted as that one was.
inline constexpr int64_t fittedPcurveDegree = 3;

class PCurveError : public ZintrelError {
public:
    // "Cannot achieve tolerance: max error E, required T": after the last refit the pcurve still
    // strays more than ten tolerances from the 3D curve; `required` is the tolerance itself.
    struct CannotAchieveTolerance {
        double maxError;
        double required;
        bool operator==(const CannotAchieveTolerance&) const = default;
    };
    // "Failed to invert point (x, y, z) to UV": a sample of the 3D curve is not on the surface.
    struct InversionFailed {
        Vec3d point;
        bool operator==(const InversionFailed&) const = default;
    };
    // "Curve is not an iso-parameter line: midpoint deviates by D, tolerance is T".
    struct NotIsoParameterCurve {
        double deviation;
        double tolerance;
        bool operator==(const NotIsoParameterCurve&) const = default;
    };
    // "Insufficient samples for pcurve fitting": fewer than two usable samples, a curve of no
    // parameter length, or a tolerance that is not positive.
    struct InsufficientSamples {
        bool operator==(const InsufficientSamples&) const = default;
    };
    using Case =
        std::variant<CannotAchieveTolerance, InversionFailed, NotIsoParameterCurve, InsufficientSamples>;

    explicit PCurveError(Case value);
    const Case& value() const { return value_; }
    bool operator==(const PCurveError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// Ascending curve parameters, dense where the curve bends: the 11 stations lo + span·(i/10), and
// inside each tenth n − 1 evenly spaced extra ones, where n (at most 8) is the chord count for which
// a circle of the larger curvature k at the tenth's ends strays `tolerance` from its chords:
// n = ⌈(span/10) / √(8·tolerance/k)⌉ (the parameter length standing in for the arc length), when
// k ≥ tolerance. Parameters within 0.001·tolerance of the one kept before them are dropped; fewer
// than 4 left give the 11 uniform ones. The first is lo, the last hi; 11 to 81 parameters.
// Throws PCurveError::InsufficientSamples when the tolerance (model units) is not positive, where
// no chord count exists.
std::vector<double> generateAdaptiveSampleParams(const NURBSCurve& curve, double tolerance);

// The curve through the (u, v) points at the given parameters (on 0 … 1, strictly increasing), by
// NURBSCurve::interpolating at degree min(point count − 1, targetDegree), then one degree lower at
// a time when that fails. The failure at degree 1 (also the only attempt when that minimum is 0 or
// less) propagates: InterpolationError or NURBSCurveError. The pcurve's tolerance is `tolerance`.
NURBSCurve2D fitPCurveWithFallback(const std::vector<Vec2d>& uvPoints,
                                   const std::vector<double>& normalizedParams, int64_t targetDegree,
                                   double tolerance);

// The pcurve of a curve on any surface, numerically (kernel-internal: the pcurve dispatcher's
// general path and fallback). Samples at generateAdaptiveSampleParams(tolerance/2), each inverted
// with invertPoint (50 iterations; a failure throws InversionFailed with the sample point), fitted
// on the normalised curve parameters, then verified: the pcurve is accepted when, at 51 equal
// fractions of both parameter ranges, the surface at the pcurve's (u, v) lies within `tolerance` of
// the 3D curve. Otherwise it is refitted up to three times from fresh samples with six more around
// the worst point (at targetDegree, then one lower); inversion errors then propagate as
// PointInversionError. The last refit is accepted within 10·tolerance, else CannotAchieveTolerance.
// A deviation that is not a number counts as infinite. Throws InsufficientSamples for a tolerance
// that is not positive or a curve of no parameter length; interpolation errors propagate.
NURBSCurve2D invertCurveToUVNewton(const NURBSCurve& curve, const NURBSSurface& surface, double tolerance,
                                   int64_t targetDegree);

// The pcurve of a curve on a hinted face, in closed form: each sample of
// generateAdaptiveSampleParams(tolerance/2) inverted by invertPointAnalytical with tolerance
// max(tolerance, 1e-6), so the (u, v) follow the exact parameterisation of the kernel's faces;
// samples off the face or without a closed form are skipped. No check against the 3D curve follows.
//
// With unwrapSeam, on a face that is periodic in u (a revolution by a full turn either way, an
// extrusion of a full circle) a sample whose u jumps by more than half the u range from its
// predecessor is moved by a whole range, and so are all after it, so a curve across the seam gets
// a continuous pcurve (it may run past the range's end: u is periodic there). When the whole
// unwrapped pcurve fits inside the range one period over, it is moved there. Planes and other
// extrusions are never unwrapped.
//
// Throws InsufficientSamples for fewer than two samples with a closed form (a zero-width range
// included), a tolerance that is not positive or a curve of no parameter length, so the caller can
// fall back to invertCurveToUVNewton; interpolation errors propagate.
NURBSCurve2D invertCurveToUVAnalytical(const NURBSCurve& curve, const NURBSSurface& surface,
                                       const SurfaceGeometry& hint, double tolerance, int64_t targetDegree,
                                       bool unwrapSeam);

// Kernel-internal: the largest distance (model units) between the 3D curve and the surface at the
// pcurve's (u, v), both taken at the same 51 equal fractions of their own parameter ranges, ends
// included; infinite where the pcurve or the surface gives no number. The numerical path judges its
// fits by it, and the pcurve dispatcher its closed-form pcurves.
double maxPCurveDeviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface);
// The same at intervals + 1 equal fractions (at least the two ends): the cheap check of a pcurve known
// in closed form, a few points per curve.
double maxPCurveDeviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface,
                          int intervals);

}  // namespace zintrel
