#include "ZintrelCore/Tessellation/FaceTriangulation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Concurrency/WorkerPool.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Tessellation/ConstrainedDelaunay.hpp"
#include "ZintrelCore/Tessellation/Subdivision.hpp"
#include "ZintrelCore/Tessellation/internal/ConstrainedTriangulation.hpp"
#include "ZintrelCore/Tessellation/internal/ExactPredicates.hpp"
#include "ZintrelCore/Tessellation/internal/TessellationSupport.hpp"

namespace zintrel::Triangulation {

namespace {

namespace exact = Triangulation::exact;

// Two boundary edges running on within this cosine (about 30°) through their common point belong
// to one smooth curve there.
constexpr double finCosine = 0.866;
// Join, closure and triangulation tolerance in parameter units.
constexpr double loopTolerance = 1e-9;
// Consecutive coedges share their joint point: the next coedge's first point is dropped when its
// squared distance to the last one is below this (about 3.16e-5 in parameter units).
constexpr double jointDistanceSquared = 1e-9;
// Squared distance under which two parameter points are the same point.
constexpr double samePointSquared = 1e-18;
// Smallest doubled area of a boundary worth triangulating.
constexpr double minimumShoelaceSum = 1e-10;
// Interior grid points keep this far (in grid steps) from every loop.
constexpr double gridMargin = 0.5;
// Iso-curves (and their polyline chords) whose bending sizes the interior grid, its most
// intervals along one direction and its most nodes: as many as a large turned part needs (a torus
// of radii 1,500 and 50 at 0.00457 needs 1,830 round its axis; at the 1,024 once allowed,
// refinement made up the rest with a third more triangles in a third more time).
constexpr int64_t gridIsoCurves = 9;
constexpr int64_t gridIsoCurveChords = 64;
constexpr int64_t maxGridIntervals = 8192;
constexpr double maxGridNodes = 1 << 22;
// A jump across more than half the u range within 1 % of the v range is a stretch no coedge covers.
constexpr double fillJumpUFraction = 0.5;
constexpr double fillFlatVFraction = 0.01;
// Pole rows fill with as many points as the seam has samples, this many without a seam entry.
constexpr int64_t defaultPoleSamples = 16;
// A loop point whose surface point at its pcurve's parameters lies farther than this part of
// maxError from the edge's point is moved along the pcurve, in at most this many steps.
constexpr double alignmentFraction = 1.0 / 64;
constexpr int alignmentSteps = 8;
// A surface straight along one family of lines is triangulated with that parameter shrunk by this
// factor: its chords stray only across the lines, so the best triangles are strips along them.
constexpr double rulingSquash = 1e-6;
// An iso-curve is straight where its samples lie within this share of its chord off the chord's line
// (unitless): rounding, not a bend any face the kernel makes has.
constexpr double straightIsoShare = 1e-9;
// Lengths and speeds no smaller than this in the divisions that would otherwise be by zero (a chord of
// a closed iso-curve, a parameter range or an iso-curve of no length): only an underflow guard.
constexpr double underflowGuard = 1e-300;
// The debug layout draws a face whose parameters span less than this (parameter units) as if they
// spanned this much, so that its cell's scale stays finite.
constexpr double smallestLayoutExtent = 1e-9;
// A face without a plane for its hint is flat where its net lies in one plane within this share of
// its size (its diagonals' lengths, never taken below 1).
constexpr double flatShareOfSize = 1e-9;
// A plane's normal du × dv is read only where its length exceeds this share of the larger squared
// partial derivative (unitless): a polar net has no normal at its pole.
constexpr double normalShareOfSpeed = 1e-12;
using detail::lengthChords;
using detail::onRowDistance;

// Which families of iso-curves are straight lines: the curves along u (v fixed), the curves along v.
struct StraightIsoCurves {
    bool alongU = false, alongV = false;
};
StraightIsoCurves straightIsoCurves(const NURBSSurface& surface);

// The positions as the mesh stores them: rounded to single precision, kept as floats and widened
// where they are read. Not rounded and widened back in one expression: GCC 12 at -O2 and above
// makes the x and y of such a round trip one two-lane conversion to float and back, then folds the
// pair away as if it were no conversion at all, so the corners kept their double values and the
// report of a part far from the origin left out what rounding adds.
std::vector<Vec3f> storedPositions(const std::vector<Vec3d>& positions) {
    std::vector<Vec3f> stored;
    stored.reserve(positions.size());
    for (const Vec3d& p : positions)
        stored.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    return stored;
}

Vec3d widened(Vec3f p) {
    return {p.x, p.y, p.z};
}

FaceTriangulationResult emptyResult(const FaceID& faceID) {
    return {faceID, {}, {}, {}};
}

// Shoelace sum Σ (p_i.u·p_{i+1}.v − p_{i+1}.u·p_i.v), twice the signed area.
double shoelaceSum(const std::vector<Vec2d>& polygon) {
    double sum = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec2d p = polygon[i], q = polygon[(i + 1) % polygon.size()];
        sum += p.x * q.y - q.x * p.y;
    }
    return sum;
}

// The 3D points the loops fixed for their parameter points, found again by exact parameter values:
// the preparation steps copy points around (reversal, closure, folding a hole in) but never
// compute new ones.
class KnownPositions {
public:
    struct Known {
        Vec3d position;
        bool atPole;
    };
    void add(const UVPolygonResult& polygon) {
        for (std::size_t i = 0; i < polygon.points.size(); ++i)
            positions_.try_emplace(keyOf(polygon.points[i]), Known{polygon.positions[i], polygon.atPole[i]});
    }
    const Known* find(Vec2d uv) const {
        const auto found = positions_.find(keyOf(uv));
        return found == positions_.end() ? nullptr : &found->second;
    }

private:
    struct Key {
        std::uint64_t u, v;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return EdgeKeyHash()(EdgeKey(static_cast<int64_t>(key.u), ~static_cast<int64_t>(key.v)));
        }
    };
    static Key keyOf(Vec2d uv) {
        return {std::bit_cast<std::uint64_t>(uv.x), std::bit_cast<std::uint64_t>(uv.y)};
    }

    std::unordered_map<Key, Known, KeyHash> positions_;
};

// The pcurve parameter near `w` whose surface point lies nearest the edge's point: Gauss-Newton
// steps along the pcurve from w, kept only while they come nearer.
double alignedPcurveParameter(const NURBSCurve& pcurve, const NURBSSurface& surface, double w, Vec3d target,
                              double lo, double hi) {
    const auto onSurface = [&](double at) {
        const Vec3d q = pcurve.point(at);
        return surface.point(q.x, q.y);
    };
    double best = length(onSurface(w) - target);
    for (int step = 0; step < alignmentSteps && best > 0; ++step) {
        const std::vector<Vec3d> d = pcurve.derivatives(w, 1);
        const NURBSSurface::PartialDerivatives s = surface.partialDerivatives(d[0].x, d[0].y);
        const Vec3d tangent = s.du * d[1].x + s.dv * d[1].y;
        const double speed = dot(tangent, tangent);
        if (!(speed > 0)) break;
        const double next = std::clamp(w - dot(onSurface(w) - target, tangent) / speed, lo, hi);
        const double distance = length(onSurface(next) - target);
        if (!(distance < best)) break;
        best = distance;
        w = next;
    }
    return w;
}

// The points a coedge contributes, in its running direction, with their 3D points. Each edge
// parameter is carried linearly onto the pcurve's range; where the two curves are not
// parametrised alike (an edge fitted apart from its pcurve, a circle's rational parameter against
// a meridian's even one on a ball), the pcurve point so found lies elsewhere along the edge than
// the edge's point, by up to an eighth of a quarter turn, so the face's parameters at its loop
// would not be where its 3D points are: it is then moved along the pcurve to where the surface
// meets the edge's point.
void sampleCoedge(const Coedge& coedge, const Pcurve2D& pcurve, const Curve& curve, const NURBSSurface& surface,
                  const EdgeDiscretization& edgeDiscretization, double alignment, std::vector<Vec2d>& uvs,
                  std::vector<Vec3d>& points) {
    std::vector<double> params;
    std::vector<Vec3d> edgePoints;
    if (const std::vector<double>* shared = edgeDiscretization.edgeParams.find(coedge.edge)) {
        params = *shared;
        const std::vector<Vec3d>* sharedPoints = edgeDiscretization.edgePoints.find(coedge.edge);
        if (sharedPoints != nullptr && sharedPoints->size() == params.size()) edgePoints = *sharedPoints;
    } else {
        params = generateAdaptiveSampleParams(curve.geometry, loopTolerance);
    }
    if (edgePoints.empty()) {
        edgePoints.reserve(params.size());
        for (const double t : params) edgePoints.push_back(curve.geometry.point(t));
    }
    if (!coedge.isForward) {
        std::reverse(params.begin(), params.end());
        std::reverse(edgePoints.begin(), edgePoints.end());
    }
    const double c0 = curve.geometry.parameterRange().lower, c1 = curve.geometry.parameterRange().upper;
    const double p0 = pcurve.geometry.parameterRange().lower, p1 = pcurve.geometry.parameterRange().upper;
    uvs.clear();
    uvs.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const double s = (params[i] - c0) / (c1 - c0);
        double w = coedge.isForward ? p0 + (p1 - p0) * s : p1 - (p1 - p0) * s;
        Vec2d uv = pcurve.geometry.point(w);
        if (length(surface.point(uv.x, uv.y) - edgePoints[i]) > alignment) {
            w = alignedPcurveParameter(pcurve.geometry.curve3D(), surface, w, edgePoints[i], std::min(p0, p1),
                                       std::max(p0, p1));
            uv = pcurve.geometry.point(w);
        }
        uvs.push_back(uv);
    }
    points = std::move(edgePoints);
}

// The edge of the surface's parameter rectangle the row at v lies on, when v lies on the first or
// last row of the net.
std::optional<SurfaceEdge> boundaryRowEdge(const NURBSSurface& surface, double v) {
    const RangeEnd row = rangeEndWithin(v, surface.parameterRangeV(), onRowDistance);
    if (row == RangeEnd::lower) return SurfaceEdge::vMin;
    if (row == RangeEnd::upper) return SurfaceEdge::vMax;
    return std::nullopt;
}

// Points strictly between p and q on the stretch of constant v = (p.v + q.v) / 2 that no coedge
// covers, running from p towards q. Where the stretch lies on a boundary row of positive length
// (a circle swept by a profile vertex) the count is that of an edge along the row and the points
// are the row's, so the face on the other side of that circle, sampling the same row, puts the
// same points there. A row collapsed to a point (collapsedEdge, at the tolerance the surface was
// made with: the booleans and the intersections judge the same rows of the same surfaces so) is a
// pole: every point is the pole itself (p's vertex). Judged by its length instead, a pole of a part
// placed a few kilometres from the origin, whose row is the pole only up to the rounding of its
// coordinates, was a circle, and its fan a sheet of triangles with no area. With polesOnly, a
// stretch that is not a pole is left as it is. Whether the stretch is a pole.
bool fillStretch(Vec2d p, Vec2d q, Vec3d pPosition, const NURBSSurface& surface, int64_t poleSamples,
                 const Options& options, const EdgeDiscretization& edges, bool polesOnly,
                 UVPolygonResult& polygon) {
    const double v = (p.y + q.y) / 2;
    const double lo = std::min(p.x, q.x), hi = std::max(p.x, q.x);
    const std::optional<SurfaceEdge> edge = boundaryRowEdge(surface, v);
    const bool isPole = edge && collapsedEdge(surface, *edge, surface.tolerance());
    if (polesOnly && !isPole) return false;
    int64_t count = poleSamples;
    if (edge && !isPole) {
        const NURBSCurve row = *edge == SurfaceEdge::vMin ? surface.boundaryVMin() : surface.boundaryVMax();
        count = rowChords(row, options, edges);
    }
    for (int64_t k = 1; k < count; ++k) {
        const int64_t j = p.x <= q.x ? k : count - k;
        const double u = lo + (hi - lo) * static_cast<double>(j) / static_cast<double>(count);
        polygon.points.push_back({u, v});
        polygon.positions.push_back(isPole ? pPosition : surface.point(u, v));
        polygon.atPole.push_back(isPole);
    }
    return isPole;
}

}  // namespace

UVPolygonResult buildUVPolygon(const LoopID& loopID, const FaceID& faceID, const NURBSSurface& surface,
                               const BRepDataProvider& document, const EdgeDiscretization& edgeDiscretization,
                               const SeamDiscretization& seamDiscretization, const Options& options) {
    const Loop loop = document.loop(loopID);
    std::vector<Vec2d> points;
    std::vector<Vec3d> positions;
    // The last point of each coedge, and whether the next coedge starts elsewhere (a stretch no
    // coedge covers follows) rather than at that point.
    std::vector<std::size_t> endIndices;
    std::vector<bool> gapAfter;
    bool hasStartSeam = false, hasEndSeam = false;
    std::vector<Vec2d> coedgeUVs;
    std::vector<Vec3d> coedgePoints;
    for (std::size_t k = 0; k < loop.coedges.size(); ++k) {
        const Coedge coedge = document.coedge(loop.coedges[k]);
        const Pcurve2D pcurve = document.pcurve(coedge.pcurve);
        const Edge edge = document.edge(coedge.edge);
        const Curve curve = document.curve(edge.curve);
        hasStartSeam = hasStartSeam || coedge.seamHint == SeamHint::start;
        hasEndSeam = hasEndSeam || coedge.seamHint == SeamHint::end;
        sampleCoedge(coedge, pcurve, curve, surface, edgeDiscretization, options.maxError() * alignmentFraction,
                     coedgeUVs, coedgePoints);
        for (std::size_t i = 0; i < coedgeUVs.size(); ++i) {
            if (k >= 1 && i == 0 && !points.empty() &&
                lengthSquared(coedgeUVs[i] - points.back()) < jointDistanceSquared) {
                if (!gapAfter.empty()) gapAfter.back() = false;
                continue;
            }
            points.push_back(coedgeUVs[i]);
            positions.push_back(coedgePoints[i]);
        }
        if (!points.empty()) {
            endIndices.push_back(points.size() - 1);
            gapAfter.push_back(true);
        }
    }

    // The last coedge ends where the first starts: that joint is one point like every other joint
    // (an intersection curve ending on a seam vertex lands 1e-9 beside the seam's own end, and kept
    // apart the two would make a triangle with two corners at that vertex).
    if (points.size() >= 2 && lengthSquared(points.front() - points.back()) < jointDistanceSquared) {
        points.pop_back();
        positions.pop_back();
        for (std::size_t& end : endIndices) end = std::min(end, points.size() - 1);
        if (!gapAfter.empty()) gapAfter.back() = false;
    }

    UVPolygonResult distinct;
    std::vector<std::size_t> representative(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (distinct.points.empty() ||
            !(lengthSquared(points[i] - distinct.points.back()) < samePointSquared)) {
            distinct.points.push_back(points[i]);
            distinct.positions.push_back(positions[i]);
            distinct.atPole.push_back(false);
        }
        representative[i] = distinct.points.size() - 1;
    }

    // Both copies of a seam: a stretch across the u range is a pole or a boundary row the loop does
    // not cover. Without them only a pole is filled: a face from pole to pole between two meridians
    // (a ball's pocket whose seam lies elsewhere) jumps from one meridian to the other at each
    // pole, and kept apart, the pole's two corners made a triangle with two corners at one point.
    if (distinct.points.size() < 3 || endIndices.size() < 2) return distinct;
    const bool polesOnly = !(hasStartSeam && hasEndSeam);
    const UVBounds bounds = computeUVBounds(distinct.points);
    std::unordered_set<std::size_t> ends;
    for (std::size_t e = 0; e < endIndices.size(); ++e)
        if (gapAfter[e]) ends.insert(representative[endIndices[e]]);
    const std::vector<double>* seam = seamDiscretization.seamVParams.find(faceID);
    const int64_t poleSamples = seam != nullptr ? static_cast<int64_t>(seam->size()) : defaultPoleSamples;
    UVPolygonResult filled;
    const std::size_t count = distinct.points.size();
    std::vector<std::size_t> poleEnds;  // positions in `filled` of points that start or end a pole stretch
    for (std::size_t l = 0; l < count; ++l) {
        const Vec2d p = distinct.points[l];
        filled.points.push_back(p);
        filled.positions.push_back(distinct.positions[l]);
        filled.atPole.push_back(false);
        if (!ends.contains(l)) continue;
        const Vec2d q = distinct.points[(l + 1) % count];
        if (std::abs(p.y - q.y) < fillFlatVFraction * (bounds.maxV - bounds.minV) &&
            std::abs(p.x - q.x) > fillJumpUFraction * (bounds.maxU - bounds.minU)) {
            const std::size_t at = filled.points.size() - 1;
            if (fillStretch(p, q, distinct.positions[l], surface, poleSamples, options, edgeDiscretization,
                            polesOnly, filled)) {
                poleEnds.push_back(at);
                poleEnds.push_back(l + 1 < count ? filled.points.size() : 0);
            }
        }
    }
    for (const std::size_t at : poleEnds) filled.atPole[at] = true;
    return filled;
}

UVBounds computeUVBounds(const std::vector<Vec2d>& points) {
    if (points.empty()) return {};
    UVBounds bounds{points[0].x, points[0].x, points[0].y, points[0].y};
    for (const Vec2d& p : points) {
        bounds.minU = std::min(bounds.minU, p.x);
        bounds.maxU = std::max(bounds.maxU, p.x);
        bounds.minV = std::min(bounds.minV, p.y);
        bounds.maxV = std::max(bounds.maxV, p.y);
    }
    return bounds;
}

bool checkIfPlanar(const NURBSSurface& surface, double tolerance) {
    if (isClosedAcrossU(surface) || isClosedAcrossV(surface)) return false;
    const double uMin = surface.parameterRangeU().lower, uMax = surface.parameterRangeU().upper;
    const double vMin = surface.parameterRangeV().lower, vMax = surface.parameterRangeV().upper;
    const double du = uMax - uMin, dv = vMax - vMin;
    // Three corners, then the fourth corner and four inner points.
    const std::array<Vec3d, 8> samples{surface.point(uMin, vMin),
                                       surface.point(uMax, vMin),
                                       surface.point(uMin, vMax),
                                       surface.point(uMax, vMax),
                                       surface.point(uMin + du / 3, vMin + dv / 3),
                                       surface.point(uMin + du / 3, vMin + 2 * dv / 3),
                                       surface.point(uMin + 2 * du / 3, vMin + dv / 3),
                                       surface.point(uMin + 2 * du / 3, vMin + 2 * dv / 3)};
    // The plane of the first three corners; where they span none (a row collapsed to a pole, as on
    // a hemisphere), that of the widest triangle of any three samples, so that a curved patch with
    // a degenerate corner is not taken for a plane. Planar when no three samples span a plane.
    Vec3d origin = samples[0];
    Vec3d n = cross(samples[1] - samples[0], samples[2] - samples[0]);
    for (std::size_t a = 0; a < samples.size() && !(length(n) >= tolerance); ++a)
        for (std::size_t b = a + 1; b < samples.size(); ++b)
            for (std::size_t c = b + 1; c < samples.size(); ++c) {
                const Vec3d candidate = cross(samples[b] - samples[a], samples[c] - samples[a]);
                if (length(candidate) > length(n)) {
                    n = candidate;
                    origin = samples[a];
                }
            }
    if (!(length(n) >= tolerance)) return true;
    const Vec3d unit = n / length(n);
    for (std::size_t i = 3; i < samples.size(); ++i)
        if (!(std::abs(dot(unit, samples[i] - origin)) <= tolerance)) return false;
    return true;
}

namespace {

// The 20-chord length of the iso-curve through the middle of the other direction's range, running
// along u (alongU) or along v.
double middleIsoCurveLength(const NURBSSurface& surface, bool alongU) {
    const ClosedRange along = alongU ? surface.parameterRangeU() : surface.parameterRangeV();
    const ClosedRange across = alongU ? surface.parameterRangeV() : surface.parameterRangeU();
    const double middle = (across.lower + across.upper) / 2;
    const auto at = [&](double t) { return alongU ? surface.point(t, middle) : surface.point(middle, t); };
    double total = 0;
    Vec3d previous = at(along.lower);
    for (int64_t i = 1; i <= lengthChords; ++i) {
        const Vec3d next =
            at(along.lower + (along.upper - along.lower) * static_cast<double>(i) / lengthChords);
        total += length(next - previous);
        previous = next;
    }
    return total;
}

}  // namespace

namespace {

StraightIsoCurves straightIsoCurves(const NURBSSurface& surface) {
    const ClosedRange u = surface.parameterRangeU(), v = surface.parameterRangeV();
    const auto straight = [&](bool alongV) {
        for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const auto at = [&](double g) {
                return alongV ? surface.point(u.lower + (u.upper - u.lower) * f, v.lower + (v.upper - v.lower) * g)
                              : surface.point(u.lower + (u.upper - u.lower) * g, v.lower + (v.upper - v.lower) * f);
            };
            // Against the line from its start to its sample farthest from it: a closed iso-curve (a
            // torus's circle, a sphere's parallel) ends where it starts, and against that chord, a
            // point, any curve passes for straight.
            const std::array<Vec3d, 5> samples{at(0), at(0.25), at(0.5), at(0.75), at(1)};
            const Vec3d a = samples[0];
            Vec3d b = a;
            for (const Vec3d& p : samples)
                if (length(p - a) > length(b - a)) b = p;
            const double l = length(b - a);
            for (const Vec3d& p : samples)
                if (!(length(cross(p - a, b - a)) <= straightIsoShare * std::max(l * l, underflowGuard)))
                    return false;
        }
        return true;
    };
    return {straight(false), straight(true)};
}

// Grid intervals + 1 along one direction over the parameter rectangle u × v: the chords the most
// bent of nine iso-curves across the other direction needs over that rectangle to stay within half
// of maxError (its bending integral on a 64-chord polyline, as an edge is sampled), so that a
// triangle of the grid, straying that much along each of its directions, stays within maxError.
int64_t bendingGridSamples(const NURBSSurface& surface, bool alongU, ClosedRange u, ClosedRange v,
                           const Options& options) {
    const ClosedRange along = alongU ? u : v;
    const ClosedRange across = alongU ? v : u;
    double most = 0;
    std::vector<Vec3d> polyline(static_cast<std::size_t>(gridIsoCurveChords) + 1);
    for (int64_t k = 0; k < gridIsoCurves; ++k) {
        const double c = across.lower + (across.upper - across.lower) * static_cast<double>(k) /
                                            static_cast<double>(gridIsoCurves - 1);
        for (int64_t i = 0; i <= gridIsoCurveChords; ++i) {
            const double t = along.lower + (along.upper - along.lower) * static_cast<double>(i) /
                                               static_cast<double>(gridIsoCurveChords);
            polyline[static_cast<std::size_t>(i)] = alongU ? surface.point(t, c) : surface.point(c, t);
        }
        most = std::max(
            most, detail::bendingIntegral(polyline, options.maxError() * 0.5, surface.tolerance()).back());
    }
    return detail::clampedCount(std::ceil(most), 2, maxGridIntervals) + 1;
}

}  // namespace

int64_t computeUSamplesForSurface(const NURBSSurface& surface, const Options& options) {
    return bendingGridSamples(surface, true, surface.parameterRangeU(), surface.parameterRangeV(), options);
}

int64_t computeVSamplesForSurface(const NURBSSurface& surface, const Options& options) {
    return bendingGridSamples(surface, false, surface.parameterRangeU(), surface.parameterRangeV(), options);
}

namespace {

// Distance from a point to the segment ab.
double distanceToSegment(Vec2d point, Vec2d a, Vec2d b) {
    const Vec2d ab = b - a;
    const double lengthSq = lengthSquared(ab);
    if (lengthSq < samePointSquared) return length(point - a);
    const double t = std::max(std::min(dot(point - a, ab) / lengthSq, 1.0), 0.0);
    return length(point - (a + t * ab));
}

}  // namespace

std::vector<Vec2d> generateInteriorGridPoints(const NURBSSurface& surface, const std::vector<Vec2d>& boundary,
                                              const std::vector<std::vector<Vec2d>>& holes,
                                              const Options& options) {
    std::vector<Vec2d> grid;
    if (boundary.size() < 3) return grid;
    const UVBounds bounds = computeUVBounds(boundary);
    const double extentU = bounds.maxU - bounds.minU, extentV = bounds.maxV - bounds.minV;
    if (!(extentU > 0) || !(extentV > 0)) return grid;
    // Sized by the part of the surface the face covers: a small face on a large surface gets a
    // grid as fine in space as the whole surface would, not the whole surface's count of steps.
    const auto covered = [](ClosedRange range, double lo, double hi) {
        const ClosedRange part{std::max(range.lower, lo), std::min(range.upper, hi)};
        return part.upper > part.lower ? part : range;
    };
    const ClosedRange coveredU = covered(surface.parameterRangeU(), bounds.minU, bounds.maxU);
    const ClosedRange coveredV = covered(surface.parameterRangeV(), bounds.minV, bounds.maxV);
    int64_t nu = bendingGridSamples(surface, true, coveredU, coveredV, options) - 1;
    int64_t nv = bendingGridSamples(surface, false, coveredU, coveredV, options) - 1;
    // At most maxGridNodes in all, both directions made coarser alike; refinement does the rest.
    if (const double nodes = static_cast<double>(nu) * static_cast<double>(nv); nodes > maxGridNodes) {
        const double shrink = std::sqrt(maxGridNodes / nodes);
        nu = std::max<int64_t>(2, static_cast<int64_t>(static_cast<double>(nu) * shrink));
        nv = std::max<int64_t>(2, static_cast<int64_t>(static_cast<double>(nv) * shrink));
    }
    // Loops in grid units: the candidate (i, j) sits at (i, j + shift(i)). Every other column is
    // shifted by half a step, so that no four nodes lie on one circle as a rectangle's corners do:
    // the triangulation then never has to break such ties exactly, and the triangles, nearly
    // equilateral in space, stray less across their edges than a rectangle's halves across its
    // diagonal.
    const auto shift = [](int64_t i) { return (i % 2 == 1) ? 0.5 : 0.0; };
    const auto firstRow = [](int64_t i) { return (i % 2 == 1) ? int64_t{0} : int64_t{1}; };
    std::vector<std::vector<Vec2d>> loops;
    const auto toGrid = [&](const std::vector<Vec2d>& loop) {
        std::vector<Vec2d> scaled;
        scaled.reserve(loop.size());
        for (const Vec2d& p : loop)
            scaled.push_back({(p.x - bounds.minU) / extentU * static_cast<double>(nu),
                              (p.y - bounds.minV) / extentV * static_cast<double>(nv)});
        return scaled;
    };
    loops.push_back(toGrid(boundary));
    for (const std::vector<Vec2d>& hole : holes)
        if (hole.size() > 2) loops.push_back(toGrid(hole));
    const auto rows = static_cast<std::size_t>(nv + 1);
    const auto at = [rows](int64_t i, int64_t j) { return static_cast<std::size_t>(i) * rows + static_cast<std::size_t>(j); };
    std::vector<std::uint8_t> keep(static_cast<std::size_t>(nu + 1) * rows, 0);
    // Inside the boundary and outside every hole, each by the parity of its crossings below the
    // point on the point's column.
    std::vector<double> crossings;
    for (int64_t i = 1; i < nu; ++i) {
        const auto x = static_cast<double>(i);
        std::vector<std::uint8_t> inside(rows, 0);
        for (std::size_t l = 0; l < loops.size(); ++l) {
            const std::vector<Vec2d>& loop = loops[l];
            crossings.clear();
            for (std::size_t k = 0, m = loop.size() - 1; k < loop.size(); m = k++) {
                const Vec2d a = loop[k], b = loop[m];
                if ((a.x > x) != (b.x > x)) crossings.push_back(a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x));
            }
            std::sort(crossings.begin(), crossings.end());
            std::size_t below = 0;
            for (int64_t j = firstRow(i); j < nv; ++j) {
                while (below < crossings.size() && crossings[below] < static_cast<double>(j) + shift(i)) ++below;
                if (below % 2 == 1) inside[static_cast<std::size_t>(j)] |= (l == 0 ? 1 : 2);
            }
        }
        for (int64_t j = firstRow(i); j < nv; ++j) keep[at(i, j)] = inside[static_cast<std::size_t>(j)] == 1;
    }
    // At least half a grid step from every loop: each loop edge clears the candidates on the
    // columns within half a step of it.
    for (const std::vector<Vec2d>& loop : loops) {
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const Vec2d a = loop[k], b = loop[(k + 1) % loop.size()];
            const auto first = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::min(a.x, b.x) - gridMargin)));
            const auto last = std::min<int64_t>(nu - 1, static_cast<int64_t>(std::floor(std::max(a.x, b.x) + gridMargin)));
            for (int64_t i = first; i <= last; ++i) {
                // The edge's span in y over the columns within half a step of this one.
                double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
                if (std::abs(b.x - a.x) > 0) {
                    const auto yAt = [&](double x) {
                        const double t = std::clamp((x - a.x) / (b.x - a.x), 0.0, 1.0);
                        return a.y + t * (b.y - a.y);
                    };
                    const double y0 = yAt(static_cast<double>(i) - gridMargin), y1 = yAt(static_cast<double>(i) + gridMargin);
                    lo = std::min(y0, y1);
                    hi = std::max(y0, y1);
                }
                const auto from = std::max<int64_t>(firstRow(i), static_cast<int64_t>(std::ceil(lo - gridMargin - shift(i))));
                const auto to = std::min<int64_t>(nv - 1, static_cast<int64_t>(std::floor(hi + gridMargin - shift(i))));
                for (int64_t j = from; j <= to; ++j)
                    if (keep[at(i, j)] &&
                        distanceToSegment({static_cast<double>(i), static_cast<double>(j) + shift(i)}, a, b) < gridMargin)
                        keep[at(i, j)] = 0;
            }
        }
    }
    // Coarse to fine: the nodes of every 2^k-th row and column before those of every 2^(k-1)-th.
    // The triangulation inserts points in this order, so that a node falls among triangles about
    // its own step wide, where column by column each node cut into the long triangles spanning
    // the part of the face not yet filled.
    const auto level = [](int64_t i) { return i == 0 ? 0 : std::countr_zero(static_cast<uint64_t>(i)); };
    int top = 0;
    for (int64_t i = 1; i < std::max(nu, nv); i *= 2) top = level(i);
    for (int k = top; k >= 0; --k) {
        for (int64_t i = 1; i < nu; ++i) {
            const double u = bounds.minU + extentU * static_cast<double>(i) / static_cast<double>(nu);
            for (int64_t j = firstRow(i); j < nv; ++j)
                if (keep[at(i, j)] && std::min(level(i), level(j)) == k)
                    grid.push_back({u, bounds.minV + extentV * (static_cast<double>(j) + shift(i)) / static_cast<double>(nv)});
        }
    }
    return grid;
}

std::vector<Vec2d> ensureOpenPath(std::vector<Vec2d> points, double tolerance) {
    if (points.size() > 1 && lengthSquared(points.back() - points.front()) <= tolerance * tolerance)
        points.pop_back();
    return points;
}

void mergeOverlappingHoles(std::vector<Vec2d>& boundary, std::vector<std::vector<Vec2d>>& holes) {
    const std::size_t n = boundary.size();
    for (std::size_t h = 0; h < holes.size(); ++h) {
        const std::vector<Vec2d>& hole = holes[h];
        const std::size_t m = hole.size();
        if (m < 3) continue;
        // Only boundary points by the hole's box can be its points: each hole point is compared
        // with those, in the boundary's order, instead of with every boundary point (a small hole
        // in a large face's boundary of thousands of points took a fifth of the face's meshing).
        // The margin, far wider than the distance that makes two points one, keeps every point
        // that distance could accept whatever the coordinates' rounding.
        constexpr double boxMargin = 1e-6;
        Vec2d lo = hole.front(), hi = hole.front();
        for (const Vec2d p : hole) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        std::vector<std::size_t> nearby;
        for (std::size_t j = 0; j < n; ++j) {
            const Vec2d p = boundary[j];
            if (p.x >= lo.x - boxMargin && p.x <= hi.x + boxMargin && p.y >= lo.y - boxMargin && p.y <= hi.y + boxMargin)
                nearby.push_back(j);
        }
        std::vector<std::optional<std::size_t>> match(m);
        std::size_t matched = 0;
        for (std::size_t i = 0; i < m; ++i) {
            for (const std::size_t j : nearby) {
                if (lengthSquared(hole[i] - boundary[j]) < samePointSquared) {
                    match[i] = j;
                    ++matched;
                    break;
                }
            }
        }
        if (matched < 2) continue;
        // The matched points must form one cyclic run: exactly one matched point followed by an
        // unmatched one.
        std::optional<std::size_t> runEnd;
        std::size_t runEnds = 0;
        for (std::size_t l = 0; l < m; ++l) {
            if (match[l] && !match[(l + 1) % m]) {
                runEnd = l;
                ++runEnds;
            }
        }
        if (runEnds != 1) continue;
        std::vector<Vec2d> freeSide;
        std::size_t next = (*runEnd + 1) % m;
        while (!match[next]) {
            freeSide.push_back(hole[next]);
            next = (next + 1) % m;
        }
        const std::size_t b1 = *match[*runEnd], b2 = *match[next];
        const bool followsB1 =
            std::any_of(match.begin(), match.end(), [&](const auto& j) { return j == (b1 + 1) % n; });
        std::vector<Vec2d> merged;
        const auto appendBoundaryFrom = [&](std::size_t from, std::size_t until) {
            for (std::size_t k = (from + 1) % n; k != until; k = (k + 1) % n) merged.push_back(boundary[k]);
        };
        if (followsB1) {
            merged.push_back(boundary[b1]);
            merged.insert(merged.end(), freeSide.begin(), freeSide.end());
            merged.push_back(boundary[b2]);
            appendBoundaryFrom(b2, b1);
        } else {
            merged.push_back(boundary[b2]);
            merged.insert(merged.end(), freeSide.rbegin(), freeSide.rend());
            merged.push_back(boundary[b1]);
            appendBoundaryFrom(b1, b2);
        }
        boundary = std::move(merged);
        holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(h));
        return;
    }
}

namespace {

struct CornerSetHash {
    std::size_t operator()(const std::array<int64_t, 3>& c) const noexcept {
        return EdgeKeyHash()(EdgeKey(c[0], c[1])) ^ (EdgeKeyHash()(EdgeKey(c[1], c[2])) << 1);
    }
};

// Whether two triangles on the same three corners run the same way round.
bool sameTurn(const UVTriangle& a, const UVTriangle& b) {
    const std::array<int64_t, 3> first{a.v0, a.v1, a.v2};
    for (int k = 0; k < 3; ++k)
        if (first[k] == b.v0) return first[(k + 1) % 3] == b.v1;
    return false;
}

int64_t canonicalPoint(const std::vector<int64_t>& representative, int64_t i) {
    return static_cast<std::size_t>(i) < representative.size() ? representative[static_cast<std::size_t>(i)]
                                                               : i;
}

// A pole stretch of a loop is many points in parameter space but one point in 3D. Every triangle is
// made to use the first point of its pole instead of the others, so that the edges from the pole to
// a point are one edge (measured and split once) and the pole is one vertex with one fan around it;
// triangles left with two corners on one pole have no area and go. The triangles must run
// counter-clockwise already: the representative's own parameters no longer say which way they run.
// The result maps each loop point to its pole's first point (itself when not on a pole).
std::vector<int64_t> collapsePoles(std::vector<UVTriangle>& triangles,
                                   const std::vector<bool>& loopPointAtPole, const PositionCache& cache) {
    std::vector<int64_t> representative(loopPointAtPole.size());
    std::vector<std::pair<Vec3d, int64_t>> poles;  // a face has at most a few
    for (std::size_t i = 0; i < loopPointAtPole.size(); ++i) {
        representative[i] = static_cast<int64_t>(i);
        if (!loopPointAtPole[i]) continue;
        const Vec3d p = *cache.find(static_cast<int64_t>(i));
        const auto pole =
            std::find_if(poles.begin(), poles.end(), [&p](const auto& known) { return known.first == p; });
        if (pole == poles.end())
            poles.emplace_back(p, representative[i]);
        else
            representative[i] = pole->second;
    }
    if (poles.empty()) return representative;
    for (UVTriangle& t : triangles)
        t = {canonicalPoint(representative, t.v0), canonicalPoint(representative, t.v1),
             canonicalPoint(representative, t.v2)};
    std::erase_if(triangles,
                  [](const UVTriangle& t) { return t.v0 == t.v1 || t.v1 == t.v2 || t.v2 == t.v0; });
    // A point that reached the pole's stretch between two of its points, by triangles on either
    // side of one edge, now sits on two copies of one triangle turned opposite ways: the pair spans
    // nothing and goes (the point stays, unused). Only triangles at a pole can have become copies.
    const auto atAPole = [&poles](const UVTriangle& t) {
        return std::any_of(poles.begin(), poles.end(), [&t](const auto& pole) {
            return t.v0 == pole.second || t.v1 == pole.second || t.v2 == pole.second;
        });
    };
    std::unordered_map<std::array<int64_t, 3>, std::vector<std::size_t>, CornerSetHash> copies;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (!atAPole(triangles[i])) continue;
        std::array<int64_t, 3> corners{triangles[i].v0, triangles[i].v1, triangles[i].v2};
        std::sort(corners.begin(), corners.end());
        copies[corners].push_back(i);
    }
    std::vector<bool> dropped(triangles.size());
    for (const auto& [corners, indices] : copies) {
        for (std::size_t a = 0; a < indices.size(); ++a) {
            for (std::size_t b = a + 1; b < indices.size(); ++b) {
                if (dropped[indices[a]] || dropped[indices[b]]) continue;
                if (!sameTurn(triangles[indices[a]], triangles[indices[b]]))
                    dropped[indices[a]] = dropped[indices[b]] = true;
            }
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i)
        if (!dropped[i]) triangles[kept++] = triangles[i];
    triangles.resize(kept);
    return representative;
}

// The edges the refinement must not split: the loops' (as the triangulation forced them in; pole
// points replaced by their pole's first point). Every other edge is a segment of the face's region
// in parameter space, split in the middle of its parameters, inside the face, wherever its ends
// lie: on a surface closed in u an edge from near one end of the range to near the other runs
// through the middle of the range, across the face (from one side of a flat cut across a shaft's
// seam to the other), not round the seam. Frozen as a bridge of the seam, such an edge kept its
// chord through the solid, and refinement, bound to meet the setting, cut the triangles beside it
// until its point limit.
EdgeKeySet frozenEdges(const std::vector<PolygonTriangulation::Edge>& loopEdges,
                       const std::vector<int64_t>& representative) {
    EdgeKeySet frozen;
    for (const PolygonTriangulation::Edge& edge : loopEdges) {
        const int64_t a = canonicalPoint(representative, edge.a);
        const int64_t b = canonicalPoint(representative, edge.b);
        if (a != b) frozen.insert(EdgeKey(a, b));
    }
    return frozen;
}

// Fewest points evaluated, or edges measured, in one parallel batch: smaller batches cost more to
// hand to a worker (waking it, its cold caches) than to do. One batch runs on the calling thread.
constexpr std::size_t parallelBatch = 4096;

// Every point on the surface with its unit normal (negated for a backward face), in parallel
// chunks. A position the refinement or the loops already fixed is kept; only its normal is computed.
std::vector<VertexResult> evaluateVertices(const std::vector<Vec2d>& points, const NURBSSurface& surface,
                                           const PositionCache& cache, bool isForward, const Options& options,
                                           const CancellationToken& cancellation) {
    std::vector<VertexResult> vertices(points.size());
    // Each chunk writes only its own slots, so the list is the same whatever order they finish in.
    const auto evaluate = [&](std::size_t start, std::size_t end, const CancellationToken& token) {
        token.throwIfCancelled();
        for (std::size_t i = start; i < end; ++i) {
            if ((i - start) % 4096 == 4095) token.throwIfCancelled();
            VertexResult& vertex = vertices[i];
            vertex.index = static_cast<int64_t>(i);
            const Vec2d uv = points[i];
            if (const Vec3d* cached = cache.find(vertex.index)) {
                vertex.position = *cached;
                vertex.normal = surface.normal(uv.x, uv.y);
                vertex.wasCacheHit = true;
            } else {
                const NURBSSurface::PointAndNormal evaluated = surface.pointAndNormal(uv.x, uv.y);
                vertex.position = evaluated.point;
                vertex.normal = evaluated.normal;
            }
            if (!isForward) vertex.normal = -vertex.normal;
        }
    };
    const std::size_t size =
        std::max(detail::batchSize(points.size(), options.targetDeviationTasks()), parallelBatch);
    if (size >= points.size()) {
        evaluate(0, points.size(), cancellation);
        return vertices;
    }
    TaskGroup<int> group(cancellation);
    for (std::size_t start = 0; start < points.size(); start += size) {
        const std::size_t end = std::min(points.size(), start + size);
        group.add([&, start, end](const CancellationToken& token) {
            evaluate(start, end, token);
            return 0;
        });
    }
    group.waitForAll();
    return vertices;
}

// Folds: where a refined triangle is thin in parameter space, the surface's curvature can tip it
// over in 3D, so that its own normal points against the surface's (a chord that still strays, a
// sliver standing on a pole). A reader that orients triangles by their vertex normals, as STL
// readers and the STL writer do, would turn such a triangle against its neighbours. Folds are
// removed by flipping the diagonal of the two triangles on either side of one of the folded
// triangle's edges, when the flip keeps both triangles valid in parameter space (a convex quad)
// and leaves fewer folds; loop edges are never flipped, so the face still meets its neighbours.
class FoldRepair {
public:
    // surfaceNormals: unit normals along du × dv (not turned for a backward face).
    // The triangles run counter-clockwise in parameter space.
    FoldRepair(std::vector<UVTriangle>& triangles, const std::vector<Vec3d>& positions,
               const std::vector<Vec3d>& surfaceNormals, const EdgeKeySet& frozen)
        : triangles_(triangles), positions_(positions), normals_(surfaceNormals), frozen_(frozen) {}

    // The triangles still folded, by position, once no flip removes another.
    std::vector<std::size_t> run() {
        std::vector<std::size_t> folded = foldedTriangles();
        if (folded.empty()) return folded;
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            const UVTriangle& tri = triangles_[t];
            for (const EdgeKey& key :
                 {EdgeKey(tri.v0, tri.v1), EdgeKey(tri.v1, tri.v2), EdgeKey(tri.v2, tri.v0)}) {
                auto& sides = sides_.try_emplace(key, Sides{none, none}).first->second;
                (sides[0] == none ? sides[0] : sides[1]) = t;
            }
        }
        // Every flip removes at least one fold, so this ends; a flip can make a neighbouring fold
        // flippable, hence the passes.
        for (bool flipped = true; flipped && !folded.empty(); folded = foldedTriangles()) {
            flipped = false;
            for (const std::size_t t : folded)
                if (isFolded(triangles_[t]) && flipAnEdge(t)) flipped = true;
        }
        return folded;
    }

    // Turns each triangle, keeping its orientation, so that its first corner is the one whose
    // normal agrees best with the triangle's own: whoever orients the triangle by its first
    // vertex's normal then reads it right.
    static void leadWithBestNormal(UVTriangle& t, const std::vector<Vec3d>& positions,
                                   const std::vector<Vec3d>& surfaceNormals) {
        const Vec3d g = ownNormal(t, positions);
        const double a0 = dot(g, surfaceNormals[index(t.v0)]);
        const double a1 = dot(g, surfaceNormals[index(t.v1)]);
        const double a2 = dot(g, surfaceNormals[index(t.v2)]);
        if (a1 > a0 && a1 >= a2)
            t = {t.v1, t.v2, t.v0};
        else if (a2 > a0 && a2 > a1)
            t = {t.v2, t.v0, t.v1};
    }

private:
    using Sides = std::array<std::size_t, 2>;

    std::vector<std::size_t> foldedTriangles() const {
        std::vector<std::size_t> folded;
        for (std::size_t t = 0; t < triangles_.size(); ++t)
            if (isFolded(triangles_[t])) folded.push_back(t);
        return folded;
    }
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // A triangle stands the right way up only when its normal leans towards its corners' mean normal
    // by more than a sliver's would (relative to its two edges) and by more than rounding its corners to
    // single precision could undo (a few units in the last place of its coordinates).
    static constexpr double foldMargin = 1e-5;
    static constexpr double singlePrecisionUlp = 1.0 / (1 << 23);
    static std::size_t index(int64_t i) { return static_cast<std::size_t>(i); }
    static Vec3d ownNormal(const UVTriangle& t, const std::vector<Vec3d>& positions) {
        const Vec3d a = positions[index(t.v0)];
        return cross(positions[index(t.v1)] - a, positions[index(t.v2)] - a);
    }
    // Triangles run counter-clockwise in parameter space, so a sound one's normal runs along du × dv.
    bool isFolded(const UVTriangle& t) const {
        const Vec3d a = positions_[index(t.v0)], b = positions_[index(t.v1)], c = positions_[index(t.v2)];
        const Vec3d e = b - a, f = c - a;
        const Vec3d g = cross(e, f);
        // Against the mean of its corners' normals: the surface's normal across the triangle.
        const double best =
            dot(g, normals_[index(t.v0)] + normals_[index(t.v1)] + normals_[index(t.v2)]) / 3;
        double magnitude = 0;
        for (const Vec3d& p : {a, b, c})
            magnitude = std::max({magnitude, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
        const double rounding = 16 * singlePrecisionUlp * magnitude * (length(e) + length(f));
        return !(best > foldMargin * length(e) * length(f) + rounding);
    }

    // Its normal points against its corners' mean normal: the triangle lies the wrong way round.
    bool isTurnedOver(const UVTriangle& t) const {
        return dot(ownNormal(t, positions_), normals_[index(t.v0)] + normals_[index(t.v1)] + normals_[index(t.v2)]) < 0;
    }

    // Flips the first edge of triangle t whose flip leaves fewer folds; whether there was one.
    bool flipAnEdge(std::size_t t) {
        const UVTriangle tri = triangles_[t];
        const std::array<std::array<int64_t, 3>, 3> edges{
            {{tri.v0, tri.v1, tri.v2}, {tri.v1, tri.v2, tri.v0}, {tri.v2, tri.v0, tri.v1}}};
        for (const auto& [a, b, c] : edges) {
            const EdgeKey key(a, b);
            if (frozen_.contains(key)) continue;
            const auto found = sides_.find(key);
            if (found == sides_.end() || found->second[1] == none) continue;
            const std::size_t u = found->second[0] == t ? found->second[1] : found->second[0];
            const UVTriangle& neighbour = triangles_[u];
            const int64_t d = neighbour.v0 != a && neighbour.v0 != b   ? neighbour.v0
                              : neighbour.v1 != a && neighbour.v1 != b ? neighbour.v1
                                                                       : neighbour.v2;
            if (d == c || sides_.contains(EdgeKey(c, d))) continue;
            // The quad a, d, b, c keeps its orientation. Where it is not convex seen along the surface
            // normal one of the new triangles is itself folded, so the count below refuses the flip;
            // convexity in parameter space is not asked for, as it means nothing at a pole.
            const UVTriangle first{a, d, c}, second{d, b, c};
            // A triangle between two loop edges would lie along the loop, in the neighbouring face.
            if (loopBound(first) || loopBound(second)) continue;
            const int before = int(isFolded(tri)) + int(isFolded(neighbour));
            if (int(isFolded(first)) + int(isFolded(second)) >= before) continue;
            // Two slivers, both within the margin, can flip into one sound triangle and one turned
            // over: a fold fewer by the count, but a triangle lying on top of its neighbours.
            if (isTurnedOver(first) || isTurnedOver(second)) continue;
            triangles_[t] = first;
            triangles_[u] = second;
            sides_.erase(key);
            sides_[EdgeKey(c, d)] = {t, u};
            replaceSide(EdgeKey(a, d), u, t);
            replaceSide(EdgeKey(b, c), t, u);
            return true;
        }
        return false;
    }
    bool loopBound(const UVTriangle& t) const {
        return int(frozen_.contains(EdgeKey(t.v0, t.v1))) + int(frozen_.contains(EdgeKey(t.v1, t.v2))) +
                   int(frozen_.contains(EdgeKey(t.v2, t.v0))) >=
               2;
    }
    void replaceSide(const EdgeKey& key, std::size_t from, std::size_t to) {
        Sides& sides = sides_[key];
        (sides[0] == from ? sides[0] : sides[1]) = to;
    }

    std::vector<UVTriangle>& triangles_;
    const std::vector<Vec3d>& positions_;
    const std::vector<Vec3d>& normals_;
    const EdgeKeySet& frozen_;
    std::unordered_map<EdgeKey, Sides, EdgeKeyHash> sides_;
};

// The face flat in its cell of the UV layout, every normal +z.
void layOutInParameterSpace(const std::vector<Vec2d>& points, int64_t faceIndex, const Options& options,
                            FaceTriangulationResult& result) {
    const UVBounds bounds = computeUVBounds(points);
    double extent = std::max(bounds.maxU - bounds.minU, bounds.maxV - bounds.minV);
    if (extent <= smallestLayoutExtent) extent = smallestLayoutExtent;
    const int64_t perRow = options.debugUVFacesPerRow();
    const auto column = static_cast<double>(faceIndex % perRow);
    const auto row = static_cast<double>(faceIndex / perRow);
    const double pitch = 1.1 * options.debugUVSize();
    for (const Vec2d& p : points) {
        result.vertices.push_back({column * pitch + (p.x - bounds.minU) / extent * options.debugUVSize(),
                                   row * pitch + (p.y - bounds.minV) / extent * options.debugUVSize(), 0});
        result.normals.push_back({0, 0, 1});
    }
}

// Counter-clockwise triangles (a, b, c) emitted as (a, c, b) for a forward face or the UV layout and
// (a, b, c) for a backward face: clockwise seen from the vertex normals.
void appendWoundTriangles(const std::vector<UVTriangle>& triangles, bool reverse,
                          std::vector<int64_t>& indices) {
    indices.reserve(triangles.size() * 3);
    for (const UVTriangle& t : triangles) {
        if (reverse)
            indices.insert(indices.end(), {t.v0, t.v2, t.v1});
        else
            indices.insert(indices.end(), {t.v0, t.v1, t.v2});
    }
}

}  // namespace

namespace {

// A face's region in parameter space: its boundary and holes, with the 3D points the loops fixed.
struct FaceRegion {
    std::vector<Vec2d> boundary;
    std::vector<std::vector<Vec2d>> holes;
    KnownPositions known;
};

// The loops as polygons: nothing when the outer loop has fewer than 3 points; holes of 2 or fewer
// are left out.
std::optional<FaceRegion> loopPolygons(const Face& face, const NURBSSurface& surface,
                                       const BRepDataProvider& document, const EdgeDiscretization& edges,
                                       const SeamDiscretization& seams, const Options& options) {
    const auto polygon = [&](const LoopID& loop) {
        return buildUVPolygon(loop, face.id, surface, document, edges, seams, options);
    };
    const UVPolygonResult outer = polygon(face.outerLoop);
    if (outer.points.size() < 3) return std::nullopt;
    FaceRegion region;
    region.known.add(outer);
    region.boundary = outer.points;
    for (const LoopID& holeLoop : face.holeLoops) {
        const UVPolygonResult hole = polygon(holeLoop);
        if (hole.points.size() <= 2) continue;
        region.known.add(hole);
        region.holes.push_back(hole.points);
    }
    return region;
}

// The boundary counter-clockwise and the holes clockwise.
void orientLoops(FaceRegion& region) {
    if (!(ConstrainedDelaunay::signedPolygonArea(region.boundary) > 0))
        std::reverse(region.boundary.begin(), region.boundary.end());
    for (std::vector<Vec2d>& hole : region.holes)
        if (hole.size() > 2 && shoelaceSum(hole) / 2 > 0) std::reverse(hole.begin(), hole.end());
}

// Closing points dropped, short holes left out, a hole touching the boundary folded into it, loops
// oriented again. False when no region of any area is left.
bool prepareForTriangulation(FaceRegion& region) {
    region.boundary = ensureOpenPath(std::move(region.boundary), loopTolerance);
    for (std::vector<Vec2d>& hole : region.holes)
        if (hole.size() >= 2 && lengthSquared(hole.back() - hole.front()) <= samePointSquared)
            hole.pop_back();
    std::erase_if(region.holes, [](const std::vector<Vec2d>& hole) { return hole.size() < 3; });
    mergeOverlappingHoles(region.boundary, region.holes);
    if (region.boundary.size() < 3 || !(std::abs(shoelaceSum(region.boundary)) >= minimumShoelaceSum))
        return false;
    orientLoops(region);
    return true;
}

// A region's constrained triangulation: its counter-clockwise triangles and the edges its loops
// were forced into, both by index into `points`. Each loop (first index, count) runs from point to
// point and closes; its segments count as loop k's (the region inside the first loop and no other)
// or, without loopNumbers, all as one loop (the region read by the parity of all loops together).
// Points after the last loop are interior points, inserted in their own order.
struct LoopTriangulation {
    std::vector<UVTriangle> triangles;
    std::vector<PolygonTriangulation::Edge> constrained;
};

// Each loop's points go into the triangulation coarse to fine along the loop (every 2^k-th point
// before the points between them, every loop in turn), the interior points after them. Consecutive
// points of a smooth curve are nearly cocircular: taken in loop order each new point fell inside the
// circles of most triangles its predecessors had made, and every insertion replaced them all (a
// cylinder face's boundary cut by another cylinder, a round hole in a plate). Spread along the loop
// first, a point falls between two near neighbours already in and replaces the few triangles there.
// The order changes nothing but which diagonal cocircular points take. The token is looked at while
// the points go in and before each loop's segments.
LoopTriangulation triangulateLoops(std::span<const Vec2d> points,
                                   const std::vector<std::pair<std::size_t, std::size_t>>& loops, bool loopNumbers,
                                   const CancellationToken& cancellation) {
    std::vector<std::size_t> order;
    order.reserve(points.size());
    std::size_t loopPoints = 0;
    for (const auto& [first, count] : loops) {
        std::size_t top = 1;
        while (top * 2 < count) top *= 2;
        for (std::size_t step = top; step >= 1; step /= 2)
            for (std::size_t k = 0; k < count; k += step)
                if (step == top || k % (2 * step) != 0) order.push_back(first + k);
        loopPoints = std::max(loopPoints, first + count);
    }
    for (std::size_t i = loopPoints; i < points.size(); ++i) order.push_back(i);
    std::vector<int64_t> position(points.size());
    std::vector<Vec2d> ordered;
    ordered.reserve(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        position[order[i]] = static_cast<int64_t>(i);
        ordered.push_back(points[order[i]]);
    }
    ConstrainedDelaunay::detail::ConstrainedTriangulation triangulation(ordered, cancellation);
    for (std::size_t loop = 0; loop < loops.size(); ++loop) {
        cancellation.throwIfCancelled();
        const auto [first, count] = loops[loop];
        for (std::size_t k = 0; k < count; ++k)
            triangulation.insertSegment(position[first + k], position[first + (k + 1) % count],
                                        loopNumbers ? static_cast<int>(loop) : 0);
    }
    const auto original = [&order](int64_t i) { return static_cast<int64_t>(order[static_cast<std::size_t>(i)]); };
    LoopTriangulation result;
    for (const PolygonTriangulation::Triangle& t : triangulation.region())
        result.triangles.push_back({original(t.v0), original(t.v1), original(t.v2)});
    for (const PolygonTriangulation::Edge& e : triangulation.constrainedEdges())
        result.constrained.emplace_back(original(e.a), original(e.b));
    return result;
}

// The face's triangulation as it is refined: parameter points, counter-clockwise triangles, the 3D
// points known so far, and what the refinement must respect.
struct FaceMesh {
    std::vector<Vec2d> points;
    std::vector<UVTriangle> triangles;
    PositionCache cache;
    std::vector<bool> atPole;  // by loop point
    EdgeKeySet frozen;
};

// The region triangulated: boundary, holes and interior points in one list, in that order, every
// loop edge forced in, the triangles counter-clockwise. The loop points keep the 3D points their
// edges gave them; points of one pole stand for one point, as do points of equal parameters.
FaceMesh triangulateRegion(const FaceRegion& region, const std::vector<Vec2d>& interior,
                           const NURBSSurface& surface, const StraightIsoCurves& straight, const Options& options,
                           const CancellationToken& cancellation) {
    FaceMesh mesh;
    mesh.points = region.boundary;
    std::vector<std::pair<std::size_t, std::size_t>> loops{{0, region.boundary.size()}};
    for (const std::vector<Vec2d>& hole : region.holes) {
        loops.emplace_back(mesh.points.size(), hole.size());
        mesh.points.insert(mesh.points.end(), hole.begin(), hole.end());
    }
    const std::size_t loopPointCount = mesh.points.size();
    mesh.points.insert(mesh.points.end(), interior.begin(), interior.end());

    // Triangulated with each parameter stretched by the surface's mean speed along it, so that the
    // circle test sees shapes as they are in space: a closed surface's two seam copies, one point in
    // space, are never joined across the face. Where the surface is straight along one parameter (a
    // cylinder, a cone, an extrusion), a chord strays only with the other parameter's span, however
    // long it is along the lines: that parameter is shrunk almost to nothing, so the triangles are
    // strips along the lines, each spanning as little of the curved direction as the points allow.
    // Seen as they are in space, the triangles round a cut into a shaft's wall (a flat, a keyway)
    // spanned wide arcs from the cut's corners, and refinement cut them into 34,000 triangles
    // where the wall's 276 strips meet the setting.
    double speedU = std::max(
        middleIsoCurveLength(surface, true) /
            std::max(surface.parameterRangeU().upper - surface.parameterRangeU().lower, underflowGuard),
        underflowGuard);
    double speedV = std::max(
        middleIsoCurveLength(surface, false) /
            std::max(surface.parameterRangeV().upper - surface.parameterRangeV().lower, underflowGuard),
        underflowGuard);
    if (straight.alongV && !straight.alongU) speedV *= rulingSquash;
    if (straight.alongU && !straight.alongV) speedU *= rulingSquash;
    std::vector<Vec2d> stretched;
    stretched.reserve(mesh.points.size());
    for (const Vec2d& p : mesh.points) stretched.push_back({p.x * speedU, p.y * speedV});
    LoopTriangulation triangulation = triangulateLoops(stretched, loops, true, cancellation);
    mesh.triangles = std::move(triangulation.triangles);

    mesh.atPole.resize(loopPointCount);
    for (std::size_t i = 0; i < loopPointCount; ++i) {
        if (const KnownPositions::Known* loopPoint = region.known.find(mesh.points[i])) {
            mesh.cache.store(static_cast<int64_t>(i), loopPoint->position);
            mesh.atPole[i] = loopPoint->atPole && !options.debugUVSpace();
        }
    }
    const std::vector<int64_t> representative = collapsePoles(mesh.triangles, mesh.atPole, mesh.cache);
    mesh.frozen = frozenEdges(triangulation.constrained, representative);
    return mesh;
}

// Where three consecutive loop points lie on one smooth curve, the triangulation may join them into
// one flat triangle (a fin): it lies in the plane of the curve, which is the neighbouring face's
// when that one is flat, so both faces would hold it, turned opposite ways. Each fin on a curved
// face is flipped with the triangle across its third edge, when both new triangles run
// counter-clockwise in parameter space; the refinement splits the rest.
void removeFins(FaceMesh& mesh) {
    // Which triangles lie on either side of each edge, made when the first fin is found: most faces
    // have none, and the table costs more than the search.
    std::unordered_map<EdgeKey, std::array<std::size_t, 2>, EdgeKeyHash> sides;
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    const auto listSides = [&] {
        if (!sides.empty()) return;
        for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
            const UVTriangle& t = mesh.triangles[i];
            for (const EdgeKey& key : {EdgeKey(t.v0, t.v1), EdgeKey(t.v1, t.v2), EdgeKey(t.v2, t.v0)}) {
                auto& at = sides.try_emplace(key, std::array<std::size_t, 2>{none, none}).first->second;
                (at[0] == none ? at[0] : at[1]) = i;
            }
        }
    };
    const auto frozen = [&](int64_t a, int64_t b) { return mesh.frozen.contains(EdgeKey(a, b)); };
    const auto uv = [&](int64_t i) { return mesh.points[static_cast<std::size_t>(i)]; };
    const auto ccw = [&](int64_t a, int64_t b, int64_t c) { return exact::orient(uv(a), uv(b), uv(c)) > 0; };
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
        const UVTriangle t = mesh.triangles[i];
        const std::array<int64_t, 3> corner{t.v0, t.v1, t.v2};
        for (int k = 0; k < 3; ++k) {
            const int64_t a = corner[(k + 2) % 3], b = corner[k], c = corner[(k + 1) % 3];
            if (!frozen(a, b) || !frozen(b, c) || frozen(c, a)) continue;
            const Vec3d* pa = mesh.cache.find(a);
            const Vec3d* pb = mesh.cache.find(b);
            const Vec3d* pc = mesh.cache.find(c);
            if (pa == nullptr || pb == nullptr || pc == nullptr) continue;
            const Vec3d in = *pb - *pa, out = *pc - *pb;
            if (!(dot(in, out) > finCosine * length(in) * length(out))) continue;
            listSides();
            const auto& across = sides[EdgeKey(c, a)];
            const std::size_t j = across[0] == i ? across[1] : across[0];
            if (j == none) continue;
            const UVTriangle& u = mesh.triangles[j];
            const int64_t w = u.v0 != a && u.v0 != c ? u.v0 : (u.v1 != a && u.v1 != c ? u.v1 : u.v2);
            // (a, b, c) and (c, a, w) become (a, b, w) and (b, c, w).
            if (w == b || sides.contains(EdgeKey(b, w)) || !ccw(a, b, w) || !ccw(b, c, w)) continue;
            mesh.triangles[i] = {a, b, w};
            mesh.triangles[j] = {b, c, w};
            sides.erase(EdgeKey(c, a));
            sides[EdgeKey(b, w)] = {i, j};
            auto& bc = sides[EdgeKey(b, c)];
            (bc[0] == i ? bc[0] : bc[1]) = j;
            auto& aw = sides[EdgeKey(a, w)];
            (aw[0] == j ? aw[0] : aw[1]) = i;
            break;
        }
    }
}

// The triangulation knows nothing of the surface's metric; folds it made (a triangle from a pole
// standing along a seam) go before refinement would multiply them. Positions evaluated here are
// the ones refinement would evaluate first anyway.
void repairInitialFolds(FaceMesh& mesh, const NURBSSurface& surface) {
    std::vector<Vec3d> positions(mesh.points.size()), normals(mesh.points.size());
    for (std::size_t i = 0; i < mesh.points.size(); ++i) {
        const auto index = static_cast<int64_t>(i);
        const Vec2d uv = mesh.points[i];
        if (mesh.cache.find(index) == nullptr) mesh.cache.store(index, surface.point(uv.x, uv.y));
        positions[i] = *mesh.cache.find(index);
        normals[i] = surface.normal(uv.x, uv.y);
    }
    FoldRepair(mesh.triangles, positions, normals, mesh.frozen).run();
}

// Whether the surface's normal at a pole depends on the direction it is approached from (the apex
// of a cone), measured across the u range a quarter and half a turn apart.
bool hasCreasedPole(const NURBSSurface& surface, double v) {
    const ClosedRange u = surface.parameterRangeU();
    const Vec3d n0 = surface.normal(u.lower, v);
    for (const double f : {0.25, 0.5}) {
        const Vec3d n = surface.normal(u.lower + (u.upper - u.lower) * f, v);
        if (dot(n0, n) < 0.999) return true;
    }
    return false;
}

// Every point on the surface, and folds refinement left flipped away where a flip removes them;
// the triangles still folded. The result holds the vertices and normals.
std::vector<std::size_t> placeOnSurface(FaceMesh& mesh, const NURBSSurface& surface, bool isForward,
                                        const Options& options, const CancellationToken& cancellation,
                                        FaceTriangulationResult& result) {
    const std::vector<VertexResult> vertices =
        evaluateVertices(mesh.points, surface, mesh.cache, isForward, options, cancellation);
    result.vertices.reserve(vertices.size());
    result.normals.reserve(vertices.size());
    std::vector<Vec3d> surfaceNormals;
    surfaceNormals.reserve(vertices.size());
    for (const VertexResult& vertex : vertices) {
        result.vertices.push_back(vertex.position);
        result.normals.push_back(vertex.normal);
        surfaceNormals.push_back(isForward ? vertex.normal : -vertex.normal);
    }
    cancellation.throwIfCancelled();
    return FoldRepair(mesh.triangles, result.vertices, surfaceNormals, mesh.frozen).run();
}

// Each triangle leads with its corner whose normal agrees best with its own. Where a pole is the
// apex of a cone its normal is undefined: each triangle there gets a copy of the apex with the mean
// normal of its two other corners, so that the tip is shaded like the side next to it.
void finishPlacement(FaceMesh& mesh, const NURBSSurface& surface, bool isForward, FaceTriangulationResult& result) {
    std::vector<Vec3d> surfaceNormals;
    surfaceNormals.reserve(result.normals.size());
    for (const Vec3d& n : result.normals) surfaceNormals.push_back(isForward ? n : -n);
    for (UVTriangle& t : mesh.triangles) FoldRepair::leadWithBestNormal(t, result.vertices, surfaceNormals);

    std::vector<int64_t> apexes;
    for (std::size_t i = 0; i < mesh.atPole.size(); ++i)
        if (mesh.atPole[i] && hasCreasedPole(surface, mesh.points[i].y)) apexes.push_back(static_cast<int64_t>(i));
    if (apexes.empty()) return;
    for (UVTriangle& t : mesh.triangles) {
        std::array<int64_t, 3> corner{t.v0, t.v1, t.v2};
        for (int k = 0; k < 3; ++k) {
            if (std::find(apexes.begin(), apexes.end(), corner[k]) == apexes.end()) continue;
            const auto b = static_cast<std::size_t>(corner[(k + 1) % 3]), c = static_cast<std::size_t>(corner[(k + 2) % 3]);
            const Vec3d side = result.normals[b] + result.normals[c];
            if (!(length(side) > 0)) continue;
            const Vec3d position = result.vertices[static_cast<std::size_t>(corner[k])];
            corner[k] = static_cast<int64_t>(result.vertices.size());
            result.vertices.push_back(position);
            result.normals.push_back(normalize(side));
        }
        t = {corner[0], corner[1], corner[2]};
    }
}

// Folds no flip removes (large triangles on a saddle, where the surface turns away between their
// corners) are cut: each folded triangle's longest edge that is not frozen gets a point in the
// middle of its parameters (a pole's point taking the other end's u), and every triangle is cut
// along the split edges, so neighbours stay conforming. Whether any edge was split.
bool splitFoldedTriangles(FaceMesh& mesh, const std::vector<Vec3d>& positions, const std::vector<std::size_t>& folded,
                          const Options& options) {
    const auto atPole = [&mesh](int64_t i) {
        return static_cast<std::size_t>(i) < mesh.atPole.size() && mesh.atPole[static_cast<std::size_t>(i)];
    };
    EdgeMap splits;
    for (const std::size_t f : folded) {
        const UVTriangle& t = mesh.triangles[f];
        const std::array<int64_t, 3> corner{t.v0, t.v1, t.v2};
        int longest = -1;
        double longestLength = 0;
        for (int k = 0; k < 3; ++k) {
            const int64_t a = corner[k], b = corner[(k + 1) % 3];
            if (mesh.frozen.contains(EdgeKey(a, b))) continue;
            const double l = length(positions[static_cast<std::size_t>(b)] - positions[static_cast<std::size_t>(a)]);
            if (l > longestLength && !(l < options.minEdgeLength())) {
                longest = k;
                longestLength = l;
            }
        }
        if (longest < 0) continue;
        const int64_t a = corner[longest], b = corner[(longest + 1) % 3];
        const EdgeKey key(a, b);
        if (splits.contains(key)) continue;
        Vec2d ua = mesh.points[static_cast<std::size_t>(a)], ub = mesh.points[static_cast<std::size_t>(b)];
        if (atPole(a) && !atPole(b)) ua.x = ub.x;
        if (atPole(b) && !atPole(a)) ub.x = ua.x;
        EdgeInfo info;
        info.key = key;
        info.splitVertexIndex = static_cast<int64_t>(mesh.points.size());
        info.splitUV = (ua + ub) / 2.0;
        mesh.points.push_back(*info.splitUV);
        splits.emplace(key, info);
    }
    if (splits.empty()) return false;
    std::vector<UVTriangle> cut;
    cut.reserve(mesh.triangles.size() + 2 * splits.size());
    for (const UVTriangle& t : mesh.triangles) {
        const std::vector<UVTriangle> pieces = splitTriangleWithEdges(t, splits);
        cut.insert(cut.end(), pieces.begin(), pieces.end());
    }
    mesh.triangles = std::move(cut);
    return true;
}

// ---- planar faces -------------------------------------------------------------------------------

// A plane in model space with unit axes; u × v = normal, which runs along the surface's du × dv.
struct PlaneFrame {
    Vec3d origin, u, v, normal;
    Vec2d project(Vec3d p) const { return {dot(p - origin, u), dot(p - origin, v)}; }
};

// The plane of a surface that is one (its hint says so and its net agrees, or, without a usable
// hint, its samples lie in one plane within a billionth of its size); nothing otherwise.
std::optional<PlaneFrame> planeOf(const Surface& record, const NURBSSurface& surface) {
    const std::optional<SurfaceDistance> distance = SurfaceDistance::of(record.geometryHint, surface);
    if (distance && !distance->isPlane()) return std::nullopt;
    const ClosedRange u = surface.parameterRangeU(), v = surface.parameterRangeV();
    if (!distance) {
        const double size = length(surface.point(u.upper, v.upper) - surface.point(u.lower, v.lower)) +
                            length(surface.point(u.upper, v.lower) - surface.point(u.lower, v.upper));
        if (!checkIfPlanar(surface, flatShareOfSize * std::max(size, 1.0))) return std::nullopt;
    }
    // du × dv where it has a length (a polar net has none at its pole).
    for (const double f : {0.5, 0.3, 0.7, 0.1, 0.9}) {
        const double pu = u.lower + (u.upper - u.lower) * f, pv = v.lower + (v.upper - v.lower) * (1 - f);
        const NURBSSurface::PartialDerivatives d = surface.partialDerivatives(pu, pv);
        const Vec3d n = cross(d.du, d.dv);
        if (!(length(n) > normalShareOfSpeed * std::max(lengthSquared(d.du), lengthSquared(d.dv)))) continue;
        PlaneFrame frame;
        frame.normal = normalize(n);
        frame.origin = surface.point(pu, pv);
        const Vec3d a = std::abs(frame.normal.x) < 0.6 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
        frame.u = normalize(cross(frame.normal, a));
        frame.v = cross(frame.normal, frame.u);
        return frame;
    }
    return std::nullopt;
}

// A planar face triangulated in its plane: the loops' own points (no others: every triangle of a
// plane lies on it), in space as their edges put them, projected onto the plane, every loop edge
// forced in and the region read by the parity of all loops together. So an edge the loops run
// along twice, one way and back (the radius along which a disc's or a ring's polar net is cut
// open), bounds nothing, and the points of a pole, one point in space, are one point here. Nothing
// is evaluated on the surface and nothing folds. Triangles counter-clockwise about the normal.
void triangulatePlanarFace(const Face& face, const PlaneFrame& frame, const NURBSSurface& surface,
                           const BRepDataProvider& document, const EdgeDiscretization& edgeDiscretization,
                           const SeamDiscretization& seamDiscretization, const Options& options,
                           const CancellationToken& cancellation, FaceTriangulationResult& result) {
    std::vector<LoopID> loopIDs{face.outerLoop};
    loopIDs.insert(loopIDs.end(), face.holeLoops.begin(), face.holeLoops.end());
    std::vector<Vec2d> flat;
    std::vector<std::size_t> loopSizes;
    for (const LoopID& loopID : loopIDs) {
        const UVPolygonResult loop =
            buildUVPolygon(loopID, face.id, surface, document, edgeDiscretization, seamDiscretization, options);
        if (loop.positions.size() < 3 && loopID == face.outerLoop) return;
        if (loop.positions.size() < 3) continue;
        for (const Vec3d& p : loop.positions) {
            flat.push_back(frame.project(p));
            result.vertices.push_back(p);
        }
        loopSizes.push_back(loop.positions.size());
    }
    std::vector<std::pair<std::size_t, std::size_t>> loops;
    std::size_t first = 0;
    for (const std::size_t size : loopSizes) {
        loops.emplace_back(first, size);
        first += size;
    }
    const Vec3d normal = face.isForward ? frame.normal : -frame.normal;
    result.normals.assign(result.vertices.size(), normal);
    // The triangles lie in the plane; their corners, rounded to single precision, may not.
    for (const Vec3f& p : storedPositions(result.vertices))
        result.deviation = std::max(result.deviation, std::abs(dot(widened(p) - frame.origin, frame.normal)));
    appendWoundTriangles(triangulateLoops(flat, loops, false, cancellation).triangles, face.isForward,
                         result.indices);
}

// Surfaces curved in both directions get interior grid points; a surface straight along one
// family of lines (cylinders, cones, extrusions, or a net whose rows or columns are straight) is
// followed by its boundary samples and needs none.
bool needsInteriorGrid(const std::optional<SurfaceDistance>& distance, const StraightIsoCurves& straight) {
    if (distance) return !distance->isRuled();
    return !straight.alongU && !straight.alongV;
}

// ---- what the mesh a reader gets strays ---------------------------------------------------------

// How far rounding to single precision can move a point of the face: a relative half unit in the
// last place of the largest coordinate of its boundary (every point of the face lies within its
// boundary's box, give or take the deviation itself).
double roundingBound(const FaceRegion& region) {
    double largest = 0;
    for (const Vec2d& uv : region.boundary)
        if (const KnownPositions::Known* known = region.known.find(uv))
            largest = std::max({largest, std::abs(known->position.x), std::abs(known->position.y),
                                std::abs(known->position.z)});
    return 2 * largest * std::ldexp(1.0, -24);
}

// The settings the refinement aims at: the setting less a margin (what rounding the corners may
// add, and more), so that the stored mesh still meets it. Nothing when the margin would take half
// of it.
std::optional<Options> refinementOptions(const Options& options, double margin) {
    if (!(margin < options.maxError() / 2)) return std::nullopt;
    return Options(options.maxError() - margin, options.maxDepth(), options.minEdgeLength(), options.maxAspectRatio(),
                   options.debugUVSpace(), options.debugUVSize(), options.debugUVFacesPerRow(),
                   options.targetDeviationTasks());
}

// The quadratic's curvature terms (a determinant of them, a leading coefficient) below this give no
// stationary point: only an underflow guard, a flat quadratic has none.
constexpr double flatQuadratic = 1e-300;

// Where the quadratic through a triangle's corners (values v) and its edge middles (m01, m12, m20)
// is stationary, as the weights of corners 1 and 2; nothing when that is not inside the triangle.
// Within a small triangle the distance from a smooth surface is nearly that quadratic, so its
// largest value, which may lie inside, away from the edges and the centroid, is found there.
std::optional<Vec2d> quadraticPeak(const std::array<double, 3>& v, double m01, double m12, double m20) {
    // q(x, y) = a + b x + c y + d x² + e x y + f y², x and y the weights of corners 1 and 2.
    const double b = -3 * v[0] + 4 * m01 - v[1], d = 2 * v[0] - 4 * m01 + 2 * v[1];
    const double c = -3 * v[0] + 4 * m20 - v[2], f = 2 * v[0] - 4 * m20 + 2 * v[2];
    const double e = 4 * (m12 - v[0] - b / 2 - c / 2 - d / 4 - f / 4);
    const double det = 4 * d * f - e * e;
    if (!(std::abs(det) > flatQuadratic)) return std::nullopt;
    const double x = (-2 * b * f + c * e) / det, y = (-2 * c * d + b * e) / det;
    if (!(x > 0 && y > 0 && x + y < 1)) return std::nullopt;
    return Vec2d{x, y};
}

// Where the parabola through (0, d0), (1/2, dm), (1, d1) is stationary, when that lies inside (0, 1).
std::optional<double> parabolaPeak(double d0, double dm, double d1) {
    const double b = -3 * d0 + 4 * dm - d1, a = 2 * d0 - 4 * dm + 2 * d1;
    if (!(std::abs(a) > flatQuadratic)) return std::nullopt;
    const double t = -b / (2 * a);
    if (!(t > 0 && t < 1)) return std::nullopt;
    return t;
}

// Triangles whose first estimate comes within this part of the face's largest are searched for
// their farthest point, at most so many of them, the farthest first: the estimate misses the
// farthest point by less than a thousandth of it, even on triangles large against the surface's
// curvature, and the search costs a hundred measures.
constexpr double closeToLargest = 0.99;
constexpr std::size_t searchedTriangles = 64;
// The search round a triangle's peak: steps to a better neighbour among the eight at the step's
// spacing (in the corners' weights), halving the step where none is better, until it is finer than
// this or has taken so many steps.
constexpr double searchFinest = 1.0 / 8192;
constexpr int searchMoves = 48;

// The largest distance from the surface of the face's triangles as the mesh stores them (corners
// rounded to single precision). First estimated on every triangle: at its corners, the middles of
// its edges and where the parabola through each edge's ends and middle peaks, its centroid and
// where the quadratic through its corners and middles peaks (the refinement measured the fifths
// of the edges, before rounding). Then the triangles that
// come close to the largest are searched round their peak for their farthest point. It is taken on the triangles as they are at the end, after
// every flip, so no edge goes unmeasured. positions hold each point's 3D position (in the order
// of mesh.points).
struct StoredDeviation {
    double largest = 0;
    double boundary = 0;  // on the frozen edges alone (the boundary), which no refinement changes
};

StoredDeviation storedDeviation(const FaceMesh& mesh, const std::vector<Vec3d>& positions,
                                const NURBSSurface& surface, const SurfaceDistance* distance) {
    int64_t calls = 0;
    const auto atPole = [&mesh](int64_t i) {
        return static_cast<std::size_t>(i) < mesh.atPole.size() && mesh.atPole[static_cast<std::size_t>(i)];
    };
    // Signed where the surface has a closed form, so the quadratic sees a saddle's two sides.
    const auto value = [&](Vec3d p, Vec2d uv) {
        return distance != nullptr ? distance->signedDistance(p) : distanceNear(surface, uv, p, calls);
    };
    struct Corners {
        std::array<Vec3d, 3> p;
        std::array<Vec2d, 3> uv;
        Vec3d at(Vec2d w) const { return p[0] + w.x * (p[1] - p[0]) + w.y * (p[2] - p[0]); }
        Vec2d uvAt(Vec2d w) const { return uv[0] + w.x * (uv[1] - uv[0]) + w.y * (uv[2] - uv[0]); }
    };
    const std::vector<Vec3f> stored = storedPositions(positions);
    const auto corners = [&](const UVTriangle& t) {
        const std::array<int64_t, 3> corner{t.v0, t.v1, t.v2};
        Corners c;
        double uSum = 0;
        int offPole = 0;
        for (int k = 0; k < 3; ++k) {
            const auto i = static_cast<std::size_t>(corner[k]);
            c.p[k] = widened(stored[i]);
            c.uv[k] = mesh.points[i];
            if (atPole(corner[k])) continue;
            uSum += c.uv[k].x;
            ++offPole;
        }
        // A corner on a pole takes the others' u, as in the refinement.
        for (int k = 0; k < 3; ++k)
            if (atPole(corner[k]) && offPole > 0) c.uv[k].x = uSum / offPole;
        return c;
    };
    std::vector<double> atCorner(positions.size(), std::numeric_limits<double>::quiet_NaN());
    std::unordered_map<EdgeKey, double, EdgeKeyHash> middles;
    if (distance == nullptr) middles.reserve(mesh.triangles.size() * 2);
    std::vector<double> estimate(mesh.triangles.size(), 0);
    std::vector<Vec2d> peakAt(mesh.triangles.size(), Vec2d{1.0 / 3, 1.0 / 3});
    double largest = 0;
    double boundary = 0;
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
        const UVTriangle& t = mesh.triangles[i];
        const std::array<int64_t, 3> corner{t.v0, t.v1, t.v2};
        const Corners c = corners(t);
        double own = 0;
        const auto note = [&](double d, Vec2d w) {
            if (std::abs(d) > own) {
                own = std::abs(d);
                peakAt[i] = w;
            }
        };
        std::array<double, 3> v{};
        for (int k = 0; k < 3; ++k) {
            double& known = atCorner[static_cast<std::size_t>(corner[k])];
            // Without a closed form the corner is where the surface put it, less rounding.
            if (std::isnan(known))
                known = distance != nullptr ? distance->signedDistance(c.p[k])
                                            : length(c.p[k] - positions[static_cast<std::size_t>(corner[k])]);
            v[k] = distance != nullptr ? known : 0;
            own = std::max(own, std::abs(known));
        }
        const std::array<Vec2d, 3> weight{Vec2d{0, 0}, Vec2d{1, 0}, Vec2d{0, 1}};
        std::array<double, 3> middle{};
        for (int k = 0; k < 3; ++k) {
            const int a = k, b = (k + 1) % 3;
            const Vec2d wa = weight[a], wb = weight[b];
            double edgeLargest = 0;
            const auto along = [&](double f) {
                const Vec2d w = wa + f * (wb - wa);
                const double d = value(c.at(w), c.uvAt(w));
                note(d, w);
                edgeLargest = std::max(edgeLargest, std::abs(d));
                return d;
            };
            const EdgeKey key(corner[a], corner[b]);
            // A measure in closed form costs less than looking the edge up; one by the surface's
            // points much more.
            if (distance == nullptr) {
                if (const auto known = middles.find(key); known != middles.end()) {
                    middle[k] = known->second;
                    continue;
                }
            }
            middle[k] = along(0.5);
            if (const std::optional<double> f = parabolaPeak(v[a], middle[k], v[b])) along(*f);
            if (edgeLargest > boundary && mesh.frozen.contains(key)) boundary = edgeLargest;
            if (distance == nullptr) middles.emplace(key, middle[k]);
        }
        note(value(c.at({1.0 / 3, 1.0 / 3}), c.uvAt({1.0 / 3, 1.0 / 3})), {1.0 / 3, 1.0 / 3});
        if (const std::optional<Vec2d> peak = quadraticPeak(v, middle[0], middle[1], middle[2]))
            note(value(c.at(*peak), c.uvAt(*peak)), *peak);
        estimate[i] = own;
        largest = std::max(largest, own);
    }
    const double threshold = largest * closeToLargest;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i)
        if (estimate[i] >= threshold && estimate[i] > 0) candidates.push_back(i);
    const auto farther = [&estimate](std::size_t a, std::size_t b) {
        return estimate[a] > estimate[b] || (estimate[a] == estimate[b] && a < b);
    };
    if (candidates.size() > searchedTriangles) {
        std::nth_element(candidates.begin(), candidates.begin() + searchedTriangles, candidates.end(), farther);
        candidates.resize(searchedTriangles);
    }
    for (const std::size_t i : candidates) {
        const Corners c = corners(mesh.triangles[i]);
        Vec2d best = peakAt[i];
        double far = estimate[i];
        double step = 1.0 / 16;
        for (int move = 0; move < searchMoves && step > searchFinest; ++move) {
            const Vec2d centre = best;
            for (int a = -1; a <= 1; ++a)
                for (int b = -1; b <= 1; ++b) {
                    const Vec2d w{centre.x + a * step, centre.y + b * step};
                    if (w.x < 0 || w.y < 0 || w.x + w.y > 1 || (a == 0 && b == 0)) continue;
                    const double d = std::abs(value(c.at(w), c.uvAt(w)));
                    if (d > far) {
                        far = d;
                        best = w;
                    }
                }
            if (best.x == centre.x && best.y == centre.y) step /= 2;
        }
        largest = std::max(largest, far);
    }
    return {largest, boundary};
}

// Refinement goes on until the face is within maxError, or one of these limits (far above any
// face's need) is hit.
constexpr int64_t refinementIterationLimit = 64;
constexpr std::size_t refinementPointLimit = std::size_t{1} << 22;
// Times the refinement aims lower when the stored triangles stray beyond the setting, and how far
// below the excess it aims.
constexpr int aimAttempts = 3;
constexpr double aimMargin = 0.98;
// Rounds of cutting folded triangles no flip removes, each followed by refinement again.
constexpr int foldSplitRounds = 8;

}  // namespace

FaceTriangulationResult triangulateFaceToResult(const FaceID& faceID, int64_t faceIndex,
                                                const BRepDataProvider& document, const Options& options,
                                                const EdgeDiscretization& edgeDiscretization,
                                                const SeamDiscretization& seamDiscretization,
                                                const CancellationToken& cancellation) {
    const Face face = document.face(faceID);
    const Surface surfaceRecord = document.surface(face.surface);
    const NURBSSurface& surface = surfaceRecord.geometry;
    FaceTriangulationResult result = emptyResult(faceID);
    if (!options.debugUVSpace()) {
        if (const std::optional<PlaneFrame> plane = planeOf(surfaceRecord, surface)) {
            triangulatePlanarFace(face, *plane, surface, document, edgeDiscretization, seamDiscretization, options,
                                  cancellation, result);
            result.withinTolerance = result.deviation <= options.maxError();
            return result;
        }
    }
    std::optional<FaceRegion> region =
        loopPolygons(face, surface, document, edgeDiscretization, seamDiscretization, options);
    if (!region) return result;

    const std::optional<SurfaceDistance> distance = SurfaceDistance::of(surfaceRecord.geometryHint, surface);
    const StraightIsoCurves straight = straightIsoCurves(surface);
    orientLoops(*region);
    const std::vector<Vec2d> interior =
        needsInteriorGrid(distance, straight) && !checkIfPlanar(surface, options.maxError())
            ? generateInteriorGridPoints(surface, region->boundary, region->holes, options)
            : std::vector<Vec2d>{};
    if (!prepareForTriangulation(*region)) return result;
    cancellation.throwIfCancelled();

    FaceMesh mesh = triangulateRegion(*region, interior, surface, straight, options, cancellation);
    if (!options.debugUVSpace()) {
        removeFins(mesh);
        repairInitialFolds(mesh, surface);
    }
    SubdivisionTimingData timing;
    RefinementSettings settings;
    settings.distance = distance ? &*distance : nullptr;
    settings.iterationLimit = refinementIterationLimit;
    settings.checkCentroids = true;
    settings.splitFins = true;
    settings.minimumBatch = parallelBatch;
    settings.pointLimit = refinementPointLimit;
    // The mesh as placed before the last cut, kept so that a cut that leaves no fewer folds is taken
    // back: a sliver (a strip a hair wide along a long face) reads as folded by its shape alone, and
    // cutting it only makes more slivers, doubling the face each round.
    struct Placed {
        std::vector<UVTriangle> triangles;
        std::size_t pointCount = 0;
        std::vector<Vec3d> vertices, normals;
        SubdivisionTimingData timing;
        std::size_t folded = 0;
    };
    // The refinement aims below the setting by what rounding the corners may add; where the stored
    // triangles still stray beyond it (inside a triangle, between the points the refinement
    // measures, or across an edge a flip made), it aims lower by the excess and goes on.
    const double rounding = roundingBound(*region);
    double aimedAt = options.maxError() - rounding;
    StoredDeviation stored;
    for (int attempt = 0;; ++attempt) {
        const std::optional<Options> aim = refinementOptions(options, options.maxError() - aimedAt);
        std::optional<Placed> beforeCut;
        for (int round = 0;; ++round) {
            timing = SubdivisionTimingData();
            subdivideTrianglesConformingWithTiming(mesh.triangles, mesh.points, surface, aim ? *aim : options,
                                                   mesh.frozen, mesh.atPole, 0, timing, mesh.cache, cancellation,
                                                   settings);
            if (options.debugUVSpace()) break;
            result.vertices.clear();
            result.normals.clear();
            const std::vector<std::size_t> folded =
                placeOnSurface(mesh, surface, face.isForward, options, cancellation, result);
            if (beforeCut && !(folded.size() < beforeCut->folded)) {
                mesh.triangles = std::move(beforeCut->triangles);
                mesh.points.resize(beforeCut->pointCount);
                result.vertices = std::move(beforeCut->vertices);
                result.normals = std::move(beforeCut->normals);
                timing = beforeCut->timing;
                break;
            }
            if (!folded.empty() && round < foldSplitRounds)
                beforeCut =
                    Placed{mesh.triangles, mesh.points.size(), result.vertices, result.normals, timing, folded.size()};
            if (folded.empty() || round == foldSplitRounds ||
                !splitFoldedTriangles(mesh, result.vertices, folded, options))
                break;
        }
        if (options.debugUVSpace()) {
            layOutInParameterSpace(mesh.points, faceIndex, options, result);
            break;
        }
        cancellation.throwIfCancelled();
        // Measured on the triangles as they are left, before the apexes of cones get their copies.
        stored = storedDeviation(mesh, result.vertices, surface, settings.distance);
        // A boundary beyond the setting keeps the triangles beside it beyond it too, however low
        // the refinement aims.
        if (!(stored.largest > options.maxError()) || stored.boundary > options.maxError() || timing.stoppedShort ||
            !aim || attempt == aimAttempts) {
            finishPlacement(mesh, surface, face.isForward, result);
            break;
        }
        aimedAt *= aimMargin * options.maxError() / stored.largest;
    }
    // What the refinement measured and what the stored triangles stray; frozen edges (on the
    // boundary) are kept whatever they stray, and count.
    result.deviation = std::max(timing.largestDeviation, stored.largest);
    result.withinTolerance = !timing.stoppedShort && result.deviation <= options.maxError();
    appendWoundTriangles(mesh.triangles, face.isForward || options.debugUVSpace(), result.indices);
    return result;
}

}  // namespace zintrel::Triangulation
