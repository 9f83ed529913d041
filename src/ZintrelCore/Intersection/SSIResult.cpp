// Surface-surface intersection results, the pcurve swap, and the one rule by which intersection
// routines fit a curve's image on a surface; with the small helpers the routines share.
#include "ZintrelCore/Intersection/SSIResult.hpp"
#include "ZintrelCore/Values/ValueTypes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

namespace zintrel {
namespace {

// Intersection pcurves need not be tighter than this fraction of the curve's size (unitless),
// whatever the store's tolerance: a fit places a bounded number of samples, so what it can reach is
// a fixed part of the curve. A fixed length (1e-4 model units) would refuse the cuts of large models
// and leave those of small ones coarse, a few percent of a part a thousandth the size. The fixed
// length serves only a curve whose size is not a number.
constexpr double fittingFloor = 1e-4;
constexpr double fittingFloorOfSize = 1e-5;
constexpr int64_t pcurveDegree = 3;

NURBSCurve2D denseFit(const NURBSCurve& curve, const NURBSSurface& surface, const std::optional<SurfaceGeometry>& hint,
                      double fitTolerance, int samples) {
    const ClosedRange r = curve.parameterRange();
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const bool closedU = surface.isClosedInU(1e-7);
    const bool closedV = surface.isClosedInV(1e-7);
    std::vector<Vec2d> uvs;
    std::vector<double> params;
    for (int i = 0; i <= samples; ++i) {
        const double t = i == samples ? r.upper : r.lower + r.width() * i / samples;
        const Vec3d p = curve.point(t);
        std::optional<Vec2d> uv = invertPointAnalytical(surface, p, hint, fitTolerance);
        if (!uv) uv = invertPoint(surface, p, fitTolerance / 10, 50);
        if (!uvs.empty()) {
            // Keep the parameters continuous across a seam: u (or v) is periodic there.
            if (closedU && std::abs(uv->x - uvs.back().x) > 0.5 * ru.width())
                uv->x += uv->x < uvs.back().x ? ru.width() : -ru.width();
            if (closedV && std::abs(uv->y - uvs.back().y) > 0.5 * rv.width())
                uv->y += uv->y < uvs.back().y ? rv.width() : -rv.width();
        }
        uvs.push_back(*uv);
        params.push_back(t);
    }
    return NURBSCurve2D::interpolating(uvs, params, pcurveDegree, 1e-9);
}

}  // namespace

const SSIResult& SSIResult::disjoint() {
    static const SSIResult result{SSISurfaceRelation::disjoint, {}};
    return result;
}

const SSIResult& SSIResult::coincident() {
    static const SSIResult result{SSISurfaceRelation::coincident, {}};
    return result;
}

SSIResult swapSSIPcurves(SSIResult result) {
    for (SSIIntersectionCurve& curve : result.curves) std::swap(curve.pcurveA, curve.pcurveB);
    return result;
}

bool isPartialSweep(const std::optional<SurfaceGeometry>& hint) {
    if (!hint) return false;
    if (const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint->value())) {
        const auto* arc = extruded->profile.arc();
        return arc && std::abs(arc->endAngle.radians() - arc->startAngle.radians()) < ssi::fullTurn;
    }
    if (const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&hint->value())) {
        return revolved->angle.radians() < ssi::fullTurn;
    }
    return false;
}

NURBSCurve2D fitPcurveHinted(const NURBSCurve& curve, const NURBSSurface& surface,
                             const std::optional<SurfaceGeometry>& hint, double tolerance, bool unwrapSeam) {
    const double size = AABB(curve.controlPoints()).diagonalLength();
    const double floor = std::isfinite(size) ? fittingFloorOfSize * size : fittingFloor;
    return ssi::fitPcurve(curve, surface, hint, std::max(floor, tolerance), unwrapSeam);
}

namespace ssi {

NURBSCurve2D fitPcurve(const NURBSCurve& curve, const NURBSSurface& surface,
                       const std::optional<SurfaceGeometry>& hint, double fitTolerance, bool unwrapSeam) {
    constexpr int checkSamples = 48;
    const ClosedRange range = curve.parameterRange();
    // The fits answer on the fractions of the curve's range; the pcurve is moved onto the range
    // itself so that the two meet at equal parameters. A fit that strays is tried again tighter
    // (the fits place their samples by the tolerance), then by the other route; the closest one
    // is kept if it is within ten tolerances.
    std::optional<NURBSCurve2D> best;
    double bestDeviation = std::numeric_limits<double>::infinity();
    const auto consider = [&](auto&& fit) {
        try {
            NURBSCurve2D pcurve = onRange(fit(), range);
            if (!isFinite(pcurve)) return false;
            const double deviation = pcurveDeviation(pcurve, curve, surface, checkSamples);
            if (deviation < bestDeviation) {
                bestDeviation = deviation;
                best = std::move(pcurve);
            }
            return deviation <= fitTolerance;
        } catch (const ZintrelError&) {
            // This route has no pcurve for the curve; the next one decides.
            return false;
        }
    };
    for (double scale : {1.0, 0.1, 0.01}) {
        if (hint && consider([&] {
                return invertCurveToUVAnalytical(curve, surface, *hint, fitTolerance * scale, pcurveDegree, unwrapSeam);
            }))
            return *best;
    }
    for (double scale : {1.0, 0.1}) {
        if (consider([&] { return invertCurveToUVNewton(curve, surface, fitTolerance * scale, pcurveDegree); }))
            return *best;
    }
    // The fits place their samples by the 3D curve's bending, so a straight line on a polar face
    // (whose image bends) gets too few. Dense samples, placed on the face and unwrapped across the
    // seam, interpolated at the curve's own parameters.
    for (int samples : {16, 32, 64}) {
        if (consider([&] { return denseFit(curve, surface, hint, fitTolerance, samples); })) return *best;
    }
    if (best && bestDeviation <= 10 * fitTolerance) return *best;
    throw PCurveError(PCurveError::CannotAchieveTolerance{bestDeviation, fitTolerance});
}

Vec2d AffinePatch::map(Vec3d x) const {
    // Solve d = eU·a + eV·b in the least-squares sense (exact in the plane): the 2×2 Gram system.
    const Vec3d d = x - origin;
    const double uu = dot(eU, eU);
    const double uv = dot(eU, eV);
    const double vv = dot(eV, eV);
    const double du = dot(d, eU);
    const double dv = dot(d, eV);
    const double det = uu * vv - uv * uv;
    const double a = (du * vv - dv * uv) / det;
    const double b = (dv * uu - du * uv) / det;
    return {u.lower + u.width() * a, v.lower + v.width() * b};
}

std::optional<AffinePatch> affinePatch(const NURBSSurface& surface, double tol) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const Vec3d p00 = surface.point(ru.lower, rv.lower);
    const Vec3d p10 = surface.point(ru.upper, rv.lower);
    const Vec3d p01 = surface.point(ru.lower, rv.upper);
    const Vec3d p11 = surface.point(ru.upper, rv.upper);
    const Vec3d eU = p10 - p00;
    const Vec3d eV = p01 - p00;
    const double slack = 10 * std::max(tol, 1e-12);
    if (!(lengthSquared(eU) > tol * tol) || !(lengthSquared(eV) > tol * tol)) return std::nullopt;
    if (!(length(cross(eU, eV)) > 1e-12 * length(eU) * length(eV))) return std::nullopt;
    if (!(length(p11 - (p10 + eV)) <= slack)) return std::nullopt;
    AffinePatch patch{p00, eU, eV, ru, rv};
    // Corners alone do not tell a flat parallelogram from a patch that bulges in between.
    for (int i = 1; i < 4; ++i) {
        for (int j = 1; j < 4; ++j) {
            const double fu = i / 4.0;
            const double fv = j / 4.0;
            const Vec3d expected = p00 + eU * fu + eV * fv;
            const Vec3d actual = surface.point(ru.lower + ru.width() * fu, rv.lower + rv.width() * fv);
            if (!(length(actual - expected) <= slack)) return std::nullopt;
        }
    }
    return patch;
}

std::optional<NURBSCurve2D> affinePcurve(const NURBSCurve& curve, const AffinePatch& patch) {
    std::vector<Vec2d> points;
    for (const Vec3d& p : curve.controlPoints()) {
        const Vec2d uv = patch.map(p);
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return std::nullopt;
        points.push_back(uv);
    }
    return NURBSCurve2D(curve.degree(), points, curve.weights(), curve.knots(), 1e-9);
}

NURBSCurve2D onRange(const NURBSCurve2D& pcurve, ClosedRange range) {
    const ClosedRange own = pcurve.parameterRange();
    if (own == range) return pcurve;
    const double width = own.width();
    if (!(width > 0)) throw NURBSCurveError(NURBSCurveError::NonMonotonicKnots{});
    // The range ends land exactly on the new ends, so the pcurve starts and ends where the curve does.
    std::vector<double> knots = pcurve.knots();
    for (double& k : knots) {
        if (k == own.lower) {
            k = range.lower;
        } else if (k == own.upper) {
            k = range.upper;
        } else {
            k = range.lower + (k - own.lower) * (range.width() / width);
        }
    }
    const NURBSCurve& c = pcurve.curve3D();
    return NURBSCurve2D(NURBSCurve(c.degree(), c.controlPoints(), c.weights(), std::move(knots), c.tolerance()));
}

bool isFinite(const NURBSCurve& curve) {
    for (const Vec3d& p : curve.controlPoints()) {
        if (!zintrel::isFinite(p)) return false;
    }
    for (double w : curve.weights()) {
        if (!std::isfinite(w)) return false;
    }
    for (double k : curve.knots()) {
        if (!std::isfinite(k)) return false;
    }
    return true;
}

bool isFinite(const NURBSCurve2D& curve) {
    return isFinite(curve.curve3D());
}

double pcurveDeviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface,
                       int samples) {
    const ClosedRange r = curve.parameterRange();
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const bool closedU = surface.isClosedInU(1e-7);
    const bool closedV = surface.isClosedInV(1e-7);
    const auto wrap = [](double x, ClosedRange range) {
        const double w = range.width();
        if (!(w > 0) || !std::isfinite(x)) return x;
        while (x > range.upper) x -= w;
        while (x < range.lower) x += w;
        return x;
    };
    double worst = 0;
    for (int i = 0; i <= samples; ++i) {
        const double t = i == samples ? r.upper : r.lower + r.width() * i / samples;
        Vec2d uv = pcurve.point(t);
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y) || std::abs(uv.x) > 1e12 || std::abs(uv.y) > 1e12)
            return std::numeric_limits<double>::infinity();
        if (closedU) uv.x = wrap(uv.x, ru);
        if (closedV) uv.y = wrap(uv.y, rv);
        const double d = length(surface.point(uv.x, uv.y) - curve.point(t));
        if (!(d <= worst)) worst = std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
    }
    return worst;
}

bool isFullRevolution(const std::optional<SurfaceGeometry>& hint) {
    return fullRevolutionAxis(hint).has_value();
}

std::optional<Vec3d> fullRevolutionAxis(const std::optional<SurfaceGeometry>& hint) {
    if (!hint) return std::nullopt;
    if (const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint->value())) {
        const auto* arc = extruded->profile.arc();
        if (arc && std::abs(arc->endAngle.radians() - arc->startAngle.radians()) >= fullTurn)
            return normalize(extruded->direction);
        return std::nullopt;
    }
    if (const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&hint->value())) {
        if (revolved->angle.radians() >= fullTurn) return normalize(revolved->axis.direction);
    }
    return std::nullopt;
}

Vec3d perpToAxis(Vec3d axis) {
    Vec3d v = cross(axis, Vec3d{1, 0, 0});
    if (length(v) < 1e-10) v = cross(axis, Vec3d{0, 1, 0});
    return normalize(v);
}

std::optional<double> seamCrossing(SSIFace face, int axis, const std::function<Vec3d(double)>& pointAt, double a,
                                   double b, double tol) {
    constexpr int halvings = 60;
    const ClosedRange across = axis == 0 ? face.surface.parameterRangeU() : face.surface.parameterRangeV();
    const auto h = [&](double s) -> std::optional<double> {
        const Vec3d p = pointAt(s);
        std::optional<Vec2d> uv = invertPointAnalytical(face.surface, p, face.hint, tol);
        if (!uv) {
            try {
                uv = invertPoint(face.surface, p, std::max(tol, 1e-7), 50);
            } catch (const ZintrelError&) {
                return std::nullopt;
            }
        }
        const Vec2d seam = axis == 0 ? Vec2d{across.lower, uv->y} : Vec2d{uv->x, across.lower};
        const auto d = face.surface.partialDerivatives(seam.x, seam.y);
        return dot(p - face.surface.point(seam.x, seam.y), axis == 0 ? d.du : d.dv);
    };
    const auto ha = h(a);
    const auto hb = h(b);
    if (!ha || !hb || !((*ha < 0) != (*hb < 0))) return std::nullopt;
    const bool negativeAtA = *ha < 0;
    for (int k = 0; k < halvings; ++k) {
        const double mid = (a + b) / 2;
        const auto hm = h(mid);
        if (!hm) return std::nullopt;
        ((*hm < 0) == negativeAtA ? a : b) = mid;
    }
    return (a + b) / 2;
}

AABB controlBox(const NURBSSurface& surface) {
    std::vector<Vec3d> points;
    for (const auto& row : surface.controlPoints()) points.insert(points.end(), row.begin(), row.end());
    return AABB(points);
}

std::optional<SSIIntersectionCurve> checkedCurve(SSIIntersectionCurve curve) {
    if (!isFinite(curve.curve3D) || !isFinite(curve.pcurveA) || !isFinite(curve.pcurveB)) return std::nullopt;
    return curve;
}

SSIResult resultOf(std::vector<SSIIntersectionCurve> curves) {
    std::vector<SSIIntersectionCurve> kept;
    for (SSIIntersectionCurve& c : curves) {
        if (auto checked = checkedCurve(std::move(c))) kept.push_back(std::move(*checked));
    }
    if (kept.empty()) return SSIResult::disjoint();
    return SSIResult{SSISurfaceRelation::intersecting, std::move(kept)};
}

}  // namespace ssi
}  // namespace zintrel
