#include "ZintrelCore/Tessellation/FaceTriangulation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Concurrency/WorkerPool.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Tessellation/ConstrainedDelaunay.hpp"
#include "ZintrelCore/Tessellation/Subdivision.hpp"
#include "ZintrelCore/Tessellation/internal/TessellationSupport.hpp"

namespace zintrel::Triangulation {

namespace {

// Join, closure and triangulation tolerance in parameter units.
constexpr double loopTolerance = 1e-9;
// Consecutive coedges share their joint point: the next coedge's first point is dropped when its
// squared distance to the last one is below this (about 3.16e-5 in parameter units).
constexpr double jointDistanceSquared = 1e-9;
// Squared distance under which two parameter points are the same point.
constexpr double samePointSquared = 1e-18;
// Smallest doubled area of a boundary worth triangulating.
constexpr double minimumShoelaceSum = 1e-10;
// Seam band (fraction of the u extent) whose crossing edges stay unsplit.
constexpr double seamBandFraction = 0.1;
// Grid margin from the boundary, and the band left free before a u seam (fraction of the larger extent).
constexpr double gridMarginFraction = 0.05;
// A jump across more than half the u range within 1 % of the v range is a stretch no coedge covers.
constexpr double fillJumpUFraction = 0.5;
constexpr double fillFlatVFraction = 0.01;
// Pole rows fill with as many points as the seam has samples, this many without a seam entry.
constexpr int64_t defaultPoleSamples = 16;
// A boundary row of the surface shorter than this (model units) is a pole.
constexpr double poleRowLength = 1e-9;
// Parameter distance within which a v value lies on a row of the net (the surface's own edge rule).
constexpr double onRowDistance = 1e-10;
// Chords of the length estimates.
constexpr int64_t lengthChords = 20;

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

// The points a coedge contributes, in its running direction, with their 3D points.
void sampleCoedge(const Coedge& coedge, const Pcurve2D& pcurve, const Curve& curve,
                  const EdgeDiscretization& edgeDiscretization, std::vector<Vec2d>& uvs,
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
    for (const double t : params) {
        const double s = (t - c0) / (c1 - c0);
        const double w = coedge.isForward ? p0 + (p1 - p0) * s : p1 - (p1 - p0) * s;
        uvs.push_back(pcurve.geometry.point(w));
    }
    points = std::move(edgePoints);
}

// The surface's boundary row at v, when v lies on the first or last row of the net.
std::optional<NURBSCurve> boundaryRow(const NURBSSurface& surface, double v) {
    if (std::abs(v - surface.parameterRangeV().lower) < onRowDistance) return surface.boundaryVMin();
    if (std::abs(v - surface.parameterRangeV().upper) < onRowDistance) return surface.boundaryVMax();
    return std::nullopt;
}

// Points strictly between p and q on the stretch of constant v = (p.v + q.v) / 2 that no coedge
// covers, running from p towards q. Where the stretch lies on a boundary row of positive length
// (a circle swept by a profile vertex) the count is that of an edge along the row and the points
// are the row's, so the face on the other side of that circle, sampling the same row, puts the
// same points there. A row of no length is a pole: every point is the pole itself (p's vertex).
// Whether the stretch is a pole.
bool fillStretch(Vec2d p, Vec2d q, Vec3d pPosition, const NURBSSurface& surface, int64_t poleSamples,
                 const Options& options, UVPolygonResult& polygon) {
    const double v = (p.y + q.y) / 2;
    const double lo = std::min(p.x, q.x), hi = std::max(p.x, q.x);
    const std::optional<NURBSCurve> row = boundaryRow(surface, v);
    const bool isPole =
        row && !(row->estimateArcLength(std::nullopt, std::nullopt, lengthChords) > poleRowLength);
    const int64_t count =
        row && !isPole ? static_cast<int64_t>(
                             generateTriangulationEdgeSamples(*row, options.maxError() * 0.5, false).size()) -
                             1
                       : poleSamples;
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
    std::vector<std::size_t> endIndices;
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
        sampleCoedge(coedge, pcurve, curve, edgeDiscretization, coedgeUVs, coedgePoints);
        for (std::size_t i = 0; i < coedgeUVs.size(); ++i) {
            if (k >= 1 && i == 0 && !points.empty() &&
                lengthSquared(coedgeUVs[i] - points.back()) < jointDistanceSquared)
                continue;
            points.push_back(coedgeUVs[i]);
            positions.push_back(coedgePoints[i]);
        }
        if (!points.empty()) endIndices.push_back(points.size() - 1);
    }

    if (points.size() >= 2 && length(points.front() - points.back()) < loopTolerance) {
        points.pop_back();
        positions.pop_back();
        for (std::size_t& end : endIndices) end = std::min(end, points.size() - 1);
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

    if (!(hasStartSeam && hasEndSeam && distinct.points.size() >= 3 && endIndices.size() >= 2))
        return distinct;
    const UVBounds bounds = computeUVBounds(distinct.points);
    std::unordered_set<std::size_t> ends;
    for (const std::size_t end : endIndices) ends.insert(representative[end]);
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
            if (fillStretch(p, q, distinct.positions[l], surface, poleSamples, options, filled)) {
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
    if (surface.isClosedInU() || surface.isClosedInV()) return false;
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

// Grid intervals + 1 along one direction from the 20-chord length L of the middle iso-curve.
// The grid is spaced at s times the chord whose sagitta on a circle of radius r = L / 2π is maxError,
// √(8·r·maxError), with s = min(10, 2^maxDepth): each refinement iteration halves an edge at most,
// so from ten times that chord four iterations reach it, and a pass allowed fewer iterations starts
// from a grid that many halvings away from it instead of stopping short of its own error.
int64_t gridSamples(double length, const Options& options) {
    double r = length / (2 * std::numbers::pi);
    if (!(r > 0.01)) r = 0.01;
    const double s =
        std::min(10.0, std::ldexp(1.0, static_cast<int>(std::min<int64_t>(options.maxDepth(), 4))));
    const double n = std::ceil(length / std::sqrt(r * (options.maxError() * 8 * (s * s))));
    return detail::clampedCount(n, 2, 16) + 1;
}

}  // namespace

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

int64_t computeUSamplesForSurface(const NURBSSurface& surface, const Options& options) {
    return gridSamples(middleIsoCurveLength(surface, true), options);
}

int64_t computeVSamplesForSurface(const NURBSSurface& surface, const Options& options) {
    return gridSamples(middleIsoCurveLength(surface, false), options);
}

namespace {

// Even-odd: a crossing for every edge from p(j) to p(i) with exactly one end above v and u left of
// the edge at height v.
bool insideEvenOdd(Vec2d point, const std::vector<Vec2d>& polygon) {
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Vec2d a = polygon[i], b = polygon[j];
        if ((a.y > point.y) != (b.y > point.y) && point.x < a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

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
    const UVBounds bounds = computeUVBounds(boundary);
    const double extentU = bounds.maxU - bounds.minU, extentV = bounds.maxV - bounds.minV;
    const double margin = gridMarginFraction * std::max(extentU, extentV);
    const int64_t nu = computeUSamplesForSurface(surface, options);
    const int64_t nv = computeVSamplesForSurface(surface, options);
    const bool closedU = surface.isClosedInU();
    std::vector<Vec2d> grid;
    if (boundary.size() < 3) return grid;
    for (int64_t i = 1; i < nu; ++i) {
        const double u = bounds.minU + extentU * static_cast<double>(i) / static_cast<double>(nu);
        if (closedU && u > bounds.maxU - margin) continue;
        for (int64_t j = 1; j < nv; ++j) {
            const Vec2d candidate{u,
                                  bounds.minV + extentV * static_cast<double>(j) / static_cast<double>(nv)};
            if (!insideEvenOdd(candidate, boundary)) continue;
            bool nearBoundary = false;
            for (std::size_t k = 0; k < boundary.size() && !nearBoundary; ++k)
                nearBoundary =
                    distanceToSegment(candidate, boundary[k], boundary[(k + 1) % boundary.size()]) < margin;
            if (nearBoundary) continue;
            const bool inHole = std::any_of(holes.begin(), holes.end(), [&](const std::vector<Vec2d>& hole) {
                return hole.size() > 2 && insideEvenOdd(candidate, hole);
            });
            if (!inHole) grid.push_back(candidate);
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
        std::vector<std::optional<std::size_t>> match(m);
        std::size_t matched = 0;
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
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
    // nothing and goes (the point stays, unused).
    std::unordered_map<std::array<int64_t, 3>, std::vector<std::size_t>, CornerSetHash> copies;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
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

// The edges the refinement must not split: the boundary's and the holes' (their points lead the
// triangulation's point list, boundary first, then each hole in order; pole points replaced by
// their pole's first point) and, on a surface closed in u, every edge bridging the seam band from
// one side of the u range to the other (an edge from a pole has no u at that end, so it bridges
// nothing).
EdgeKeySet frozenEdges(std::size_t boundarySize, const std::vector<std::vector<Vec2d>>& holes,
                       const std::vector<UVTriangle>& triangles, const std::vector<Vec2d>& points,
                       const std::vector<int64_t>& representative, const std::vector<bool>& atPole,
                       bool closedU) {
    EdgeKeySet frozen;
    const auto freezeLoop = [&](std::size_t offset, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const int64_t a = canonicalPoint(representative, static_cast<int64_t>(offset + i));
            const int64_t b = canonicalPoint(representative, static_cast<int64_t>(offset + (i + 1) % size));
            if (a != b) frozen.insert(EdgeKey(a, b));
        }
    };
    freezeLoop(0, boundarySize);
    std::size_t offset = boundarySize;
    for (const std::vector<Vec2d>& hole : holes) {
        freezeLoop(offset, hole.size());
        offset += hole.size();
    }
    if (!closedU) return frozen;
    const UVBounds bounds = computeUVBounds(points);
    const double lo = bounds.minU + seamBandFraction * (bounds.maxU - bounds.minU);
    const double hi = bounds.maxU - seamBandFraction * (bounds.maxU - bounds.minU);
    const auto onPole = [&atPole](int64_t i) {
        return static_cast<std::size_t>(i) < atPole.size() && atPole[static_cast<std::size_t>(i)];
    };
    const auto freezeBridge = [&](int64_t a, int64_t b) {
        if (onPole(a) || onPole(b)) return;
        const double ua = points[static_cast<std::size_t>(a)].x, ub = points[static_cast<std::size_t>(b)].x;
        if ((ua < lo && ub > hi) || (ub < lo && ua > hi)) frozen.insert(EdgeKey(a, b));
    };
    for (const UVTriangle& t : triangles) {
        freezeBridge(t.v0, t.v1);
        freezeBridge(t.v1, t.v2);
        freezeBridge(t.v2, t.v0);
    }
    return frozen;
}

// Every point on the surface with its unit normal (negated for a backward face), in parallel
// chunks. A position the refinement or the loops already fixed is kept; only its normal is computed.
std::vector<VertexResult> evaluateVertices(const std::vector<Vec2d>& points, const NURBSSurface& surface,
                                           const PositionCache& cache, bool isForward, const Options& options,
                                           const CancellationToken& cancellation) {
    std::vector<VertexResult> vertices(points.size());
    const std::size_t size = detail::batchSize(points.size(), options.targetDeviationTasks());
    TaskGroup<int> group(cancellation);
    for (std::size_t start = 0; start < points.size(); start += size) {
        const std::size_t end = std::min(points.size(), start + size);
        // Each chunk writes only its own slots, so the list is the same whatever order they finish in.
        group.add([&, start, end](const CancellationToken& token) {
            token.throwIfCancelled();
            for (std::size_t i = start; i < end; ++i) {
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

    void run() {
        std::vector<std::size_t> folded = foldedTriangles();
        if (folded.empty()) return;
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
    // A triangle stands the right way up only when its normal leans towards a vertex normal by more
    // than a sliver's would (relative to its two edges) and by more than rounding its corners to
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
        const double best = std::max(
            {dot(g, normals_[index(t.v0)]), dot(g, normals_[index(t.v1)]), dot(g, normals_[index(t.v2)])});
        double magnitude = 0;
        for (const Vec3d& p : {a, b, c})
            magnitude = std::max({magnitude, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
        const double rounding = 16 * singlePrecisionUlp * magnitude * (length(e) + length(f));
        return !(best > foldMargin * length(e) * length(f) + rounding);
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
            const int before = int(isFolded(tri)) + int(isFolded(neighbour));
            if (int(isFolded(first)) + int(isFolded(second)) >= before) continue;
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
    if (extent <= 1e-9) extent = 1e-9;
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

// Each triangle turned, where needed, to run counter-clockwise in parameter space (a zero area counts
// as such), so that its own normal runs along du × dv.
void orientCounterClockwise(std::vector<UVTriangle>& triangles, const std::vector<Vec2d>& points) {
    for (UVTriangle& t : triangles) {
        const Vec2d pa = points[static_cast<std::size_t>(t.v0)], pb = points[static_cast<std::size_t>(t.v1)],
                    pc = points[static_cast<std::size_t>(t.v2)];
        if ((pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x) < 0) std::swap(t.v1, t.v2);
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

// The face's triangulation as it is refined: parameter points, counter-clockwise triangles, the 3D
// points known so far, and what the refinement must respect.
struct FaceMesh {
    std::vector<Vec2d> points;
    std::vector<UVTriangle> triangles;
    PositionCache cache;
    std::vector<bool> atPole;  // by loop point
    EdgeKeySet frozen;
};

// The loops' edges, each from a point to the next, boundary first, then the holes: the boundary
// runs counter-clockwise and the holes clockwise, so the region lies to the left of every one.
std::vector<std::pair<int64_t, int64_t>> loopEdges(const FaceRegion& region) {
    std::vector<std::pair<int64_t, int64_t>> edges;
    std::size_t offset = 0;
    const auto add = [&](std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            edges.emplace_back(static_cast<int64_t>(offset + i),
                               static_cast<int64_t>(offset + (i + 1) % size));
        offset += size;
    };
    add(region.boundary.size());
    for (const std::vector<Vec2d>& hole : region.holes) add(hole.size());
    return edges;
}

// Where loop points lie in line or nearly so (a straight edge's ends and middle, two straight edges
// meeting at a straight angle), the triangulation's tolerance may take them for a hull: it can
// leave such a point out, make triangles of three points in line, or keep slivers outside the loop
// across them. Each breaks the face's seam with its neighbour. The repairs below undo them; on a
// clean triangulation they change nothing.

// Twice the signed area of (a, b, c) in parameter space.
double uvCross(const std::vector<Vec2d>& points, int64_t a, int64_t b, int64_t c) {
    const Vec2d pa = points[static_cast<std::size_t>(a)], pb = points[static_cast<std::size_t>(b)],
                pc = points[static_cast<std::size_t>(c)];
    return (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
}

// Thinner than this, relative to its long edge squared, a triangle counts as three points in line;
// so close, relative to an edge's length squared, a point counts as on the edge.
constexpr double collinearArea = 1e-9;

// Triangles of three points in line cover nothing and have no orientation of their own: they go.
void removeCollinearTriangles(std::vector<UVTriangle>& triangles, const std::vector<Vec2d>& points) {
    std::erase_if(triangles, [&](const UVTriangle& t) {
        const double longest = std::max({lengthSquared(points[t.v1] - points[t.v0]),
                                         lengthSquared(points[t.v2] - points[t.v1]),
                                         lengthSquared(points[t.v0] - points[t.v2])});
        return !(std::abs(uvCross(points, t.v0, t.v1, t.v2)) > collinearArea * longest);
    });
}

// Where an edge that only one triangle uses, and that is no loop edge, passes through loop points
// (a gap left where triangles in line went, or a loop point left out), the triangle is cut at them
// into a fan, so that each piece of the edge meets the piece across the gap or becomes a loop edge.
void cutEdgesAtLoopPoints(std::vector<UVTriangle>& triangles, const std::vector<Vec2d>& points,
                          const std::vector<std::pair<int64_t, int64_t>>& loop) {
    EdgeKeySet loopKeys;
    for (const auto& [a, b] : loop) loopKeys.insert(EdgeKey(a, b));
    // The loop points strictly between x and y, nearly on the segment, ordered from x.
    const auto pointsOn = [&](int64_t x, int64_t y) {
        std::vector<std::pair<double, int64_t>> on;
        const Vec2d px = points[static_cast<std::size_t>(x)], d = points[static_cast<std::size_t>(y)] - px;
        const double l2 = lengthSquared(d);
        if (!(l2 > 0)) return on;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const auto k = static_cast<int64_t>(i);
            if (k == x || k == y) continue;
            const Vec2d w = points[i] - px;
            const double s = dot(w, d) / l2;
            if (!(s > 0 && s < 1)) continue;
            if (std::abs(d.x * w.y - d.y * w.x) <= collinearArea * l2) on.emplace_back(s, k);
        }
        std::sort(on.begin(), on.end());
        return on;
    };
    // Each cut removes a free edge through loop points for good; the bound only guards that.
    for (std::size_t rounds = 0; rounds < loop.size() + 1; ++rounds) {
        std::unordered_map<EdgeKey, int, EdgeKeyHash> uses;
        for (const UVTriangle& t : triangles)
            for (const EdgeKey& key : {EdgeKey(t.v0, t.v1), EdgeKey(t.v1, t.v2), EdgeKey(t.v2, t.v0)}) ++uses[key];
        bool cut = false;
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            const UVTriangle t = triangles[i];
            const std::array<int64_t, 3> c{t.v0, t.v1, t.v2};
            for (int k = 0; k < 3 && !cut; ++k) {
                const int64_t x = c[k], y = c[(k + 1) % 3], z = c[(k + 2) % 3];
                if (uses[EdgeKey(x, y)] != 1 || loopKeys.contains(EdgeKey(x, y))) continue;
                const std::vector<std::pair<double, int64_t>> on = pointsOn(x, y);
                if (on.empty()) continue;
                // The fan keeps the triangle's orientation: every cut point lies between x and y.
                int64_t from = x;
                triangles[i] = {x, on.front().second, z};
                for (std::size_t j = 0; j < on.size(); ++j) {
                    from = on[j].second;
                    const int64_t to = j + 1 < on.size() ? on[j + 1].second : y;
                    triangles.push_back({from, to, z});
                }
                cut = true;
            }
        }
        if (!cut) return;
    }
}

// Only the triangles reachable from the loops' inner sides (each loop edge has the region on its
// left), without crossing a loop edge, are kept: a sliver outside a loop goes.
void keepTrianglesInside(std::vector<UVTriangle>& triangles,
                         const std::vector<std::pair<int64_t, int64_t>>& loop) {
    std::unordered_map<EdgeKey, std::vector<std::size_t>, EdgeKeyHash> sides;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const UVTriangle& t = triangles[i];
        for (const EdgeKey& key : {EdgeKey(t.v0, t.v1), EdgeKey(t.v1, t.v2), EdgeKey(t.v2, t.v0)})
            sides[key].push_back(i);
    }
    // Each loop edge by its start, which tells the side the region lies on.
    std::unordered_map<EdgeKey, int64_t, EdgeKeyHash> onLoop;
    for (const auto& [a, b] : loop) onLoop.emplace(EdgeKey(a, b), a);
    std::vector<bool> inside(triangles.size());
    std::vector<std::size_t> reached;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const UVTriangle& t = triangles[i];
        for (const auto& [a, b] : {std::pair{t.v0, t.v1}, std::pair{t.v1, t.v2}, std::pair{t.v2, t.v0}}) {
            const auto found = onLoop.find(EdgeKey(a, b));
            if (found == onLoop.end() || found->second != a) continue;
            inside[i] = true;
            reached.push_back(i);
            break;
        }
    }
    while (!reached.empty()) {
        const UVTriangle t = triangles[reached.back()];
        reached.pop_back();
        for (const EdgeKey& key : {EdgeKey(t.v0, t.v1), EdgeKey(t.v1, t.v2), EdgeKey(t.v2, t.v0)}) {
            if (onLoop.contains(key)) continue;
            for (const std::size_t neighbour : sides[key]) {
                if (inside[neighbour]) continue;
                inside[neighbour] = true;
                reached.push_back(neighbour);
            }
        }
    }
    std::vector<UVTriangle> kept;
    kept.reserve(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i)
        if (inside[i]) kept.push_back(triangles[i]);
    triangles = std::move(kept);
}

void conformToLoops(std::vector<UVTriangle>& triangles, const std::vector<Vec2d>& points,
                    const FaceRegion& region) {
    const std::vector<std::pair<int64_t, int64_t>> loop = loopEdges(region);
    removeCollinearTriangles(triangles, points);
    cutEdgesAtLoopPoints(triangles, points, loop);
    keepTrianglesInside(triangles, loop);
}

FaceMesh triangulateRegion(const FaceRegion& region, const std::vector<Vec2d>& interior,
                           const NURBSSurface& surface, const Options& options) {
    const PolygonTriangulation::Result triangulation =
        ConstrainedDelaunay::triangulate(region.boundary, region.holes, interior, loopTolerance);
    FaceMesh mesh;
    mesh.points = triangulation.points;
    mesh.triangles.reserve(triangulation.triangles.size());
    for (const PolygonTriangulation::Triangle& t : triangulation.triangles)
        mesh.triangles.push_back({t.v0, t.v1, t.v2});
    // Orientation is settled now (refinement keeps it), since collapsed poles no longer tell it.
    orientCounterClockwise(mesh.triangles, mesh.points);
    conformToLoops(mesh.triangles, mesh.points, region);

    // The loop points lead the point list and keep the 3D points their edges gave them.
    std::size_t loopPointCount = region.boundary.size();
    for (const std::vector<Vec2d>& hole : region.holes) loopPointCount += hole.size();
    mesh.atPole.resize(std::min(loopPointCount, mesh.points.size()));
    for (std::size_t i = 0; i < mesh.atPole.size(); ++i) {
        if (const KnownPositions::Known* loopPoint = region.known.find(mesh.points[i])) {
            mesh.cache.store(static_cast<int64_t>(i), loopPoint->position);
            mesh.atPole[i] = loopPoint->atPole && !options.debugUVSpace();
        }
    }
    const std::vector<int64_t> representative = collapsePoles(mesh.triangles, mesh.atPole, mesh.cache);
    mesh.frozen = frozenEdges(region.boundary.size(), region.holes, mesh.triangles, mesh.points,
                              representative, mesh.atPole, surface.isClosedInU());
    return mesh;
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

// Every point on the surface; folds refinement left are flipped away, and each triangle leads with
// its best-agreeing corner.
void placeOnSurface(FaceMesh& mesh, const NURBSSurface& surface, bool isForward, const Options& options,
                    const CancellationToken& cancellation, FaceTriangulationResult& result) {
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
    FoldRepair(mesh.triangles, result.vertices, surfaceNormals, mesh.frozen).run();
    for (UVTriangle& t : mesh.triangles) FoldRepair::leadWithBestNormal(t, result.vertices, surfaceNormals);
}

}  // namespace

FaceTriangulationResult triangulateFaceToResult(const FaceID& faceID, int64_t faceIndex,
                                                const BRepDataProvider& document, const Options& options,
                                                const EdgeDiscretization& edgeDiscretization,
                                                const SeamDiscretization& seamDiscretization,
                                                const CancellationToken& cancellation) {
    const Face face = document.face(faceID);
    const Surface surfaceRecord = document.surface(face.surface);
    const NURBSSurface& surface = surfaceRecord.geometry;
    std::optional<FaceRegion> region =
        loopPolygons(face, surface, document, edgeDiscretization, seamDiscretization, options);
    if (!region) return emptyResult(faceID);

    orientLoops(*region);
    const std::vector<Vec2d> interior =
        checkIfPlanar(surface, options.maxError())
            ? std::vector<Vec2d>{}
            : generateInteriorGridPoints(surface, region->boundary, region->holes, options);
    if (!prepareForTriangulation(*region)) return emptyResult(faceID);

    FaceMesh mesh = triangulateRegion(*region, interior, surface, options);
    if (!options.debugUVSpace()) repairInitialFolds(mesh, surface);
    SubdivisionTimingData timing;
    subdivideTrianglesConformingWithTiming(mesh.triangles, mesh.points, surface, options, mesh.frozen,
                                           mesh.atPole, 0, timing, mesh.cache, cancellation);

    FaceTriangulationResult result = emptyResult(faceID);
    if (options.debugUVSpace())
        layOutInParameterSpace(mesh.points, faceIndex, options, result);
    else
        placeOnSurface(mesh, surface, face.isForward, options, cancellation, result);
    appendWoundTriangles(mesh.triangles, face.isForward || options.debugUVSpace(), result.indices);
    return result;
}

}  // namespace zintrel::Triangulation
