// The curve makers (lines, arcs, circles, ellipses, squares) and the transforms of NURBS curves.
// Circular pieces are rational quadratic Bézier arcs: end points on the circle with weight 1, the
// middle point where the end tangents meet, at distance r / cos(Δ/2) from the centre, with weight
// cos(Δ/2) for a piece of sweep Δ ≤ π/2.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

// Arcs by angles shorter than this sweep are refused (radians).
constexpr double shortestSweep = 1e-9;
// End points closer than this, or a chord direction this close to the plane normal (length of
// their cross product), define no arc plane (model units, unitless for the cross product).
constexpr double shortestChord = 1e-9;
// Sweeps of an arc through two points within this of each other count as a tie (radians).
constexpr double sweepTieTolerance = 1e-9;
// Sweeps up to this many turns are reduced one turn at a time, which fixes their rounding; larger
// finite ones are reduced in one exact step, where the one-by-one loop would take ages or, once a
// turn is below the sweep's rounding step, never end.
constexpr double turnsReducedOneByOne = 64;
// A reduced sweep is at most a full turn, so at most four quarter-turn pieces.
constexpr double mostArcPieces = 4;

constexpr std::array<double, 2> lineWeights{1, 1};
constexpr std::array<double, 4> lineKnots{0, 0, 1, 1};
constexpr std::array<double, 7> circleWeights{1, 0.5, 0.5, 1, 0.5, 0.5, 1};
constexpr std::array<double, 10> circleKnots{0, 0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1, 1};
// The quarter-ellipse middle weight as a literal, one unit in the last place below the double
// nearest √2/2: stored ellipses carry exactly this value.
constexpr double ellipseMiddleWeight = 0.7071067811865475;
constexpr std::array<double, 12> ellipseKnots{0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
constexpr std::array<double, 7> squareKnots{0, 0, 0.25, 0.5, 0.75, 1, 1};

template <size_t N>
std::vector<double> listOf(const std::array<double, N>& table) {
    return {table.begin(), table.end()};
}

std::string arcErrorMessage(const ArcError::Case& c) {
    struct Describe {
        std::string operator()(const ArcError::RadiusTooSmall& e) const {
            return "ArcError.radiusTooSmall(radius: " + formatDouble(e.radius) +
                   ", minimumRequired: " + formatDouble(e.minimumRequired) + ")";
        }
        std::string operator()(const ArcError::CoincidentPoints&) const {
            return "ArcError.coincidentPoints";
        }
        std::string operator()(const ArcError::InvalidSweepAngle&) const {
            return "ArcError.invalidSweepAngle";
        }
    };
    return std::visit(Describe{}, c);
}

// The frame (u, v, n) about the plane's point in which the plane-taking makers place their points.
struct PlaneFrame {
    Vec3d origin;
    Vec3d u;
    Vec3d v;
    Vec3d n;

    Vec3d place(Vec3d local) const { return ((origin + local.x * u) + local.y * v) + local.z * n; }
};

// The frame is the arc frame of the normal (Tolerances.hpp), which the arc hints measure their
// angles in too.
PlaneFrame frameOf(const Plane& plane) {
    const ArcFrame axes = arcFrame(plane.normal);
    return {plane.point, axes.xAxis, axes.yAxis, plane.normal};
}

std::vector<Vec3d> placedInPlane(std::vector<Vec3d> points, const Plane& plane) {
    const PlaneFrame frame = frameOf(plane);
    for (Vec3d& p : points) p = frame.place(p);
    return points;
}

// endAngle − startAngle, refused when shorter than shortestSweep or not finite (which would also
// keep the turn reduction from ending).
double sweepBetween(Angle startAngle, Angle endAngle) {
    const double sweep = endAngle.radians() - startAngle.radians();
    if (!std::isfinite(sweep) || std::fabs(sweep) < shortestSweep)
        throw ArcError(ArcError::InvalidSweepAngle{});
    return sweep;
}

// Into [−2π, 2π] by whole turns; exactly ±2π stays a full turn. Beyond turnsReducedOneByOne turns
// fmod gives the exact remainder (no rounding), a whole number of turns mapping to a full one.
double reducedSweep(double sweep) {
    if (std::fabs(sweep) > turnsReducedOneByOne * twoPi) {
        const double remainder = std::fmod(sweep, twoPi);
        return remainder == 0 ? std::copysign(twoPi, sweep) : remainder;
    }
    while (sweep > twoPi) sweep -= twoPi;
    while (sweep < -twoPi) sweep += twoPi;
    return sweep;
}

// ⌈|sweep| / (π/2)⌉ pieces, at least one. The reduction bounds this by 4 and the sweep check keeps
// it a number; the comparisons restate that, so the conversion is in range whatever reaches it.
int64_t arcPieceCount(double reduced) {
    const double quarterTurns = std::ceil(std::fabs(reduced) / halfPi);
    if (!(quarterTurns >= 1)) return 1;
    return static_cast<int64_t>(std::min(quarterTurns, mostArcPieces));
}

struct ArcNet {
    std::vector<Vec3d> points;
    std::vector<double> weights;
    std::vector<double> knots;
};

// The pieces of the arc about `center` in its z plane, each starting where the last one ended (as
// computed: the final point is not forced onto the end angle).
ArcNet arcNet(Vec3d center, double radius, double startAngle, double sweep) {
    const int64_t pieces = arcPieceCount(sweep);
    const double delta = sweep / static_cast<double>(pieces);
    const double w = std::cos(delta / 2);
    const auto onCircle = [&](double angle, double distance) {
        return Vec3d{center.x + distance * std::cos(angle), center.y + distance * std::sin(angle), center.z};
    };
    ArcNet net;
    const size_t pointCount = static_cast<size_t>(2 * pieces + 1);
    net.points.reserve(pointCount);
    net.weights.reserve(pointCount);
    net.knots.reserve(pointCount + 3);
    for (int64_t i = 0; i < pieces; ++i) {
        const double a0 = delta * static_cast<double>(i) + startAngle;
        const double a1 = a0 + delta;
        const double middle = (a0 + a1) * 0.5;
        if (i == 0) {
            net.points.push_back(onCircle(a0, radius));
            net.weights.push_back(1);
        }
        net.points.push_back(onCircle(middle, radius / w));
        net.weights.push_back(w);
        net.points.push_back(onCircle(a1, radius));
        net.weights.push_back(1);
    }
    net.knots.insert(net.knots.end(), 3, 0.0);
    for (int64_t i = 1; i < pieces; ++i) {
        const double knot = static_cast<double>(i) / static_cast<double>(pieces);
        net.knots.insert(net.knots.end(), 2, knot);
    }
    net.knots.insert(net.knots.end(), 3, 1.0);
    return net;
}

// The unit chord direction and half the chord of an arc through two points, after the checks both
// arc-through-points makers share. A chord of NaN length defines no plane and counts as too short.
struct Chord {
    Vec3d direction;
    double half;
};

Chord chordBetween(Vec3d from, Vec3d to, double radius) {
    const Vec3d chord = to - from;
    const double d = length(chord);
    if (!(d >= shortestChord)) throw ArcError(ArcError::CoincidentPoints{});
    const double half = d * 0.5;
    if (radius < half - arcRadiusAllowance(half)) throw ArcError(ArcError::RadiusTooSmall{radius, half});
    return {chord / d, half};
}

// Distance from the chord's middle to the centre; 0 where the radius is at most half the chord.
double centreOffset(double radius, double half) {
    const double h2 = radius * radius - half * half;
    return h2 > 0 ? std::sqrt(h2) : 0;
}

// The counterclockwise sweep from angle θs to angle θt, in (0, 2π].
double counterclockwiseSweep(double startAngle, double endAngle) {
    const double sweep = endAngle - startAngle;
    return sweep <= 0 ? sweep + twoPi : sweep;
}

// The signed sweep for the direction, given the counterclockwise sweep L and O = 2π − L:
// counterclockwise takes the shorter of the two, clockwise the longer; a tie (within
// sweepTieTolerance) is settled by the sign of tieBreak.
double chosenSweep(ArcDirection direction, double ccw, double tieBreak) {
    const double cw = twoPi - ccw;
    if (direction == ArcDirection::counterclockwise) {
        if (ccw < cw - sweepTieTolerance) return ccw;
        if (cw < ccw - sweepTieTolerance) return -cw;
        return tieBreak > 0 ? ccw : -cw;
    }
    if (cw + sweepTieTolerance < ccw) return ccw;
    if (ccw + sweepTieTolerance < cw) return -cw;
    return tieBreak <= 0 ? ccw : -cw;
}

// A copy of the curve with new control points and its own degree, weights, knots and tolerance.
template <class Map>
NURBSCurve withMappedPoints(const NURBSCurve& curve, Map map) {
    std::vector<Vec3d> points;
    points.reserve(curve.controlPoints().size());
    for (const Vec3d& p : curve.controlPoints()) points.push_back(map(p));
    return NURBSCurve(curve.degree(), std::move(points), curve.weights(), curve.knots(), curve.tolerance());
}

}  // namespace

ArcError::ArcError(Case c) : ZintrelError(arcErrorMessage(c)), value_(std::move(c)) {}

NURBSCurve NURBSCurve::line(Vec3d from, Vec3d to, double tolerance) {
    return NURBSCurve(1, {from, to}, listOf(lineWeights), listOf(lineKnots), tolerance);
}

NURBSCurve NURBSCurve::arc(Vec3d center, double radius, Angle startAngle, Angle endAngle,
                           const std::optional<Plane>& plane, double tolerance) {
    const double sweep = reducedSweep(sweepBetween(startAngle, endAngle));
    ArcNet net = arcNet(center, radius, startAngle.radians(), sweep);
    if (plane) {
        for (Vec3d& p : net.points) p = p - center;
        net.points = placedInPlane(std::move(net.points), *plane);
    }
    return NURBSCurve(2, std::move(net.points), std::move(net.weights), std::move(net.knots), tolerance);
}

NURBSCurve NURBSCurve::arc(Vec3d from, Vec3d to, double radius, ArcDirection direction, const Plane& plane,
                           double tolerance) {
    const Chord chord = chordBetween(from, to, radius);
    const Vec3d x = chord.direction;
    // The in-plane perpendicular; NaN (a NaN normal) defines no plane either.
    const Vec3d perpendicular = cross(plane.normal, x);
    const double perpendicularLength = length(perpendicular);
    if (!(perpendicularLength >= shortestChord)) throw ArcError(ArcError::CoincidentPoints{});
    const Vec3d y = perpendicular / perpendicularLength;

    const Vec3d centre = (from + to) * 0.5 + centreOffset(radius, chord.half) * y;
    const Vec3d toStart = from - centre;
    const Vec3d toEnd = to - centre;
    const double startAngle = std::atan2(dot(y, toStart), dot(x, toStart));
    const double ccw = counterclockwiseSweep(startAngle, std::atan2(dot(y, toEnd), dot(x, toEnd)));
    const double sweep = chosenSweep(direction, ccw, std::cos(startAngle));

    // Built about the origin in the (x, y) frame, then carried into place.
    const NURBSCurve local = arc(Vec3d{0, 0, 0}, radius, Angle::rad(startAngle),
                                 Angle::rad(startAngle + sweep), std::nullopt, tolerance);
    std::vector<Vec3d> points;
    points.reserve(local.controlPoints().size());
    for (const Vec3d& q : local.controlPoints()) points.push_back((centre + q.x * x) + q.y * y);
    return NURBSCurve(2, std::move(points), local.weights(), local.knots(), tolerance);
}

NURBSCurve NURBSCurve::arc(Vec3d from, Vec3d to, double radius, ArcDirection direction, double tolerance) {
    const Chord chord = chordBetween(from, to, radius);
    const Vec3d x = chord.direction;
    // The chord turned a quarter about +Z, not normalised again. Its length is that of the chord's
    // projection onto XY, and a chord along Z has none to turn.
    const Vec3d y{-x.y, x.x, 0};
    if (!(length(y) >= shortestChord)) throw ArcError(ArcError::CoincidentPoints{});

    const Vec3d centre = (from + to) / 2.0 + centreOffset(radius, chord.half) * y;
    const Vec3d toStart = from - centre;
    const Vec3d toEnd = to - centre;
    const double startAngle = std::atan2(toStart.y, toStart.x);
    const double ccw = counterclockwiseSweep(startAngle, std::atan2(toEnd.y, toEnd.x));
    // Which side of the start radius the centre offset points to: positive when y turns
    // counterclockwise from the start direction.
    const double side = (-std::sin(startAngle)) * y.x + std::cos(startAngle) * y.y;
    const double sweep = chosenSweep(direction, ccw, side);
    return arc(centre, radius, Angle::rad(startAngle), Angle::rad(startAngle + sweep), std::nullopt,
               tolerance);
}

NURBSCurve NURBSCurve::circle(double radius, const std::optional<Plane>& plane, double tolerance) {
    const double r = radius;
    std::vector<Vec3d> points{{r, 0, 0},   {r, r, 0},  {-r, r, 0}, {-r, 0, 0},
                              {-r, -r, 0}, {r, -r, 0}, {r, 0, 0}};
    if (plane) points = placedInPlane(std::move(points), *plane);
    return NURBSCurve(2, std::move(points), listOf(circleWeights), listOf(circleKnots), tolerance);
}

NURBSCurve NURBSCurve::ellipse(double semiMajor, double semiMinor, Vec3d center, std::optional<Vec3d> uAxis,
                               std::optional<Vec3d> vAxis, const std::optional<Plane>& plane,
                               double tolerance) {
    const double a = semiMajor;
    const double b = semiMinor;
    std::vector<Vec3d> points{{a, 0, 0},   {a, b, 0},  {0, b, 0},  {-a, b, 0}, {-a, 0, 0},
                              {-a, -b, 0}, {0, -b, 0}, {a, -b, 0}, {a, 0, 0}};
    if (uAxis && vAxis) {
        for (Vec3d& p : points) p = (center + p.x * *uAxis) + p.y * *vAxis;
    } else if (plane) {
        points = placedInPlane(std::move(points), *plane);
    } else {
        for (Vec3d& p : points) p = p + center;
    }
    const double s = ellipseMiddleWeight;
    return NURBSCurve(2, std::move(points), {1, s, 1, s, 1, s, 1, s, 1}, listOf(ellipseKnots), tolerance);
}

NURBSCurve NURBSCurve::square(double side, double tolerance) {
    const double h = side / 2;
    std::vector<Vec3d> points{{h, h, 0}, {-h, h, 0}, {-h, -h, 0}, {h, -h, 0}, {h, h, 0}};
    return NURBSCurve(1, std::move(points), {1, 1, 1, 1, 1}, listOf(squareKnots), tolerance);
}

NURBSCurve NURBSCurve::translated(Vec3d offset) const& {
    return withMappedPoints(*this, [&](Vec3d p) { return p + offset; });
}

NURBSCurve NURBSCurve::translated(Vec3d offset) && {
    for (Vec3d& p : ownLists().controlPoints()) p = p + offset;
    recheckAndCache();
    return std::move(*this);
}

NURBSCurve NURBSCurve::scaled(double factor) const {
    return withMappedPoints(*this, [&](Vec3d p) { return p * factor; });
}

NURBSCurve NURBSCurve::scaled(double factor, Vec3d center) const& {
    return withMappedPoints(*this, [&](Vec3d p) { return (p - center) * factor + center; });
}

NURBSCurve NURBSCurve::scaled(double factor, Vec3d center) && {
    for (Vec3d& p : ownLists().controlPoints()) p = (p - center) * factor + center;
    recheckAndCache();
    return std::move(*this);
}

NURBSCurve NURBSCurve::reversed() const& {
    // A moved-from curve has no lists to keep it in.
    if (lists_) {
        if (std::shared_ptr<const NURBSCurve> kept = lists_.reversed().get()) return *kept;
    }
    const double ends = paramRange_.lower + paramRange_.upper;
    std::vector<double> knots;
    const std::span<const double> ownKnots = this->knots();
    knots.reserve(ownKnots.size());
    for (auto k = ownKnots.rbegin(); k != ownKnots.rend(); ++k) knots.push_back(ends - *k);
    const std::span<const Vec3d> points = controlPoints();
    const std::span<const double> ownWeights = weights();
    NURBSCurve made(degree_, {points.rbegin(), points.rend()}, {ownWeights.rbegin(), ownWeights.rend()},
                    std::move(knots), tolerance_);
    if (!lists_ || points.size() > maxKeptReversal) return made;
    return *lists_.reversed().keep(std::make_shared<const NURBSCurve>(std::move(made)));
}

NURBSCurve NURBSCurve::reversed() && {
    // Lists that other curves share (a curve read out of the store) are reversed once for all of them.
    if (lists_.isShared()) return std::as_const(*this).reversed();
    const double ends = paramRange_.lower + paramRange_.upper;
    Lists& lists = ownLists();
    std::ranges::reverse(lists.controlPoints());
    std::ranges::reverse(lists.weights());
    std::ranges::reverse(lists.knots());
    for (double& k : lists.knots()) k = ends - k;
    recheckAndCache();
    return std::move(*this);
}

Vec3d NURBSCurve::controlPointCentroid() const {
    const std::span<const Vec3d> points = controlPoints();
    if (points.empty()) return {};
    Vec3d sum{0, 0, 0};
    for (const Vec3d& p : points) sum += p;
    return sum / static_cast<double>(points.size());
}

void Codec<ArcDirection>::encode(Encoder& encoder, ArcDirection direction) {
    encodeEnumCase(encoder, direction, arcDirectionCaseNames);
}

ArcDirection Codec<ArcDirection>::decode(const Decoder& decoder) {
    return decodeEnumCase<ArcDirection>(decoder, arcDirectionCaseNames);
}

}  // namespace zintrel
