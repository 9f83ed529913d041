// Surfaces built from fixed nets or from curves: the preview plane and hemisphere, ruled surfaces
// between two curves and surfaces of revolution made exactly of rational quadratic arcs. Every one
// ends in the validating constructor of NURBSSurface.
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"

namespace zintrel {
namespace {

// The preview surfaces' own distance tolerance (model units).
constexpr double previewTolerance = 1e-9;

// The hemisphere's rational weights (1, 1/3, 1/3, 1) per direction, and their products, as exact
// literals rather than quotients.
constexpr double oneThird = 0.3333333333333333;
constexpr double oneNinth = 0.1111111111111111;

// The axis picks its reference direction from x unless it lies within about 26° of x.
constexpr double axisNearXLimit = 0.9;

// The arcs of a revolution by theta: s = max(1, ⌈|θ| / (π/2)⌉) segments of the signed angle
// δ = θ / s, whose middle control points carry the weight factor c = cos(δ/2). Nothing when θ is
// not finite or needs more than the kernel's largest number of segments: the count is formed only
// from a bounded quotient.
struct ArcSegments {
    int64_t count;
    double delta;
    double middleWeight;
};

std::optional<ArcSegments> arcSegments(double theta) {
    // π/2 is the largest angle one rational quadratic arc spans here.
    const double quarterTurns = std::abs(theta) / halfPi;
    if (!(quarterTurns <= static_cast<double>(NURBSSurface::maxRevolutionSegments))) return std::nullopt;
    const int64_t segments = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(quarterTurns)));
    const double delta = theta / static_cast<double>(segments);
    return ArcSegments{segments, delta, std::cos(delta * 0.5)};
}

// The unit axis a (zero for a zero direction) and the frame e1, e2 = a × e1 in which angles are
// measured from e1 towards e2. e1 is perpendicular to a and to x, or to y when a is close to x.
struct RevolutionFrame {
    Vec3d origin;
    Vec3d axis;
    Vec3d e1;
    Vec3d e2;
};

RevolutionFrame revolutionFrame(const Axis& axis) {
    const Vec3d a = normalize(axis.direction);
    const Vec3d helper = std::abs(a.x) < axisNearXLimit ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
    const Vec3d e1 = normalize(cross(a, helper));
    return {axis.origin, a, e1, cross(a, e1)};
}

// [0, 0, 0, 1/s, 1/s, ..., (s−1)/s, (s−1)/s, 1, 1, 1].
std::vector<double> revolutionKnots(int64_t segments) {
    std::vector<double> knots{0, 0, 0};
    for (int64_t k = 1; k < segments; ++k) {
        const double joint = static_cast<double>(k) / static_cast<double>(segments);
        knots.push_back(joint);
        knots.push_back(joint);
    }
    knots.insert(knots.end(), {1, 1, 1});
    return knots;
}

// The row swept by one profile control point p of weight w: its foot F on the axis and radius ρ,
// then per arc segment j the start (segment 0 only), middle and end points at angles
// α = φ0 + δ·j, μ = (α + β)·0.5, β = δ + α, at distance ρ (ρ / c for the middle). Weights w at the
// arc ends, c·w in the middles. A point within the tolerance of the axis, or on it, is repeated
// instead: it has no direction to turn from.
void appendRevolvedRow(Vec3d p, double w, const RevolutionFrame& frame, const ArcSegments& arcs,
                       double tolerance, NURBSSurface::ControlNet& net, NURBSSurface::WeightNet& weights) {
    const int64_t rowLength = 2 * arcs.count + 1;
    std::vector<double> rowWeights;
    rowWeights.reserve(static_cast<std::size_t>(rowLength));
    for (int64_t k = 0; k < rowLength; ++k) rowWeights.push_back(k % 2 == 0 ? w : arcs.middleWeight * w);

    const double t = dot(p - frame.origin, frame.axis);
    const Vec3d foot = frame.origin + t * frame.axis;
    const Vec3d radial = p - foot;
    const double rho = length(radial);
    if (rho < tolerance || !(rho > 0)) {
        net.emplace_back(static_cast<std::size_t>(rowLength), p);
        weights.push_back(std::move(rowWeights));
        return;
    }

    const Vec3d direction = radial / rho;
    const double phi0 = std::atan2(dot(direction, frame.e2), dot(direction, frame.e1));
    const auto at = [&](double phi, double distance) {
        return foot + distance * (std::cos(phi) * frame.e1 + std::sin(phi) * frame.e2);
    };
    std::vector<Vec3d> row;
    row.reserve(static_cast<std::size_t>(rowLength));
    for (int64_t j = 0; j < arcs.count; ++j) {
        const double alpha = phi0 + arcs.delta * static_cast<double>(j);
        const double beta = arcs.delta + alpha;
        const double mu = (alpha + beta) * 0.5;
        if (j == 0) row.push_back(at(alpha, rho));
        row.push_back(at(mu, rho / arcs.middleWeight));
        row.push_back(at(beta, rho));
    }
    net.push_back(std::move(row));
    weights.push_back(std::move(rowWeights));
}

}  // namespace

NURBSSurface NURBSSurface::ruled(const NURBSCurve& from, const NURBSCurve& to,
                                 std::optional<double> tolerance) {
    const int64_t countFrom = std::ssize(from.controlPoints());
    const int64_t countTo = std::ssize(to.controlPoints());
    if (from.degree() != to.degree() || countFrom != countTo) {
        throw NURBSSurfaceError(NURBSSurfaceError::RuledSurfaceIncompatibleCurves{from.degree(), to.degree(),
                                                                                  countFrom, countTo});
    }
    return NURBSSurface(from.degree(), 1, {copiedList(from.controlPoints()), copiedList(to.controlPoints())},
                        {copiedList(from.weights()), copiedList(to.weights())}, copiedList(from.knots()),
                        {0, 0, 1, 1}, tolerance.value_or(from.tolerance()));
}

NURBSSurface NURBSSurface::revolved(const NURBSCurve& profile, const Axis& axis, Angle angle,
                                    std::optional<double> tolerance) {
    const double tau = tolerance.value_or(profile.tolerance());
    const double theta = angle.radians();
    if (std::abs(theta) < tau) throw NURBSSurfaceError(NURBSSurfaceError::RevolutionInvalidAngle{});
    const std::optional<ArcSegments> arcs = arcSegments(theta);
    if (!arcs) throw NURBSSurfaceError(NURBSSurfaceError::RevolutionInvalidAngle{});

    const RevolutionFrame frame = revolutionFrame(axis);
    ControlNet net;
    WeightNet weights;
    net.reserve(profile.controlPoints().size());
    weights.reserve(profile.controlPoints().size());
    for (std::size_t i = 0; i < profile.controlPoints().size(); ++i) {
        appendRevolvedRow(profile.controlPoints()[i], profile.weights()[i], frame, *arcs, tau, net, weights);
    }
    return NURBSSurface(2, profile.degree(), std::move(net), std::move(weights), revolutionKnots(arcs->count),
                        copiedList(profile.knots()), tau);
}

NURBSSurface NURBSSurface::reseamedInU(double u) const {
    // Each row is a curve in u of the surface's degree and knots; restarting them all alike
    // inserts the same knots in every one.
    ControlNet points;
    WeightNet weights;
    std::vector<double> knots;
    points.reserve(controlPoints().size());
    weights.reserve(controlPoints().size());
    for (size_t i = 0; i < controlPoints().size(); ++i) {
        const NURBSCurve row =
            NURBSCurve(degreeU_, controlPoints()[i], this->weights()[i], knotsU(), tolerance_).restartedAt(u);
        points.push_back(copiedList(row.controlPoints()));
        weights.push_back(copiedList(row.weights()));
        if (knots.empty()) knots = copiedList(row.knots());
    }
    return NURBSSurface(degreeU_, degreeV_, std::move(points), std::move(weights), std::move(knots),
                        copiedList(knotsV()), tolerance_);
}

NURBSSurface NURBSSurface::plane(double width, double height) {
    const double a = width / 2;
    const double b = height / 2;
    return NURBSSurface(1, 1, {{{-a, -b, 0}, {a, -b, 0}}, {{-a, b, 0}, {a, b, 0}}}, {{1, 1}, {1, 1}},
                        {0, 0, 1, 1}, {0, 0, 1, 1}, previewTolerance);
}

// One bicubic rational Bézier patch: the rows are the pole, two rings of the control polygon above
// and below the equator, and the other pole; every point lies at distance r from the origin.
NURBSSurface NURBSSurface::hemisphere(double radius) {
    const double r = radius;
    const double twoR = r * 2;
    const double fourR = r * 4;
    const double minusTwoR = -r * 2;
    const Vec3d north{0, 0, r};
    const Vec3d south{0, 0, -r};
    ControlNet net{
        {north, north, north, north},
        {{twoR, 0, r}, {twoR, fourR, r}, {minusTwoR, fourR, r}, {minusTwoR, 0, r}},
        {{twoR, 0, -r}, {twoR, fourR, -r}, {minusTwoR, fourR, -r}, {minusTwoR, 0, -r}},
        {south, south, south, south},
    };
    WeightNet weights{
        {1, oneThird, oneThird, 1},
        {oneThird, oneNinth, oneNinth, oneThird},
        {oneThird, oneNinth, oneNinth, oneThird},
        {1, oneThird, oneThird, 1},
    };
    const std::vector<double> bezierKnots{0, 0, 0, 0, 1, 1, 1, 1};
    return NURBSSurface(3, 3, std::move(net), std::move(weights), bezierKnots, bezierKnots, previewTolerance);
}

}  // namespace zintrel
