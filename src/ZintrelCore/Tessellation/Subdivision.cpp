#include "ZintrelCore/Tessellation/Subdivision.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

#include "ZintrelCore/Base/FlatTable.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Concurrency/WorkerPool.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Tessellation/internal/TessellationSupport.hpp"

namespace zintrel::Triangulation {

std::size_t EdgeKeyHash::operator()(const EdgeKey& key) const noexcept {
    // The 64-bit finaliser of MurmurHash3 over both indices: neighbouring indices land far apart.
    std::uint64_t x =
        static_cast<std::uint64_t>(key.v0) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(key.v1);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
}

void PositionCache::store(int64_t index, Vec3d position) {
    const auto i = static_cast<std::size_t>(index);
    if (i >= known_.size()) {
        known_.resize(std::max(i + 1, known_.size() * 2));
        positions_.resize(known_.size());
    }
    if (!known_[i]) ++count_;
    known_[i] = true;
    positions_[i] = position;
}

namespace {

// Sample points of a surface checked against its hint, per direction.
constexpr int agreementSamples = 5;
// How far the net may stray from the hint's surface, relative to its size (at least 1).
constexpr double agreementTolerance = 1e-6;

}  // namespace

std::optional<SurfaceDistance> SurfaceDistance::of(const std::optional<SurfaceGeometry>& hint,
                                                   const NURBSSurface& surface) {
    if (!hint) return std::nullopt;
    SurfaceDistance d;
    const bool known = std::visit(
        Overloaded{[&](const AnalyticSurfaceKind::Plane& plane) {
                       d.kind_ = Kind::plane;
                       d.origin_ = plane.origin;
                       d.direction_ = normalize(plane.normal);
                       return true;
                   },
                   [&](const AnalyticSurfaceKind::Cylinder& cylinder) {
                       d.kind_ = Kind::cylinder;
                       d.origin_ = cylinder.axisOrigin;
                       d.direction_ = normalize(cylinder.axisDirection);
                       d.radius_ = cylinder.radius;
                       return true;
                   },
                   [&](const AnalyticSurfaceKind::Cone& cone) {
                       d.kind_ = Kind::cone;
                       d.origin_ = cone.apex;
                       d.direction_ = normalize(cone.axisDirection);
                       d.sinHalf_ = std::sin(cone.halfAngle.radians());
                       d.cosHalf_ = std::cos(cone.halfAngle.radians());
                       return true;
                   },
                   [&](const AnalyticSurfaceKind::Sphere& sphere) {
                       d.kind_ = Kind::sphere;
                       d.origin_ = sphere.center;
                       d.radius_ = sphere.radius;
                       return true;
                   },
                   [&](const AnalyticSurfaceKind::Torus& torus) {
                       d.kind_ = Kind::torus;
                       d.origin_ = torus.center;
                       d.direction_ = normalize(torus.axisDirection);
                       d.radius_ = torus.minorRadius;
                       d.majorRadius_ = torus.majorRadius;
                       return true;
                   },
                   [](const AnalyticSurfaceKind::General&) { return false; }},
        classifySurface(hint).value());
    if (!known) return std::nullopt;
    const ClosedRange u = surface.parameterRangeU(), v = surface.parameterRangeV();
    std::vector<Vec3d> samples;
    Vec3d lo(1e300), hi(-1e300);
    for (int i = 0; i < agreementSamples; ++i) {
        for (int j = 0; j < agreementSamples; ++j) {
            const Vec3d p = surface.point(u.lower + (u.upper - u.lower) * i / (agreementSamples - 1),
                                          v.lower + (v.upper - v.lower) * j / (agreementSamples - 1));
            samples.push_back(p);
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    const double tolerance = agreementTolerance * std::max(1.0, length(hi - lo));
    for (const Vec3d& p : samples)
        if (!(d(p) <= tolerance)) return std::nullopt;
    return d;
}

double SurfaceDistance::signedDistance(Vec3d p) const {
    const Vec3d q = p - origin_;
    switch (kind_) {
        case Kind::plane:
            return dot(q, direction_);
        case Kind::sphere:
            return length(q) - radius_;
        case Kind::cylinder:
            return length(q - direction_ * dot(q, direction_)) - radius_;
        case Kind::torus: {
            const double h = dot(q, direction_);
            // Not std::hypot: its care for extreme magnitudes costs a tenth of a torus's meshing.
            const double across = length(q - direction_ * h) - majorRadius_;
            return std::sqrt(across * across + h * h) - radius_;
        }
        case Kind::cone: {
            // In the half-plane through the axis and p: the two rays from the apex at the half
            // angle to either side of the axis.
            const double h = dot(q, direction_);
            const double rho = length(q - direction_ * h);
            double best = std::sqrt(rho * rho + h * h);
            for (const double sign : {1.0, -1.0}) {
                const double along = rho * sinHalf_ + sign * h * cosHalf_;
                const double across = rho * sign * cosHalf_ - h * sinHalf_;
                if (along > 0 && std::abs(across) < std::abs(best)) best = across;
            }
            return best;
        }
    }
    return 0;
}

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The edges of the mesh as the keys of flat tables: the refinement looks up every edge of every
// triangle in every iteration, and node-based maps spent most of its time allocating. An edge is its
// two point indices packed into one word (they must stay below 2^32).
std::uint64_t packedEdge(const EdgeKey& key) {
    return static_cast<std::uint64_t>(key.v0) << 32 | static_cast<std::uint64_t>(key.v1);
}

struct PackedEdgeHash {
    std::size_t operator()(std::uint64_t packed) const noexcept {
        return EdgeKeyHash()(EdgeKey(static_cast<int64_t>(packed >> 32), static_cast<int64_t>(packed & 0xFFFFFFFFu)));
    }
};

using EdgeTable = FlatTable<std::uint64_t, std::uint32_t, PackedEdgeHash>;

// The edges of the current triangles in the order first met, and per triangle the positions of its
// edges (a, b), (b, c), (c, a) in that list. One list serves every round of a refinement: the
// table and lists of a large face take tens of megabytes, which, allocated afresh each round, the
// system faulted in page by page each time.
struct EdgeList {
    std::vector<EdgeKey> keys;
    std::vector<std::array<std::uint32_t, 3>> triangleEdges;
    EdgeTable positions;  // of each edge in `keys`
};

void listEdges(const std::vector<UVTriangle>& triangles, EdgeList& list) {
    list.keys.clear();
    list.keys.reserve(triangles.size() * 2);
    list.triangleEdges.resize(triangles.size());
    list.positions.clear(triangles.size() * 2);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const UVTriangle& t = triangles[i];
        const std::array<EdgeKey, 3> sides{EdgeKey(t.v0, t.v1), EdgeKey(t.v1, t.v2), EdgeKey(t.v2, t.v0)};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto [at, inserted] =
                list.positions.insert(packedEdge(sides[k]), static_cast<std::uint32_t>(list.keys.size()));
            if (inserted) list.keys.push_back(sides[k]);
            list.triangleEdges[i][k] = at;
        }
    }
}

struct BatchDeviationResult {
    std::vector<EdgeDeviationResult> edgeResults;
    std::vector<std::pair<int64_t, Vec3d>> localCache;
    std::vector<double> deviations;  // per edge result: the largest deviation measured
};

// Fractions of a chord at which its distance from the exact surface is measured.
constexpr std::array<double, 5> chordFractions{0.2, 0.4, 0.5, 0.6, 0.8};
// A boundary running on through a corner within this cosine (about 30°) is one smooth curve there.
constexpr double finCosine = 0.866;
// Edges a batch measures between two looks at the token.
constexpr std::size_t edgesBetweenChecks = 256;

// The distance from a point to a surface without closed form, and the surface point it was taken
// to, from a parameter point near the nearest one. The surface point at those parameters is moved
// by one Gauss-Newton step towards the target, the step that puts it where the tangent plane comes
// closest. Any surface point is at least as far from the target as the nearest one, so the smaller
// of the two distances never measures the target closer than it is. The step takes away the part
// of the offset that runs along the surface: where the parametrisation is uneven (a rational arc
// moves twice as fast at its ends as in its middle), the point of a chord at a fraction of its
// parameters lies well along the surface from the surface point at the same fraction, and the
// distance between those two overstates the deviation (by a quarter on a rational torus).
struct SurfaceFoot {
    double distance = 0;
    Vec3d point;
    Vec3d atGuess;  // the surface point at the parameters given
};

SurfaceFoot footNear(const NURBSSurface& surface, Vec2d guess, Vec3d target, int64_t& surfacePointCalls) {
    const Vec3d at = surface.point(guess.x, guess.y);
    const Vec3d offset = target - at;
    SurfaceFoot best{length(offset), at, at};
    const NURBSSurface::PartialDerivatives d = surface.partialDerivatives(guess.x, guess.y);
    surfacePointCalls += 2;
    const double uu = dot(d.du, d.du), uv = dot(d.du, d.dv), vv = dot(d.dv, d.dv);
    // A singular form (a pole, or a net folded flat there) gives no step along the surface.
    if (isSingularForm(uu, uv, vv)) return best;
    const double determinant = uu * vv - uv * uv;
    const double alongU = dot(d.du, offset), alongV = dot(d.dv, offset);
    const ClosedRange u = surface.parameterRangeU(), v = surface.parameterRangeV();
    const double su = std::clamp(guess.x + (vv * alongU - uv * alongV) / determinant, u.lower, u.upper);
    const double sv = std::clamp(guess.y + (uu * alongV - uv * alongU) / determinant, v.lower, v.upper);
    if (!std::isfinite(su) || !std::isfinite(sv)) return best;
    const Vec3d moved = surface.point(su, sv);
    ++surfacePointCalls;
    const double there = length(target - moved);
    if (there < best.distance) best = {there, moved, at};
    return best;
}

// The verdicts on a slice of edges. End positions come from the shared cache (read only while the
// batches run), else from this batch's own, else from the surface.
void measureBatch(std::span<const EdgeKey> edges, const std::vector<Vec2d>& points, const NURBSSurface& surface,
                  const Options& options, const PositionCache& sharedCache, const std::vector<bool>& polePoints,
                  const SurfaceDistance* distance, const CancellationToken& cancellation, BatchDeviationResult& batch) {
    const auto atPole = [&polePoints](int64_t index) {
        return static_cast<std::size_t>(index) < polePoints.size() &&
               polePoints[static_cast<std::size_t>(index)];
    };
    // Only an edge whose ends lie nearly a whole u range apart can join the two copies of the seam:
    // one difference rules the others out.
    const ClosedRange rangeU = surface.parameterRangeU();
    const double seamToSeam = isClosedAcrossU(surface) ? rangeU.width() - 2 * detail::onRowDistance
                                                    : std::numeric_limits<double>::infinity();
    batch.edgeResults.clear();
    batch.deviations.clear();
    batch.edgeResults.reserve(edges.size());
    batch.deviations.reserve(edges.size());
    std::unordered_map<int64_t, Vec3d> localCache;
    const auto endPosition = [&](int64_t index, int64_t& hits) {
        if (const Vec3d* cached = sharedCache.find(index)) {
            ++hits;
            return *cached;
        }
        if (const auto found = localCache.find(index); found != localCache.end()) {
            ++hits;
            return found->second;
        }
        const Vec2d uv = points[static_cast<std::size_t>(index)];
        const Vec3d position = surface.point(uv.x, uv.y);
        localCache.emplace(index, position);
        return position;
    };
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (e % edgesBetweenChecks == edgesBetweenChecks - 1) cancellation.throwIfCancelled();
        const EdgeKey& key = edges[e];
        // Filled where it is kept: a copy of the whole record per edge cost more than measuring
        // many of them under the sanitizers.
        EdgeDeviationResult& result = batch.edgeResults.emplace_back();
        result.key = key;
        int64_t hits = 0;
        const Vec3d pa = endPosition(key.v0, hits);
        const Vec3d pb = endPosition(key.v1, hits);
        result.cacheHits = hits;
        Vec2d ua = points[static_cast<std::size_t>(key.v0)];
        Vec2d ub = points[static_cast<std::size_t>(key.v1)];
        if (atPole(key.v0) && !atPole(key.v1)) ua.x = ub.x;
        if (atPole(key.v1) && !atPole(key.v0)) ub.x = ua.x;
        const bool isShort = length(pb - pa) < options.minEdgeLength();
        int64_t aroundCalls = 0;  // the surface point the test below took
        if (isShort || (std::abs(ua.x - ub.x) > seamToSeam && detail::onBothSeamCopies(ua.x, ub.x, rangeU))) {
            // Ends at one point in space may still lie a whole turn apart on a surface closed that
            // way (the two copies of a seam point of a surface closed in v, which nothing keeps the
            // triangulation from joining): such an edge runs round the surface, its chord a point
            // that every measure of distance finds on the surface. So does an edge from one copy of
            // a u seam to the other, between two heights of a cylinder's seam (where no point of
            // the face lies between them, two triangles span the whole turn): its chord runs along
            // the seam, on the surface. Either is cut where the surface is.
            const Vec2d middle = (ua + ub) / 2.0;
            const Vec3d onSurface = surface.point(middle.x, middle.y);
            const double away = length(onSurface - (pa + pb) / 2.0);
            result.shouldSplit = options.maxError() < away;
            if (result.shouldSplit || isShort) {
                result.surfacePointCalls = 3 - hits;
                if (result.shouldSplit) {
                    result.splitUV = middle;
                    result.splitPoint = onSurface;
                }
                batch.deviations.push_back(result.shouldSplit ? away : 0);
                continue;
            }
            ++aroundCalls;
        }
        double largest = 0;
        Vec2d splitUV = (ua + ub) / 2.0;
        if (distance != nullptr) {
            for (const double t : chordFractions) largest = std::max(largest, (*distance)(pa + t * (pb - pa)));
            result.surfacePointCalls = 2 - hits + aroundCalls;
        } else {
            // At the middle too: an edge within the error at its fifths strays up to 25/24 of it there.
            // Split in the middle of its parameters, as a surface in closed form is.
            result.surfacePointCalls = 2 - hits + aroundCalls;
            for (const double t : chordFractions) {
                const SurfaceFoot foot =
                    footNear(surface, ua + t * (ub - ua), pa + t * (pb - pa), result.surfacePointCalls);
                largest = std::max(largest, foot.distance);
                if (t == 0.5) result.splitPoint = foot.atGuess;
            }
        }
        result.shouldSplit = options.maxError() < largest;
        result.splitUV = splitUV;
        batch.deviations.push_back(largest);
    }
    batch.localCache.assign(localCache.begin(), localCache.end());
}

}  // namespace

double distanceNear(const NURBSSurface& surface, Vec2d guess, Vec3d target, int64_t& surfacePointCalls) {
    return footNear(surface, guess, target, surfacePointCalls).distance;
}

namespace {

// The table of cuts: (a, b, c) with the split points of its edges ab, bc, ca (−1 for none).
void appendSplit(const UVTriangle& t, int64_t mab, int64_t mbc, int64_t mca, std::vector<UVTriangle>& out) {
    const int64_t a = t.v0, b = t.v1, c = t.v2;
    const bool ab = mab >= 0, bc = mbc >= 0, ca = mca >= 0;
    if (!ab && !bc && !ca) {
        out.push_back(t);
    } else if (ab && !bc && !ca) {
        out.insert(out.end(), {{a, mab, c}, {mab, b, c}});
    } else if (!ab && bc && !ca) {
        out.insert(out.end(), {{a, b, mbc}, {a, mbc, c}});
    } else if (!ab && !bc && ca) {
        out.insert(out.end(), {{a, b, mca}, {mca, b, c}});
    } else if (ab && bc && !ca) {
        out.insert(out.end(), {{a, mab, c}, {mab, b, mbc}, {mab, mbc, c}});
    } else if (ab && !bc && ca) {
        out.insert(out.end(), {{a, mab, mca}, {mab, b, c}, {mab, c, mca}});
    } else if (!ab && bc && ca) {
        out.insert(out.end(), {{a, b, mbc}, {a, mbc, mca}, {mca, mbc, c}});
    } else {
        out.insert(out.end(), {{a, mab, mca}, {mab, b, mbc}, {mca, mbc, c}, {mab, mbc, mca}});
    }
}

}  // namespace

std::vector<UVTriangle> splitTriangleWithEdges(const UVTriangle& triangle, const EdgeMap& edgeMap) {
    const auto splitPoint = [&edgeMap](int64_t a, int64_t b) -> int64_t {
        const auto found = edgeMap.find(EdgeKey(a, b));
        return found != edgeMap.end() && found->second.splitVertexIndex ? *found->second.splitVertexIndex
                                                                        : -1;
    };
    std::vector<UVTriangle> result;
    appendSplit(triangle, splitPoint(triangle.v0, triangle.v1), splitPoint(triangle.v1, triangle.v2),
                splitPoint(triangle.v2, triangle.v0), result);
    return result;
}

void subdivideTrianglesConformingWithTiming(std::vector<UVTriangle>& triangles, std::vector<Vec2d>& points,
                                            const NURBSSurface& surface, const Options& options,
                                            const EdgeKeySet& frozenEdges,
                                            const std::vector<bool>& polePoints, int64_t depth,
                                            SubdivisionTimingData& timing, PositionCache& positionCache,
                                            const CancellationToken& cancellation,
                                            const RefinementSettings& settings) {
    if (points.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::length_error("Too many points in one face");
    const int64_t iterationLimit = settings.iterationLimit.value_or(options.maxDepth());
    const auto atPole = [&polePoints](int64_t index) {
        return static_cast<std::size_t>(index) < polePoints.size() &&
               polePoints[static_cast<std::size_t>(index)];
    };
    const auto positionOf = [&](int64_t index) {
        if (const Vec3d* cached = positionCache.find(index)) return *cached;
        const Vec2d uv = points[static_cast<std::size_t>(index)];
        const Vec3d position = surface.point(uv.x, uv.y);
        positionCache.store(index, position);
        return position;
    };
    // The edges not to measure: frozen ones, and those an earlier iteration found to follow the surface.
    EdgeTable unsplittable(frozenEdges.size() + triangles.size() * 2);
    for (const EdgeKey& key : frozenEdges) unsplittable.insert(packedEdge(key), 0);
    if (iterationLimit > depth) {
        // Frozen edges are kept whatever they measure; their deviation still counts.
        for (const EdgeKey& key : frozenEdges) {
            if (static_cast<std::size_t>(std::max(key.v0, key.v1)) >= points.size()) continue;
            const Vec3d pa = positionOf(key.v0), pb = positionOf(key.v1);
            if (settings.distance != nullptr) {
                for (const double t : chordFractions)
                    timing.largestDeviation =
                        std::max(timing.largestDeviation, (*settings.distance)(pa + t * (pb - pa)));
                continue;
            }
            if (length(pb - pa) < options.minEdgeLength()) continue;
            Vec2d ua = points[static_cast<std::size_t>(key.v0)], ub = points[static_cast<std::size_t>(key.v1)];
            if (atPole(key.v0) && !atPole(key.v1)) ua.x = ub.x;
            if (atPole(key.v1) && !atPole(key.v0)) ub.x = ua.x;
            for (const double t : chordFractions)
                timing.largestDeviation =
                    std::max(timing.largestDeviation,
                             footNear(surface, ua + t * (ub - ua), pa + t * (pb - pa), timing.surfacePointCalls).distance);
        }
    }
    // Per triangle: its centroid was found within the error (kept while the triangle is not cut).
    std::vector<std::uint8_t> verified(triangles.size(), 0);
    bool unmeasured = false;  // the last iteration added points not measured since
    EdgeList edges;
    // The next round's triangles, built in the memory of the round before last.
    std::vector<UVTriangle> refined;
    std::vector<std::uint8_t> refinedVerified;
    // A round's lists, kept from round to round like the edge list: under the sanitizers a list of
    // more than a few pages is mapped afresh for each allocation and faulted in page by page, which
    // was a tenth of a curved face's refinement.
    std::vector<EdgeKey> toCheck;
    std::vector<std::size_t> toCheckPositions;
    std::vector<BatchDeviationResult> batches;
    std::vector<int64_t> splitVertex;
    std::vector<std::pair<std::size_t, Vec2d>> toSplit;
    std::vector<std::optional<Vec3d>> toSplitPoints;
    for (;; ++depth) {
        cancellation.throwIfCancelled();
        if (depth >= iterationLimit || points.size() >= settings.pointLimit) {
            timing.stoppedShort = timing.stoppedShort || unmeasured;
            return;
        }
        const Clock::time_point iterationStart = Clock::now();
        IterationTimingData iteration;
        iteration.triangleCount = static_cast<int64_t>(triangles.size());
        ++timing.iterations;

        Clock::time_point stageStart = Clock::now();
        listEdges(triangles, edges);
        timing.buildEdgeMapTime += secondsSince(stageStart);
        stageStart = Clock::now();

        toCheck.clear();
        toCheckPositions.clear();
        for (std::size_t e = 0; e < edges.keys.size(); ++e) {
            if (unsplittable.find(packedEdge(edges.keys[e])) != nullptr) continue;
            toCheck.push_back(edges.keys[e]);
            toCheckPositions.push_back(e);
        }
        const std::size_t size =
            std::max(detail::batchSize(toCheck.size(), options.targetDeviationTasks()), settings.minimumBatch);
        const auto slices = detail::chunked(std::span<const EdgeKey>(toCheck), size);
        timing.totalBatches += static_cast<int64_t>(slices.size());
        timing.targetTasks = options.targetDeviationTasks();
        iteration.batchCount = static_cast<int64_t>(slices.size());
        iteration.edgesPerBatch = static_cast<int64_t>(size);

        // Merged in batch order whatever order they finish in, so the numbering of the new points
        // does not depend on the schedule.
        if (batches.size() < slices.size()) batches.resize(slices.size());
        const std::span<BatchDeviationResult> measured(batches.data(), slices.size());
        if (slices.size() == 1) {
            measureBatch(slices[0], points, surface, options, positionCache, polePoints, settings.distance,
                         cancellation, measured[0]);
        } else {
            TaskGroup<int> group(cancellation);
            for (std::size_t b = 0; b < slices.size(); ++b) {
                group.add([&, b](const CancellationToken& token) {
                    measureBatch(slices[b], points, surface, options, positionCache, polePoints, settings.distance,
                                 token, measured[b]);
                    return 0;
                });
            }
            group.waitForAll();
        }

        // −2 marks an edge to split whose point is not numbered yet.
        constexpr int64_t planned = -2;
        splitVertex.assign(edges.keys.size(), -1);
        toSplit.clear();
        toSplitPoints.clear();
        std::size_t checked = 0;
        for (const BatchDeviationResult& batch : measured) {
            for (const auto& [index, position] : batch.localCache) positionCache.store(index, position);
            for (std::size_t r = 0; r < batch.edgeResults.size(); ++r) {
                const EdgeDeviationResult& result = batch.edgeResults[r];
                const std::size_t edgePosition = toCheckPositions[checked++];
                iteration.surfacePointCalls += result.surfacePointCalls;
                iteration.cacheHits += result.cacheHits;
                if (result.shouldSplit) {
                    splitVertex[edgePosition] = planned;
                    toSplit.emplace_back(edgePosition, *result.splitUV);
                    toSplitPoints.push_back(result.splitPoint);
                } else {
                    unsplittable.insert(packedEdge(result.key), 0);
                    timing.largestDeviation = std::max(timing.largestDeviation, batch.deviations[r]);
                }
            }
        }
        iteration.edgesChecked = static_cast<int64_t>(toCheck.size());

        if (settings.checkCentroids) {
            cancellation.throwIfCancelled();
            for (std::size_t i = 0; i < triangles.size(); ++i) {
                if (verified[i]) continue;
                const auto& sides = edges.triangleEdges[i];
                if (splitVertex[sides[0]] == planned || splitVertex[sides[1]] == planned ||
                    splitVertex[sides[2]] == planned)
                    continue;
                const UVTriangle& t = triangles[i];
                const std::array<int64_t, 3> corner{t.v0, t.v1, t.v2};
                const std::array<Vec3d, 3> p{positionOf(t.v0), positionOf(t.v1), positionOf(t.v2)};
                const Vec3d centroid = (p[0] + p[1] + p[2]) / 3.0;
                double deviation;
                if (settings.distance != nullptr) {
                    deviation = (*settings.distance)(centroid);
                } else {
                    // A corner on a pole takes the others' u: its own says nothing, and the middle of
                    // the parameters would fall beside the triangle, so that no split of it ever
                    // brought its centroid within the error.
                    std::array<Vec2d, 3> uv{points[static_cast<std::size_t>(t.v0)],
                                            points[static_cast<std::size_t>(t.v1)],
                                            points[static_cast<std::size_t>(t.v2)]};
                    double uSum = 0;
                    int offPole = 0;
                    for (int k = 0; k < 3; ++k) {
                        if (atPole(corner[k])) continue;
                        uSum += uv[k].x;
                        ++offPole;
                    }
                    for (int k = 0; k < 3; ++k)
                        if (atPole(corner[k]) && offPole > 0) uv[k].x = uSum / offPole;
                    deviation =
                        footNear(surface, (uv[0] + uv[1] + uv[2]) / 3.0, centroid, iteration.surfacePointCalls).distance;
                }
                // The longest edge that may be split; none leaves the triangle as it is.
                int longest = -1;
                double longestLength = 0;
                if (settings.splitFins) {
                    for (int k = 0; k < 3 && longest < 0; ++k) {
                        // Corner k between two frozen edges, nearly straight through: split the edge across.
                        const int64_t before = corner[(k + 2) % 3], at = corner[k], after = corner[(k + 1) % 3];
                        if (atPole(at) || !frozenEdges.contains(EdgeKey(before, at)) ||
                            !frozenEdges.contains(EdgeKey(at, after)) || frozenEdges.contains(EdgeKey(after, before)))
                            continue;
                        const Vec3d in = p[k] - p[(k + 2) % 3], out = p[(k + 1) % 3] - p[k];
                        const double l = length(p[(k + 1) % 3] - p[(k + 2) % 3]);
                        if (l >= options.minEdgeLength() && dot(in, out) > finCosine * length(in) * length(out))
                            longest = (k + 1) % 3;
                    }
                }
                if (longest < 0 && options.maxError() < deviation) {
                    for (int k = 0; k < 3; ++k) {
                        const double l = length(p[(k + 1) % 3] - p[k]);
                        if (l < options.minEdgeLength() || l <= longestLength) continue;
                        if (frozenEdges.contains(EdgeKey(corner[k], corner[(k + 1) % 3]))) continue;
                        longest = k;
                        longestLength = l;
                    }
                }
                if (longest < 0) {
                    verified[i] = 1;
                    timing.largestDeviation = std::max(timing.largestDeviation, deviation);
                    continue;
                }
                const int64_t a = corner[longest], b = corner[(longest + 1) % 3];
                Vec2d ua = points[static_cast<std::size_t>(a)], ub = points[static_cast<std::size_t>(b)];
                if (atPole(a) && !atPole(b)) ua.x = ub.x;
                if (atPole(b) && !atPole(a)) ub.x = ua.x;
                splitVertex[sides[longest]] = planned;
                toSplit.emplace_back(sides[longest], (ua + ub) / 2.0);
                toSplitPoints.push_back(std::nullopt);
            }
        }
        iteration.edgesSplit = static_cast<int64_t>(toSplit.size());
        timing.edgesChecked += iteration.edgesChecked;
        timing.edgesSplit += iteration.edgesSplit;
        timing.surfacePointCalls += iteration.surfacePointCalls;
        timing.cacheHits += iteration.cacheHits;
        timing.measureDeviationTime += secondsSince(stageStart);

        if (toSplit.empty()) {
            iteration.iterationTime = secondsSince(iterationStart);
            timing.perIterationTiming.push_back(iteration);
            return;
        }
        unmeasured = true;

        stageStart = Clock::now();
        for (std::size_t k = 0; k < toSplit.size(); ++k) {
            const auto index = static_cast<int64_t>(points.size());
            splitVertex[toSplit[k].first] = index;
            points.push_back(toSplit[k].second);
            if (toSplitPoints[k]) positionCache.store(index, *toSplitPoints[k]);
        }
        timing.addSplitVerticesTime += secondsSince(stageStart);

        stageStart = Clock::now();
        refined.clear();
        refinedVerified.clear();
        refined.reserve(triangles.size() * 2);
        refinedVerified.reserve(triangles.size() * 2);
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            const auto& sides = edges.triangleEdges[i];
            const std::size_t before = refined.size();
            appendSplit(triangles[i], splitVertex[sides[0]], splitVertex[sides[1]], splitVertex[sides[2]],
                        refined);
            const bool whole = refined.size() == before + 1;
            refinedVerified.resize(refined.size(), whole ? verified[i] : 0);
        }
        triangles.swap(refined);
        verified.swap(refinedVerified);
        timing.rebuildTrianglesTime += secondsSince(stageStart);

        iteration.iterationTime = secondsSince(iterationStart);
        timing.perIterationTiming.push_back(iteration);
    }
}

}  // namespace zintrel::Triangulation
