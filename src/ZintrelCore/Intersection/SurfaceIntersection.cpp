// The surface-surface intersection dispatch: the pair of analytic kinds the faces' hints classify
// as chooses the routine. Cells solved with the second surface first pass their result through
// swapSSIPcurves, so pcurveA always lies on surface A. Coaxial surfaces of revolution try their
// shared circles first; a plane and a sphere meet in one circle solved here.
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"

#include <cmath>
#include <functional>
#include <utility>

#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/internal/QuadricTracing.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Intersection/internal/SSIRoutines.hpp"
#include "ZintrelCore/Projection/PCurveDispatch.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

namespace zintrel {
namespace {

using Kind = AnalyticSurfaceKind;

enum class Shape { plane, cylinder, sphere, cone, other };

Shape shapeOf(const Kind& kind) {
    switch (kind.value().index()) {
        case 0: return Shape::plane;
        case 1: return Shape::cylinder;
        case 2: return Shape::sphere;
        case 3: return Shape::cone;
        default: return Shape::other;
    }
}

// A kind whose points, directions, radii and angles are all finite numbers; anything else cannot
// take part in an intersection.
bool isFiniteKind(const Kind& kind) {
    struct Check {
        bool operator()(const Kind::Plane& p) const {
            return isFinite(p.origin) && isFinite(p.normal) && isFinite(p.uAxis) && isFinite(p.vAxis);
        }
        bool operator()(const Kind::Cylinder& c) const {
            return isFinite(c.axisOrigin) && isFinite(c.axisDirection) && std::isfinite(c.radius);
        }
        bool operator()(const Kind::Sphere& s) const { return isFinite(s.center) && std::isfinite(s.radius); }
        bool operator()(const Kind::Cone& c) const {
            return isFinite(c.apex) && isFinite(c.axisDirection) && std::isfinite(c.halfAngle.radians());
        }
        bool operator()(const Kind::Torus& t) const {
            return isFinite(t.center) && isFinite(t.axisDirection) && std::isfinite(t.majorRadius) &&
                   std::isfinite(t.minorRadius);
        }
        bool operator()(const Kind::General&) const { return true; }
    };
    return std::visit(Check{}, kind.value());
}

bool isFiniteSurface(const NURBSSurface& surface) {
    for (const auto& row : surface.controlPoints()) {
        for (const Vec3d& p : row) {
            if (!isFinite(p)) return false;
        }
    }
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    return std::isfinite(ru.width()) && std::isfinite(rv.width());
}

// The iso-curve of the surface at v (a row), or at u when `atU` (a column): for each column (row)
// of the net, its point and weight at that parameter, over the surface's knots in the other
// direction. Exact: a tensor-product surface at one fixed parameter is that curve.
std::optional<NURBSCurve> isoCurveAt(const NURBSSurface& surface, double at, bool atU, double tol) {
    const auto& net = surface.controlPoints();
    const auto& weights = surface.weights();
    if (net.empty()) return std::nullopt;
    const size_t along = atU ? net.size() : net.front().size();
    const size_t across = atU ? net.front().size() : net.size();
    // net[i][j]: i runs along v, j along u.
    const auto entry = [&](size_t k, size_t m) { return atU ? std::pair{k, m} : std::pair{m, k}; };
    try {
        std::vector<Vec3d> points;
        std::vector<double> isoWeights;
        for (size_t k = 0; k < along; ++k) {
            std::vector<Vec3d> line;
            std::vector<double> lineWeights;
            std::vector<Vec3d> weightAsPoint;
            for (size_t m = 0; m < across; ++m) {
                const auto [i, j] = entry(k, m);
                line.push_back(net[i][j]);
                lineWeights.push_back(weights[i][j]);
                weightAsPoint.push_back({weights[i][j], 0, 0});
            }
            const int64_t degree = atU ? surface.degreeU() : surface.degreeV();
            const CurveList<double> knots = atU ? surface.knotsU() : surface.knotsV();
            const NURBSCurve lineCurve(degree, line, lineWeights, knots, tol);
            const NURBSCurve weightCurve(degree, weightAsPoint, std::vector<double>(across, 1.0), knots, tol);
            points.push_back(lineCurve.point(at));
            isoWeights.push_back(weightCurve.point(at).x);
        }
        return NURBSCurve(atU ? surface.degreeV() : surface.degreeU(), std::move(points), std::move(isoWeights),
                          atU ? surface.knotsV() : surface.knotsU(), tol);
    } catch (const NURBSCurveError&) {
        return std::nullopt;
    }
}

// Pieces of an iso-curve of a surface (at the fixed parameter `at`, of u when `atU`) over the given
// ranges of its own parameter, each with the straight pcurve along it on that surface and its
// pcurve on the plane: the exact image where the plane is an affine patch, else fitted. Nothing
// when a piece cannot be had.
std::optional<std::vector<SSIIntersectionCurve>> isoCurvePieces(const NURBSCurve& iso, double at, bool atU,
                                                                const std::vector<std::pair<double, double>>& ranges,
                                                                SSIFace planeFace, double tol) {
    const auto patch = ssi::affinePatch(planeFace.surface, tol);
    std::vector<SSIIntersectionCurve> curves;
    for (const auto& range : ranges) {
        const double t0 = range.first;
        const double t1 = range.second;
        auto curve = ssi::unlessCurveFails([&] {
            const NURBSCurve piece = iso.subCurve(t0, t1);
            std::optional<NURBSCurve2D> onPlane = patch ? ssi::affinePcurve(piece, *patch) : std::nullopt;
            if (!onPlane) onPlane = fitPcurveHinted(piece, planeFace.surface, planeFace.hint, tol);
            const NURBSCurve2D along = atU ? NURBSCurve2D(1, {{at, t0}, {at, t1}}, {1, 1}, {t0, t0, t1, t1},
                                                          exactCurveRecordTolerance)
                                           : NURBSCurve2D(1, {{t0, at}, {t1, at}}, {1, 1}, {t0, t0, t1, t1},
                                                          exactCurveRecordTolerance);
            return ssi::checkedCurve({piece, *onPlane, along});
        });
        if (!curve || !*curve) return std::nullopt;
        curves.push_back(std::move(**curve));
    }
    return curves;
}

// A parameter the inversion reads a rounding outside its range (a row on a seam, read at v = −1e-9
// on a torus turned by a hair) is the range's end: this share of the range's width (unitless) is
// rounding. Taken as it came, the row would lie outside its face and be trimmed away.
constexpr double rangeEndRounding = 1e-6;

// A column or row of a surface of revolution is a circle where its samples lie within this many
// store tolerances of it (its radius, its plane, its side of the centre): the surface's net
// represents the circle only to the fit's accuracy, which is well above the coincidence distance.
constexpr double onCircleFactor = 100;
// A plane that passes within this many store tolerances of a cone's apex, or cuts it in a circle of
// radius below that, is left to marching: the closed forms divide by both.
constexpr double coneApexClearanceFactor = 100;

double ontoRange(double x, ClosedRange range) {
    const double reach = rangeEndRounding * range.width();
    if (x < range.lower && x >= range.lower - reach) return range.lower;
    if (x > range.upper && x <= range.upper + reach) return range.upper;
    return x;
}

// Whether the column lies, all the way along (17 points), on the circle of the radius about the
// centre in the plane across the unit normal, and, with `side`, on that side of the centre.
bool columnOnCircle(const NURBSCurve& column, ClosedRange rv, Vec3d centre, double radius, Vec3d normal,
                    std::optional<Vec3d> side, double tol) {
    for (int k = 0; k <= 16; ++k) {
        const Vec3d q = column.point(rv.lower + rv.width() * k / 16) - centre;
        const double slack = onCircleFactor * tol;
        if (!(std::abs(length(q) - radius) <= slack) || !(std::abs(dot(q, normal)) <= slack) ||
            (side && !(dot(q, *side) >= -slack)))
            return false;
    }
    return true;
}

// A circle about the axis of a surface of revolution that lies on it is one of its rows: its two
// halves as pieces of that row, with straight pcurves on the revolution and exact ones on the plane
// (an affine patch). Exact at any size, where fitted pcurves fall short of a fixed tolerance on
// large models. Nothing where the row is not that circle or the plane is no affine patch.
std::optional<std::vector<SSIIntersectionCurve>> coaxialCircleAsRow(Vec3d centre, double radius, Vec3d axis,
                                                                    SSIFace planeFace, SSIFace revolution, double tol) {
    if (!ssi::affinePatch(planeFace.surface, tol)) return std::nullopt;
    const Vec3d across = ssi::perpToAxis(axis);
    auto uv = invertPointAnalytical(revolution.surface, centre + across * radius, revolution.hint, tol);
    if (!uv) return std::nullopt;
    uv->y = ontoRange(uv->y, revolution.surface.parameterRangeV());
    const auto row = isoCurveAt(revolution.surface, uv->y, false, tol);
    if (!row) return std::nullopt;
    const ClosedRange ru = revolution.surface.parameterRangeU();
    // The row must be the circle: on it, all the way round.
    for (int k = 0; k <= 16; ++k) {
        const Vec3d p = row->point(ru.lower + ru.width() * k / 16);
        const Vec3d q = p - centre;
        const double slack = onCircleFactor * tol;
        if (!(std::abs(length(q - axis * dot(q, axis)) - radius) <= slack) ||
            !(std::abs(dot(q, axis)) <= slack))
            return std::nullopt;
    }
    const double middle = (ru.lower + ru.upper) / 2;
    return isoCurvePieces(*row, uv->y, false, {{ru.lower, middle}, {middle, ru.upper}}, planeFace, tol);
}

// A plane through the axis of a ball turned a whole turn cuts it in two of its columns: the half
// circles from pole to pole where its profile, turned about the axis, lies in the plane, on either
// side of the axis (`side`, in the plane across the axis). Each comes whole, with a straight pcurve
// on the ball: exact, and ending at the poles wherever the part lies (a circle started in the plane's
// own frame would be cut a hair from where an edge of the part may run). Nothing where the column
// is not that half circle.
std::optional<std::vector<SSIIntersectionCurve>> halfMeridianAsColumn(Vec3d centre, double radius, Vec3d side,
                                                                      Vec3d normal, SSIFace planeFace,
                                                                      SSIFace sphereFace, double tol) {
    const NURBSSurface& surface = sphereFace.surface;
    const auto uv = invertPointAnalytical(surface, centre + side * radius, sphereFace.hint, tol);
    if (!uv) return std::nullopt;
    const double u = ontoRange(uv->x, surface.parameterRangeU());
    const auto column = isoCurveAt(surface, u, true, tol);
    const ClosedRange rv = surface.parameterRangeV();
    if (!column || !columnOnCircle(*column, rv, centre, radius, normal, side, tol)) return std::nullopt;
    return isoCurvePieces(*column, u, true, {{rv.lower, rv.upper}}, planeFace, tol);
}

// The plane and the sphere meet in one circle unless the plane misses, touches, or cuts less than
// tol deep.
SSIResult planeSphere(const Kind::Plane& plane, SSIFace planeFace, const Kind::Sphere& sphere, SSIFace sphereFace,
                      double tol) {
    const Vec3d n = normalize(plane.normal);
    const double s = dot(sphere.center - plane.origin, n);
    if (!(std::abs(s) <= sphere.radius - tol)) return SSIResult::disjoint();
    const double rho = std::sqrt(sphere.radius * sphere.radius - s * s);
    const Vec3d m = sphere.center - n * s;
    // A plane across the sphere's axis of revolution cuts it along one of its rows, which starts on
    // the seam: fitted whole, the circle's pcurve could close on either side of the seam.
    if (const auto axis = ssi::fullRevolutionAxis(sphereFace.hint); axis && areParallel(*axis, n)) {
        if (auto exact = coaxialCircleAsRow(m, rho, n, planeFace, sphereFace, tol)) return ssi::resultOf(std::move(*exact));
        // The sphere leads: the circle is cut where its own parameterisation says.
        if (auto circle = ssi::ssiCircleOnSurfaces(m, rho, n, sphereFace, planeFace, tol))
            return swapSSIPcurves(ssi::resultOf(std::move(*circle)));
    }
    // A plane through the axis: two of the sphere's columns.
    if (const auto axis = ssi::fullRevolutionAxis(sphereFace.hint);
        axis && arePerpendicular(*axis, n) && std::abs(s) < coincidenceDistance(tol)) {
        const Vec3d out = normalize(cross(n, *axis));
        std::vector<SSIIntersectionCurve> curves;
        for (const Vec3d side : {out, -out}) {
            auto half = halfMeridianAsColumn(sphere.center, sphere.radius, side, n, planeFace, sphereFace, tol);
            if (!half) {
                curves.clear();
                break;
            }
            for (SSIIntersectionCurve& c : *half) curves.push_back(std::move(c));
        }
        if (!curves.empty()) return ssi::resultOf(std::move(curves));
    }
    auto circleCurves = ssi::unlessCurveFails([&]() -> std::optional<std::vector<SSIIntersectionCurve>> {
        const NURBSCurve circle = NURBSCurve::circle(rho, Plane{n, m}, tol);
        // The circle crosses the sphere's seam wherever the plane is not across its axis; each
        // piece gets a pcurve on the sphere that stays on one side of it.
        std::vector<SSIIntersectionCurve> curves;
        for (const NURBSCurve& piece : ssi::piecesAcrossSeams(circle, planeFace, sphereFace, tol)) {
            NURBSCurve2D onPlane = [&] {
                // A polar (disk) plane has no planar map: its sides collapse, and the map would
                // divide by zero.
                if (ssi::affinePatch(planeFace.surface, tol)) {
                    const SurfaceType planar = makePlanarSurfaceType(plane.uAxis, plane.vAxis, planeFace.surface);
                    const NURBSCurve2D fitted = invertCurveToUV(piece, planeFace.surface, planar,
                                                                modellingFloor(tol), 3, SeamHint::none);
                    const NURBSCurve2D pcurve = ssi::onRange(fitted, piece.parameterRange());
                    if (ssi::isFinite(pcurve) &&
                        ssi::pcurveDeviation(pcurve, piece, planeFace.surface) <= 10 * modellingFloor(tol))
                        return pcurve;
                }
                return fitPcurveHinted(piece, planeFace.surface, planeFace.hint, tol);
            }();
            const NURBSCurve2D onSphere = fitPcurveHinted(piece, sphereFace.surface, sphereFace.hint, tol);
            auto curve = ssi::checkedCurve({piece, onPlane, onSphere});
            if (!curve) return std::nullopt;
            curves.push_back(std::move(*curve));
        }
        return curves;
    });
    if (circleCurves && *circleCurves) return ssi::resultOf(std::move(**circleCurves));
    return ssiNumerical(planeFace.surface, sphereFace.surface, tol);
}

// A circle of the torus's tube, in a plane through its axis, is one of its columns (the profile
// turned to that plane): its two halves (or its one piece on a tube cut short) as pieces of that
// column, with straight pcurves on the torus and exact ones on the plane where it is an affine
// patch, else fitted. No curve where the circle lies off the face (beside a partial turn); nothing
// where the column is not that circle.
std::optional<std::vector<SSIIntersectionCurve>> meridianAsColumn(Vec3d centre, double radius, Vec3d normal,
                                                                  SSIFace planeFace, SSIFace torusFace, double tol) {
    const NURBSSurface& surface = torusFace.surface;
    const Vec3d n = normalize(normal);
    const Vec3d e1 = ssi::perpToAxis(n);
    const Vec3d e2 = normalize(cross(n, e1));
    std::optional<Vec2d> uv;
    for (int k = 0; k < 8 && !uv; ++k) {
        const double angle = twoPi * k / 8;
        uv = invertPointAnalytical(surface, centre + (e1 * std::cos(angle) + e2 * std::sin(angle)) * radius,
                                   torusFace.hint, tol);
    }
    if (!uv) return std::vector<SSIIntersectionCurve>{};
    const double u = ontoRange(uv->x, surface.parameterRangeU());
    const auto column = isoCurveAt(surface, u, true, tol);
    const ClosedRange rv = surface.parameterRangeV();
    // The column must be the circle: on it, all the way along.
    if (!column || !columnOnCircle(*column, rv, centre, radius, n, std::nullopt, tol)) return std::nullopt;
    if (!isClosedAcrossV(surface)) return isoCurvePieces(*column, u, true, {{rv.lower, rv.upper}}, planeFace, tol);
    const double middle = (rv.lower + rv.upper) / 2;
    return isoCurvePieces(*column, u, true, {{rv.lower, middle}, {middle, rv.upper}}, planeFace, tol);
}

// A plane across a torus's axis cuts it in the circles about the axis where the tube meets the plane:
// radii R ± √(r² − h²) at the plane's height h above the torus's middle. A plane through the axis
// cuts it in two circles of the tube, r about the points R either side of the axis. Other planes,
// and planes that only touch the tube, are left to marching.
SSIResult planeTorus(const Kind::Plane& plane, SSIFace planeFace, const Kind::Torus& torus, SSIFace torusFace,
                     double tol) {
    const auto numerical = [&] { return ssiNumerical(planeFace.surface, torusFace.surface, tol); };
    const Vec3d a = normalize(torus.axisDirection);
    const Vec3d n = normalize(plane.normal);
    const double r = torus.minorRadius;
    if (arePerpendicular(a, n) && std::abs(dot(torus.center - plane.origin, n)) < coincidenceDistance(tol)) {
        const Vec3d out = normalize(cross(n, a));
        std::vector<SSIIntersectionCurve> curves;
        for (const Vec3d side : {out, -out}) {
            auto meridian = meridianAsColumn(torus.center + side * torus.majorRadius, r, n, planeFace, torusFace, tol);
            if (!meridian) return numerical();
            for (SSIIntersectionCurve& c : *meridian) curves.push_back(std::move(c));
        }
        return ssi::resultOf(std::move(curves));
    }
    if (!areParallel(a, n)) return numerical();
    const double h = dot(plane.origin - torus.center, a);
    if (std::abs(h) > r + tol) return SSIResult::disjoint();
    if (!(std::abs(h) < r - tol)) return numerical();
    const double across = std::sqrt(r * r - h * h);
    std::vector<SSIIntersectionCurve> curves;
    for (const double radius : {torus.majorRadius - across, torus.majorRadius + across}) {
        if (!(radius > tol)) continue;
        if (auto exact = coaxialCircleAsRow(torus.center + a * h, radius, a, planeFace, torusFace, tol)) {
            for (SSIIntersectionCurve& c : *exact) curves.push_back(std::move(c));
            continue;
        }
        // The torus leads: the circle is cut where its own parameterisation says.
        auto circle = ssi::ssiCircleOnSurfaces(torus.center + a * h, radius, a, torusFace, planeFace, tol);
        if (!circle) return numerical();
        for (SSIIntersectionCurve& c : swapSSIPcurves(ssi::resultOf(std::move(*circle))).curves)
            curves.push_back(std::move(c));
    }
    return ssi::resultOf(std::move(curves));
}

// A plane across a cone's axis cuts it in the circle about the axis at the plane's height h above
// the apex, of radius |h|·tan α, where the face reaches that height. Other planes are traced over
// the cone's generators; a plane through the apex is left to marching.
SSIResult planeCone(const Kind::Plane& plane, SSIFace planeFace, const Kind::Cone& cone, SSIFace coneFace, double tol) {
    const auto numerical = [&] { return ssiNumerical(planeFace.surface, coneFace.surface, tol); };
    const Vec3d a = normalize(cone.axisDirection);
    const Vec3d n = normalize(plane.normal);
    if (!(std::abs(dot(plane.origin - cone.apex, n)) > coneApexClearanceFactor * tol)) return numerical();
    if (!areParallel(a, n))
        return swapSSIPcurves(ssiConePlaneGeneral(cone, coneFace, plane, planeFace, tol));
    const double h = dot(plane.origin - cone.apex, a);
    const ClosedRange heights = ssi::faceHeights(cone.apex, a, coneFace.surface);
    // A plane within the coincidence distance of the face's rim meets it there, as a plane beside a
    // surface is one beyond that distance (a countersink's rim in a placed plate's top).
    const double beside = coincidenceDistance(tol);
    if (h < heights.lower - beside || h > heights.upper + beside) return SSIResult::disjoint();
    const double radius = std::abs(h * std::tan(cone.halfAngle.radians()));
    if (!(radius > coneApexClearanceFactor * tol) || !std::isfinite(radius)) return numerical();
    const Vec3d centre = cone.apex + a * h;
    if (auto exact = coaxialCircleAsRow(centre, radius, a, planeFace, coneFace, tol)) return ssi::resultOf(std::move(*exact));
    // The cone leads: the circle is cut where its own parameterisation says.
    auto circle = ssi::ssiCircleOnSurfaces(centre, radius, a, coneFace, planeFace, tol);
    if (!circle) return numerical();
    return swapSSIPcurves(ssi::resultOf(std::move(*circle)));
}

// Parallel cylinders that meet, in closed form: the lines along the axis through the points where
// their circles meet in a cross-section, over both faces' reach along the axis. One tangent line where
// the circles touch (side by side, or one inside the other), two where they cross. Marched, a tangent
// line comes out as far as 1e-4 beside the touching line (the surfaces hardly part near it), and
// faces cut there miss the vertices their other cuts put on it. Nothing where a line cannot be had
// with its pcurves, for the marcher to try.
std::optional<SSIResult> parallelCylinderLines(const Kind::Cylinder& a, SSIFace faceA, const Kind::Cylinder& b,
                                               SSIFace faceB, double tol) {
    const Vec3d n = normalize(a.axisDirection);
    const Vec3d w = b.axisOrigin - a.axisOrigin;
    const Vec3d across = w - n * dot(w, n);
    const double d = length(across);
    const Vec3d e = across / d;
    const Vec3d f = normalize(cross(n, e));
    const double rA = a.radius;
    const double rB = b.radius;
    // The chord of A's circle through the crossings, at x along e from A's axis.
    const double x = (d * d + rA * rA - rB * rB) / (2 * d);
    const bool tangent = std::abs(d - (rA + rB)) < tol || std::abs(d - std::abs(rA - rB)) < tol;
    std::vector<Vec3d> bases;
    if (tangent) {
        bases.push_back(a.axisOrigin + e * (x > 0 ? rA : -rA));
    } else {
        const double h2 = rA * rA - x * x;
        if (!(h2 > 0)) return SSIResult::disjoint();
        const double h = std::sqrt(h2);
        bases = {a.axisOrigin + e * x - f * h, a.axisOrigin + e * x + f * h};
    }
    const AABB boxA = ssi::controlBox(faceA.surface);
    const AABB boxB = ssi::controlBox(faceB.surface);
    const AABB clipBox = boxA.intersection(boxB).value_or(boxA.unionWith(boxB)).expanded(coincidenceDistance(tol));
    std::vector<SSIIntersectionCurve> curves;
    for (const Vec3d& base : bases) {
        const auto [loA, hiA] = ssi::extentAlong(faceA.surface, base, n);
        const auto [loB, hiB] = ssi::extentAlong(faceB.surface, base, n);
        const double lo = std::max(loA, loB);
        const double hi = std::min(hiA, hiB);
        if (!(hi > lo)) continue;
        const auto clipped = clipBox.clipLine(base + n * lo, base + n * hi);
        if (!clipped) continue;
        auto checked = ssi::unlessCurveFails([&] {
            const NURBSCurve line = NURBSCurve::line(clipped->start, clipped->end, tol);
            return ssi::checkedCurve(
                {line, fitPcurveHinted(line, faceA.surface, faceA.hint, tol, false),
                 fitPcurveHinted(line, faceB.surface, faceB.hint, tol, false),
                 tangent ? SSICurveClassification::tangent : SSICurveClassification::transversal,
                 CurveElementType(CurveElementType::Line{line.startPoint(), line.endPoint()})});
        });
        if (!checked || !*checked) return std::nullopt;
        curves.push_back(std::move(**checked));
    }
    return ssi::resultOf(std::move(curves));
}

// Two whole cylinders of one radius whose axes cross, in closed form. With the crossing at the
// origin, |x|² − (x·n1)² = |x|² − (x·n2)² gives x·(n1 − n2) = 0 or x·(n1 + n2) = 0: they meet in
// the two planes through the crossing that halve the angles between the axes, each of which cuts
// an ellipse from both cylinders, as any plane across a cylinder does. Both ellipses pass through
// the two points where the cylinders touch, r from the crossing along n1 × n2 (their common minor
// axis); each is built from one of them to the other and back, exact, and cut there, where traced
// curves end too, and at both faces' seams, its pcurves fitted by the hinted rule. Tracing and
// fitting the same curves to the fitting tolerance cost most of an intersection of two such
// cylinders. Nothing when the cylinders are not such a pair, an ellipse leaves a face along its
// axis (a pcurve cannot follow it there), or a piece cannot be fitted, for the tracer to try.
std::optional<SSIResult> equalCrossingCylinders(const Kind::Cylinder& a, SSIFace faceA, const Kind::Cylinder& b,
                                                SSIFace faceB, double tol) {
    if (!(std::abs(a.radius - b.radius) < tol) || isPartialSweep(faceA.hint) || isPartialSweep(faceB.hint) ||
        !ssi::isFullRevolution(faceA.hint) || !ssi::isFullRevolution(faceB.hint))
        return std::nullopt;
    const Vec3d n1 = normalize(a.axisDirection);
    const Vec3d n2 = normalize(b.axisDirection);
    const Vec3d across = cross(n1, n2);
    const double sine = length(across);
    const Vec3d w = b.axisOrigin - a.axisOrigin;
    // The axes cross when the lines pass closer than the tolerance.
    if (!(std::abs(dot(w, across)) < tol * sine)) return std::nullopt;
    const double c = dot(n1, n2);
    const Vec3d crossing = a.axisOrigin + n1 * ((dot(w, n1) - dot(w, n2) * c) / (sine * sine));
    const Vec3d minor = across / sine;
    const double r = a.radius;
    const auto heightsHold = [&](const Kind::Cylinder& cylinder, SSIFace face, double reach) {
        const Vec3d n = normalize(cylinder.axisDirection);
        const auto [lo, hi] = ssi::extentAlong(face.surface, crossing, n);
        return lo - tol <= -reach && reach <= hi + tol;
    };
    std::vector<SSIIntersectionCurve> curves;
    for (const double side : {-1.0, 1.0}) {
        const Vec3d normal = normalize(n1 + n2 * side);
        const Vec3d major = normalize(cross(normal, minor));
        // The major semi-axis is r over the cosine between the plane's normal and either axis; its
        // ends lie that far along each axis from the crossing.
        const double cosine = std::abs(dot(normal, n1));
        const double R = r / cosine;
        if (!heightsHold(a, faceA, std::abs(R * dot(major, n1))) || !heightsHold(b, faceB, std::abs(R * dot(major, n2))))
            return std::nullopt;
        const auto halves =
            ssi::unlessCurveFails([&] { return ssi::ninePointEllipse(crossing, minor * r, major * R, tol).split(0.5); });
        if (!halves) return std::nullopt;
        for (const NURBSCurve& half : {halves->first, halves->second}) {
            auto pieces = ssi::fittedPieces(half, faceA, faceB, tol);
            if (!pieces) return std::nullopt;
            for (SSIIntersectionCurve& piece : *pieces) curves.push_back(std::move(piece));
        }
    }
    return ssi::resultOf(std::move(curves));
}

SSIResult cylinderPair(const Kind::Cylinder& a, SSIFace faceA, const Kind::Cylinder& b, SSIFace faceB, double tol) {
    const Vec3d nA = normalize(a.axisDirection);
    const Vec3d nB = normalize(b.axisDirection);
    if (!areParallel(nA, nB)) {
        if (auto ellipses = equalCrossingCylinders(a, faceA, b, faceB, tol)) return std::move(*ellipses);
        return ssiCylinderCylinderGeneral(a, faceA, b, faceB, tol);
    }
    const Vec3d w = b.axisOrigin - a.axisOrigin;
    const double d = length(w - nA * dot(w, nA));
    if (d < tol) return std::abs(a.radius - b.radius) < tol ? SSIResult::coincident() : SSIResult::disjoint();
    if (a.radius + b.radius + tol < d || std::min(a.radius, b.radius) + d < std::max(a.radius, b.radius) - tol)
        return SSIResult::disjoint();
    if (auto lines = parallelCylinderLines(a, faceA, b, faceB, tol)) return std::move(*lines);
    return ssiNumerical(faceA.surface, faceB.surface, tol);
}

// The coaxial step's final result, or the fallback it names.
template <class Fallback>
SSIResult coaxialOr(ssi::CoaxialOutcome outcome, Fallback notApplicable, Fallback withoutCurve) {
    if (auto* result = std::get_if<SSIResult>(&outcome)) return std::move(*result);
    if (std::holds_alternative<ssi::CoaxialNotApplicable>(outcome)) return notApplicable();
    return withoutCurve();
}

SSIResult dispatch(const Kind& kindA, SSIFace a, const Kind& kindB, SSIFace b, double tol) {
    const auto numerical = [&] { return ssiNumerical(a.surface, b.surface, tol); };
    const Shape sa = shapeOf(kindA);
    const Shape sb = shapeOf(kindB);
    // A surface beside a plane never meets it; marching would search it through to find nothing.
    // Beside means beyond the coincidence distance: a surface whose edge lies nearer the plane
    // meets it along that edge (a keyway's side ending in the turned end disk of a part placed on
    // custom planes, written to ten decimals, stops 1.1e-9 short of the disk's plane), as the
    // booleans take a point that near for one on the plane and pair the faces.
    const double beside = coincidenceDistance(tol);
    if (sa == Shape::plane && surfaceBesidePlane(std::get<Kind::Plane>(kindA.value()), b.surface, beside)) return SSIResult::disjoint();
    if (sb == Shape::plane && surfaceBesidePlane(std::get<Kind::Plane>(kindB.value()), a.surface, beside)) return SSIResult::disjoint();
    const auto* torusA = std::get_if<Kind::Torus>(&kindA.value());
    const auto* torusB = std::get_if<Kind::Torus>(&kindB.value());
    if (sa == Shape::plane && torusB) return planeTorus(std::get<Kind::Plane>(kindA.value()), a, *torusB, b, tol);
    if (torusA && sb == Shape::plane)
        return swapSSIPcurves(planeTorus(std::get<Kind::Plane>(kindB.value()), b, *torusA, a, tol));
    // A cylinder on a torus's axis meets it in circles about the axis, exact; marched, a tangent
    // one comes out in pieces, which end inside both faces.
    if (torusB && sa == Shape::cylinder) {
        const std::function<SSIResult()> fallback = numerical;
        return coaxialOr(ssi::coaxialCylinderTorus(std::get<Kind::Cylinder>(kindA.value()), a, *torusB, b, tol),
                         fallback, fallback);
    }
    if (torusA && sb == Shape::cylinder) {
        auto outcome = ssi::coaxialCylinderTorus(std::get<Kind::Cylinder>(kindB.value()), b, *torusA, a, tol);
        if (auto* result = std::get_if<SSIResult>(&outcome)) return swapSSIPcurves(std::move(*result));
        return numerical();
    }
    if (sa == Shape::other || sb == Shape::other) return numerical();
    const auto& va = kindA.value();
    const auto& vb = kindB.value();
    switch (sa) {
        case Shape::plane: {
            const auto& plane = std::get<Kind::Plane>(va);
            if (sb == Shape::plane) return ssiPlanePlane(plane, a, std::get<Kind::Plane>(vb), b, tol);
            if (sb == Shape::cylinder) return ssiPlaneCylinder(plane, a, std::get<Kind::Cylinder>(vb), b, tol);
            if (sb == Shape::sphere) return planeSphere(plane, a, std::get<Kind::Sphere>(vb), b, tol);
            return planeCone(plane, a, std::get<Kind::Cone>(vb), b, tol);
        }
        case Shape::cylinder: {
            const auto& cyl = std::get<Kind::Cylinder>(va);
            if (sb == Shape::plane) return swapSSIPcurves(ssiPlaneCylinder(std::get<Kind::Plane>(vb), b, cyl, a, tol));
            if (sb == Shape::cylinder) return cylinderPair(cyl, a, std::get<Kind::Cylinder>(vb), b, tol);
            if (sb == Shape::sphere) {
                const auto& sphere = std::get<Kind::Sphere>(vb);
                const std::function<SSIResult()> general = [&] { return ssiCylinderSphereGeneral(cyl, a, sphere, b, tol); };
                return coaxialOr(ssi::coaxialCylinderSphere(cyl, a, sphere, b, tol), general, general);
            }
            const auto& cone = std::get<Kind::Cone>(vb);
            const std::function<SSIResult()> general = [&] { return ssiConeCylinderGeneral(cyl, a, cone, b, tol); };
            return coaxialOr(ssi::coaxialCylinderCone(cyl, a, cone, b, tol), general, general);
        }
        case Shape::sphere: {
            const auto& sphere = std::get<Kind::Sphere>(va);
            if (sb == Shape::plane) return swapSSIPcurves(planeSphere(std::get<Kind::Plane>(vb), b, sphere, a, tol));
            if (sb == Shape::cylinder) {
                const auto& cyl = std::get<Kind::Cylinder>(vb);
                const std::function<SSIResult()> general = [&] { return ssiCylinderSphereGeneral(cyl, b, sphere, a, tol); };
                return swapSSIPcurves(coaxialOr(ssi::coaxialCylinderSphere(cyl, b, sphere, a, tol), general, general));
            }
            if (sb == Shape::sphere) return ssiSphereSphere(sphere, a, std::get<Kind::Sphere>(vb), b, tol);
            const auto& cone = std::get<Kind::Cone>(vb);
            const std::function<SSIResult()> general = [&] { return ssiConeSphereGeneral(cone, b, sphere, a, tol); };
            return swapSSIPcurves(coaxialOr(ssi::coaxialConeSphere(cone, b, sphere, a, tol), general, general));
        }
        case Shape::cone: {
            const auto& cone = std::get<Kind::Cone>(va);
            if (sb == Shape::plane) return swapSSIPcurves(planeCone(std::get<Kind::Plane>(vb), b, cone, a, tol));
            if (sb == Shape::cylinder) {
                const auto& cyl = std::get<Kind::Cylinder>(vb);
                const std::function<SSIResult()> general = [&] { return ssiConeCylinderGeneral(cyl, b, cone, a, tol); };
                return swapSSIPcurves(coaxialOr(ssi::coaxialCylinderCone(cyl, b, cone, a, tol), general, general));
            }
            if (sb == Shape::sphere) {
                const auto& sphere = std::get<Kind::Sphere>(vb);
                const std::function<SSIResult()> general = [&] { return ssiConeSphereGeneral(cone, a, sphere, b, tol); };
                return coaxialOr(ssi::coaxialConeSphere(cone, a, sphere, b, tol), general, general);
            }
            const std::function<SSIResult()> fallback = numerical;
            return coaxialOr(ssi::coaxialConeCone(cone, a, std::get<Kind::Cone>(vb), b, tol), fallback, fallback);
        }
        case Shape::other: break;
    }
    return numerical();
}

// Whether every weight of the surface is positive: then it lies within the hull of its control points.
bool withinItsControlHull(const NURBSSurface& surface) {
    for (const auto& row : surface.weights()) {
        for (const double w : row) {
            if (!(w > 0)) return false;
        }
    }
    return true;
}

}  // namespace

bool surfaceBesidePlane(const AnalyticSurfaceKind::Plane& plane, const NURBSSurface& surface, double tol) {
    if (!withinItsControlHull(surface)) return false;
    const Vec3d n = normalize(plane.normal);
    bool above = false;
    bool below = false;
    for (const auto& row : surface.controlPoints()) {
        for (const Vec3d& p : row) {
            const double d = dot(p - plane.origin, n);
            if (!(std::abs(d) > tol)) return false;
            (d > 0 ? above : below) = true;
        }
    }
    return above != below;
}

bool surfaceInPlane(const AnalyticSurfaceKind::Plane& plane, const NURBSSurface& surface, double distance) {
    if (!withinItsControlHull(surface)) return false;
    const Vec3d n = normalize(plane.normal);
    bool any = false;
    for (const auto& row : surface.controlPoints()) {
        for (const Vec3d& p : row) {
            if (!(std::abs(dot(p - plane.origin, n)) <= distance)) return false;
            any = true;
        }
    }
    return any;
}


SSIResult computeSSI(const NURBSSurface& surfaceA, const std::optional<SurfaceGeometry>& hintA,
                     const NURBSSurface& surfaceB, const std::optional<SurfaceGeometry>& hintB, double tolerance) {
    if (!(tolerance > 0) || !std::isfinite(tolerance)) return SSIResult::disjoint();
    if (!isFiniteSurface(surfaceA) || !isFiniteSurface(surfaceB)) return SSIResult::disjoint();
    // A failure the routines do not absorb by a more general routine passes on: read as the
    // disjoint result it would make a boolean leave a face uncut and report the solid as made.
    const Kind kindA = classifySurface(hintA);
    const Kind kindB = classifySurface(hintB);
    if (!isFiniteKind(kindA) || !isFiniteKind(kindB)) return SSIResult::disjoint();
    return dispatch(kindA, {surfaceA, hintA}, kindB, {surfaceB, hintB}, tolerance);
}

}  // namespace zintrel
