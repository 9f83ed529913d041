#include "ZintrelCore/Tessellation/Subdivision.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
#include <stdexcept>

#include "ZintrelCore/Concurrency/WorkerPool.hpp"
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

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr std::array<double, 4> samplePositions{0.2, 0.4, 0.6, 0.8};

// A hash table from edges to 32-bit values, open addressing over flat arrays: the refinement looks
// up every edge of every triangle in every iteration, and node-based maps spent most of its time
// allocating. Point indices must stay below 2^32 − 1.
class FlatEdgeTable {
public:
    explicit FlatEdgeTable(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        keys_.assign(capacity, empty);
        values_.resize(capacity);
    }

    // The value under the key, storing `value` there first when the key is new; and whether it was.
    std::pair<std::uint32_t, bool> findOrInsert(const EdgeKey& key, std::uint32_t value) {
        if ((size_ + 1) * 2 > keys_.size()) grow();
        const std::uint64_t packed = pack(key);
        std::size_t slot = home(packed);
        while (keys_[slot] != empty) {
            if (keys_[slot] == packed) return {values_[slot], false};
            slot = (slot + 1) & (keys_.size() - 1);
        }
        keys_[slot] = packed;
        values_[slot] = value;
        ++size_;
        return {value, true};
    }
    const std::uint32_t* find(const EdgeKey& key) const {
        const std::uint64_t packed = pack(key);
        for (std::size_t slot = home(packed); keys_[slot] != empty; slot = (slot + 1) & (keys_.size() - 1))
            if (keys_[slot] == packed) return &values_[slot];
        return nullptr;
    }

private:
    static constexpr std::uint64_t empty = ~std::uint64_t{0};
    static std::uint64_t pack(const EdgeKey& key) {
        return static_cast<std::uint64_t>(key.v0) << 32 | static_cast<std::uint64_t>(key.v1);
    }
    std::size_t home(std::uint64_t packed) const {
        return EdgeKeyHash()(
                   EdgeKey(static_cast<int64_t>(packed >> 32), static_cast<int64_t>(packed & 0xFFFFFFFFu))) &
               (keys_.size() - 1);
    }
    void grow() {
        std::vector<std::uint64_t> keys(keys_.size() * 2, empty);
        std::vector<std::uint32_t> values(keys.size());
        keys.swap(keys_);
        values.swap(values_);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == empty) continue;
            std::size_t slot = home(keys[i]);
            while (keys_[slot] != empty) slot = (slot + 1) & (keys_.size() - 1);
            keys_[slot] = keys[i];
            values_[slot] = values[i];
        }
    }

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t size_ = 0;
};

// The edges of the current triangles in the order first met, and per triangle the positions of its
// edges (a, b), (b, c), (c, a) in that list.
struct EdgeList {
    std::vector<EdgeKey> keys;
    std::vector<std::array<std::uint32_t, 3>> triangleEdges;
};

EdgeList listEdges(const std::vector<UVTriangle>& triangles) {
    EdgeList list;
    list.triangleEdges.resize(triangles.size());
    FlatEdgeTable positions(triangles.size() * 2);
    list.keys.reserve(triangles.size() * 2);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const UVTriangle& t = triangles[i];
        const std::array<EdgeKey, 3> sides{EdgeKey(t.v0, t.v1), EdgeKey(t.v1, t.v2), EdgeKey(t.v2, t.v0)};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto [at, inserted] =
                positions.findOrInsert(sides[k], static_cast<std::uint32_t>(list.keys.size()));
            if (inserted) list.keys.push_back(sides[k]);
            list.triangleEdges[i][k] = at;
        }
    }
    return list;
}

struct BatchDeviationResult {
    std::vector<EdgeDeviationResult> edgeResults;
    std::vector<std::pair<int64_t, Vec3d>> localCache;
};

// The verdicts on a slice of edges. End positions come from the shared cache (read only while the
// batches run), else from this batch's own, else from the surface.
BatchDeviationResult measureBatch(std::span<const EdgeKey> edges, const std::vector<Vec2d>& points,
                                  const NURBSSurface& surface, const Options& options,
                                  const PositionCache& sharedCache, const std::vector<bool>& polePoints) {
    const auto atPole = [&polePoints](int64_t index) {
        return static_cast<std::size_t>(index) < polePoints.size() &&
               polePoints[static_cast<std::size_t>(index)];
    };
    BatchDeviationResult batch;
    batch.edgeResults.reserve(edges.size());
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
    for (const EdgeKey& key : edges) {
        EdgeDeviationResult result;
        result.key = key;
        int64_t hits = 0;
        const Vec3d pa = endPosition(key.v0, hits);
        const Vec3d pb = endPosition(key.v1, hits);
        result.cacheHits = hits;
        if (length(pb - pa) < options.minEdgeLength()) {
            result.surfacePointCalls = 2 - hits;
            batch.edgeResults.push_back(result);
            continue;
        }
        Vec2d ua = points[static_cast<std::size_t>(key.v0)];
        Vec2d ub = points[static_cast<std::size_t>(key.v1)];
        if (atPole(key.v0) && !atPole(key.v1)) ua.x = ub.x;
        if (atPole(key.v1) && !atPole(key.v0)) ub.x = ua.x;
        double largest = 0;
        Vec2d splitUV = (ua + ub) / 2.0;
        for (const double t : samplePositions) {
            const Vec2d q = ua + t * (ub - ua);
            const Vec3d onSurface = surface.point(q.x, q.y);
            const Vec3d onChord = pa + t * (pb - pa);
            const double deviation = length(onSurface - onChord);
            if (deviation > largest) {
                largest = deviation;
                splitUV = q;
                result.splitPoint = onSurface;
            }
        }
        result.shouldSplit = options.maxError() < largest;
        result.splitUV = splitUV;
        result.surfacePointCalls = 6 - hits;
        batch.edgeResults.push_back(result);
    }
    batch.localCache.assign(localCache.begin(), localCache.end());
    return batch;
}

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
                                            const CancellationToken& cancellation) {
    if (points.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::length_error("Too many points in one face");
    // The edges not to measure: frozen ones, and those an earlier iteration found to follow the surface.
    FlatEdgeTable unsplittable(frozenEdges.size() + triangles.size() * 2);
    for (const EdgeKey& key : frozenEdges) unsplittable.findOrInsert(key, 0);
    for (;; ++depth) {
        cancellation.throwIfCancelled();
        if (depth >= options.maxDepth()) return;
        const Clock::time_point iterationStart = Clock::now();
        IterationTimingData iteration;
        iteration.triangleCount = static_cast<int64_t>(triangles.size());
        ++timing.iterations;

        Clock::time_point stageStart = Clock::now();
        const EdgeList edges = listEdges(triangles);
        timing.buildEdgeMapTime += secondsSince(stageStart);
        stageStart = Clock::now();

        std::vector<EdgeKey> toCheck;
        std::vector<std::size_t> toCheckPositions;
        for (std::size_t e = 0; e < edges.keys.size(); ++e) {
            if (unsplittable.find(edges.keys[e]) != nullptr) continue;
            toCheck.push_back(edges.keys[e]);
            toCheckPositions.push_back(e);
        }
        const std::size_t size = detail::batchSize(toCheck.size(), options.targetDeviationTasks());
        const auto slices = detail::chunked(std::span<const EdgeKey>(toCheck), size);
        timing.totalBatches += static_cast<int64_t>(slices.size());
        timing.targetTasks = options.targetDeviationTasks();
        iteration.batchCount = static_cast<int64_t>(slices.size());
        iteration.edgesPerBatch = static_cast<int64_t>(size);

        // Merged in batch order whatever order they finish in, so the numbering of the new points
        // does not depend on the schedule.
        std::vector<BatchDeviationResult> batches(slices.size());
        {
            TaskGroup<int> group(cancellation);
            for (std::size_t b = 0; b < slices.size(); ++b) {
                group.add([&, b](const CancellationToken&) {
                    batches[b] = measureBatch(slices[b], points, surface, options, positionCache, polePoints);
                    return 0;
                });
            }
            group.waitForAll();
        }

        std::vector<int64_t> splitVertex(edges.keys.size(), -1);
        std::vector<std::pair<std::size_t, const EdgeDeviationResult*>> toSplit;
        std::size_t checked = 0;
        for (const BatchDeviationResult& batch : batches) {
            for (const auto& [index, position] : batch.localCache) positionCache.store(index, position);
            for (const EdgeDeviationResult& result : batch.edgeResults) {
                const std::size_t edgePosition = toCheckPositions[checked++];
                iteration.surfacePointCalls += result.surfacePointCalls;
                iteration.cacheHits += result.cacheHits;
                if (result.shouldSplit) {
                    toSplit.emplace_back(edgePosition, &result);
                } else {
                    unsplittable.findOrInsert(result.key, 0);
                }
            }
        }
        iteration.edgesChecked = static_cast<int64_t>(toCheck.size());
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

        stageStart = Clock::now();
        for (const auto& [edgePosition, result] : toSplit) {
            const auto index = static_cast<int64_t>(points.size());
            splitVertex[edgePosition] = index;
            points.push_back(*result->splitUV);
            if (result->splitPoint) positionCache.store(index, *result->splitPoint);
        }
        timing.addSplitVerticesTime += secondsSince(stageStart);

        stageStart = Clock::now();
        std::vector<UVTriangle> refined;
        refined.reserve(triangles.size() * 2);
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            const auto& sides = edges.triangleEdges[i];
            appendSplit(triangles[i], splitVertex[sides[0]], splitVertex[sides[1]], splitVertex[sides[2]],
                        refined);
        }
        triangles = std::move(refined);
        timing.rebuildTrianglesTime += secondsSince(stageStart);

        iteration.iterationTime = secondsSince(iterationStart);
        timing.perIterationTiming.push_back(iteration);
    }
}

}  // namespace zintrel::Triangulation
