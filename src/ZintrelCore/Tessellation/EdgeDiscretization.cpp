#include "ZintrelCore/Tessellation/EdgeDiscretization.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <unordered_map>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Tessellation/internal/TessellationSupport.hpp"

namespace zintrel::Triangulation {

namespace {

using detail::lengthChords;
// Most chords of a curve: far above what any part needs (a circle of radius 5 m takes 7,025 at the
// export's finest 0.001), so a large part still meets its setting; the cap only keeps an absurd
// request (a kilometre at a billionth) from filling the memory.
constexpr int64_t maxSegments = 65536;
// The most a chord's curve may turn (radians), whatever the tolerance allows.
constexpr double maxTurningPerChord = std::numbers::pi / 3;
// Chords of a curve whose length or bending is not a finite number, spaced evenly in its parameter.
constexpr int64_t unmeasuredSegments = 1024;
constexpr int64_t maxStraightSeamSegments = 32;
// Below this curvature (1/model units) a curve counts as straight.
constexpr double straightCurvature = 1e-10;
// Below this speed |C′| a curvature sample says nothing.
constexpr double stationarySpeed = 1e-10;
// Chords of the polyline that measures where a curve bends, per control point, and its bounds.
constexpr int64_t bendChordsPerControlPoint = 4;
constexpr int64_t minBendChords = 128;
constexpr int64_t maxBendChords = 1024;
// Polyline steps per placed chord, and at most, where the placement needs a finer polyline.
constexpr int64_t placementSteps = 8;
constexpr std::size_t maxPlacementChords = 8192;
// A chord is cut again only when the curve strays from it by more than this many tolerances: the
// placement aims at the tolerance itself, and the check is there for bends the polyline missed.
constexpr double checkSlack = 1.1;
// Rounds of that check.
constexpr int64_t checkRounds = 8;
// A chord of length h on a curve of curvature κ strays h²κ / sagittaDivisor from it (the sagitta).
constexpr double sagittaDivisor = 8;
// A straight seam is cut into one chord per this many tolerances of its length (up to
// maxStraightSeamSegments), so that the faces on both sides of it share its points.
constexpr double straightSeamChordFactor = 10;

// The largest curvature |C′ × C″| / |C′|³ at the 21 parameters of the length estimate; NaN when a
// sample is not a finite number.
double largestCurvature(const NURBSCurve& curve, double a, double b) {
    double largest = 0;
    for (int64_t i = 0; i <= lengthChords; ++i) {
        const double t = a + (b - a) * static_cast<double>(i) / static_cast<double>(lengthChords);
        const std::vector<Vec3d> d = curve.derivatives(t, 2);
        const double speed = length(d[1]);
        if (speed < stationarySpeed) continue;
        const double kappa = length(cross(d[1], d[2])) / (speed * speed * speed);
        if (!std::isfinite(kappa)) return std::numeric_limits<double>::quiet_NaN();
        largest = std::max(largest, kappa);
    }
    return largest;
}

std::vector<double> evenlySpaced(double a, double b, int64_t n) {
    std::vector<double> params;
    params.reserve(static_cast<std::size_t>(n) + 1);
    for (int64_t j = 0; j <= n; ++j) params.push_back(a + (b - a) * static_cast<double>(j) / static_cast<double>(n));
    params.back() = b;
    return params;
}

// The polyline of `count` chords at even parameters of the curve, and those parameters.
struct Polyline {
    std::vector<double> t;
    std::vector<Vec3d> points;
};

Polyline polylineOf(const NURBSCurve& curve, double a, double b, std::size_t count) {
    Polyline polyline{std::vector<double>(count + 1), std::vector<Vec3d>(count + 1)};
    for (std::size_t i = 0; i <= count; ++i) {
        polyline.t[i] = a + (b - a) * static_cast<double>(i) / static_cast<double>(count);
        polyline.points[i] = curve.point(polyline.t[i]);
    }
    polyline.t.back() = b;
    return polyline;
}

// n + 1 parameters that share the curve's bending out evenly: a chord of length h on a circle of
// curvature κ strays κ·h²/8 from it, so n = ∫ √(κ / (8·tolerance)) ds chords (at least 2), placed at
// equal steps of that integral, each straying the tolerance at most. Empty when the polyline is not
// finite.
std::vector<double> placeByBending(const NURBSCurve& curve, double a, double b, double tolerance) {
    auto count = static_cast<std::size_t>(std::clamp<int64_t>(
        bendChordsPerControlPoint * static_cast<int64_t>(curve.controlPoints().size()), minBendChords, maxBendChords));
    for (;;) {
        const Polyline polyline = polylineOf(curve, a, b, count);
        const std::vector<double> along =
            detail::bendingIntegral(polyline.points, tolerance, curve.tolerance());
        const double total = along.back();
        if (!std::isfinite(total)) return {};
        // However large the tolerance, a chord per sixth of a turn the curve makes: a circle smaller
        // than the tolerance took 2 chords, two points, and its face had no area (a pin's cap), or
        // its hole closed up.
        const double turns = detail::totalTurning(polyline.points, curve.tolerance()) / maxTurningPerChord;
        const int64_t n = detail::clampedCount(std::ceil(std::max(total, turns)), 2, maxSegments);
        // Samples placed between polyline points follow the parameter there, not the arc: the
        // polyline is made finer until each chord spans several of its steps.
        const auto wanted = static_cast<std::size_t>(placementSteps * n);
        if (wanted > count && count < maxPlacementChords) {
            count = std::min(wanted, maxPlacementChords);
            continue;
        }
        std::vector<double> params = evenlySpaced(a, b, n);
        if (!(total > 0)) return params;
        std::size_t k = 0;
        for (int64_t j = 1; j < n; ++j) {
            const double target = total * static_cast<double>(j) / static_cast<double>(n);
            while (k + 1 < count && along[k + 1] < target) ++k;
            const double step = along[k + 1] - along[k];
            const double f = step > 0 ? std::clamp((target - along[k]) / step, 0.0, 1.0) : 0.0;
            params[static_cast<std::size_t>(j)] = polyline.t[k] + (polyline.t[k + 1] - polyline.t[k]) * f;
        }
        return params;
    }
}

// The curve's largest distance from the chord between two of its parameters, at the quarters.
double strayFromChord(const NURBSCurve& curve, double t0, double t1, Vec3d p0, Vec3d p1) {
    const Vec3d chord = p1 - p0;
    const double chordSquared = lengthSquared(chord);
    double largest = 0;
    for (const double f : {0.25, 0.5, 0.75}) {
        const Vec3d q = curve.point(t0 + (t1 - t0) * f);
        const double s = chordSquared > 0 ? std::clamp(dot(q - p0, chord) / chordSquared, 0.0, 1.0) : 0.0;
        largest = std::max(largest, length(q - (p0 + s * chord)));
    }
    return largest;
}

// Every chord that strays from the curve by more than the tolerance (with some slack) is cut into
// as many equal pieces as its stray asks for, until none does or the cap is reached.
void cutStrayingChords(const NURBSCurve& curve, double tolerance, std::vector<double>& params) {
    for (int64_t round = 0; round < checkRounds; ++round) {
        std::vector<Vec3d> points;
        points.reserve(params.size());
        for (const double t : params) points.push_back(curve.point(t));
        std::vector<double> refined{params.front()};
        bool cut = false;
        for (std::size_t j = 0; j + 1 < params.size(); ++j) {
            const double stray = strayFromChord(curve, params[j], params[j + 1], points[j], points[j + 1]);
            if (stray > checkSlack * tolerance &&
                static_cast<int64_t>(params.size()) < maxSegments + 1) {
                const int64_t pieces = detail::clampedCount(std::ceil(std::sqrt(stray / tolerance)), 2, 64);
                for (int64_t k = 1; k < pieces; ++k)
                    refined.push_back(params[j] + (params[j + 1] - params[j]) * static_cast<double>(k) /
                                                      static_cast<double>(pieces));
                cut = true;
            }
            refined.push_back(params[j + 1]);
        }
        if (static_cast<int64_t>(refined.size()) > maxSegments + 1) {
            params = evenlySpaced(params.front(), params.back(), maxSegments);
            return;
        }
        params = std::move(refined);
        if (!cut) return;
    }
}

}  // namespace

namespace detail {

namespace {

// The angle between two vectors whose cross product has length s ≥ 0 and whose dot product is c,
// atan2(s, c). A polyline fine enough to measure a curve turns by a few degrees at most at each
// point: there (s ≤ c/8) the series atan x = x − x³/3 + x⁵/5 − … to its x¹⁵ term is as exact as
// double precision (the next term is below 2^-48 of the first), at a tenth of atan2's cost.
double turningAngle(double s, double c) {
    if (!(c > 0 && s <= 0.125 * c)) return std::atan2(s, c);
    const double x = s / c, x2 = x * x;
    return x * (1 + x2 * (-1.0 / 3 + x2 * (1.0 / 5 + x2 * (-1.0 / 7 + x2 * (1.0 / 9 + x2 * (-1.0 / 11 + x2 * (1.0 / 13 - x2 / 15)))))));
}

// Whether a polyline sampled from a curve comes back to its start: its last sample and its first are
// one point (samePoint, at the tolerance of the curve or surface sampled). A closed curve's ends meet
// to the rounding of their coordinates; an open one's lie at least the modelling tolerance apart,
// wherever the part lies: a share of the ends' distance from the origin took an arc 1e-3 short of a
// whole turn for closed 3e6 from the origin.
bool closesOnItself(const std::vector<Vec3d>& p, double pointTolerance) {
    return samePoint(p.back(), p.front(), pointTolerance);
}

}  // namespace

std::vector<double> bendingIntegral(const std::vector<Vec3d>& p, double tolerance, double pointTolerance) {
    std::vector<double> along(p.size(), 0.0);
    if (p.size() < 3) return along;
    const std::size_t count = p.size() - 1;
    std::vector<double> h(count);
    for (std::size_t i = 0; i < count; ++i) h[i] = length(p[i + 1] - p[i]);
    // Curvature at each polyline point: the turning from the chord `before` into the chord `after`
    // (an angle stable however small) over their mean length. A closed curve turns at its start
    // too; an open one's ends take their neighbours' curvature.
    const auto curvatureAt = [&](std::size_t before, std::size_t after) {
        const double span = h[before] + h[after];
        const Vec3d in = p[before + 1] - p[before], out = p[after + 1] - p[after];
        return span > 0 ? 2 * turningAngle(length(cross(in, out)), dot(in, out)) / span : 0.0;
    };
    std::vector<double> curvature(count + 1, 0.0);
    for (std::size_t i = 1; i < count; ++i) curvature[i] = curvatureAt(i - 1, i);
    const bool closed = closesOnItself(p, pointTolerance);
    if (closed) {
        curvature[0] = curvature[count] = curvatureAt(count - 1, 0);
    } else {
        curvature[0] = curvature[1];
        curvature[count] = curvature[count - 1];
    }
    // Each chord takes the mean curvature of its ends: on a circle exactly its own, however unevenly
    // the parameter spaces the polyline.
    for (std::size_t i = 0; i < count; ++i)
        along[i + 1] =
            along[i] + h[i] * std::sqrt((curvature[i] + curvature[i + 1]) / 2 / (sagittaDivisor * tolerance));
    return along;
}

double totalTurning(const std::vector<Vec3d>& p, double pointTolerance) {
    if (p.size() < 3) return 0;
    const std::size_t count = p.size() - 1;
    double turning = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const Vec3d in = p[i] - p[i - 1], out = p[i + 1] - p[i];
        turning += turningAngle(length(cross(in, out)), dot(in, out));
    }
    if (closesOnItself(p, pointTolerance)) {
        const Vec3d in = p[count] - p[count - 1], out = p[1] - p[0];
        turning += turningAngle(length(cross(in, out)), dot(in, out));
    }
    return turning;
}

}  // namespace detail

std::vector<double> generateTriangulationEdgeSamples(const NURBSCurve& curve, double tolerance,
                                                     bool forSeam) {
    const double a = curve.parameterRange().lower;
    const double b = curve.parameterRange().upper;
    const double kappa = largestCurvature(curve, a, b);
    if (!std::isfinite(kappa)) return evenlySpaced(a, b, unmeasuredSegments);
    std::vector<double> params;
    if (kappa >= straightCurvature) {
        params = placeByBending(curve, a, b, tolerance);
        if (params.empty()) return evenlySpaced(a, b, unmeasuredSegments);
    } else if (forSeam) {
        const double length = curve.estimateArcLength(std::nullopt, std::nullopt, lengthChords);
        params = evenlySpaced(a, b,
                              detail::clampedCount(std::ceil(length / (straightSeamChordFactor * tolerance)),
                                                   2, maxStraightSeamSegments));
    } else {
        params = {a, b};
    }
    cutStrayingChords(curve, tolerance, params);
    return params;
}

namespace {

struct EdgeSamples {
    std::vector<double> params;
    std::vector<Vec3d> points;
};

// The edge curve's parameters for the tolerance and its points there.
EdgeSamples sampleEdge(const NURBSCurve& curve, double tolerance) {
    EdgeSamples samples{generateTriangulationEdgeSamples(curve, tolerance, false), {}};
    samples.points.reserve(samples.params.size());
    for (const double t : samples.params) samples.points.push_back(curve.point(t));
    return samples;
}

void store(const EdgeID& edgeID, EdgeSamples samples, EdgeDiscretization& result) {
    result.edgeParams.insertOrAssign(edgeID, std::move(samples.params));
    result.edgePoints.insertOrAssign(edgeID, std::move(samples.points));
}

std::vector<double> seamSamples(const NURBSSurface& surface, const Options& options) {
    return generateTriangulationEdgeSamples(surface.boundaryUMin(), options.maxError() * 0.5, true);
}

// ---- Loops that crowd one another ----
//
// A face is meshed from the chords of its loops: its edges, and on a full turn's face the rows its
// loops leave out (the circles a profile's corners sweep, which each face along them fills with its
// own row's points, rowChords). Each chord strays up to the tolerance inside its curve's bend. Where
// two of them lie closer than that (the two circles of a thin tube's end, a shaft's step or a
// groove a few hundredths across at a coarse setting), the chords of one cross those of the other:
// the face's polygon crosses itself, or its triangles fold over, and the face cannot meet its walls.
// Such curves are sampled again at half the tolerance, level by level, until the chords of every
// such pair of every face keep clear of each other by what both may stray. The levels are worked out
// for the whole B-rep at once and the pairs judged again at the levels their curves end with, until
// none changes: a curve raised for one face stays clear of what lies beside it on the others. A
// level belongs to a curve, not to a face: an edge's by the edge, a circle's (a row, or an edge
// that closes on itself) by the circle's points, so the two faces along a circle, whether it is an
// edge or a row of each, always sample it alike. So an edge's samples depend on the B-rep alone,
// not on which faces are meshed: a subset meshed again after an edit (triangulateReusing) takes the
// samples a whole tessellation takes. (One face discretized on its own, discretizeFace, judges
// only its own pairs.)

// The most times the tolerance is halved (a thousand times the chords): far beyond what loops any
// part holds apart need; curves that touch along a bend, which no chords keep apart, stop here.
constexpr int maxCrowdedLevel = 20;
// A circle's key holds its points to a grid this fine (model units), so that the same circle read
// from two surfaces, whose evaluations differ in their last bits (a coordinate of 1e-18 or -1e-18
// where the circle crosses an axis), has one key.
constexpr double circleKeyStep = 1e-9;

double levelTolerance(const Options& options, int level) {
    return std::ldexp(options.maxError() * 0.5, -level);
}

struct Box {
    Vec3d lo, hi;
};

Box boxOf(const Vec3d* p, std::size_t count) {
    Box box{p[0], p[0]};
    for (std::size_t i = 1; i < count; ++i) {
        box.lo = {std::min(box.lo.x, p[i].x), std::min(box.lo.y, p[i].y), std::min(box.lo.z, p[i].z)};
        box.hi = {std::max(box.hi.x, p[i].x), std::max(box.hi.y, p[i].y), std::max(box.hi.z, p[i].z)};
    }
    return box;
}

bool boxesWithin(const Box& a, const Box& b, double margin) {
    return a.lo.x <= b.hi.x + margin && b.lo.x <= a.hi.x + margin && a.lo.y <= b.hi.y + margin &&
           b.lo.y <= a.hi.y + margin && a.lo.z <= b.hi.z + margin && b.lo.z <= a.hi.z + margin;
}

// The distance between the segments p0p1 and q0q1: the closest pair of their points, each clamped
// to its segment (the other's nearest point found again after a clamp).
double segmentDistance(Vec3d p0, Vec3d p1, Vec3d q0, Vec3d q1) {
    const Vec3d d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    double s = 0, t = 0;
    if (a <= 0 && e <= 0) return length(r);
    if (a <= 0) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = dot(d1, r);
        if (e <= 0) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = dot(d1, d2), denominator = a * e - b * b;
            s = denominator > 0 ? std::clamp((b * f - c * e) / denominator, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    return length((p0 + s * d1) - (q0 + t * d2));
}

bool samePosition(Vec3d a, Vec3d b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Whether the polylines keep farther apart than the margin, but where two of their chords share an
// end: loops meeting at a vertex, whose chords there meet by construction. Each chord of `a` is
// tried only against the chords of `b` whose lowest x lies within reach of it (b's chords sorted
// by it, reach widened by the widest of them), so that two circles of thousands of chords each (a
// ring five metres across at the export's finest) cost a sort, not every pair.
bool keepClear(const std::vector<Vec3d>& a, const std::vector<Vec3d>& b, double margin) {
    if (a.size() < 2 || b.size() < 2) return true;
    const Box boxB = boxOf(b.data(), b.size());
    std::vector<std::pair<double, std::size_t>> byLowestX(b.size() - 1);
    double widest = 0;
    for (std::size_t j = 0; j + 1 < b.size(); ++j) {
        byLowestX[j] = {std::min(b[j].x, b[j + 1].x), j};
        widest = std::max(widest, std::abs(b[j + 1].x - b[j].x));
    }
    std::sort(byLowestX.begin(), byLowestX.end());
    const auto lowestXAtLeast = [&](double x) {
        return std::lower_bound(byLowestX.begin(), byLowestX.end(), std::pair<double, std::size_t>{x, 0});
    };
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        const Box chordA = boxOf(&a[i], 2);
        if (!boxesWithin(chordA, boxB, margin)) continue;
        const auto last = std::upper_bound(byLowestX.begin(), byLowestX.end(),
                                           std::pair<double, std::size_t>{chordA.hi.x + margin, b.size()});
        for (auto at = lowestXAtLeast(chordA.lo.x - margin - widest); at < last; ++at) {
            const std::size_t j = at->second;
            if (!boxesWithin(chordA, boxOf(&b[j], 2), margin)) continue;
            if (samePosition(a[i], b[j]) || samePosition(a[i], b[j + 1]) || samePosition(a[i + 1], b[j]) ||
                samePosition(a[i + 1], b[j + 1]))
                continue;
            if (segmentDistance(a[i], a[i + 1], b[j], b[j + 1]) <= margin) return false;
        }
    }
    return true;
}

// The chords a face fills the row with at the level.
int64_t rowChordsAt(const NURBSCurve& row, const Options& options, int level) {
    return static_cast<int64_t>(
               generateTriangulationEdgeSamples(row, levelTolerance(options, level), false).size()) -
           1;
}

// The row's points at the chords it takes at the level: evenly spaced in its parameter, as a face
// fills it.
std::vector<Vec3d> rowPolyline(const NURBSCurve& row, const Options& options, int level) {
    const int64_t count = rowChordsAt(row, options, level);
    const std::vector<double> params =
        evenlySpaced(row.parameterRange().lower, row.parameterRange().upper, count);
    std::vector<Vec3d> points;
    points.reserve(params.size());
    for (const double t : params) points.push_back(row.point(t));
    return points;
}

// The key of the circle the curve draws over the range: four of its points (at the quarters of the
// range, on the grid of circleKeyStep, in order of their coordinates), the same whichever way it
// runs and whichever surface or edge it is read from.
RowKey circleKey(const NURBSCurve& curve, ClosedRange range) {
    std::array<std::array<int64_t, 3>, 4> points{};
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Vec3d p = curve.point(range.lower + (range.upper - range.lower) * static_cast<double>(k) / 4);
        points[k] = {std::llround(p.x / circleKeyStep), std::llround(p.y / circleKeyStep),
                     std::llround(p.z / circleKeyStep)};
    }
    std::sort(points.begin(), points.end());
    RowKey key{};
    for (std::size_t k = 0; k < points.size(); ++k)
        for (std::size_t c = 0; c < 3; ++c) key[3 * k + c] = points[k][c];
    return key;
}

// An edge that closes on itself (a full circle) by its circle's key, so that it takes the level of a
// row along the same circle; none for an open edge.
std::optional<RowKey> closedEdgeKey(const BRepDataProvider& document, const EdgeID& edgeID) {
    const Edge edge = document.edge(edgeID);
    if (edge.startVertex != edge.endVertex) return std::nullopt;
    return circleKey(document.curveGeometry(edgeID), edge.parameterRange());
}

// The curves of the faces looked at (edges, and rows their loops leave out), their polylines at the
// levels asked for (each made once), the pairs of them that may crowd, and the level each takes.
class CrowdedCurves {
public:
    // `sample` samples an edge at a tolerance, its ends where the tessellation puts them; `plain`
    // holds edges already sampled at the setting.
    CrowdedCurves(const Options& options, std::function<EdgeSamples(const EdgeID&, double)> sample,
                  const EdgeDiscretization* plain)
        : options_(options), sample_(std::move(sample)), plain_(plain) {}

    std::size_t edge(const BRepDataProvider& document, const EdgeID& edgeID) {
        if (const auto found = edges_.find(edgeID); found != edges_.end()) return found->second;
        curves_.push_back({edgeID, std::nullopt, closedEdgeKey(document, edgeID), {}});
        return edges_[edgeID] = curves_.size() - 1;
    }

    std::size_t row(const NURBSCurve& row) {
        const RowKey key = circleKey(row, row.parameterRange());
        if (const auto found = rows_.find(key); found != rows_.end()) return found->second;
        curves_.push_back({std::nullopt, row, key, {}});
        return rows_[key] = curves_.size() - 1;
    }

    // The pair, unless its two curves lie farther apart at the setting than their chords can stray
    // (finer chords lie between the coarse ones and the curve, so they cannot come nearer either).
    // `rowsOfOneFace`: the two rows of one face, which it fills at the same parameters.
    void pair(std::size_t a, std::size_t b, bool rowsOfOneFace) {
        if (sameLevel(a, b)) return;
        const double margin = stray(a, 0) + stray(b, 0);
        if (margin == 0 || !boxesWithin(box(a), box(b), margin)) return;
        pairs_.push_back({a, b, rowsOfOneFace});
    }

    // Raises the curves of every pair until its chords keep clear at the levels its curves take,
    // judging the pairs again until no level changes (a curve raised for one pair may come too near
    // a curve of another at that one's level).
    void settle(const CancellationToken& cancellation) {
        for (bool changed = true; changed;) {
            changed = false;
            for (const Pair& pair : pairs_) {
                cancellation.throwIfCancelled();
                int& a = level(pair.a);
                int& b = level(pair.b);
                if (clear(pair, a, b)) continue;
                int to = std::max(a, b);
                while (to < maxCrowdedLevel && !clear(pair, to, to)) ++to;
                if (to > a || to > b) {
                    a = std::max(a, to);
                    b = std::max(b, to);
                    changed = true;
                }
            }
        }
    }

    // The box of the curve's points at the setting.
    const Box& box(std::size_t c) {
        Curve& curve = curves_[c];
        if (!curve.box) {
            const std::vector<Vec3d>& p = points(c, 0);
            curve.box = p.empty() ? Box{} : boxOf(p.data(), p.size());
        }
        return *curve.box;
    }

    // How far the chords of the curve at the level may stray from it: nothing for a straight edge
    // (its two ends), else the tolerance with the slack its sampling allows.
    double stray(std::size_t c, int level) {
        return points(c, 0).size() <= 2 ? 0.0 : checkSlack * levelTolerance(options_, level);
    }

    // The levels above the setting's: of edges by their identifier, of circles by their key.
    const std::unordered_map<EdgeID, int>& edgeLevels() const { return edgeLevels_; }
    const std::map<RowKey, int>& circleLevels() const { return circleLevels_; }

    EdgeSamples take(const EdgeID& edgeID, int level) {
        return sample_(edgeID, levelTolerance(options_, level));
    }

private:
    struct Curve {
        std::optional<EdgeID> edge;
        std::optional<NURBSCurve> row;
        std::optional<RowKey> key;
        std::map<int, std::vector<Vec3d>> polylines;
        std::optional<Box> box;
    };
    struct Pair {
        std::size_t a, b;
        bool rowsOfOneFace;
    };

    bool sameLevel(std::size_t a, std::size_t b) const {
        const Curve &p = curves_[a], &q = curves_[b];
        return a == b || (p.key && q.key && *p.key == *q.key) || (!p.key && !q.key && p.edge == q.edge);
    }

    int& level(std::size_t c) {
        const Curve& curve = curves_[c];
        return curve.key ? circleLevels_[*curve.key] : edgeLevels_[*curve.edge];
    }

    const std::vector<Vec3d>& points(std::size_t c, int level) {
        Curve& curve = curves_[c];
        if (level == 0 && curve.edge && plain_ != nullptr)
            if (const std::vector<Vec3d>* found = plain_->edgePoints.find(*curve.edge)) return *found;
        const auto [at, made] = curve.polylines.try_emplace(level);
        if (made)
            at->second = curve.edge ? sample_(*curve.edge, levelTolerance(options_, level)).points
                                    : rowPolyline(*curve.row, options_, level);
        return at->second;
    }

    // Whether the pair's chords keep clear of each other, its curves at those levels. A face fills
    // its two rows at the same parameters: with as many chords on each, its triangles between them
    // join matching points and cannot cross, however near the rows lie (a thin cylinder's two
    // circles, the ring of a flat washer whose circles take as many chords).
    bool clear(const Pair& pair, int a, int b) {
        const double margin = stray(pair.a, a) + stray(pair.b, b);
        const std::vector<Vec3d>& p = points(pair.a, a);
        const std::vector<Vec3d>& q = points(pair.b, b);
        if (pair.rowsOfOneFace && p.size() == q.size()) return true;
        return margin == 0 || keepClear(p, q, margin);
    }

    Options options_;
    std::function<EdgeSamples(const EdgeID&, double)> sample_;
    const EdgeDiscretization* plain_;
    std::deque<Curve> curves_;
    std::unordered_map<EdgeID, std::size_t> edges_;
    std::map<RowKey, std::size_t> rows_;
    std::vector<Pair> pairs_;
    std::unordered_map<EdgeID, int> edgeLevels_;
    std::map<RowKey, int> circleLevels_;
};

// The row of the surface's net at v, when v lies on its first or last.
std::optional<SurfaceEdge> rowAt(const NURBSSurface& surface, double v) {
    const RangeEnd end = rangeEndWithin(v, surface.parameterRangeV(), detail::onRowDistance);
    if (end == RangeEnd::lower) return SurfaceEdge::vMin;
    if (end == RangeEnd::upper) return SurfaceEdge::vMax;
    return std::nullopt;
}

// The pairs of the face's curves that may crowd: the edges of two different loops; a row its loops
// leave out (a full turn's face, closed in u but not in v, whose coedges end on the row, the copies
// of its seam, and none runs along it) and every edge not ending on it; its two rows.
void addFacePairs(const BRepDataProvider& document, const Face& face, const NURBSSurface& surface,
                  CrowdedCurves& curves) {
    const bool fillsRows = isClosedAcrossU(surface) && !isClosedAcrossV(surface);
    if (face.holeLoops.empty() && !fillsRows) return;
    std::vector<LoopID> loopIDs{face.outerLoop};
    loopIDs.insert(loopIDs.end(), face.holeLoops.begin(), face.holeLoops.end());
    std::vector<std::vector<std::size_t>> loops;
    // The edges ending on each row (vMin, vMax), and whether an edge runs along it (a cylinder's
    // end circle: the row is then that edge, not left out).
    std::array<std::vector<std::size_t>, 2> ending;
    std::array<bool, 2> covered{false, false};
    for (const LoopID& loopID : loopIDs) {
        std::vector<std::size_t>& loop = loops.emplace_back();
        for (const CoedgeID& coedgeID : document.loop(loopID).coedges) {
            const Coedge coedge = document.coedge(coedgeID);
            const std::size_t c = curves.edge(document, coedge.edge);
            loop.push_back(c);
            if (!fillsRows) continue;
            const NURBSCurve2D pcurve = document.pcurve(coedge.pcurve).geometry;
            const std::optional<SurfaceEdge> from =
                rowAt(surface, pcurve.point(pcurve.parameterRange().lower).y);
            const std::optional<SurfaceEdge> to =
                rowAt(surface, pcurve.point(pcurve.parameterRange().upper).y);
            for (const std::optional<SurfaceEdge>& row : {from, to})
                if (row) ending[*row == SurfaceEdge::vMin ? 0 : 1].push_back(c);
            if (from && from == to) covered[*from == SurfaceEdge::vMin ? 0 : 1] = true;
        }
    }
    // Loops whose boxes lie farther apart than their chords can stray at the setting cannot crowd.
    std::vector<Box> boxes;
    std::vector<double> strays;
    for (const std::vector<std::size_t>& loop : loops) {
        std::vector<Vec3d> corners;
        double stray = 0;
        for (const std::size_t c : loop) {
            corners.push_back(curves.box(c).lo);
            corners.push_back(curves.box(c).hi);
            stray = std::max(stray, curves.stray(c, 0));
        }
        boxes.push_back(corners.empty() ? Box{} : boxOf(corners.data(), corners.size()));
        strays.push_back(stray);
    }
    for (std::size_t i = 0; i < loops.size(); ++i)
        for (std::size_t j = i + 1; j < loops.size(); ++j) {
            const double margin = strays[i] + strays[j];
            if (margin == 0 || !boxesWithin(boxes[i], boxes[j], margin)) continue;
            for (const std::size_t a : loops[i])
                for (const std::size_t b : loops[j]) curves.pair(a, b, false);
        }
    std::vector<std::size_t> rows;
    for (const SurfaceEdge side : {SurfaceEdge::vMin, SurfaceEdge::vMax}) {
        const std::size_t at = side == SurfaceEdge::vMin ? 0 : 1;
        const std::vector<std::size_t>& touching = ending[at];
        if (touching.empty() || covered[at] || collapsedEdge(surface, side, surface.tolerance())) continue;
        const std::size_t row =
            curves.row(side == SurfaceEdge::vMin ? surface.boundaryVMin() : surface.boundaryVMax());
        rows.push_back(row);
        for (const std::vector<std::size_t>& loop : loops)
            for (const std::size_t c : loop)
                if (std::find(touching.begin(), touching.end(), c) == touching.end())
                    curves.pair(row, c, false);
    }
    if (rows.size() == 2) curves.pair(rows[0], rows[1], true);
}

// The levels of the crowded circles (rows the faces fill, edges closing on themselves), for
// rowChords, and of the crowded edges among those given, each sampled again at its level where the
// result holds it.
void resampleCrowded(const BRepDataProvider& document, const std::vector<EdgeID>& edges,
                     CrowdedCurves& curves, EdgeDiscretization& result) {
    result.crowdedRows.clear();
    for (const auto& [key, level] : curves.circleLevels())
        if (level > 0) result.crowdedRows.emplace(key, level);
    for (const EdgeID& edgeID : edges) {
        int level = 0;
        if (const auto found = curves.edgeLevels().find(edgeID); found != curves.edgeLevels().end()) {
            level = found->second;
        } else if (!result.crowdedRows.empty()) {
            if (const std::optional<RowKey> key = closedEdgeKey(document, edgeID))
                if (const auto at = result.crowdedRows.find(*key); at != result.crowdedRows.end())
                    level = at->second;
        }
        if (level == 0) continue;
        result.crowdedLevels.insertOrAssign(edgeID, level);
        if (result.edgeParams.contains(edgeID)) store(edgeID, curves.take(edgeID, level), result);
    }
}

// One edge of the document sampled at the tolerance, its range ends at its vertices.
EdgeSamples sampleDocumentEdge(const BRepSnapshot& document, const EdgeID& edgeID, const Edge& edge,
                               double tolerance) {
    const NURBSCurve curve = document.curveGeometry(edgeID);
    EdgeSamples samples = sampleEdge(curve, tolerance);
    // The edge's start vertex sits at tStart; whichever range end that is nearer takes it.
    const ClosedRange range = curve.parameterRange();
    const bool startAtLower = edge.tStart - range.lower <= range.upper - edge.tStart;
    const Vertex* lower = document.vertices().find(startAtLower ? edge.startVertex : edge.endVertex);
    const Vertex* upper = document.vertices().find(startAtLower ? edge.endVertex : edge.startVertex);
    if (lower != nullptr) samples.points.front() = lower->position;
    if (upper != nullptr) samples.points.back() = upper->position;
    return samples;
}

void discretizeSeam(const BRepDataProvider& document, const FaceID& faceID, const Options& options,
                    SeamDiscretization& result) {
    const NURBSSurface surface = document.surfaceGeometry(faceID);
    if (isClosedAcrossU(surface)) result.seamVParams.insertOrAssign(faceID, seamSamples(surface, options));
}

// The edges given (all of the document's when `only` is null) sampled at the setting, then those
// that crowd a curve of a face beside them sampled again at their levels, worked out over every
// face of the document.
EdgeDiscretization discretizeDocumentEdges(const BRepSnapshot& document, const std::vector<EdgeID>* only,
                                           const Options& options, const CancellationToken& cancellation) {
    EdgeDiscretization result;
    const double tolerance = levelTolerance(options, 0);
    std::vector<EdgeID> every;
    for (const auto& [edgeID, edge] : document.edges()) {
        every.push_back(edgeID);
        if (only != nullptr) continue;
        cancellation.throwIfCancelled();
        store(edgeID, sampleDocumentEdge(document, edgeID, edge, tolerance), result);
    }
    if (only != nullptr) {
        for (const EdgeID& edgeID : *only) {
            cancellation.throwIfCancelled();
            if (result.edgeParams.contains(edgeID)) continue;
            store(edgeID, sampleDocumentEdge(document, edgeID, document.edge(edgeID), tolerance), result);
        }
    }
    CrowdedCurves curves(
        options,
        [&](const EdgeID& edgeID, double at) {
            return sampleDocumentEdge(document, edgeID, document.edge(edgeID), at);
        },
        &result);
    for (const auto& [faceID, face] : document.faces()) {
        cancellation.throwIfCancelled();
        addFacePairs(document, face, document.surfaceGeometry(faceID), curves);
    }
    curves.settle(cancellation);
    resampleCrowded(document, every, curves, result);
    return result;
}

}  // namespace

EdgeDiscretization discretizeEdges(const BRepSnapshot& document, const Options& options,
                                   const CancellationToken& cancellation) {
    return discretizeDocumentEdges(document, nullptr, options, cancellation);
}

EdgeDiscretization discretizeEdges(const BRepSnapshot& document, const std::vector<EdgeID>& edges,
                                   const Options& options, const CancellationToken& cancellation) {
    return discretizeDocumentEdges(document, &edges, options, cancellation);
}

SeamDiscretization discretizeSeams(const BRepDataProvider& document, const Options& options,
                                   const CancellationToken& cancellation) {
    SeamDiscretization result;
    for (const auto& [faceID, face] : document.allFaces()) {
        cancellation.throwIfCancelled();
        discretizeSeam(document, faceID, options, result);
    }
    return result;
}

SeamDiscretization discretizeSeams(const BRepDataProvider& document, const std::vector<FaceID>& faces,
                                   const Options& options, const CancellationToken& cancellation) {
    SeamDiscretization result;
    for (const FaceID& faceID : faces) {
        cancellation.throwIfCancelled();
        discretizeSeam(document, faceID, options, result);
    }
    return result;
}

FaceDiscretization discretizeFace(const BRepDataProvider& document, const FaceID& faceID,
                                  const Options& options) {
    FaceDiscretization result;
    const Face face = document.face(faceID);
    const auto sample = [&](const EdgeID& edgeID, double tolerance) {
        return sampleEdge(document.curveGeometry(edgeID), tolerance);
    };
    std::vector<EdgeID> edges;
    std::vector<LoopID> loops{face.outerLoop};
    loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
    for (const LoopID& loopID : loops) {
        for (const CoedgeID& coedgeID : document.loop(loopID).coedges) {
            const EdgeID edgeID = document.coedge(coedgeID).edge;
            if (result.edges.edgeParams.contains(edgeID)) continue;
            store(edgeID, sample(edgeID, levelTolerance(options, 0)), result.edges);
            edges.push_back(edgeID);
        }
    }
    const NURBSSurface surface = document.surfaceGeometry(faceID);
    CrowdedCurves curves(options, sample, &result.edges);
    addFacePairs(document, face, surface, curves);
    curves.settle(CancellationToken());
    resampleCrowded(document, edges, curves, result.edges);
    if (isClosedAcrossU(surface)) result.seams.seamVParams.insertOrAssign(faceID, seamSamples(surface, options));
    return result;
}

RowKey rowKey(const NURBSCurve& row) {
    return circleKey(row, row.parameterRange());
}

int64_t rowChords(const NURBSCurve& row, const Options& options, const EdgeDiscretization& edges) {
    int level = 0;
    if (!edges.crowdedRows.empty())
        if (const auto found = edges.crowdedRows.find(rowKey(row)); found != edges.crowdedRows.end())
            level = found->second;
    return rowChordsAt(row, options, level);
}

}  // namespace zintrel::Triangulation
