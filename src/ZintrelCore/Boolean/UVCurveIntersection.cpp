// Crossings of (u, v) curves and the point-in-trim-loop test.
#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <span>

namespace zintrel {
namespace {

constexpr double singularGuard = 1e-14;   // Newton's 2×2 determinant (parameter units²)
constexpr double parameterMargin = 0.1;   // how far Newton may stray past a range (parameter units)
constexpr int sampleCount = 33;           // 32 chords per curve
constexpr int newtonSteps = 20;
// Steps past the tolerance while they still bring the curves closer (see newtonRefine2D).
constexpr int64_t polishSteps = 3;
constexpr int footSteps = 8;
// Points of a run of two curves along each other tested between a crossing and a curve's end.
constexpr int runSamples = 8;
// Tangents closer to parallel than this sine (unitless) touch rather than cross.
constexpr double touchingSine = 1e-3;
// Two refinements of one crossing agree in their parameters to rounding; this fraction of each
// range (unitless) tells a repeat from a second crossing close by.
constexpr double sameParameterFraction = 1e-4;
// Evaluated curve points may stray from their control points' box by rounding: this share of the
// box's largest coordinate covers it.
constexpr double boxRounding = 1e-9;
// Tolerances (parameter units, as the curves' points): points of two curves this near one another
// meet, so a crossing Newton ends on is one where they lie this near, curves touch along the
// stretch where they lie this near, and boxes of curves or chords this near one another are not
// apart.
constexpr double meetFactor = 10;
// Tolerances (parameter units): two crossings found this near one another are one.
constexpr double repeatCrossingFactor = 100;

std::vector<double> sampleParameters(const NURBSCurve2D& c) {
    const ClosedRange r = c.parameterRange();
    std::vector<double> t(sampleCount);
    for (int i = 0; i < sampleCount; ++i) t[i] = r.lower + r.width() * i / (sampleCount - 1);
    return t;
}

// Chords per curve for the winding count (8 for degrees 2 and 3, 32 above) are taken per knot span:
// eight chords of a whole circle drawn as one curve make an octagon, whose sides pass a twelfth of
// the radius inside the circle, and points there would count as outside. Where the point lies
// within the curve's control polygon's box, close enough for the chords' sagitta to matter, each
// span gets eight times as many.
constexpr int chordsPerSpan = 8;
constexpr int chordsPerSpanHighDegree = 32;
constexpr int nearPointRefinement = 8;

// Hands each chord point of the curve to `visit` in order, without a list of them: the inside
// tests run for every ray hit and every sample of a boolean, and a list (and a copy of the control
// points for their box) per curve and test was much of their cost.
template <class Visit>
void forEachChordPoint(const NURBSCurve2D& c, Vec2d point, Visit&& visit) {
    const std::span<const Vec3d> hull = c.curve3D().controlPoints();
    if (c.degree() == 1) {
        for (const Vec3d& q : hull) visit(Vec2d{q.x, q.y});
        return;
    }
    const ClosedRange r = c.parameterRange();
    int spans = 0;
    const std::span<const double> knots = c.knots();
    for (size_t k = 1; k < knots.size(); ++k) {
        if (knots[k] > knots[k - 1] && knots[k - 1] >= r.lower && knots[k] <= r.upper) ++spans;
    }
    int pieces = std::max(spans, 1) * (c.degree() <= 3 ? chordsPerSpan : chordsPerSpanHighDegree);
    double loX = hull.front().x, hiX = loX, loY = hull.front().y, hiY = loY;
    for (const Vec3d& q : hull) {
        loX = std::min(loX, q.x);
        hiX = std::max(hiX, q.x);
        loY = std::min(loY, q.y);
        hiY = std::max(hiY, q.y);
    }
    if (point.x >= loX && point.x <= hiX && point.y >= loY && point.y <= hiY) pieces *= nearPointRefinement;
    for (int k = 0; k <= pieces; ++k) visit(c.point(r.lower + r.width() * k / pieces));
}

}  // namespace

std::optional<std::vector<Curve2DIntersectionPoint>> tryLineLineIntersection(const NURBSCurve2D& first,
                                                                            const NURBSCurve2D& second,
                                                                            double tolerance) {
    if (!isSegment(first) || !isSegment(second)) return std::nullopt;
    const ClosedRange r1 = first.parameterRange();
    const ClosedRange r2 = second.parameterRange();
    const Vec2d p0 = first.point(r1.lower);
    const Vec2d p1 = first.point(r1.upper);
    const Vec2d q0 = second.point(r2.lower);
    const Vec2d q1 = second.point(r2.upper);
    const Vec2d r = p1 - p0;
    const Vec2d s = q1 - q0;
    const Vec2d d = q0 - p0;
    const double den = r.x * s.y - s.x * r.y;
    if (!(std::abs(den) >= parallelSegmentsCross)) return std::vector<Curve2DIntersectionPoint>{};
    const double t = (d.x * s.y - d.y * s.x) / den;
    const double u = (d.x * r.y - d.y * r.x) / den;
    if (!(t >= -tolerance && t <= 1 + tolerance && u >= -tolerance && u <= 1 + tolerance))
        return std::vector<Curve2DIntersectionPoint>{};
    const double onFirst = r1.lower + r1.width() * t;
    const double onSecond = r2.lower + r2.width() * u;
    return std::vector<Curve2DIntersectionPoint>{{onFirst, onSecond, first.point(onFirst)}};
}

std::optional<Curve2DIntersectionPoint> newtonRefine2D(const NURBSCurve2D& first, const NURBSCurve2D& second,
                                                       double tA, double tB, double tolerance,
                                                       int64_t maxIterations) {
    const ClosedRange ra = first.parameterRange();
    const ClosedRange rb = second.parameterRange();
    // One Newton step from (tA, tB) where the curves lie e = pA − pB apart, kept within the margin
    // past the ranges; nothing where the tangents are parallel.
    const auto step = [&](double& a, double& b, Vec2d e) {
        const Vec2d dA = first.derivative(a);
        const Vec2d dB = second.derivative(b);
        const double det = dB.x * dA.y - dA.x * dB.y;
        if (!(std::abs(det) >= singularGuard)) return false;
        a = std::max(std::min(a + (e.x * dB.y - e.y * dB.x) / det, ra.upper + parameterMargin), ra.lower - parameterMargin);
        b = std::max(std::min(b + (e.x * dA.y - e.y * dA.x) / det, rb.upper + parameterMargin), rb.lower - parameterMargin);
        return true;
    };
    for (int64_t i = 0; i < maxIterations; ++i) {
        Vec2d pA = first.point(tA);
        Vec2d pB = second.point(tB);
        if (length(pA - pB) < tolerance) {
            // Within the tolerance in the parameter plane is not yet on both curves: a parameter
            // unit may span many model units (a plate's top of 10 parameterised 0 … 1), and the
            // crossing becomes a vertex every face meeting there must reach. Newton converges
            // quadratically, so the steps go on while they bring the curves closer, within the
            // ranges (curves that run together within the tolerance would be followed out of them).
            for (int64_t polish = 0; polish < polishSteps && length(pA - pB) > 0; ++polish) {
                double a = tA;
                double b = tB;
                if (!step(a, b, pA - pB)) break;
                a = std::clamp(a, std::min(tA, ra.lower), std::max(tA, ra.upper));
                b = std::clamp(b, std::min(tB, rb.lower), std::max(tB, rb.upper));
                const Vec2d qA = first.point(a);
                const Vec2d qB = second.point(b);
                if (!(length(qA - qB) < length(pA - pB))) break;
                tA = a;
                tB = b;
                pA = qA;
                pB = qB;
            }
            if (tA >= ra.lower - tolerance && tA <= ra.upper + tolerance && tB >= rb.lower - tolerance &&
                tB <= rb.upper + tolerance)
                return Curve2DIntersectionPoint{std::max(std::min(tA, ra.upper), ra.lower),
                                                std::max(std::min(tB, rb.upper), rb.lower), (pA + pB) * 0.5};
            return std::nullopt;
        }
        if (!step(tA, tB, pA - pB)) return std::nullopt;
    }
    tA = std::max(std::min(tA, ra.upper), ra.lower);
    tB = std::max(std::min(tB, rb.upper), rb.lower);
    const Vec2d pA = first.point(tA);
    const Vec2d pB = second.point(tB);
    if (!(length(pA - pB) < meetFactor * tolerance)) return std::nullopt;
    return Curve2DIntersectionPoint{tA, tB, (pA + pB) * 0.5};
}

// The parameter of the point of the curve nearest to p, by foot steps from t (clamped to its range).
double footOn(const NURBSCurve2D& curve, Vec2d p, double t) {
    const ClosedRange r = curve.parameterRange();
    for (int k = 0; k < footSteps; ++k) {
        const Vec2d d = curve.derivative(t);
        const double dd = dot(d, d);
        if (!(dd > 0)) break;
        const double next = std::clamp(t + dot(p - curve.point(t), d) / dd, r.lower, r.upper);
        if (next == t) break;
        t = next;
    }
    return t;
}

// Where the curves run together further than a touching stretch, Newton's point lies anywhere along
// the run. An end of either curve that lies on the other, the two within ten tolerances of each
// other all the way from the point found to it, is where that curve joins or leaves the other: a
// cut that ends on a boundary it runs along (a loop on a hole's wall touching the hole's rim to the
// fourth order, cut where its trimming left the rim), whose end is the vertex every other face cut
// there meets. The end nearest the point found is the crossing.
std::optional<Curve2DIntersectionPoint> endAlongTheRun(const NURBSCurve2D& first, const NURBSCurve2D& second,
                                                       const Curve2DIntersectionPoint& found, double tolerance) {
    std::optional<Curve2DIntersectionPoint> nearest;
    double nearestDistance = std::numeric_limits<double>::infinity();
    const auto tryEnds = [&](const NURBSCurve2D& ending, const NURBSCurve2D& other, double from, double footFrom,
                             bool endingIsFirst) {
        const ClosedRange r = ending.parameterRange();
        for (const double end : {r.lower, r.upper}) {
            double foot = footFrom;
            bool together = true;
            for (int k = 1; k <= runSamples && together; ++k) {
                const Vec2d p = ending.point(from + (end - from) * k / runSamples);
                foot = footOn(other, p, foot);
                together = length(other.point(foot) - p) < (k < runSamples ? 10 : 1) * tolerance;
            }
            const Vec2d e = ending.point(end);
            const double d = length(e - found.point);
            if (!together || !(d < nearestDistance)) continue;
            nearestDistance = d;
            nearest = endingIsFirst ? Curve2DIntersectionPoint{end, foot, e} : Curve2DIntersectionPoint{foot, end, e};
        }
    };
    tryEnds(first, second, found.paramOnFirst, found.paramOnSecond, true);
    tryEnds(second, first, found.paramOnSecond, found.paramOnFirst, false);
    return nearest;
}

// Where two curves touch (a hole tangent to a side), Newton stops anywhere in the stretch where
// they lie within the tolerance of each other, which reaches about √(tolerance × radius) either
// side of the touching point: a cut there lies off both curves' true common point, and the pieces
// of the faces cut there meet their neighbours' (cut at the exact touching line) nowhere. Where the
// tangents are parallel the touching point is where the curves come closest: golden sections on
// the distance along the second curve, over the stretch within ten tolerances. Curves that run
// together further than a hundredth of the second's range overlap and keep Newton's point, unless
// an end of either lies along the run.
// Tangents at a curve's end that turn less than this (radians) from the other curve's are parallel:
// the end is the touching point. Anywhere else within the touching stretch they turn by about
// √(20 × tolerance × curvature), far more.
constexpr double endTurn = 1e-8;
// Curves running together further than this fraction of the second curve's range (unitless)
// overlap rather than touch.
constexpr double overlapShare = 1e-2;
// The search for the touching stretch starts this fraction of the second curve's range (unitless)
// either side of Newton's point, doubling.
constexpr double touchStartShare = 1e-12;
// The golden sections and halvings on the touching point stop where their stretch is this share of
// its parameter's size (unitless, at least 1): a few units in the last place, nothing left to settle.
constexpr double settledShare = 1e-15;

Curve2DIntersectionPoint touchingPoint(const NURBSCurve2D& first, const NURBSCurve2D& second,
                                       const Curve2DIntersectionPoint& found, double tolerance) {
    const Vec2d dA = first.derivative(found.paramOnFirst);
    const Vec2d dB = second.derivative(found.paramOnSecond);
    if (!(std::abs(dA.x * dB.y - dA.y * dB.x) <= touchingSine * length(dA) * length(dB))) return found;
    const ClosedRange rb = second.parameterRange();
    double s = found.paramOnFirst;
    const auto distanceAt = [&](double t) {
        const Vec2d p = second.point(t);
        s = footOn(first, p, s);
        return length(first.point(s) - p);
    };
    const double t0 = found.paramOnSecond;
    // Where the curves touch at an end of the first one (a circle's seam vertex on a side it
    // touches), beyond that end the foot stays at it and the turn says nothing: the end itself is
    // the touching point when it lies on the second curve with the tangents parallel there.
    const ClosedRange ra = first.parameterRange();
    for (const double end : {ra.lower, ra.upper}) {
        const Vec2d e = first.point(end);
        const double te = footOn(second, e, t0);
        const Vec2d a = first.derivative(end);
        const Vec2d b = second.derivative(te);
        if (std::abs(te - t0) < rb.width() * overlapShare && length(second.point(te) - e) < meetFactor * tolerance &&
            std::abs(a.x * b.y - a.y * b.x) < endTurn * length(a) * length(b))
            return {end, te, e};
    }
    double h = rb.width() * touchStartShare;
    // A side that reaches an end of the second curve's range stops there: where the curves touch
    // at that end (a hole's seam vertex on a circle touching it), the distance falls to nothing at
    // the end, and the stretch to search is the one up to it.
    const auto stillClose = [&](double t) {
        return t > rb.lower && t < rb.upper && distanceAt(t) < meetFactor * tolerance;
    };
    while (stillClose(t0 + h) || stillClose(t0 - h)) {
        h *= 2;
        if (h > rb.width() * overlapShare) return endAlongTheRun(first, second, found, tolerance).value_or(found);
    }
    double lo = std::max(t0 - h, rb.lower);
    double hi = std::min(t0 + h, rb.upper);
    constexpr double golden = 0.6180339887498949;
    for (int k = 0; k < 100 && hi - lo > settledShare * std::max(1.0, std::abs(hi)); ++k) {
        const double x1 = hi - golden * (hi - lo);
        const double x2 = lo + golden * (hi - lo);
        if (distanceAt(x1) < distanceAt(x2)) {
            hi = x2;
        } else {
            lo = x1;
        }
    }
    double t = (lo + hi) / 2;
    // The distance is flat about its least value (it grows with the square of the step), so its
    // rounding leaves the touching point unsettled over about √(ε × radius): 6e-6 on a hole of
    // radius 200. The turn between the curves' tangents changes sign there at a steady rate
    // (the difference of their curvatures), and halving on it settles the point to rounding. Where
    // it keeps its sign over the stretch, the curves touch at an end of the second one's range
    // (a hole's seam vertex), where the turn comes nearest to nothing.
    const auto turnAt = [&](double x) {
        const Vec2d p = second.point(x);
        s = footOn(first, p, s);
        const Vec2d a = first.derivative(s);
        const Vec2d b = second.derivative(x);
        return (a.x * b.y - a.y * b.x) / (length(a) * length(b));
    };
    double a = std::max(t0 - h, rb.lower);
    double b = std::min(t0 + h, rb.upper);
    const double turnA = turnAt(a);
    const double turnB = turnAt(b);
    if ((turnA < 0) != (turnB < 0)) {
        for (int k = 0; k < 100 && b - a > settledShare * std::max(1.0, std::abs(b)); ++k) {
            const double mid = (a + b) / 2;
            ((turnAt(mid) < 0) == (turnA < 0) ? a : b) = mid;
        }
        t = (a + b) / 2;
    } else if (a == rb.lower || b == rb.upper) {
        const double end = (a == rb.lower && (b != rb.upper || std::abs(turnA) < std::abs(turnB))) ? a : b;
        if (distanceAt(end) < meetFactor * tolerance) t = end;
    }
    const double d = distanceAt(t);
    if (!(d <= length(first.point(found.paramOnFirst) - second.point(found.paramOnSecond)))) return found;
    return {s, t, (first.point(s) + second.point(t)) * 0.5};
}

std::vector<Curve2DIntersectionPoint> numericalIntersection(const NURBSCurve2D& first, const NURBSCurve2D& second,
                                                            double tolerance) {
    // A curve with positive weights lies in the box of its control points: curves whose boxes are
    // apart (by more than the chords' slack) cannot cross, and need no sampling.
    const auto controlBox = [&](const NURBSCurve2D& c) -> std::optional<std::pair<Vec2d, Vec2d>> {
        if (!std::ranges::all_of(c.weights(), [](double w) { return w > 0; })) return std::nullopt;
        const std::vector<Vec2d> points = c.controlPoints();
        if (points.empty()) return std::nullopt;
        Vec2d lo = points.front();
        Vec2d hi = points.front();
        for (const Vec2d& p : points) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        return std::pair{lo, hi};
    };
    const auto boxA = controlBox(first);
    const auto boxB = controlBox(second);
    if (boxA && boxB) {
        const double slack = meetFactor * tolerance;
        if (boxA->first.x > boxB->second.x + slack || boxB->first.x > boxA->second.x + slack ||
            boxA->first.y > boxB->second.y + slack || boxB->first.y > boxA->second.y + slack)
            return {};
    }
    const std::vector<double> ta = sampleParameters(first);
    const std::vector<double> tb = sampleParameters(second);
    std::vector<Vec2d> pa(sampleCount);
    std::vector<Vec2d> pb(sampleCount);
    for (int i = 0; i < sampleCount; ++i) {
        pa[i] = first.point(ta[i]);
        pb[i] = second.point(tb[i]);
    }
    const double grow = meetFactor * tolerance;
    // A chord's box holds its curve's stretch only up to the stretch's bulge off the chord: where two
    // curves touch between samples (a circle touching a side below its lowest sample), the chords'
    // boxes keep apart by that bulge. Each box is widened by twice the distance of the stretch's
    // middle from the chord's middle, which bounds the bulge of a stretch that bends one way.
    const auto bulges = [&](const NURBSCurve2D& c, const std::vector<double>& t, const std::vector<Vec2d>& p) {
        std::vector<double> b(sampleCount - 1);
        for (int i = 0; i + 1 < sampleCount; ++i)
            b[i] = 2 * length(c.point((t[i] + t[i + 1]) / 2) - (p[i] + p[i + 1]) * 0.5);
        return b;
    };
    const std::vector<double> bulgeA = bulges(first, ta, pa);
    const std::vector<double> bulgeB = bulges(second, tb, pb);
    struct Candidate {
        double tA, tB;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i + 1 < sampleCount; ++i) {
        const double ga = grow + bulgeA[i];
        const Vec2d aLo{std::min(pa[i].x, pa[i + 1].x) - ga, std::min(pa[i].y, pa[i + 1].y) - ga};
        const Vec2d aHi{std::max(pa[i].x, pa[i + 1].x) + ga, std::max(pa[i].y, pa[i + 1].y) + ga};
        for (int j = 0; j + 1 < sampleCount; ++j) {
            const double gb = grow + bulgeB[j];
            const Vec2d bLo{std::min(pb[j].x, pb[j + 1].x) - gb, std::min(pb[j].y, pb[j + 1].y) - gb};
            const Vec2d bHi{std::max(pb[j].x, pb[j + 1].x) + gb, std::max(pb[j].y, pb[j + 1].y) + gb};
            if (aLo.x <= bHi.x && bLo.x <= aHi.x && aLo.y <= bHi.y && bLo.y <= aHi.y)
                candidates.push_back({(ta[i] + ta[i + 1]) * 0.5, (tb[j] + tb[j + 1]) * 0.5});
        }
    }
    if (candidates.empty()) return {};
    const double longer = std::max(length(pa.back() - pa.front()), length(pb.back() - pb.front()));
    const double mergeDistance = std::max(longer / 32, repeatCrossingFactor * tolerance);
    const double sameA = first.parameterRange().width() * sameParameterFraction;
    const double sameB = second.parameterRange().width() * sameParameterFraction;
    std::vector<Curve2DIntersectionPoint> accepted;
    for (const Candidate& c : candidates) {
        auto found = newtonRefine2D(first, second, c.tA, c.tB, tolerance, newtonSteps);
        if (!found) continue;
        found = touchingPoint(first, second, *found, tolerance);
        const bool repeat = std::ranges::any_of(accepted, [&](const Curve2DIntersectionPoint& a) {
            const double d = length(a.point - found->point);
            if (d < repeatCrossingFactor * tolerance) return true;
            return d < mergeDistance && std::abs(a.paramOnFirst - found->paramOnFirst) <= sameA &&
                   std::abs(a.paramOnSecond - found->paramOnSecond) <= sameB;
        });
        if (!repeat) accepted.push_back(*found);
    }
    return accepted;
}

namespace {

// How far the point lies from the box along each axis, zero where it is level with the box.
Vec2d axisDistances(const ControlBox& box, Vec2d point) {
    return {std::max({box.lo.x - point.x, 0.0, point.x - box.hi.x}),
            std::max({box.lo.y - point.y, 0.0, point.y - box.hi.y})};
}

// Level with the box along one axis, the distance is the other one's, as hypot would give it (an
// axis level with the box may give −0), and hypot costs far more.
double lengthOf(Vec2d d) {
    if (d.x == 0) return std::abs(d.y);
    if (d.y == 0) return std::abs(d.x);
    return std::hypot(d.x, d.y);
}

// Whether compare(length of d, reach) holds, for a comparison that grows with its first argument:
// hypot is never below the larger axis distance, so where that alone compares so does the length.
template <class Compare>
bool lengthCompares(Vec2d d, double reach, Compare compare) {
    if (!std::isnan(d.x) && !std::isnan(d.y) && compare(std::max(d.x, d.y), reach)) return true;
    return compare(lengthOf(d), reach);
}

}  // namespace

double ControlBox::distanceTo(Vec2d point) const {
    return lengthOf(axisDistances(*this, point));
}

bool ControlBox::isFartherThan(Vec2d point, double reach) const {
    return lengthCompares(axisDistances(*this, point), reach, std::greater<>());
}

bool ControlBox::isAtLeast(Vec2d point, double reach) const {
    return lengthCompares(axisDistances(*this, point), reach, std::greater_equal<>());
}

double ControlBox::margin() const {
    return boxRounding * std::max({1.0, std::abs(lo.x), std::abs(lo.y), std::abs(hi.x), std::abs(hi.y)});
}

ControlBox ControlBox::unitedWith(const ControlBox& other) const {
    return {{std::min(lo.x, other.lo.x), std::min(lo.y, other.lo.y)},
            {std::max(hi.x, other.hi.x), std::max(hi.y, other.hi.y)}};
}

double ControlBox::gapTo(const ControlBox& other) const {
    const double dx = std::max({lo.x - other.hi.x, other.lo.x - hi.x, 0.0});
    const double dy = std::max({lo.y - other.hi.y, other.lo.y - hi.y, 0.0});
    return std::hypot(dx, dy) - margin() - other.margin();
}

std::optional<ControlBox> controlBox(const NURBSCurve2D& curve) {
    const std::span<const Vec3d> points = curve.curve3D().controlPoints();
    const std::span<const double> weights = curve.weights();
    if (points.empty() || !std::all_of(weights.begin(), weights.end(), [](double w) { return w > 0; })) return std::nullopt;
    ControlBox box{{points.front().x, points.front().y}, {points.front().x, points.front().y}};
    for (const Vec3d& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
        box.lo = {std::min(box.lo.x, p.x), std::min(box.lo.y, p.y)};
        box.hi = {std::max(box.hi.x, p.x), std::max(box.hi.y, p.y)};
    }
    return box;
}

std::optional<ControlBox> loopControlBox(const std::vector<NURBSCurve2D>& loop) {
    if (loop.empty()) return std::nullopt;
    std::optional<ControlBox> box = controlBox(loop.front());
    for (size_t k = 1; k < loop.size() && box; ++k) {
        const std::optional<ControlBox> next = controlBox(loop[k]);
        box = next ? std::optional(box->unitedWith(*next)) : std::nullopt;
    }
    return box;
}

bool pointInsideUVTrimLoop(Vec2d point, const std::vector<NURBSCurve2D>& trimLoop, double) {
    if (trimLoop.empty()) return false;
    return pointInsideBoxedUVTrimLoop(point, trimLoop, loopControlBox(trimLoop));
}

namespace {

// What the chord from p0 to p1 adds to the winding number about the point: +1 or -1 where it
// crosses the ray in +u from the point upwards or downwards (half-open in v), 0 otherwise.
int crossingOf(Vec2d p0, Vec2d p1, Vec2d point) {
    const bool upward = p0.y <= point.y && point.y < p1.y;
    const bool downward = p1.y <= point.y && point.y < p0.y;
    if (!upward && !downward) return 0;
    const double x = p0.x + (point.y - p0.y) / (p1.y - p0.y) * (p1.x - p0.x);
    if (!(point.x < x)) return 0;
    return upward ? 1 : -1;
}

// A piece's box counts as holding a point this share of its largest coordinate away: the halves'
// control points carry the rounding of the halving, far below it.
constexpr double pieceRounding = 1e-12;
// Halvings of one Bézier piece at most: a piece's box shrinks about twofold with each, so this many
// leave only a point within rounding of the curve still in a box.
constexpr int maxHalvings = 60;
// Pieces followed for one point at most, however many the loop's boxes hold it in (a curve damaged
// to run to and fro through it): past these, pieces stand as their chords.
constexpr int64_t pieceBudget = 100000;
// Degree 9 is the highest a curve may have.
constexpr size_t maxBezierPoints = 10;

Vec2d dehomogenised(Vec3d h) { return {h.x / h.z, h.y / h.z}; }

// The chords standing for the Bézier piece (homogeneous points) as seen from the point, added to the
// winding number: the piece itself where its box keeps clear of the point, its two halves otherwise.
// A piece no wider than the rounding (a curve collapsed to a point) is its chord: halving it
// gives the same piece again.
void followPiece(std::span<const Vec3d> h, Vec2d point, int halvings, int64_t& budget, Vec2d& previous,
                 int64_t& winding) {
    Vec2d lo = dehomogenised(h.front());
    Vec2d hi = lo;
    for (const Vec3d& q : h.subspan(1)) {
        const Vec2d p = dehomogenised(q);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    const double margin = pieceRounding * std::max({1.0, std::abs(lo.x), std::abs(lo.y), std::abs(hi.x), std::abs(hi.y)});
    const bool holds = point.x >= lo.x - margin && point.x <= hi.x + margin && point.y >= lo.y - margin &&
                       point.y <= hi.y + margin;
    const bool pointLike = std::max(hi.x - lo.x, hi.y - lo.y) <= margin;
    if (!holds || pointLike || halvings == maxHalvings || --budget < 0) {
        const Vec2d end = dehomogenised(h.back());
        winding += crossingOf(previous, end, point);
        previous = end;
        return;
    }
    // de Casteljau at the middle: the left half's points are the first of each row, the right
    // half's the last, in reverse.
    const size_t n = h.size();
    std::array<Vec3d, maxBezierPoints> row{};
    std::array<Vec3d, maxBezierPoints> left{};
    std::array<Vec3d, maxBezierPoints> right{};
    std::copy(h.begin(), h.end(), row.begin());
    for (size_t level = 0; level < n; ++level) {
        left[level] = row[0];
        right[n - 1 - level] = row[n - 1 - level];
        for (size_t i = 0; i + 1 < n - level; ++i) row[i] = (row[i] + row[i + 1]) * 0.5;
    }
    followPiece(std::span<const Vec3d>(left.data(), n), point, halvings + 1, budget, previous, winding);
    followPiece(std::span<const Vec3d>(right.data(), n), point, halvings + 1, budget, previous, winding);
}

}  // namespace

bool pointInsideBoxedUVTrimLoop(Vec2d point, const std::vector<NURBSCurve2D>& trimLoop,
                                const std::optional<ControlBox>& box) {
    if (trimLoop.empty()) return false;
    // Every chord point lies in the loop's box: a ray from a point clear of it crosses the closed
    // polygon as often upwards as downwards, or not at all.
    if (box && box->isFartherThan(point, box->margin())) return false;
    // One closed polygon through every curve's chord points in turn, back to the first: curves that
    // meet only to rounding would otherwise leave a gap of a few units in the last place, and a point
    // level with the gap (a cap's centre, level with its circle's start) would slip through it
    // uncounted. Where curves meet exactly the joining chord has no length and counts nothing. Its
    // chords are counted as its points come (windingNumber's sum, without the polygon).
    int64_t winding = 0;
    std::optional<Vec2d> first;
    Vec2d previous{};
    for (const NURBSCurve2D& curve : trimLoop) {
        forEachChordPoint(curve, point, [&](Vec2d q) {
            if (first) {
                winding += crossingOf(previous, q, point);
            } else {
                first = q;
            }
            previous = q;
        });
    }
    if (first) winding += crossingOf(previous, *first, point);
    return winding != 0;
}

int64_t windingNumber(Vec2d point, const std::vector<Vec2d>& polygon) {
    int64_t winding = 0;
    for (size_t k = 0; k < polygon.size(); ++k) winding += crossingOf(polygon[k], polygon[(k + 1) % polygon.size()], point);
    return winding;
}

UVLoopWinding::UVLoopWinding(std::vector<NURBSCurve2D> loop) {
    curves_.reserve(loop.size());
    for (NURBSCurve2D& curve : loop) {
        const ClosedRange r = curve.parameterRange();
        const Vec2d start = curve.point(r.lower);
        const Vec2d end = curve.point(r.upper);
        std::optional<ControlBox> box = controlBox(curve);
        curves_.push_back({std::move(curve), box, start, end, std::nullopt});
    }
}

const std::vector<std::vector<Vec3d>>& UVLoopWinding::piecesOf(const Curve& c) const {
    if (c.pieces) return *c.pieces;
    std::vector<std::vector<Vec3d>> pieces;
    const auto bezier = [&](const NURBSCurve& piece) {
        const std::span<const Vec4d> h = piece.homogeneousControlPoints();
        if (h.size() != static_cast<size_t>(piece.degree() + 1) || h.size() > maxBezierPoints) return false;
        std::vector<Vec3d>& points = pieces.emplace_back();
        for (const Vec4d& q : h) points.emplace_back(q.x, q.y, q.w);
        return true;
    };
    try {
        const ClosedRange r = c.curve.parameterRange();
        std::vector<double> cuts;
        for (const double k : c.curve.knots()) {
            if (k > r.lower && k < r.upper && (cuts.empty() || k > cuts.back())) cuts.push_back(k);
        }
        NURBSCurve rest = c.curve.curve3D();
        bool whole = true;
        for (const double k : cuts) {
            auto [left, right] = rest.split(k);
            whole = whole && bezier(left);
            rest = std::move(right);
        }
        whole = whole && bezier(rest);
        // A curve that does not come apart into Bézier pieces (its ends not clamped) is followed
        // through chords.
        if (!whole) pieces.clear();
    } catch (const NURBSCurveError&) {
        pieces.clear();
    }
    c.pieces = std::move(pieces);
    return *c.pieces;
}

int64_t UVLoopWinding::windingNumber(Vec2d point) const {
    if (curves_.empty()) return 0;
    int64_t winding = 0;
    int64_t budget = pieceBudget;
    Vec2d previous = curves_.front().start;
    for (const Curve& c : curves_) {
        winding += crossingOf(previous, c.start, point);
        previous = c.start;
        if (c.box && c.box->isFartherThan(point, c.box->margin())) {
            winding += crossingOf(previous, c.end, point);
            previous = c.end;
            continue;
        }
        if (c.box && !piecesOf(c).empty()) {
            for (const std::vector<Vec3d>& piece : piecesOf(c)) followPiece(piece, point, 0, budget, previous, winding);
        } else {
            forEachChordPoint(c.curve, point, [&](Vec2d q) {
                winding += crossingOf(previous, q, point);
                previous = q;
            });
        }
        winding += crossingOf(previous, c.end, point);
        previous = c.end;
    }
    return winding + crossingOf(previous, curves_.front().start, point);
}

}  // namespace zintrel
