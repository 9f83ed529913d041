// The pcurve of a conic on a cylinder in closed form: no samples, no fit.
//
// Along the axis a cylinder's parameter is an affine function of the point (the profile lies in a
// plane across the axis, the sweep runs along it), so a conic's rational quadratic spans carry over
// to it with their own weights. Round the axis the cylinder's parameter on each of its arc spans, and
// the conic's parameter on each of its spans, follow the half-angle tangent of the point's turn by a
// Möbius transformation (every rational quadratic arc does; a plane's ellipse on the cylinder turns
// as its projection along the axis does, which is the cylinder's circle). So between the conic's
// knots and the places where it passes the cylinder's knots, the turning parameter is a rational
// linear function of the conic's parameter, fixed by three of its values, and the pcurve there is
// the product of that and the rational quadratic: a rational cubic, exact to rounding.
#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"

namespace zintrel::ssi {
namespace {

// A place where a conic's piece is cut closer than this to its span's ends (as a fraction of the
// span) is the span's end: the Möbius law of the span beyond it differs over a stretch too short to
// tell.
constexpr double shortestConicCut = 1e-9;

// One span of a rational quadratic as homogeneous points (w·P, w).
struct HomogeneousSpan {
    std::array<Vec4d, 3> h;

    // The span restricted to its own parameters a … b (0 … 1 on it), by the blossom of the quadratic.
    HomogeneousSpan restricted(double a, double b) const {
        const auto blossom = [&](double s, double t) {
            return h[0] * ((1 - s) * (1 - t)) + h[1] * ((1 - s) * t + s * (1 - t)) + h[2] * (s * t);
        };
        return {{blossom(a, a), blossom(a, b), blossom(b, b)}};
    }
    static Vec3d pointOf(const Vec4d& p) { return Vec3d{p.x, p.y, p.z} / p.w; }
    Vec3d at(double s) const { return pointOf(restricted(s, s).h[0]); }
};

// The angle the point turns about the axis, continued from `near` (within half a turn of it).
double angleNear(const AngleFrame& frame, Vec3d p, double near) {
    const double x = dot(p - frame.centre, frame.e1);
    const double y = dot(p - frame.centre, frame.e2);
    const double a = std::atan2(y, x);
    return a + twoPi * std::round((near - a) / twoPi);
}

// Where on a span turning from θ0 through θh (at its middle) to θ1 (less than half a turn, either
// way) the turn reaches θ: tan of half the turn from θ0 is a·s / (1 + c·s) on the span's parameter s.
// Nothing unless θ lies strictly inside the span.
std::optional<double> spanParameterAt(double theta0, double thetaHalf, double theta1, double theta) {
    const double sense = theta1 > theta0 ? 1.0 : -1.0;
    const double delta = sense * (theta1 - theta0);
    const double mu = sense * (thetaHalf - theta0);
    const double phi = sense * (theta - theta0);
    if (!(phi > 0 && phi < delta)) return std::nullopt;
    const double endTangent = std::tan(delta / 2);
    const double middleTangent = std::tan(mu / 2);
    const double c = (endTangent - 2 * middleTangent) / (middleTangent - endTangent);
    const double a = endTangent * (1 + c);
    const double x = std::tan(phi / 2);
    const double s = x / (a - x * c);
    if (!(s > shortestConicCut && s < 1 - shortestConicCut)) return std::nullopt;
    return s;
}

}  // namespace

std::optional<NURBSCurve2D> conicPcurveOnCylinder(const NURBSCurve& curve, const NURBSSurface& surface,
                                                  const SurfaceGeometry& hint, double tolerance) {
    if (curve.degree() != 2) return std::nullopt;
    for (const double w : curve.weights())
        if (!(w > 0) || !std::isfinite(w)) return std::nullopt;
    const AnalyticSurfaceKind kind = classifySurface(hint);
    const auto* cylinder = std::get_if<AnalyticSurfaceKind::Cylinder>(&kind.value());
    if (cylinder == nullptr || !(cylinder->radius > 0)) return std::nullopt;
    const AngleFrame frame(cylinder->axisOrigin, normalize(cylinder->axisDirection));

    // Which parameter turns about the axis: the other one's derivative runs along the axis, and the
    // point's parameter there is its height over that derivative's.
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const NURBSSurface::PartialDerivatives d = surface.partialDerivatives(ru.lower + ru.width() / 2, rv.lower + rv.width() / 2);
    const bool turnsInU = std::abs(dot(d.du, frame.axis)) * length(d.dv) < std::abs(dot(d.dv, frame.axis)) * length(d.du);
    const Vec3d along = turnsInU ? d.dv : d.du;
    const double alongSpeed = dot(along, frame.axis);
    if (!areParallel(along, frame.axis)) return std::nullopt;
    const ClosedRange turning = turnsInU ? ru : rv;
    const bool closesRound = isFullRevolution(hint);

    const auto placed = [&](Vec3d p) -> std::optional<Vec2d> {
        const auto uv = invertPointAnalytical(surface, p, hint, tolerance);
        if (!uv) return std::nullopt;
        return turnsInU ? *uv : Vec2d{uv->y, uv->x};  // (turning, along)
    };
    const auto start = placed(curve.startPoint());
    if (!start) return std::nullopt;
    const Vec3d origin = curve.startPoint();
    const double alongAtOrigin = start->y;
    const auto alongOf = [&](Vec3d p) { return alongAtOrigin + dot(p - origin, frame.axis) / alongSpeed; };
    // A turning parameter continued from `near`, by whole turns where the surface closes round.
    const auto turningNear = [&](double value, double near) {
        if (!closesRound) return value;
        return value + turning.width() * std::round((near - value) / turning.width());
    };

    // The angles at which the cylinder's own spans meet (its seam among them), read on one row.
    std::vector<double> knotAngles;
    {
        const CurveList<double> knots = turnsInU ? surface.knotsU() : surface.knotsV();
        const double alongMiddle = turnsInU ? rv.lower + rv.width() / 2 : ru.lower + ru.width() / 2;
        for (const double k : knots) {
            if (k < turning.lower || k > turning.upper) continue;
            if (!knotAngles.empty() && k == knotAngles.back()) continue;
            knotAngles.push_back(k);
        }
        for (double& k : knotAngles) {
            const Vec3d p = turnsInU ? surface.point(k, alongMiddle) : surface.point(alongMiddle, k);
            k = angleNear(frame, p, 0);
        }
    }

    std::vector<Vec2d> points;
    std::vector<double> weights;
    std::vector<double> knots;
    double previousTurning = 0;
    const std::span<const double> curveKnots = curve.knots();
    std::vector<double> spanEnds;
    for (size_t i = 2; i + 2 < curveKnots.size(); ++i)
        if (spanEnds.empty() || curveKnots[i] > spanEnds.back()) spanEnds.push_back(curveKnots[i]);
    if (spanEnds.size() < 2) return std::nullopt;

    for (size_t span = 0; span + 1 < spanEnds.size(); ++span) {
        const double t0 = spanEnds[span];
        const double t1 = spanEnds[span + 1];
        const NURBSCurve piece = spanEnds.size() == 2 ? curve : curve.subCurve(t0, t1);
        if (piece.controlPoints().size() != 3) return std::nullopt;
        HomogeneousSpan whole;
        for (size_t k = 0; k < 3; ++k) {
            const Vec3d p = piece.controlPoints()[k];
            const double w = piece.weights()[k];
            whole.h[k] = Vec4d{p.x * w, p.y * w, p.z * w, w};
        }
        // The places inside the span where the conic passes one of the cylinder's span ends.
        const double theta0 = angleNear(frame, whole.at(0), 0);
        const double thetaHalf = angleNear(frame, whole.at(0.5), theta0);
        const double theta1 = angleNear(frame, whole.at(1), thetaHalf);
        if (!(std::abs(theta1 - theta0) < 0.9 * pi)) return std::nullopt;
        std::vector<double> cuts{0};
        for (const double k : knotAngles) {
            const double lowest = std::min(theta0, theta1);
            const double kk = k + twoPi * std::ceil((lowest - k) / twoPi);
            if (const auto s = spanParameterAt(theta0, thetaHalf, theta1, kk)) cuts.push_back(*s);
        }
        // A seam's angle comes from both ends of the range: one cut.
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end(), [](double a, double b) { return b - a < shortestConicCut; }),
                   cuts.end());
        cuts.push_back(1);

        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            const HomogeneousSpan part = whole.restricted(cuts[c], cuts[c + 1]);
            const auto startUV = placed(HomogeneousSpan::pointOf(part.h[0]));
            const auto middleUV = placed(part.at(0.5));
            const auto endUV = placed(HomogeneousSpan::pointOf(part.h[2]));
            if (!startUV || !middleUV || !endUV) return std::nullopt;
            const bool first = points.empty();
            // The first piece is anchored at its middle (an end may lie on the seam); the others go on
            // from the one before.
            const double middle = first ? middleUV->x : turningNear(middleUV->x, previousTurning);
            const double a0 = first ? turningNear(startUV->x, middle) : previousTurning;
            const double a1 = turningNear(endUV->x, middle);
            if (!((middle - a0) * (a1 - middle) > 0)) return std::nullopt;
            // The turning parameter as a rational linear (weights 1, β) from a0 to a1 through the middle.
            const double beta = (a0 - middle) / (middle - a1);
            const std::array<double, 3> w{part.h[0].w, part.h[1].w, part.h[2].w};
            const std::array<double, 3> l{alongOf(HomogeneousSpan::pointOf(part.h[0])),
                                          alongOf(HomogeneousSpan::pointOf(part.h[1])),
                                          alongOf(HomogeneousSpan::pointOf(part.h[2]))};
            // The product of the linear (1, β) and the quadratic w in the cubic Bernstein basis, and
            // the same with each factor's values carried along.
            const std::array<double, 4> weight{w[0], (2 * w[1] + beta * w[0]) / 3, (w[2] + 2 * beta * w[1]) / 3,
                                               beta * w[2]};
            const std::array<double, 4> turned{a0 * w[0], (2 * a0 * w[1] + beta * a1 * w[0]) / 3,
                                               (a0 * w[2] + 2 * beta * a1 * w[1]) / 3, beta * a1 * w[2]};
            const std::array<double, 4> height{w[0] * l[0], (2 * w[1] * l[1] + beta * w[0] * l[0]) / 3,
                                               (w[2] * l[2] + 2 * beta * w[1] * l[1]) / 3, beta * w[2] * l[2]};
            // The weights scaled so that the piece starts with the weight the one before ended with.
            const double scale = first ? 1 : weights.back() / weight[0];
            const double knot = t0 + (t1 - t0) * cuts[c];
            if (first) {
                knots.assign(4, knot);
            } else {
                knots.insert(knots.end(), 3, knot);
            }
            for (size_t k = first ? 0 : 1; k < 4; ++k) {
                const Vec2d uv{turned[k] / weight[k], height[k] / weight[k]};
                points.push_back(turnsInU ? uv : Vec2d{uv.y, uv.x});
                weights.push_back(weight[k] * scale);
            }
            previousTurning = a1;
        }
    }
    knots.insert(knots.end(), 4, spanEnds.back());
    for (const Vec2d& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return NURBSCurve2D(3, points, std::move(weights), std::move(knots), curve.tolerance());
}

}  // namespace zintrel::ssi
