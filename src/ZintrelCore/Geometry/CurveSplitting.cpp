// Cutting curves by knot insertion: the knot span search, knot multiplicity, splitting a curve in
// two at a parameter (Boehm's insertion on the homogeneous control points until the knot is
// repeated `degree` times) and the piece between two parameters.
#include <algorithm>
#include <cmath>
#include <algorithm>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"

namespace zintrel {
namespace {

// Knots this close to a parameter are the same knot.
constexpr double knotMatchTolerance = 1e-10;
// Below this a weight or a knot span is treated as zero.
constexpr double zeroGuard = 1e-14;

[[noreturn]] void throwRelation(int64_t degree, const std::vector<double>& knots, const std::vector<Vec4d>& points) {
    throw NURBSCurveError(NURBSCurveError::InvalidRelation{degree, std::ssize(knots), std::ssize(points)});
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
        const double alpha = std::abs(span) < zeroGuard ? 0.0 : (u - knots[i]) / span;
        q[i] = points[i - 1] * (1 - alpha) + points[i] * alpha;
    }
    for (int64_t i = k + 1; i <= n; ++i) q[i] = points[i - 1];
    knots.insert(knots.begin() + k + 1, u);
    points = std::move(q);
}

NURBSCurve fromHomogeneous(int64_t degree, const std::vector<Vec4d>& points, std::vector<double> knots,
                           double tolerance) {
    std::vector<Vec3d> controlPoints;
    std::vector<double> weights;
    controlPoints.reserve(points.size());
    weights.reserve(points.size());
    for (const Vec4d& h : points) {
        if (std::abs(h.w) > zeroGuard) {
            controlPoints.emplace_back(h.x / h.w, h.y / h.w, h.z / h.w);
            weights.push_back(h.w);
        } else {
            controlPoints.emplace_back(h.x, h.y, h.z);
            weights.push_back(1.0);
        }
    }
    return NURBSCurve(degree, std::move(controlPoints), std::move(weights), std::move(knots), tolerance);
}

}  // namespace

int64_t NURBSCurve::findKnotSpan(double t, const std::vector<double>& knots, int64_t degree) {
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
    return std::ranges::count_if(knots(), [t](double k) { return std::abs(k - t) < knotMatchTolerance; });
}

std::pair<NURBSCurve, NURBSCurve> NURBSCurve::split(double t) const {
    const int64_t p = degree_;
    std::vector<double> knots = this->knots();
    std::vector<Vec4d> points = homogeneousControlPoints();
    double u = std::max(std::min(t, paramRange_.upper), paramRange_.lower);
    if (!std::isfinite(u)) throwRelation(p, knots, points);
    const int64_t s = knotMultiplicity(u);
    // Beyond the degree (a clamped end) there is no piece on one side to return.
    if (s > p) throwRelation(p, knots, points);
    // A knot that counts as u is u: inserting a second, slightly different value would leave a
    // sliver span between them.
    if (s > 0) {
        for (double k : this->knots()) {
            if (std::abs(k - u) < knotMatchTolerance) {
                u = k;
                break;
            }
        }
    }
    for (int64_t i = 0; i < p - s; ++i) insertKnot(u, p, knots, points);

    const int64_t m = std::ssize(knots);
    const int64_t n = std::ssize(points);
    const int64_t k = findKnotSpan(u, knots, p);
    if (m < k + 2 || k - p < 0 || k - p >= n) throwRelation(p, knots, points);

    std::vector<double> leftKnots(knots.begin(), knots.begin() + k + 2);
    std::fill(leftKnots.end() - (p + 1), leftKnots.end(), u);
    std::vector<Vec4d> leftPoints(points.begin(), points.begin() + (k - p + 1));
    std::vector<double> rightKnots(knots.begin() + (k - p), knots.end());
    std::fill(rightKnots.begin(), rightKnots.begin() + (p + 1), u);
    std::vector<Vec4d> rightPoints(points.begin() + (k - p), points.end());
    return {fromHomogeneous(p, leftPoints, std::move(leftKnots), tolerance_),
            fromHomogeneous(p, rightPoints, std::move(rightKnots), tolerance_)};
}

NURBSCurve NURBSCurve::restartedAt(double t) const {
    const double lo = paramRange_.lower;
    const double hi = paramRange_.upper;
    if (!(std::abs(t - lo) >= knotMatchTolerance && std::abs(t - hi) >= knotMatchTolerance))
        return *this;
    const int64_t p = degree_;
    const auto [left, right] = split(t);
    // The pieces meet at the old ends, one point in space whose weights may differ: the left
    // piece's homogeneous points scaled so its first weight is the right piece's last (the same
    // rational curve), then that first point dropped.
    const std::vector<Vec4d>& leftPoints = left.homogeneousControlPoints();
    std::vector<Vec4d> points = right.homogeneousControlPoints();
    const double scale = points.back().w / leftPoints.front().w;
    for (size_t i = 1; i < leftPoints.size(); ++i) points.push_back(leftPoints[i] * scale);
    // The right piece's knots but the last, then the left piece's past its start run, moved on by
    // the range's width; all moved back by t − lo so that the range stays as it was.
    const std::vector<double>& rightKnots = right.knots();
    const std::vector<double>& leftKnots = left.knots();
    std::vector<double> knots;
    knots.reserve(rightKnots.size() + leftKnots.size());
    for (size_t i = 0; i + 1 < rightKnots.size(); ++i) knots.push_back(rightKnots[i] - (t - lo));
    for (size_t i = static_cast<size_t>(p) + 1; i < leftKnots.size(); ++i)
        knots.push_back(leftKnots[i] + (hi - lo) - (t - lo));
    std::fill(knots.begin(), knots.begin() + (p + 1), lo);
    std::fill(knots.end() - (p + 1), knots.end(), hi);
    return fromHomogeneous(p, points, std::move(knots), tolerance_);
}

NURBSCurve NURBSCurve::subCurve(double from, double to) const {
    const double lo = paramRange_.lower;
    const double hi = paramRange_.upper;
    const double a = std::max(std::min(from, hi), lo);
    const double b = std::max(std::min(to, hi), lo);
    // An empty or reversed interval has no piece; refuse it rather than return a curve of the
    // wrong direction or none at all.
    if (!(b - a > knotMatchTolerance)) throwRelation(degree_, knots(), homogeneousControlPoints());
    // The end test needs some width: with a tolerance of 0 an end parameter would be "cut" at a
    // clamped end knot, where no split exists.
    const double endSlack = std::max(tolerance_, knotMatchTolerance);
    const bool atStart = std::abs(a - lo) < endSlack;
    const bool atEnd = std::abs(b - hi) < endSlack;
    if (atStart && atEnd) return *this;
    if (atStart) return split(b).first;
    if (atEnd) return split(a).second;
    return split(a).second.split(b).first;
}

std::pair<NURBSCurve2D, NURBSCurve2D> NURBSCurve2D::split(double t) const {
    auto [left, right] = curve3D_.split(t);
    return {NURBSCurve2D(std::move(left)), NURBSCurve2D(std::move(right))};
}

NURBSCurve2D NURBSCurve2D::subCurve(double from, double to) const {
    return NURBSCurve2D(curve3D_.subCurve(from, to));
}

}  // namespace zintrel
