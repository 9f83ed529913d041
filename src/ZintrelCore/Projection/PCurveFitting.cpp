// Pcurves by sampling: curvature-driven sample placement, interpolation with degree fallback, the
// numerical path with its verification and refits, and the analytic path with seam unwrapping.
#include "ZintrelCore/Projection/PCurveFitting.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Geometry/CurveInterpolation.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Projection/internal/InversionLimits.hpp"

namespace zintrel {
namespace {

std::string pcurveErrorMessage(const PCurveError::Case& value) {
    return std::visit(Overloaded{
                          [](const PCurveError::CannotAchieveTolerance& c) {
                              return "Cannot achieve tolerance: max error " + formatDouble(c.maxError) +
                                     ", required " + formatDouble(c.required);
                          },
                          [](const PCurveError::InversionFailed& c) {
                              return "Failed to invert point " + formatVector(c.point) + " to UV";
                          },
                          [](const PCurveError::NotIsoParameterCurve& c) {
                              return "Curve is not an iso-parameter line: midpoint deviates by " +
                                     formatDouble(c.deviation) + ", tolerance is " +
                                     formatDouble(c.tolerance);
                          },
                          [](const PCurveError::InsufficientSamples&) {
                              return std::string("Insufficient samples for pcurve fitting");
                          },
                      },
                      value);
}

using projection::infinity;

// ---- Sample placement ----------------------------------------------------------------------------

// The curve is cut into this many equal parameter intervals at the curvature stations, and each
// into at most maxChordsPerInterval chords.
constexpr int stationIntervals = 10;
constexpr int maxChordsPerInterval = 8;
// Curvature (1/model units) below which the chord count formula would divide by nothing.
constexpr double smallestCurvature = 1e-10;
// Parameters closer than this many tolerances to the one kept before them add nothing.
constexpr double duplicateParameterFactor = 0.001;
// Fewer adaptive parameters than this fall back to the uniform stations.
constexpr std::size_t fewestAdaptiveParams = 4;

// A chord of length c of a circle of curvature k stands c²·k / 8 off the circle at its middle.
constexpr double chordSagittaDivisor = 8;

// The number of chords for an interval of parameter length `intervalLength` whose larger end
// curvature is k: a circle of curvature k strays tolerance from chords of length √(8·tolerance/k).
// Capped before it becomes an integer, so an infinite or undefined count is the cap.
int chordCount(double k, double intervalLength, double tolerance) {
    if (!(k >= tolerance)) return 1;
    const double n =
        std::ceil(intervalLength / std::sqrt(chordSagittaDivisor * tolerance / std::max(k, smallestCurvature)));
    if (!(n < maxChordsPerInterval)) return maxChordsPerInterval;
    return n >= 2 ? static_cast<int>(n) : 1;
}

// Ascending parameters without those within duplicateParameterFactor·tolerance of the last kept.
std::vector<double> withoutNearDuplicates(const std::vector<double>& params, double tolerance) {
    std::vector<double> kept;
    kept.reserve(params.size());
    for (const double t : params) {
        if (kept.empty() || std::abs(t - kept.back()) > duplicateParameterFactor * tolerance)
            kept.push_back(t);
    }
    return kept;
}

// The stations lo + span·(i/10), i = 0 … 9, then hi itself (which lo + span may miss by a rounding).
std::vector<double> uniformStations(ClosedRange range) {
    std::vector<double> stations;
    for (int i = 0; i < stationIntervals; ++i) {
        stations.push_back(range.lower + range.width() * (static_cast<double>(i) / stationIntervals));
    }
    stations.push_back(range.upper);
    return stations;
}

// ---- Numerical path ------------------------------------------------------------------------------

// Samples are placed for half the tolerance the pcurve must meet.
constexpr double samplingToleranceFactor = 0.5;
// The pcurve is measured at this many equal intervals of both parameter ranges.
constexpr int verificationIntervals = 50;
// Refits before the last judgement, which accepts this many tolerances of deviation.
constexpr int maxRefinements = 3;
constexpr double fitAcceptanceFactor = 10;
// Extra samples around the worst point, as fractions of the curve's parameter span.
constexpr std::array<double, 6> worstPointOffsets{-0.008, -0.004, -0.002, 0.002, 0.004, 0.008};

// The curve's parameters as fractions of its range: the pcurve's parameters. The range must have a
// positive, finite length (requireParameterLength).
std::vector<double> normalizedParams(const std::vector<double>& params, ClosedRange range) {
    std::vector<double> fractions;
    fractions.reserve(params.size());
    for (const double t : params) fractions.push_back((t - range.lower) / range.width());
    return fractions;
}

// A curve whose range is a single value, or not finite, has no fractions to fit against.
void requireParameterLength(const NURBSCurve& curve) {
    const double span = curve.parameterRange().width();
    if (!(span > 0) || !std::isfinite(span)) throw PCurveError(PCurveError::InsufficientSamples{});
}

// The (u, v) of the curve's points at the parameters; an inversion error propagates as it is.
std::vector<Vec2d> invertedSamples(const NURBSCurve& curve, const NURBSSurface& surface,
                                   const std::vector<double>& params, double tolerance) {
    std::vector<Vec2d> uv;
    uv.reserve(params.size());
    for (const double t : params)
        uv.push_back(invertPoint(surface, curve.point(t), tolerance, inversionIterations));
    return uv;
}

struct Deviation {
    double maxError;        // model units; infinite where the pcurve or the surface gave no number
    double worstParameter;  // the curve parameter of the first largest error
};

// The largest distance between the 3D curve and the surface at the pcurve's (u, v), both taken at
// the same fraction of their parameter ranges, at `intervals` + 1 equal fractions.
Deviation measureDeviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface,
                           int intervals = verificationIntervals) {
    const ClosedRange range = curve.parameterRange();
    const ClosedRange pcurveRange = pcurve.parameterRange();
    Deviation worst{-infinity, range.lower};
    for (int m = 0; m <= intervals; ++m) {
        const double f = static_cast<double>(m) / intervals;
        const double t = range.lower + range.width() * f;
        const Vec2d uv = pcurve.point(pcurveRange.lower + pcurveRange.width() * f);
        double error = length(curve.point(t) - surface.point(uv.x, uv.y));
        if (std::isnan(error)) error = infinity;
        if (error > worst.maxError) worst = {error, t};
    }
    return worst;
}

// Fresh adaptive parameters plus six around the worst point (those strictly inside the range),
// sorted and without near-duplicates.
std::vector<double> refinementParams(const NURBSCurve& curve, double tolerance, double worstParameter) {
    const ClosedRange range = curve.parameterRange();
    std::vector<double> params = generateAdaptiveSampleParams(curve, tolerance * samplingToleranceFactor);
    for (const double offset : worstPointOffsets) {
        const double t = worstParameter + offset * range.width();
        if (t > range.lower && t < range.upper) params.push_back(t);
    }
    std::sort(params.begin(), params.end());
    return withoutNearDuplicates(params, tolerance);
}

// Accepts the pcurve once it deviates at most `tolerance`; otherwise refits it from fresh samples
// up to maxRefinements times (targetDegree first, then one lower) and accepts the last refit within
// fitAcceptanceFactor tolerances. Inversion errors of the refits propagate as they are.
NURBSCurve2D verifyAndRefinePCurve(NURBSCurve2D pcurve, const NURBSCurve& curve, const NURBSSurface& surface,
                                   double tolerance, int64_t targetDegree) {
    for (int refinement = 0; refinement < maxRefinements; ++refinement) {
        const Deviation deviation = measureDeviation(pcurve, curve, surface);
        if (deviation.maxError <= tolerance) return pcurve;
        const std::vector<double> params = refinementParams(curve, tolerance, deviation.worstParameter);
        const std::vector<Vec2d> uv = invertedSamples(curve, surface, params, tolerance);
        // max(targetDegree − 1, 1), written so that no degree overflows.
        const int64_t degree = refinement == 0 ? targetDegree : std::max(targetDegree, int64_t{2}) - 1;
        pcurve =
            fitPCurveWithFallback(uv, normalizedParams(params, curve.parameterRange()), degree, tolerance);
    }
    const Deviation deviation = measureDeviation(pcurve, curve, surface);
    if (!(deviation.maxError <= fitAcceptanceFactor * tolerance)) {
        throw PCurveError(PCurveError::CannotAchieveTolerance{deviation.maxError, tolerance});
    }
    return pcurve;
}

// ---- Analytic path -------------------------------------------------------------------------------

// The analytic inversion's slacks (off the face, beyond its ranges) scale with its tolerance, which
// never drops below this (model units): curves that lie on a face only approximately, such as
// fitted intersection curves, still find it.
constexpr double smallestAnalyticTolerance = 1e-6;
// The unwrapped pcurve is moved by a period when it then lies in the u range within this many
// (analytic) tolerances, the slack analytic inversion allows at the range ends.
constexpr double rangeSlackFactor = 10;

// Faces whose u wraps around: revolutions by a full turn either way and extrusions of full circles.
// A plane or an extruded line has a seam nowhere, and unwrapping there would only move samples by
// a whole range where some were skipped.
bool isPeriodicInU(const SurfaceGeometry& hint) {
    return wholeTurnsOf(hint)[0];
}

// Faces whose v wraps around too: a full revolution of a whole circle (a torus), whose profile's
// start and end meet.
bool isPeriodicInV(const SurfaceGeometry& hint) {
    const std::array<bool, 2> whole = wholeTurnsOf(hint);
    return whole[0] && whole[1];
}

// Walks the samples in order: where the coordinate (u for axis 0, v for 1) jumps by more than half
// the range width W from the sample before, that sample and all after it move by W against the
// jump. Then, when the whole pcurve would lie inside the range one period over (within the slack),
// it moves there, so that a curve that leaves the seam backwards gets the parameter the face gives
// it.
void unwrapAcrossSeam(std::vector<Vec2d>& uv, ClosedRange range, double slack, int axis = 0) {
    const double W = range.width();
    if (!(W > 0)) return;
    const auto at = [axis](Vec2d& p) -> double& { return axis == 0 ? p.x : p.y; };
    const auto moveFrom = [&](std::size_t first, double by) {
        for (std::size_t j = first; j < uv.size(); ++j) at(uv[j]) += by;
    };
    for (std::size_t k = 1; k < uv.size(); ++k) {
        const double d = at(uv[k]) - at(uv[k - 1]);
        if (d > W / 2) {
            moveFrom(k, -W);
        } else if (d < -W / 2) {
            moveFrom(k, W);
        }
    }
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (Vec2d& p : uv) {
        low = std::min(low, at(p));
        high = std::max(high, at(p));
    }
    if (low < range.lower - slack && high + W <= range.upper + slack) {
        moveFrom(0, W);
    } else if (high > range.upper + slack && low - W >= range.lower - slack) {
        moveFrom(0, -W);
    }
}

}  // namespace

PCurveError::PCurveError(Case value) : ZintrelError(pcurveErrorMessage(value)), value_(value) {}

std::vector<double> generateAdaptiveSampleParams(const NURBSCurve& curve, double tolerance) {
    if (!(tolerance > 0)) throw PCurveError(PCurveError::InsufficientSamples{});
    const ClosedRange range = curve.parameterRange();
    const std::vector<double> stations = uniformStations(range);
    std::array<double, stationIntervals + 1> curvature{};
    for (int i = 0; i <= stationIntervals; ++i) curvature[i] = curve.curvature(stations[i]);

    std::vector<double> params{range.lower};
    const double intervalLength = range.width() / stationIntervals;
    for (int j = 1; j <= stationIntervals; ++j) {
        const double from = stations[j - 1];
        const double to = stations[j];
        const int n = chordCount(std::max(curvature[j - 1], curvature[j]), intervalLength, tolerance);
        for (int l = 1; l < n; ++l) params.push_back(from + (static_cast<double>(l) / n) * (to - from));
        params.push_back(to);
    }
    params = withoutNearDuplicates(params, tolerance);
    if (params.size() < fewestAdaptiveParams) return uniformStations(range);
    return params;
}

NURBSCurve2D fitPCurveWithFallback(const std::vector<Vec2d>& uvPoints,
                                   const std::vector<double>& normalizedParams, int64_t targetDegree,
                                   double tolerance) {
    const int64_t degree = std::min(static_cast<int64_t>(uvPoints.size()) - 1, targetDegree);
    // Degrees above the largest a curve can have always fail, so the attempts start there.
    for (int64_t d = std::min(degree, NURBSCurve::maxDegree); d > 1; --d) {
        try {
            return NURBSCurve2D::interpolating(uvPoints, normalizedParams, d, tolerance);
        } catch (const InterpolationError&) {
            // A singular or refused system at this degree: try the next lower one.
        } catch (const NURBSCurveError&) {
            // A curve this degree cannot have over these points: the same.
        }
    }
    return NURBSCurve2D::interpolating(uvPoints, normalizedParams, 1, tolerance);
}

double maxPCurveDeviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface) {
    return measureDeviation(pcurve, curve, surface).maxError;
}

double maxPCurveDeviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface,
                          int intervals) {
    return measureDeviation(pcurve, curve, surface, std::max(intervals, 1)).maxError;
}

NURBSCurve2D invertCurveToUVNewton(const NURBSCurve& curve, const NURBSSurface& surface, double tolerance,
                                   int64_t targetDegree) {
    const std::vector<double> params =
        generateAdaptiveSampleParams(curve, tolerance * samplingToleranceFactor);
    if (params.size() < 2) throw PCurveError(PCurveError::InsufficientSamples{});
    requireParameterLength(curve);
    std::vector<Vec2d> uv;
    uv.reserve(params.size());
    for (const double t : params) {
        const Vec3d p = curve.point(t);
        try {
            uv.push_back(invertPoint(surface, p, tolerance, inversionIterations));
        } catch (const PointInversionError&) {
            throw PCurveError(PCurveError::InversionFailed{p});
        }
    }
    NURBSCurve2D pcurve =
        fitPCurveWithFallback(uv, normalizedParams(params, curve.parameterRange()), targetDegree, tolerance);
    return verifyAndRefinePCurve(std::move(pcurve), curve, surface, tolerance, targetDegree);
}

NURBSCurve2D invertCurveToUVAnalytical(const NURBSCurve& curve, const NURBSSurface& surface,
                                       const SurfaceGeometry& hint, double tolerance, int64_t targetDegree,
                                       bool unwrapSeam) {
    const std::vector<double> params =
        generateAdaptiveSampleParams(curve, tolerance * samplingToleranceFactor);
    if (params.size() < 2) throw PCurveError(PCurveError::InsufficientSamples{});
    requireParameterLength(curve);
    const double inversionTolerance = std::max(tolerance, smallestAnalyticTolerance);
    std::vector<Vec2d> uv;
    std::vector<double> kept;
    for (const double t : params) {
        const auto found = invertPointAnalytical(surface, curve.point(t), hint, inversionTolerance);
        if (!found) continue;
        uv.push_back(*found);
        kept.push_back(t);
    }
    if (uv.size() < 2) throw PCurveError(PCurveError::InsufficientSamples{});
    if (unwrapSeam && isPeriodicInU(hint)) {
        unwrapAcrossSeam(uv, surface.parameterRangeU(), rangeSlackFactor * inversionTolerance);
    }
    if (unwrapSeam && isPeriodicInV(hint)) {
        unwrapAcrossSeam(uv, surface.parameterRangeV(), rangeSlackFactor * inversionTolerance, 1);
    }
    return fitPCurveWithFallback(uv, normalizedParams(kept, curve.parameterRange()), targetDegree, tolerance);
}

}  // namespace zintrel
