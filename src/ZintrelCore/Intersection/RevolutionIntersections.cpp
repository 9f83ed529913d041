// Surfaces of revolution that share an axis meet in circles about it; two spheres meet in one
// circle about their line of centres. The circles are exact; each is cut into arcs at points taken
// from a surface's parameterisation, and further wherever it crosses a seam of either surface, so
// that every pcurve stays on one side of every seam.
#include <algorithm>
#include <cmath>
#include <utility>

#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/internal/SSIRoutines.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {
namespace ssi {
namespace {

// Samples per curve when looking for seam crossings.
constexpr int seamSamples = 64;
// A curve whose every sample lies this close (a fraction of the period) to the seam runs along it.
constexpr double alongSeamFraction = 1e-6;
// The search for where a curve passes nearest a pole stops when its bracket is this narrow, relative
// to the parameter (unitless: a few units in the last place), or after poleSearchSteps steps.
constexpr double poleSearchShare = 1e-15;
constexpr int poleSearchSteps = 100;
// A seam cut leaving a sliver shorter than this many store tolerances, or than this share of the
// curve's size, at either side is no cut (see piecesAcrossSeams).
constexpr double seamSliverFactor = 1000;
constexpr double seamSliverShare = 1e-6;
// A circle the two faces share for less than this many store tolerances of arc is no curve of theirs.
constexpr double shortestSharedArcFactor = 100;
// A point of a face this near the circle's axis (model units) gives no direction across it: its
// direction from the centre is not divided by that length.
constexpr double onCircleAxis = 1e-10;
// Two unit directions whose sum is shorter than this (unitless) are opposite: the middle between
// them is taken across the axis instead.
constexpr double oppositeDirectionsSum = 1e-10;
// A cone's half angle whose tangent is this small (unitless), or two cones' tangents this close, make
// no circle of their own: a cone that is a line, two coaxial cones whose sides run parallel.
constexpr double coneTangentGuard = 1e-12;

std::optional<Vec2d> parametersOf(SSIFace face, Vec3d point, double tol) {
    if (auto uv = invertPointAnalytical(face.surface, point, face.hint, tol)) return uv;
    return unlessFails<PointInversionError>(
        [&] { return invertPoint(face.surface, point, std::max(tol, inversionFloor), inversionIterations); });
}

// The parameter in [a, b] where the curve passes through a pole of the surface (within the
// coincidence distance), by golden sections on the distance to it; nothing when it passes none.
std::optional<double> throughPole(const NURBSCurve& curve, const NURBSSurface& surface, double a, double b,
                                  double tol) {
    for (const Pole& pole : polesOf(surface, tol)) {
        const auto distance = [&](double t) { return length(curve.point(t) - pole.point); };
        double lo = a;
        double hi = b;
        constexpr double golden = 0.6180339887498949;
        for (int k = 0; k < poleSearchSteps && hi - lo > poleSearchShare * std::max(1.0, std::abs(hi)); ++k) {
            const double x1 = hi - golden * (hi - lo);
            const double x2 = lo + golden * (hi - lo);
            (distance(x1) < distance(x2) ? hi : lo) = distance(x1) < distance(x2) ? x2 : x1;
        }
        const double at = (lo + hi) / 2;
        if (distance(at) <= coincidenceDistance(tol)) return at;
    }
    return std::nullopt;
}

// Curve parameters where the face's parameter `axis` (0: u, 1: v) jumps by most of its period.
void addSeamCuts(const NURBSCurve& curve, SSIFace face, int axis, double tol, std::vector<double>& cuts) {
    const ClosedRange range = axis == 0 ? face.surface.parameterRangeU() : face.surface.parameterRangeV();
    const double period = range.width();
    const ClosedRange r = curve.parameterRange();
    const auto at = [&](double t) -> std::optional<double> {
        const auto uv = parametersOf(face, curve.point(t), tol);
        if (!uv) return std::nullopt;
        return axis == 0 ? uv->x : uv->y;
    };
    // A curve running along the seam itself (a torus cut along its outer equator) measures either
    // end of the range at random, by rounding: it crosses nothing.
    bool alongSeam = true;
    for (int i = 0; i <= seamSamples && alongSeam; ++i) {
        const auto value = at(i == seamSamples ? r.upper : r.lower + r.width() * i / seamSamples);
        alongSeam = value && std::min(std::abs(*value - range.lower), std::abs(range.upper - *value)) <
                                 alongSeamFraction * period;
    }
    if (alongSeam) return;
    std::optional<double> previous = at(r.lower);
    double tPrevious = r.lower;
    for (int i = 1; i <= seamSamples; ++i) {
        const double t = i == seamSamples ? r.upper : r.lower + r.width() * i / seamSamples;
        const std::optional<double> current = at(t);
        if (previous && current && std::abs(*current - *previous) > 0.4 * period) {
            double lo = tPrevious;
            double hi = t;
            for (int k = 0; k < 40; ++k) {
                const double mid = (lo + hi) / 2;
                const auto m = at(mid);
                if (!m) break;
                if (std::abs(*m - *previous) > 0.4 * period) {
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
            // The halving stops short of the seam by the inversion's snap; the crossing itself
            // lies in the sample interval. Through a pole the other parameter turns over by half
            // its period without a seam: the cut is where the curve meets the pole.
            if (const auto atPole = throughPole(curve, face.surface, tPrevious, t, tol)) {
                cuts.push_back(*atPole);
            } else {
                const auto exact =
                    seamCrossing(face, axis, [&](double s) { return curve.point(s); }, tPrevious, t, tol);
                cuts.push_back(exact ? *exact : (lo + hi) / 2);
            }
        }
        previous = current;
        tPrevious = t;
    }
}

}  // namespace

std::vector<NURBSCurve> piecesAcrossSeams(const NURBSCurve& curve, SSIFace first, SSIFace second, double tol) {
    return piecesAcrossSeams(curve, std::vector<SSIFace>{first, second}, tol);
}

std::vector<NURBSCurve> piecesAcrossSeams(const NURBSCurve& curve, const std::vector<SSIFace>& faces, double tol) {
    std::vector<double> cuts;
    for (SSIFace face : faces) {
        if (isPartialSweep(face.hint)) continue;
        if (isClosedAcrossU(face.surface)) addSeamCuts(curve, face, 0, tol, cuts);
        if (isClosedAcrossV(face.surface)) addSeamCuts(curve, face, 1, tol, cuts);
    }
    const ClosedRange r = curve.parameterRange();
    // A seam that passes through an end of the curve is found a hair inside it, where the inversion
    // turns over to the seam's other side; the sliver that cut would leave is no piece of any face.
    // The turn-over lies within a fixed angle of the seam, so the sliver is measured against the
    // curve's own size as well as against the tolerance.
    const std::span<const Vec3d> points = curve.controlPoints();
    const AABB extent(points);
    const double sliver = std::max(seamSliverFactor * tol, seamSliverShare * length(extent.max - extent.min));
    const Vec3d end = curve.point(r.upper);
    std::ranges::sort(cuts);
    std::vector<double> bounds{r.lower};
    for (double c : cuts) {
        const Vec3d at = curve.point(c);
        // A cut found twice (by each face of a pair, or by both sweeps of one face) is one cut, and
        // one at the curve's end no cut: the pieces they would leave are slivers in space, whatever
        // the gap in the curve's parameter (which runs at the curve's own speed).
        if (c > bounds.back() && length(at - curve.point(bounds.back())) >= sliver && length(end - at) >= sliver)
            bounds.push_back(c);
    }
    bounds.push_back(r.upper);
    if (bounds.size() == 2) return {curve};
    std::vector<NURBSCurve> pieces;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) pieces.push_back(curve.subCurve(bounds[i], bounds[i + 1]));
    return pieces;
}

std::optional<std::vector<SSIIntersectionCurve>> fittedPieces(const NURBSCurve& curve, SSIFace first,
                                                              SSIFace second, double tol) {
    auto fitted = unlessCurveFails([&]() -> std::optional<std::vector<SSIIntersectionCurve>> {
        std::vector<SSIIntersectionCurve> curves;
        for (const NURBSCurve& piece : piecesAcrossSeams(curve, first, second, tol)) {
            auto checked = checkedCurve({piece, fitPcurveHinted(piece, first.surface, first.hint, tol),
                                         fitPcurveHinted(piece, second.surface, second.hint, tol)});
            if (!checked) return std::nullopt;
            curves.push_back(std::move(*checked));
        }
        return curves;
    });
    return fitted ? std::move(*fitted) : std::nullopt;
}

namespace {

// Which part of a circle about its axis a face turning about that axis holds: the arc from `start`
// through `sweep` radians counterclockwise about the circle's normal. A whole turn holds the circle
// all the way round or not at all; a partial turn from one open end to the other.
struct HeldArc {
    enum class Kind { none, arc, unknown } kind;
    double start = 0;
    double sweep = 0;
};

// The points of a face whose parameters bring a point back to within the inversion's reach.
bool holds(SSIFace face, Vec3d point, double tol) { return parametersOf(face, point, tol).has_value(); }

// How far the row of a partial turn at the circle's height may stray from the circle and still be
// read as it (the row's height comes from an inversion): this share of the radius, never below
// rowSlackFactor store tolerances.
constexpr double rowSlackOfRadius = 1e-6;
constexpr double rowSlackFactor = 1000;
// Rows sampled for that check, and face points whose directions lead to a point of the circle.
constexpr int rowSamples = 16;
constexpr int meridianSamples = 8;

HeldArc heldArc(const AngleFrame& circle, double radius, SSIFace face, double tol) {
    if (!isPartialSweep(face.hint)) {
        if (!holds(face, circle.at(0, radius), tol)) return {HeldArc::Kind::none};
        return {HeldArc::Kind::arc, 0, twoPi};
    }
    // Every point of the face lies on a meridian within its turn: the circle's point in the direction
    // of one on the middle meridian is on the face when the face reaches the circle's height.
    const NURBSSurface& s = face.surface;
    const ClosedRange ru = s.parameterRangeU();
    const ClosedRange rv = s.parameterRangeV();
    const double uMiddle = (ru.lower + ru.upper) / 2;
    std::optional<Vec2d> uv;
    for (int k = 0; k <= meridianSamples && !uv; ++k) {
        if (const auto a = circle.angleOf(s.point(uMiddle, rv.lower + rv.width() * k / meridianSamples), tol))
            uv = parametersOf(face, circle.at(*a, radius), tol);
    }
    if (!uv) return {HeldArc::Kind::none};
    // The face's row there must be the circle (u turns about its axis), else its extent says nothing.
    const double slack = std::max(rowSlackFactor * tol, rowSlackOfRadius * radius);
    for (int k = 0; k <= rowSamples; ++k) {
        const Vec3d w = s.point(ru.lower + ru.width() * k / rowSamples, uv->y) - circle.centre;
        const double across = length(w - circle.axis * dot(w, circle.axis));
        if (!(std::abs(across - radius) <= slack) || !(std::abs(dot(w, circle.axis)) <= slack))
            return {HeldArc::Kind::unknown};
    }
    const auto turn = rowTurn(s, uv->y, circle, tol);
    if (!turn) return {HeldArc::Kind::unknown};
    return {HeldArc::Kind::arc, turn->start, turn->sweep};
}

// The arcs both held arcs share (none, one or two), as (start, sweep) pairs.
std::vector<std::pair<double, double>> sharedArcs(const HeldArc& a, const HeldArc& b) {
    const double d = counterclockwise(a.start, b.start);
    std::vector<std::pair<double, double>> arcs;
    for (const double shift : {d, d - twoPi}) {
        const double lo = std::max(0.0, shift);
        const double hi = std::min(a.sweep, shift + b.sweep);
        if (hi > lo) arcs.emplace_back(a.start + lo, hi - lo);
    }
    return arcs;
}

}  // namespace

std::optional<std::vector<SSIIntersectionCurve>> ssiCircleOnSurfaces(Vec3d center, double radius, Vec3d normal,
                                                                     SSIFace first, SSIFace second, double tol) {
    const Vec3d n = normalize(normal);
    if (!(radius > 0) || !std::isfinite(radius) || !isFinite(center) || length(n) == 0) return std::nullopt;
    const AngleFrame circle(center, n);
    // Only a face that turns about the axis ends where the circle does; a plane's pcurve carries on
    // past its trims as every intersection curve does.
    const auto held = [&](SSIFace face) -> HeldArc {
        if (!isFullRevolution(face.hint) && !isPartialSweep(face.hint)) return {HeldArc::Kind::arc, 0, twoPi};
        return heldArc(circle, radius, face, tol);
    };
    const HeldArc heldA = held(first);
    const HeldArc heldB = held(second);
    if (heldA.kind == HeldArc::Kind::unknown || heldB.kind == HeldArc::Kind::unknown) return std::nullopt;
    if (heldA.kind == HeldArc::Kind::none || heldB.kind == HeldArc::Kind::none) return std::vector<SSIIntersectionCurve>{};
    std::vector<SSIIntersectionCurve> curves;
    // A piece that cannot be had leaves the whole circle to the caller's more general routine: a
    // circle missing a piece would leave a face cut short.
    const auto add = [&](const NURBSCurve& arc) {
        auto pieces = fittedPieces(arc, first, second, tol);
        if (pieces) curves.insert(curves.end(), pieces->begin(), pieces->end());
        return pieces.has_value();
    };
    if (isPartialSweep(first.hint) || isPartialSweep(second.hint)) {
        for (const auto& [start, sweep] : sharedArcs(heldA, heldB)) {
            if (!(radius * sweep > shortestSharedArcFactor * tol)) continue;
            const Vec3d from = circle.at(start, radius);
            const Vec3d to = circle.at(start + sweep, radius);
            const Vec3d through = circle.at(start + sweep / 2, radius);
            const auto arc = unlessFails<ArcError, NURBSCurveError>(
                [&] { return arcAbout(center, radius, n, from, to, through, tol); });
            if (!arc || !add(*arc)) return std::nullopt;
        }
        return curves;
    }
    // Two whole turns: halves split where the first face's parameterisation says, so that each
    // pcurve stays on one side of its seam.
    const SSIFace reference = first;
    const std::optional<Vec2d> placed = unlessFails<PointInversionError>([&] {
        return invertPoint(reference.surface, center + perpToAxis(n) * radius, modellingFloor(tol),
                           inversionIterations);
    });
    if (!placed) return std::nullopt;
    const Vec2d uvP = *placed;
    const ClosedRange ru = reference.surface.parameterRangeU();
    const Vec3d s0 = reference.surface.point(ru.lower, uvP.y);
    const Vec3d s1 = reference.surface.point((ru.lower + ru.upper) * 0.5, uvP.y);
    const auto inPlane = [&](Vec3d s) { return (s - center) - n * dot(s - center, n); };
    const Vec3d e0 = inPlane(s0);
    const Vec3d e1 = inPlane(s1);
    const double l0 = length(e0);
    const double l1 = length(e1);
    Vec3d eFirst;
    Vec3d eSecond;
    if (l0 > onCircleAxis && l1 > onCircleAxis && l0 > tol && l1 > tol &&
        length(cross(e1, e0)) / (l1 * l0) > 0.1) {
        eFirst = e0 / l0;
        eSecond = e1 / l1;
    } else if (l0 > tol) {
        eFirst = e0 / l0;
        eSecond = -eFirst;
    } else if (l1 > tol) {
        eFirst = e1 / l1;
        eSecond = -eFirst;
    } else {
        eFirst = perpToAxis(n);
        eSecond = -eFirst;
    }
    const Vec3d pA = center + eFirst * radius;
    const Vec3d pB = center + eSecond * radius;
    Vec3d m = eFirst + eSecond;
    m = length(m) > oppositeDirectionsSum ? normalize(m) : normalize(cross(n, eFirst));
    struct Half {
        Vec3d from, to, through;
    };
    for (const Half& half : {Half{pA, pB, center + m * radius}, Half{pB, pA, center - m * radius}}) {
        const auto arc = unlessFails<ArcError, NURBSCurveError>(
            [&] { return arcAbout(center, radius, n, half.from, half.to, half.through, tol); });
        if (!arc || !add(*arc)) return std::nullopt;
    }
    return curves;
}

namespace {

// Both hints pass when neither is a full revolution about an axis off the circle's normal.
bool circleAlignedWithRevolutionAxes(Vec3d circleNormal, const std::optional<SurfaceGeometry>& hintA,
                                     const std::optional<SurfaceGeometry>& hintB) {
    const Vec3d n = normalize(circleNormal);
    for (const auto* hint : {&hintA, &hintB}) {
        if (const auto axis = fullRevolutionAxis(*hint); axis && length(cross(n, *axis)) > 0.01) return false;
    }
    return true;
}

std::optional<Vec3d> coaxialAxis(Vec3d origin1, Vec3d direction1, Vec3d origin2, Vec3d direction2, double tol) {
    const Vec3d d1 = normalize(direction1);
    const Vec3d d2 = normalize(direction2);
    if (!areParallel(d1, d2)) return std::nullopt;
    const Vec3d w = origin2 - origin1;
    if (!samePoint(w, d1 * dot(w, d1), tol)) return std::nullopt;
    return d1;
}

struct Circle {
    Vec3d center;
    double radius;
    Vec3d normal;
};

// A circle that lies on both faces but cannot be built leaves the pair to the general routine: the
// other circles alone would be answered as the whole intersection.
CoaxialOutcome curvesOf(const std::vector<Circle>& circles, SSIFace first, SSIFace second, double tol,
                        SSICurveClassification kind = SSICurveClassification::transversal) {
    std::vector<SSIIntersectionCurve> curves;
    for (const Circle& c : circles) {
        auto found = ssiCircleOnSurfaces(c.center, c.radius, c.normal, first, second, tol);
        if (!found) return CoaxialWithoutCurve{};
        for (SSIIntersectionCurve& curve : *found) {
            curve.classification = kind;
            curves.push_back(std::move(curve));
        }
    }
    if (curves.empty()) return CoaxialWithoutCurve{};
    return resultOf(std::move(curves));
}

}  // namespace

CoaxialOutcome coaxialCylinderSphere(const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace first,
                                     const AnalyticSurfaceKind::Sphere& sphere, SSIFace second, double tol) {
    const Vec3d n = normalize(cylinder.axisDirection);
    const Vec3d w = sphere.center - cylinder.axisOrigin;
    if (!samePoint(w, n * dot(w, n), tol)) return CoaxialNotApplicable{};
    // A ball is round about every axis through its centre: a cylinder through it off the axis the
    // ball was turned about meets it in the same circles, which cross the ball's seam and are cut
    // there. Traced instead, they were fitted (the ring's volume 1e-9 off). The arcs that a face
    // turned part of the way holds are read about the circle's own axis, so such a face is left to
    // the general routine.
    if (!circleAlignedWithRevolutionAxes(n, first.hint, second.hint) &&
        (isPartialSweep(first.hint) || isPartialSweep(second.hint)))
        return CoaxialNotApplicable{};
    const double h2 = sphere.radius * sphere.radius - cylinder.radius * cylinder.radius;
    if (h2 < -tol) return SSIResult::disjoint();
    std::vector<Circle> circles;
    if (h2 >= tol * tol) {
        const double h = std::sqrt(h2);
        circles = {{sphere.center + n * h, cylinder.radius, n}, {sphere.center - n * h, cylinder.radius, n}};
    } else {
        circles = {{sphere.center, cylinder.radius, n}};
    }
    return curvesOf(circles, first, second, tol);
}

CoaxialOutcome coaxialCylinderCone(const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace first,
                                   const AnalyticSurfaceKind::Cone& cone, SSIFace second, double tol) {
    const auto a = coaxialAxis(cylinder.axisOrigin, cylinder.axisDirection, cone.apex, cone.axisDirection, tol);
    if (!a || !circleAlignedWithRevolutionAxes(normalize(cylinder.axisDirection), first.hint, second.hint) ||
        !circleAlignedWithRevolutionAxes(*a, first.hint, second.hint))
        return CoaxialNotApplicable{};
    // A drafted cone may carry a negative half angle; its circles' radii are the magnitudes.
    const double t = std::abs(std::tan(cone.halfAngle.radians()));
    if (!(t >= coneTangentGuard)) return SSIResult::disjoint();
    const double r = cylinder.radius;
    std::vector<Circle> circles;
    for (double s : {1.0, -1.0}) {
        const Vec3d m = cone.apex + *a * (s * r / t);
        const Vec3d q = m + perpToAxis(*a) * r;
        bool onEither = false;
        for (SSIFace face : {first, second}) {
            if (unlessFails<PointInversionError>([&] {
                    return invertPoint(face.surface, q, coincidenceDistance(tol), inversionIterations);
                }))
                onEither = true;
        }
        if (onEither) circles.push_back({m, r, *a});
    }
    return curvesOf(circles, first, second, tol);
}

CoaxialOutcome coaxialConeSphere(const AnalyticSurfaceKind::Cone& cone, SSIFace first,
                                 const AnalyticSurfaceKind::Sphere& sphere, SSIFace second, double tol) {
    const Vec3d n = normalize(cone.axisDirection);
    const Vec3d w = sphere.center - cone.apex;
    if (!samePoint(w, n * dot(w, n), tol) || !circleAlignedWithRevolutionAxes(n, first.hint, second.hint))
        return CoaxialNotApplicable{};
    const double centre = dot(w, n);
    const double cosAlpha = std::cos(cone.halfAngle.radians());
    const double k = 1 / (cosAlpha * cosAlpha);
    const double b = -2 * centre;
    const double tanAlpha = std::abs(std::tan(cone.halfAngle.radians()));
    const double d = b * b - 4 * k * (centre * centre - sphere.radius * sphere.radius);
    if (d < -tol) return SSIResult::disjoint();
    std::vector<Circle> circles;
    if (d < tol * tol) {
        const double x = -b / (2 * k);
        const double rho = std::abs(x) * tanAlpha;
        if (rho > tol) circles.push_back({cone.apex + n * x, rho, n});
    } else {
        for (double s : {1.0, -1.0}) {
            const double x = (s * std::sqrt(d) - b) / (2 * k);
            const double rho = tanAlpha * std::abs(x);
            if (!(rho < tol)) circles.push_back({cone.apex + n * x, rho, n});
        }
    }
    return curvesOf(circles, first, second, tol);
}

CoaxialOutcome coaxialConeCone(const AnalyticSurfaceKind::Cone& coneA, SSIFace first,
                               const AnalyticSurfaceKind::Cone& coneB, SSIFace second, double tol) {
    const auto a = coaxialAxis(coneA.apex, coneA.axisDirection, coneB.apex, coneB.axisDirection, tol);
    if (!a || !circleAlignedWithRevolutionAxes(normalize(coneA.axisDirection), first.hint, second.hint) ||
        !circleAlignedWithRevolutionAxes(*a, first.hint, second.hint))
        return CoaxialNotApplicable{};
    const double tA = std::abs(std::tan(coneA.halfAngle.radians()));
    const double tB = std::abs(std::tan(coneB.halfAngle.radians()));
    const double w = dot(coneB.apex - coneA.apex, *a);
    std::vector<Circle> circles;
    if (std::abs(tB - tA) > coneTangentGuard) {
        const double x = w * tB / (tB - tA);
        if (const double rho = tA * std::abs(x); rho > tol) circles.push_back({coneA.apex + *a * x, rho, *a});
    }
    if (std::abs(tA + tB) > coneTangentGuard) {
        const double x = w * tB / (tA + tB);
        if (const double rho = tA * std::abs(x); rho > tol) circles.push_back({coneA.apex + *a * x, rho, *a});
    }
    return curvesOf(circles, first, second, tol);
}

CoaxialOutcome coaxialCylinderTorus(const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace first,
                                    const AnalyticSurfaceKind::Torus& torus, SSIFace second, double tol) {
    const auto a = coaxialAxis(cylinder.axisOrigin, cylinder.axisDirection, torus.center, torus.axisDirection, tol);
    if (!a || !circleAlignedWithRevolutionAxes(*a, first.hint, second.hint)) return CoaxialNotApplicable{};
    // The cylinder's wall lies `across` from the middle of the tube's section.
    const double across = cylinder.radius - torus.majorRadius;
    const double r = torus.minorRadius;
    if (std::abs(across) > r + tol) return SSIResult::disjoint();
    // A cylinder through the tube's inner or outer equator touches the tube there all round, tangent
    // to it: the circle of contact separates nothing on either face.
    if (std::abs(std::abs(across) - r) <= tol)
        return curvesOf({{torus.center, cylinder.radius, *a}}, first, second, tol, SSICurveClassification::tangent);
    const double h = std::sqrt(r * r - across * across);
    return curvesOf({{torus.center + *a * h, cylinder.radius, *a}, {torus.center - *a * h, cylinder.radius, *a}}, first,
                    second, tol);
}

}  // namespace ssi

SSIResult ssiSphereSphere(const AnalyticSurfaceKind::Sphere& sphere1, SSIFace face1,
                          const AnalyticSurfaceKind::Sphere& sphere2, SSIFace face2, double tol) {
    const double r1 = sphere1.radius;
    const double r2 = sphere2.radius;
    if (!(r1 > 0) || !(r2 > 0) || !std::isfinite(r1) || !std::isfinite(r2) || !isFinite(sphere1.center) ||
        !isFinite(sphere2.center))
        return SSIResult::disjoint();
    const Vec3d between = sphere2.center - sphere1.center;
    const double d = length(between);
    if (d > r1 + r2 + tol) return SSIResult::disjoint();
    if (std::min(r1, r2) + d < std::max(r1, r2) - tol) return SSIResult::disjoint();
    if (d < tol && std::abs(r1 - r2) < tol) return SSIResult::coincident();
    if (std::abs(d - (r1 + r2)) < tol || std::abs(d - std::abs(r1 - r2)) < tol) return SSIResult::disjoint();
    const Vec3d n = normalize(between);
    const double h = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
    const double rho = std::sqrt(std::max(0.0, r1 * r1 - h * h));
    if (rho < tol) return SSIResult::disjoint();
    const Vec3d c = sphere1.center + n * h;
    // The circle crosses the spheres' seams wherever their axes lie; each piece between crossings
    // gets pcurves that stay inside the parameter ranges.
    if (const auto circle =
            unlessFails<ArcError, NURBSCurveError>([&] { return NURBSCurve::circle(rho, Plane{n, c}, tol); }))
        if (auto pieces = ssi::fittedPieces(*circle, face1, face2, tol)) return ssi::resultOf(std::move(*pieces));
    // A partial sphere holds only an arc of the circle: from its first boundary meridian to its
    // last at the circle's height, through its middle meridian.
    const bool partial1 = isPartialSweep(face1.hint);
    if (partial1 || isPartialSweep(face2.hint)) {
        const double tol2 = modellingFloor(tol);
        const NURBSSurface& partial = partial1 ? face1.surface : face2.surface;
        const Vec3d e1 = ssi::perpToAxis(n);
        const Vec3d e2 = normalize(cross(n, e1));
        std::optional<double> height;
        for (int i = 0; i < 36 && !height; ++i) {
            const double theta = twoPi * i / 36;
            try {
                height = invertPoint(partial, c + (e1 * std::cos(theta) + e2 * std::sin(theta)) * rho, tol2,
                                     inversionIterations)
                             .y;
            } catch (const PointInversionError&) {
            }
        }
        if (height) {
            const ClosedRange ru = partial.parameterRangeU();
            const auto onCircle = [&](Vec3d x) { return c + normalize(x - c) * rho; };
            const Vec3d from = onCircle(partial.point(ru.lower, *height));
            const Vec3d to = onCircle(partial.point(ru.upper, *height));
            const Vec3d middle = partial.point((ru.lower + ru.upper) / 2, *height);
            if (const auto arc = unlessFails<ArcError, NURBSCurveError>(
                    [&] { return ssi::arcAbout(c, rho, n, from, to, middle, tol); }))
                if (auto pieces = ssi::fittedPieces(*arc, face1, face2, tol2)) return ssi::resultOf(std::move(*pieces));
        }
    }
    return ssiNumerical(face1.surface, face2.surface, tol);
}

}  // namespace zintrel
