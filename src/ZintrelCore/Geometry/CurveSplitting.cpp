// Cutting curves by knot insertion: the knot span search, knot multiplicity, splitting a curve in
// two at a parameter (Boehm's insertion on the homogeneous control points until the knot is
// repeated `degree` times) and the piece between two parameters.
#include <algorithm>
#include <cmath>
#include <optional>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel {
namespace {

// A homogeneous weight no larger than this (unitless: the weights a curve is made with are about 1)
// has vanished, and the point is read as it stands rather than divided by it. Not the knots'
// question (repeatedKnotSpan): a weight is no difference of parameters.
constexpr double vanishedWeight = 1e-14;

[[noreturn]] void throwRelation(int64_t degree, std::span<const double> knots,
                                std::span<const Vec4d> points) {
    throw NURBSCurveError(NURBSCurveError::InvalidRelation{degree, std::ssize(knots), std::ssize(points)});
}

// How two parameters of a curve being cut are judged one place: a curve in space by the length
// between them as well, a (u, v) curve by the rounding of its parameters alone, and a curve started
// again elsewhere by the gap in its parameter alone (byParameter): a surface's rows are each started
// again at one parameter, and must each get the same knots whatever their lengths (a pole row has
// none).
enum class Judged { inSpace, byRounding, byParameter };

// Two parameters this near (parameter units) were one place wherever a curve was cut, and a range
// end within the curve's tolerance (at least this) of a cut its end.
constexpr double parameterGap = 1e-10;

// Whether the parameters a and b of the curve are one place, so that a cut at one is a cut at the
// other and the piece between them is none: they differ by no more than the rounding of parameters
// that size, or by less than the gap given (parameter units) where, on a curve in space, the stretch
// between them has no length there either (noLengthBetween, at the tolerance the curve records). A
// gap in parameter units alone is a different length on every curve: a line 1e7 long over 0 … 1
// covers 1e-3 of space in 1e-10 of it, which the gap took for one place (the piece refused, or a cut
// moved onto a knot or a range end 1e-3 away). A (u, v) curve's lengths are parameters of a surface
// it does not know: whoever cuts it judges its pieces on the surface, and it is cut where it is asked.
bool onePlace(const NURBSCurve& curve, double a, double b, Judged judged, double gap = parameterGap) {
    const double apart = std::abs(a - b);
    if (apart <= roundingAt(std::max(std::abs(a), std::abs(b)))) return true;
    if (judged == Judged::byRounding || !(apart < gap)) return false;
    return judged == Judged::byParameter || noLengthBetween(curve, a, b, curve.tolerance());
}

// The knot u lies at (onePlace), the nearest where several do, or none.
std::optional<double> knotAt(const NURBSCurve& curve, double u, Judged judged) {
    std::optional<double> nearest;
    for (const double k : curve.knots())
        if (!nearest || std::abs(k - u) < std::abs(*nearest - u)) nearest = k;
    if (nearest && onePlace(curve, *nearest, u, judged)) return nearest;
    return std::nullopt;
}

int64_t multiplicityAt(const NURBSCurve& curve, double t, Judged judged) {
    const std::optional<double> knot = knotAt(curve, t, judged);
    return knot ? std::ranges::count(curve.knots(), *knot) : 0;
}

// One insertion of u into (knots, points), in place.
void insertKnot(double u, int64_t p, std::vector<double>& knots, std::vector<Vec4d>& points) {
    const int64_t m = std::ssize(knots);
    const int64_t n = std::ssize(points);
    const int64_t k = NURBSCurve::findKnotSpan(u, knots, p);
    if (k < 0 || k >= m || k - p + 1 <= 0 || k >= n || k + p >= m) throwRelation(p, knots, points);
    std::vector<Vec4d> q(static_cast<size_t>(n + 1));
    for (int64_t i = 0; i <= k - p; ++i) q[i] = points[i];
    for (int64_t i = k - p + 1; i <= k; ++i) {
        const double span = knots[i + p] - knots[i];
        const double alpha = std::abs(span) < repeatedKnotSpan ? 0.0 : (u - knots[i]) / span;
        q[i] = points[i - 1] * (1 - alpha) + points[i] * alpha;
    }
    for (int64_t i = k + 1; i <= n; ++i) q[i] = points[i - 1];
    knots.insert(knots.begin() + k + 1, u);
    points = std::move(q);
}

NURBSCurve fromHomogeneous(int64_t degree, std::span<const Vec4d> points, std::vector<double> knots,
                           double tolerance) {
    std::vector<Vec3d> controlPoints;
    std::vector<double> weights;
    controlPoints.reserve(points.size());
    weights.reserve(points.size());
    for (const Vec4d& h : points) {
        if (std::abs(h.w) > vanishedWeight) {
            controlPoints.emplace_back(h.x / h.w, h.y / h.w, h.z / h.w);
            weights.push_back(h.w);
        } else {
            controlPoints.emplace_back(h.x, h.y, h.z);
            weights.push_back(1.0);
        }
    }
    return NURBSCurve(degree, std::move(controlPoints), std::move(weights), std::move(knots), tolerance);
}

std::pair<NURBSCurve, NURBSCurve> splitCurve(const NURBSCurve& curve, double t, Judged judged) {
    const int64_t p = curve.degree();
    const ClosedRange range = curve.parameterRange();
    std::vector<double> knots = copiedList(curve.knots());
    std::vector<Vec4d> points = copiedList(curve.homogeneousControlPoints());
    double u = std::max(std::min(t, range.upper), range.lower);
    if (!std::isfinite(u)) throwRelation(p, knots, points);
    // A knot at the place of u is u: inserting a second, slightly different value would leave a
    // piece of no length between them.
    const std::optional<double> knot = knotAt(curve, u, judged);
    const int64_t s = knot ? std::ranges::count(knots, *knot) : 0;
    // Beyond the degree (a clamped end) there is no piece on one side to return.
    if (s > p) throwRelation(p, knots, points);
    if (knot) u = *knot;
    for (int64_t i = 0; i < p - s; ++i) insertKnot(u, p, knots, points);

    const int64_t m = std::ssize(knots);
    const int64_t n = std::ssize(points);
    const int64_t k = NURBSCurve::findKnotSpan(u, knots, p);
    if (m < k + 2 || k - p < 0 || k - p >= n) throwRelation(p, knots, points);

    std::vector<double> leftKnots(knots.begin(), knots.begin() + k + 2);
    std::fill(leftKnots.end() - (p + 1), leftKnots.end(), u);
    std::vector<Vec4d> leftPoints(points.begin(), points.begin() + (k - p + 1));
    std::vector<double> rightKnots(knots.begin() + (k - p), knots.end());
    std::fill(rightKnots.begin(), rightKnots.begin() + (p + 1), u);
    std::vector<Vec4d> rightPoints(points.begin() + (k - p), points.end());
    return {fromHomogeneous(p, leftPoints, std::move(leftKnots), curve.tolerance()),
            fromHomogeneous(p, rightPoints, std::move(rightKnots), curve.tolerance())};
}

NURBSCurve restartCurve(const NURBSCurve& curve, double t, Judged judged) {
    const ClosedRange range = curve.parameterRange();
    const double lo = range.lower;
    const double hi = range.upper;
    if (std::isnan(t) || onePlace(curve, t, lo, judged) || onePlace(curve, t, hi, judged)) return curve;
    const int64_t p = curve.degree();
    const auto [left, right] = splitCurve(curve, t, judged);
    // The pieces meet at the old ends, one point in space whose weights may differ: the left
    // piece's homogeneous points scaled so its first weight is the right piece's last (the same
    // rational curve), then that first point dropped.
    const std::span<const Vec4d> leftPoints = left.homogeneousControlPoints();
    std::vector<Vec4d> points = copiedList(right.homogeneousControlPoints());
    const double scale = points.back().w / leftPoints.front().w;
    for (size_t i = 1; i < leftPoints.size(); ++i) points.push_back(leftPoints[i] * scale);
    // The right piece's knots but the last, then the left piece's past its start run, moved on by
    // the range's width; all moved back by t − lo so that the range stays as it was.
    const std::span<const double> rightKnots = right.knots();
    const std::span<const double> leftKnots = left.knots();
    std::vector<double> knots;
    knots.reserve(rightKnots.size() + leftKnots.size());
    for (size_t i = 0; i + 1 < rightKnots.size(); ++i) knots.push_back(rightKnots[i] - (t - lo));
    for (size_t i = static_cast<size_t>(p) + 1; i < leftKnots.size(); ++i)
        knots.push_back(leftKnots[i] + (hi - lo) - (t - lo));
    std::fill(knots.begin(), knots.begin() + (p + 1), lo);
    std::fill(knots.end() - (p + 1), knots.end(), hi);
    return fromHomogeneous(p, points, std::move(knots), curve.tolerance());
}

NURBSCurve pieceOf(const NURBSCurve& curve, double from, double to, Judged judged) {
    const ClosedRange range = curve.parameterRange();
    const double lo = range.lower;
    const double hi = range.upper;
    const double a = std::max(std::min(from, hi), lo);
    const double b = std::max(std::min(to, hi), lo);
    // An empty, reversed or pointlike interval has no piece; refuse it rather than return a curve of
    // the wrong direction or of no length.
    if (!(b > a) || onePlace(curve, a, b, judged))
        throwRelation(curve.degree(), curve.knots(), curve.homogeneousControlPoints());
    // An end at the place of a range end is not cut there: no split exists at a clamped end knot.
    const double endGap = std::max(curve.tolerance(), parameterGap);
    const bool atStart = onePlace(curve, a, lo, judged, endGap);
    const bool atEnd = onePlace(curve, b, hi, judged, endGap);
    if (atStart && atEnd) return curve;
    if (atStart) return splitCurve(curve, b, judged).first;
    if (atEnd) return splitCurve(curve, a, judged).second;
    return splitCurve(splitCurve(curve, a, judged).second, b, judged).first;
}

}  // namespace

int64_t NURBSCurve::findKnotSpan(double t, std::span<const double> knots, int64_t degree) {
    const int64_t m = std::ssize(knots);
    const int64_t p = degree;
    if (p < 0) return 0;
    if (m - p - 2 < 0) return m > 0 ? std::min(m - 1, p) : std::min(p, int64_t{0});
    const int64_t n = m - p - 1;
    if (t >= knots[n]) return n - 1;
    if (t <= knots[p]) return p;
    int64_t low = p;
    int64_t high = n;
    int64_t mid = (m - 1) / 2;
    while (mid >= 0 && mid + 1 < m && !(knots[mid] <= t && t < knots[mid + 1])) {
        if (t < knots[mid]) {
            high = mid;
        } else {
            low = mid;
        }
        const int64_t next = (low + high) / 2;
        if (next == mid) break;
        mid = next;
    }
    return std::max(std::min(mid, m - 1), int64_t{0});
}

int64_t NURBSCurve::knotMultiplicity(double t) const {
    return multiplicityAt(*this, t, Judged::inSpace);
}

std::pair<NURBSCurve, NURBSCurve> NURBSCurve::split(double t) const {
    return splitCurve(*this, t, Judged::inSpace);
}

NURBSCurve NURBSCurve::restartedAt(double t) const {
    return restartCurve(*this, t, Judged::byParameter);
}

NURBSCurve NURBSCurve::subCurve(double from, double to) const {
    return pieceOf(*this, from, to, Judged::inSpace);
}

int64_t NURBSCurve2D::knotMultiplicity(double t) const {
    return multiplicityAt(curve3D_, t, Judged::byRounding);
}

std::pair<NURBSCurve2D, NURBSCurve2D> NURBSCurve2D::split(double t) const {
    auto [left, right] = splitCurve(curve3D_, t, Judged::byRounding);
    return {NURBSCurve2D(std::move(left)), NURBSCurve2D(std::move(right))};
}

NURBSCurve2D NURBSCurve2D::restartedAt(double t) const {
    return NURBSCurve2D(restartCurve(curve3D_, t, Judged::byParameter));
}

NURBSCurve2D NURBSCurve2D::subCurve(double from, double to) const {
    return NURBSCurve2D(pieceOf(curve3D_, from, to, Judged::byRounding));
}

}  // namespace zintrel
