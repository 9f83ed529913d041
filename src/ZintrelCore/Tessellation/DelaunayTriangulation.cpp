// Incremental Delaunay triangulation with the enclosing vertices at infinity.
//
// Working points: the three enclosing vertices S0, S1, S2, then the input in input order. The
// enclosing vertices lie at mid + d·u_i, where mid is the middle of the input's bounding box and
// u0 = (−2, −1), u1 = (2, −1), u2 = (0, 2). A finite enclosing triangle drops hull triangles whose
// circle reaches one of its corners (a point very close to a long hull edge), leaving part of the
// hull uncovered; so every test that involves an enclosing vertex is evaluated in the limit d → ∞,
// order by order in d. A circle through two input points and one enclosing vertex becomes the
// half-plane beyond their line, one through one input point and two enclosing vertices a
// half-plane through that point.
//
// Every predicate is exact (orientation, in-circle and the limits above, evaluated without rounding
// error where plain double precision cannot decide) on the coordinates as exactCoordinates gives
// them (scaled by a power of two, those below 2^-180 of the largest taken as 0, where products would
// underflow): a point on a triangle's circle counts as inside it, and only a point equal to an
// earlier one in both coordinates is a repeat. So no point is lost at any scale of coordinates, and
// the result does not depend on a tolerance.
//
// Each insertion locates the new point by walking from a triangle made near it (a grid of recent
// points at several resolutions remembers one), grows the cavity from the triangle holding the
// point through neighbours whose circle holds it, and joins the point to the cavity's rim. The rim
// must face the point; only coordinates whose products overflow can make it fail to, and then the
// cavity is trimmed (or grown across an edge the point lies on) until it does, so the result never
// overlaps itself.
#include "ZintrelCore/Tessellation/DelaunayTriangulation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "ZintrelCore/Base/LargeBlocks.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Tessellation/internal/ExactPredicates.hpp"
#include "ZintrelCore/Tessellation/internal/LinkedDelaunay.hpp"

namespace zintrel::DelaunayTriangulation {

using PolygonTriangulation::Error;
using PolygonTriangulation::Triangle;

namespace {

// Below this |D| the three points are taken as collinear and the circle as infinite.
constexpr double degenerateDeterminant = 1e-12;

// A coordinate smaller than 2^this of the largest counts as 0: products of four differences of
// smaller ones (the in-circle test's) would underflow, where the exact evaluation is no longer exact
// and the tests could contradict each other.
constexpr int negligibleExponent = -180;
// The largest coordinate is brought near 1 when its exponent lies beyond this either way.
constexpr int rescaledExponent = 128;

namespace exact = Triangulation::exact;

// Directions from mid to the enclosing vertices, as multiples of d.
constexpr std::array<Vec2d, 3> superDirections{Vec2d{-2, -1}, Vec2d{2, -1}, Vec2d{0, 2}};

constexpr double crossOf(Vec2d a, Vec2d b) { return a.x * b.y - a.y * b.x; }

// The x with x·p = α and x·q = β (p, q independent), by Cramer's rule.
constexpr Vec2d solved(Vec2d p, Vec2d q, double alpha, double beta) {
    const double det = p.x * q.y - p.y * q.x;
    return {(alpha * q.y - beta * p.y) / det, (p.x * beta - q.x * alpha) / det};
}

// The circle through a and the enclosing vertices i < j is x² + y² + D·x + F = 0 (coordinates
// relative to mid) with D = d·D1 + D0 + O(1/d), where D1·u = −|u|² for both directions u and
// D0 = (D1·a)·w with w·u = 1 for both. The power of p, |p|² − |a|² + D·(p − a), is then
// d·D1·(p − a) + (|p|² − |a|² + (D1·a)(w·(p − a))) + O(1/d).
struct SuperPairCircle {
    Vec2d d1, w;
};
constexpr SuperPairCircle superPairCircle(int i, int j) {
    const Vec2d ui = superDirections[static_cast<std::size_t>(i)];
    const Vec2d uj = superDirections[static_cast<std::size_t>(j)];
    return {solved(ui, uj, -dot(ui, ui), -dot(uj, uj)), solved(ui, uj, 1, 1)};
}
constexpr std::array<SuperPairCircle, 3> superPairCircles{superPairCircle(0, 1), superPairCircle(0, 2),
                                                          superPairCircle(1, 2)};

// Working indices are 32-bit: a working triangle then fills one cache line, which matters more
// than anything else when points arrive in random order.
using Index = int32_t;
constexpr Index superCount = 3;
constexpr Index noTriangle = -1;
// Slots of working triangles: one per point and insertion, twice over, plus the enclosing one.
constexpr std::size_t largestPointCount = (std::size_t{1} << 30) - 8;

int signOf(double value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

struct Bounds {
    Vec2d lo, hi;
};
Bounds boundsOf(std::span<const Vec2d> points) {
    Bounds b{points[0], points[0]};
    for (const Vec2d& p : points) {
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y)};
    }
    return b;
}
Vec2d middleOf(const Bounds& b) { return (b.lo + b.hi) / 2.0; }

// Fresh memory costs a page fault per 4 KiB on first touch, which for 10^5 points takes longer
// than the triangulation itself; the large working lists live in huge pages.
template <class T>
using WorkVector = std::vector<T, zintrel::detail::BlockAllocator<T>>;

// ---- the triangulation --------------------------------------------------------------------------

// A working triangle: corners counter-clockwise, nbr[i] the triangle across the edge opposite
// v[i] (noTriangle on the enclosing triangle's rim), v[0] < 0 for a free slot, and the insertion
// whose cavity last held it; the point last tested against its circle, and whether it was inside.
struct WorkTriangle {
    std::array<Index, 3> v;
    std::array<Index, 3> nbr;
    uint64_t cavityStamp;
    Index testedPoint;
    bool testedBad;
};

// The rim edge x → y of a cavity (the cavity on its left), the cavity triangle inside it and the
// triangle outside it.
struct RimEdge {
    Index x, y, inner, outer;
};

// Grids of 1, 4, 16, ... cells over the input's bounding box; each cell remembers the last point
// inserted into it with one of its triangles. A new point starts its walk from the finest cell
// whose triangle still has that corner, so it walks only a few steps whatever the input order.
class PointHints {
public:
    struct Hint {
        Index triangle = noTriangle;
        Index vertex = noTriangle;
    };

    PointHints(const Bounds& bounds, std::size_t count) : bounds_(bounds) {
        while (levels_ < 12 && (std::size_t{1} << (2 * levels_)) < count) ++levels_;
        std::size_t cells = 0;
        for (int level = 0; level <= levels_; ++level) cells += std::size_t{1} << (2 * level);
        hints_.resize(cells);
    }

    // Calls visit with the hint of every cell holding p, finest first, until it returns false.
    template <class Visit>
    void forEachCell(Vec2d p, Visit&& visit) {
        const double fx = fraction(p.x, bounds_.lo.x, bounds_.hi.x);
        const double fy = fraction(p.y, bounds_.lo.y, bounds_.hi.y);
        std::size_t offset = hints_.size();
        for (int level = levels_; level >= 0; --level) {
            const std::size_t side = std::size_t{1} << level;
            offset -= side * side;
            const auto ix = std::min(static_cast<std::size_t>(fx * static_cast<double>(side)), side - 1);
            const auto iy = std::min(static_cast<std::size_t>(fy * static_cast<double>(side)), side - 1);
            if (!visit(hints_[offset + iy * side + ix])) return;
        }
    }

private:
    // Position in [0, 1] across the box; 0 for a flat box or an extent too large to divide.
    static double fraction(double v, double lo, double hi) {
        const double f = (v - lo) / (hi - lo);
        if (!(f >= 0)) return 0;
        return std::min(f, 1.0);
    }

    Bounds bounds_;
    int levels_ = 0;
    WorkVector<Hint> hints_;
};

class Triangulator {
public:
    static constexpr Index pointsBetweenChecks = 256;

    // The input as exactCoordinates gives it.
    explicit Triangulator(std::span<const Vec2d> exact)
        : bounds_(boundsOf(exact)), mid_(middleOf(bounds_)), hints_(bounds_, exact.size()) {
        points_.reserve(exact.size() + superCount);
        for (const Vec2d& u : superDirections) points_.push_back(mid_ + u);  // only their directions count
        points_.insert(points_.end(), exact.begin(), exact.end());
        onRim_.assign(points_.size(), 0);
        rimEdgeAt_.assign(points_.size(), 0);
        triangles_.reserve(2 * points_.size());
        addTriangle({0, 1, 2});
    }

    // Looks at the token every pointsBetweenChecks points: a plate's face with a hundred round
    // holes (4,600 points, each hole's points on one circle, so the circle tests go exact) takes
    // 10 to 20 ms, and a superseded tessellation must not wait for it.
    void insertAll(const CancellationToken* cancellation = nullptr) {
        for (Index k = superCount; k < static_cast<Index>(points_.size()); ++k) {
            if (cancellation != nullptr && (k - superCount) % pointsBetweenChecks == 0)
                cancellation->throwIfCancelled();
            insert(k);
        }
    }

    std::vector<Triangle> finiteTriangles() const {
        std::size_t count = 0;
        for (const WorkTriangle& t : triangles_) count += isFinite(t) ? 1 : 0;
        std::vector<Triangle> result;
        result.reserve(count);
        zintrel::detail::adviseHugePages(result.data(), count * sizeof(Triangle));
        for (const WorkTriangle& t : triangles_) {
            if (!isFinite(t)) continue;
            std::array<Index, 3> v = t.v;
            std::sort(v.begin(), v.end());
            result.emplace_back(v[0] - superCount, v[1] - superCount, v[2] - superCount);
        }
        return result;
    }

    // Every live triangle with its links, slots renumbered densely, enclosing vertices negative.
    std::vector<detail::LinkedTriangle> linkedTriangles() const {
        std::vector<Index> position(triangles_.size(), noTriangle);
        Index count = 0;
        for (std::size_t slot = 0; slot < triangles_.size(); ++slot)
            if (triangles_[slot].v[0] >= 0) position[slot] = count++;
        std::vector<detail::LinkedTriangle> result;
        result.reserve(static_cast<std::size_t>(count));
        for (const WorkTriangle& t : triangles_) {
            if (t.v[0] < 0) continue;
            detail::LinkedTriangle linked{};
            for (int k = 0; k < 3; ++k) {
                linked.v[k] = t.v[k] >= superCount ? t.v[k] - superCount : -(t.v[k] + 1);
                linked.nbr[k] = t.nbr[k] == noTriangle ? -1 : position[static_cast<std::size_t>(t.nbr[k])];
            }
            result.push_back(linked);
        }
        return result;
    }

private:
    static bool isFinite(const WorkTriangle& t) {
        return t.v[0] >= superCount && t.v[1] >= superCount && t.v[2] >= superCount;
    }

    // ---- predicates -------------------------------------------------------------------------

    // Sign of (b − a) × (p − a) for the edge a → b; each edge is evaluated from its smaller index
    // so that the two triangles sharing it never disagree. An enclosing vertex is the limit of
    // mid + d·u: the term in d decides, the constant term breaks its ties.
    int orient(Index a, Index b, Vec2d p) const {
        if (a > b) return -orient(b, a, p);
        if (b < superCount) return signOf(crossOf(superDirections[a], superDirections[b]));
        if (a < superCount) return -orientTowardsSuper(b, a, p);
        return exact::orient(points_[a], points_[b], p);
    }

    // Sign of (S − y) × (p − y) for the enclosing vertex S.
    int orientTowardsSuper(Index y, Index s, Vec2d p) const {
        const Vec2d py = points_[y];
        const int lead = exact::crossSign(superDirections[s], py, p);
        if (lead != 0) return lead;
        return exact::orient(py, mid_, p);
    }

    // p on the closed segment between the input points a and b (already known to be collinear).
    bool onSegment(Index a, Index b, Vec2d p) const {
        if (a < superCount || b < superCount) return false;
        return exact::dotSign(p, points_[a], points_[b]) <= 0;
    }

    // isBad for the point being inserted, remembered per triangle: a cavity that has to be settled
    // again asks again.
    bool isBadFor(Index slot, Vec2d p) {
        WorkTriangle& t = triangles_[slot];
        if (t.testedPoint != inserting_) {
            t.testedPoint = inserting_;
            t.testedBad = isBad(t, p);
        }
        return t.testedBad;
    }

    // Whether p lies inside the triangle's circle or on it.
    bool isBad(const WorkTriangle& t, Vec2d p) const {
        if (isFinite(t)) return exact::inCircle(points_[t.v[0]], points_[t.v[1]], points_[t.v[2]], p) >= 0;
        std::array<Index, 3> v = t.v;
        std::sort(v.begin(), v.end());
        if (v[1] >= superCount) return isBadBeyondEdge(v[1], v[2], superDirections[v[0]], p);
        if (v[2] >= superCount) return isBadBeyondPoint(v[2], v[0], v[1], p);
        return true;
    }

    // Input points a, b and an enclosing vertex in direction u: the half-plane of u beyond the
    // line ab; on the line itself the power (p − a)·(p − b) of the finite circle decides.
    bool isBadBeyondEdge(Index a, Index b, Vec2d u, Vec2d p) const {
        const Vec2d pa = points_[a], pb = points_[b];
        const int side = -exact::crossSign(u, pa, pb);
        if (side == 0) return true;  // collinear with its enclosing vertex: an infinite circle
        const int where = exact::orient(pa, pb, p);
        if (where != 0) return where == side;
        return exact::dotSign(p, pa, pb) <= 0;
    }

    bool isBadBeyondPoint(Index a, Index i, Index j, Vec2d p) const {
        const SuperPairCircle& c = superPairCircles[static_cast<std::size_t>(i + j - 1)];
        const Vec2d pa = points_[a];
        // d1 · (p − a), as the cross product of d1 turned a quarter clockwise.
        const int lead = exact::crossSign({c.d1.y, -c.d1.x}, pa, p);
        if (lead != 0) return lead < 0;
        return exact::powerSign(p, pa, mid_, c.d1, c.w) <= 0;
    }

    // ---- triangle store ---------------------------------------------------------------------

    Index addTriangle(std::array<Index, 3> v) {
        const WorkTriangle t{v, {noTriangle, noTriangle, noTriangle}, 0, noTriangle, false};
        if (!freeSlots_.empty()) {
            const Index slot = freeSlots_.back();
            freeSlots_.pop_back();
            triangles_[slot] = t;
            return slot;
        }
        triangles_.push_back(t);
        return static_cast<Index>(triangles_.size() - 1);
    }

    bool isFlat(const WorkTriangle& t) const {
        return exact::orient(points_[t.v[0]], points_[t.v[1]], points_[t.v[2]]) == 0;
    }

    bool isAlive(Index slot) const {
        return slot >= 0 && slot < static_cast<Index>(triangles_.size()) && triangles_[slot].v[0] >= 0;
    }

    bool inCavity(Index slot) const { return triangles_[slot].cavityStamp == stamp_; }
    bool isSeed(Index slot) const { return std::find(seeds_.begin(), seeds_.end(), slot) != seeds_.end(); }
    bool isExcluded(Index slot) const { return std::find(excluded_.begin(), excluded_.end(), slot) != excluded_.end(); }

    // ---- location -----------------------------------------------------------------------------

    Index startTriangle(Vec2d p) {
        Index start = lastCreated_;
        hints_.forEachCell(p, [&](const PointHints::Hint& hint) {
            if (!isAlive(hint.triangle)) return true;
            const auto& v = triangles_[hint.triangle].v;
            if (v[0] != hint.vertex && v[1] != hint.vertex && v[2] != hint.vertex) return true;
            start = hint.triangle;
            return false;
        });
        return start;
    }

    // A triangle holding p (p on its closed inside), by a walk that crosses an edge p lies beyond,
    // trying the edges from a random one and never straight back. Rounding cannot make it cycle
    // for long, but a bound on the steps falls back to trying every triangle.
    Index locate(Vec2d p) {
        Index current = startTriangle(p);
        Index previous = noTriangle;
        const std::size_t maxSteps = triangles_.size() + 64;
        for (std::size_t step = 0; step < maxSteps && isAlive(current); ++step) {
            const WorkTriangle& t = triangles_[current];
            const int first = static_cast<int>(nextRandom() % 3);
            Index next = noTriangle;
            for (int k = 0; k < 3; ++k) {
                const int e = (first + k) % 3;
                const Index across = t.nbr[e];
                if (across == noTriangle || across == previous) continue;
                if (orient(t.v[(e + 1) % 3], t.v[(e + 2) % 3], p) < 0) {
                    next = across;
                    break;
                }
            }
            if (next == noTriangle) {
                if (holds(current, p)) return current;
                break;
            }
            previous = current;
            current = next;
        }
        for (Index slot = 0; slot < static_cast<Index>(triangles_.size()); ++slot)
            if (isAlive(slot) && holds(slot, p)) return slot;
        return noTriangle;
    }

    bool holds(Index slot, Vec2d p) const {
        const auto& v = triangles_[slot].v;
        return orient(v[0], v[1], p) >= 0 && orient(v[1], v[2], p) >= 0 && orient(v[2], v[0], p) >= 0;
    }

    uint64_t nextRandom() {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 7;
        random_ ^= random_ << 17;
        return random_;
    }

    // ---- insertion ----------------------------------------------------------------------------

    void insert(Index k) {
        inserting_ = k;
        const Vec2d p = points_[k];
        const Index holder = locate(p);
        if (holder == noTriangle) return;  // only for coordinates whose products overflow
        seeds_.assign(1, holder);
        excluded_.clear();
        do {
            ++stamp_;
        } while (!settleCavity(p));
        if (!isSimpleRim()) return;  // only for coordinates whose products overflow
        replaceCavity(k);
        hints_.forEachCell(p, [&](PointHints::Hint& hint) {
            hint = {lastCreated_, k};
            return true;
        });
    }

    // Grows the cavity from the seeds through bad neighbours and checks that its rim faces p.
    // Returns false after trimming or growing it, when it has to be grown again.
    bool settleCavity(Vec2d p) {
        cavity_.clear();
        for (Index seed : seeds_) {
            triangles_[seed].cavityStamp = stamp_;
            cavity_.push_back(seed);
        }
        for (std::size_t i = 0; i < cavity_.size(); ++i) {
            for (Index across : triangles_[cavity_[i]].nbr) {
                if (across == noTriangle || !isAlive(across) || inCavity(across) || isExcluded(across)) continue;
                if (!isBadFor(across, p)) continue;
                triangles_[across].cavityStamp = stamp_;
                cavity_.push_back(across);
            }
        }
        collectRim();
        bool changed = false;
        for (const RimEdge& edge : rim_) {
            const int side = orient(edge.x, edge.y, p);
            if (side > 0) continue;
            if (isSeed(edge.inner) || (side == 0 && onSegment(edge.x, edge.y, p))) {
                // p lies on this edge: the triangle beyond holds it too.
                if (edge.outer == noTriangle || isSeed(edge.outer) || isExcluded(edge.outer)) continue;
                seeds_.push_back(edge.outer);
            } else {
                excluded_.push_back(edge.inner);
            }
            changed = true;
        }
        if (!changed) changed = keepEveryCorner(p);
        if (!changed && !isSimpleRim()) {
            // The rim touches itself (only rounding of overflowing products can cause it): give
            // up the last triangle that joined, as long as one is not a seed.
            for (auto it = cavity_.rbegin(); it != cavity_.rend(); ++it) {
                if (isSeed(*it)) continue;
                excluded_.push_back(*it);
                changed = true;
                break;
            }
        }
        return !changed;
    }

    // Every corner of the cavity must stay on its rim, or joining the point to the rim would drop
    // it from the triangulation. Three points almost in line on the hull make a flat triangle whose
    // circle holds half the plane, so a point on the far side of their line finds every triangle
    // around the middle one bad. Such a corner keeps one of its triangles: a flat one if it has
    // one, else the last to join (never a seed). A corner at the point itself (a repeated point)
    // is replaced by it as before. Whether a triangle was given up.
    bool keepEveryCorner(Vec2d p) {
        ++rimMark_;
        for (const RimEdge& edge : rim_) onRim_[static_cast<std::size_t>(edge.x)] = rimMark_;
        for (Index slot : cavity_) {
            for (Index corner : triangles_[slot].v) {
                if (corner < superCount || onRim_[static_cast<std::size_t>(corner)] == rimMark_) continue;
                if (points_[corner] == p) continue;
                Index giveUp = noTriangle;
                for (Index other : cavity_) {
                    const WorkTriangle& t = triangles_[other];
                    if (isSeed(other) || std::find(t.v.begin(), t.v.end(), corner) == t.v.end()) continue;
                    if (giveUp == noTriangle || (isFinite(t) && isFlat(t))) giveUp = other;
                }
                if (giveUp == noTriangle) continue;
                excluded_.push_back(giveUp);
                return true;
            }
        }
        return false;
    }

    // The rim runs once around the cavity: every corner starts exactly one rim edge, and following
    // the edges from corner to corner visits them all. Joining the point to a rim that touches
    // itself would leave triangles without consistent neighbours.
    bool isSimpleRim() {
        if (rim_.empty() || !markRimStarts()) return false;
        std::size_t visited = 0;
        Index corner = rim_.front().x;
        do {
            if (!startsRimEdge(corner)) return false;
            corner = rim_[static_cast<std::size_t>(rimEdgeAt_[static_cast<std::size_t>(corner)])].y;
            ++visited;
        } while (corner != rim_.front().x && visited <= rim_.size());
        return visited == rim_.size();
    }

    // Marks the corner each rim edge starts at with that edge (per point, so that following the
    // rim costs no search: insertion checks the rim once or more for every point). False when two
    // edges start at one corner.
    bool markRimStarts() {
        ++rimMark_;
        for (std::size_t i = 0; i < rim_.size(); ++i) {
            const auto x = static_cast<std::size_t>(rim_[i].x);
            if (onRim_[x] == rimMark_) return false;
            onRim_[x] = rimMark_;
            rimEdgeAt_[x] = static_cast<Index>(i);
        }
        return true;
    }

    bool startsRimEdge(Index corner) const {
        return corner >= 0 && onRim_[static_cast<std::size_t>(corner)] == rimMark_;
    }

    void collectRim() {
        rim_.clear();
        for (Index slot : cavity_) {
            const WorkTriangle& t = triangles_[slot];
            for (int e = 0; e < 3; ++e) {
                const Index across = t.nbr[e];
                if (across != noTriangle && inCavity(across)) continue;
                rim_.push_back({t.v[(e + 1) % 3], t.v[(e + 2) % 3], slot, across});
            }
        }
    }

    // Joins point k to every rim edge and links the new triangles to each other and to the
    // triangles outside.
    void replaceCavity(Index k) {
        for (Index slot : cavity_) {
            triangles_[slot].v = {-1, -1, -1};
            freeSlots_.push_back(slot);
        }
        made_.clear();
        Index firstCorner = std::numeric_limits<Index>::max();
        for (const RimEdge& edge : rim_) {
            const Index slot = addTriangle({edge.x, edge.y, k});
            triangles_[slot].nbr[2] = edge.outer;
            if (edge.outer != noTriangle) {
                WorkTriangle& outer = triangles_[edge.outer];
                for (int e = 0; e < 3; ++e)
                    if (outer.v[(e + 1) % 3] == edge.y && outer.v[(e + 2) % 3] == edge.x) outer.nbr[e] = slot;
            }
            made_.push_back(slot);
            if (edge.x < firstCorner) {
                firstCorner = edge.x;
                lastCreated_ = slot;
            }
        }
        // Triangle (x, y, k): across the edge y → k (opposite x) lies the new triangle whose rim
        // edge starts at y, and that one has this triangle across its edge k → y. The rim is
        // simple (checked before), so each corner starts one rim edge.
        markRimStarts();
        for (const Index slot : made_) {
            WorkTriangle& t = triangles_[slot];
            if (!startsRimEdge(t.v[1])) continue;
            const Index next = made_[static_cast<std::size_t>(rimEdgeAt_[static_cast<std::size_t>(t.v[1])])];
            t.nbr[0] = next;
            triangles_[next].nbr[1] = slot;
        }
    }

    Bounds bounds_;
    Vec2d mid_;
    PointHints hints_;
    WorkVector<Vec2d> points_;
    WorkVector<WorkTriangle> triangles_;
    std::vector<Index> freeSlots_, seeds_, excluded_, cavity_;
    std::vector<Index> made_;  // per rim edge, the new triangle on it
    std::vector<RimEdge> rim_;
    std::vector<uint64_t> onRim_;  // per point: the rimMark_ of the last rim that started at it
    std::vector<Index> rimEdgeAt_;  // per point: the rim edge that starts at it, where onRim_ says so
    uint64_t rimMark_ = 0;
    uint64_t stamp_ = 0;
    Index inserting_ = noTriangle;
    uint64_t random_ = 0x9E3779B97F4A7C15ULL;
    Index lastCreated_ = 0;
};

}  // namespace

namespace {

void checkInput(std::span<const Vec2d> points) {
    const std::size_t n = points.size();
    if (n < 3)
        throw Error(Error::InsufficientPoints{"Need at least 3 points for triangulation, got " + std::to_string(n)});
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            throw Error(Error::DegenerateInput{"Point " + std::to_string(i) + " has a non-finite coordinate"});
    if (n > largestPointCount)
        throw Error(Error::AlgorithmFailure{"Too many points for triangulation: " + std::to_string(n)});
}

}  // namespace

std::vector<Triangle> triangulate(std::span<const Vec2d> points, double tolerance) {
    (void)tolerance;  // the predicates are exact
    checkInput(points);
    Triangulator triangulator(detail::exactCoordinates(points));
    triangulator.insertAll();
    return triangulator.finiteTriangles();
}

std::vector<Vec2d> detail::exactCoordinates(std::span<const Vec2d> points) {
    double largest = 0;
    for (const Vec2d& p : points) largest = std::max({largest, std::abs(p.x), std::abs(p.y)});
    int exponent = 0;
    std::frexp(largest, &exponent);
    const int scale = largest > 0 && std::abs(exponent) > rescaledExponent ? -exponent : 0;
    const double negligible = std::ldexp(largest, scale + negligibleExponent);
    const auto exactCoordinate = [&](double c) {
        const double scaled = std::ldexp(c, scale);
        return std::abs(scaled) < negligible ? 0.0 : scaled;
    };
    std::vector<Vec2d> result;
    result.reserve(points.size());
    for (const Vec2d& p : points) result.push_back({exactCoordinate(p.x), exactCoordinate(p.y)});
    return result;
}

std::vector<detail::LinkedTriangle> detail::linkedTriangulation(std::span<const Vec2d> points,
                                                                const CancellationToken& cancellation) {
    checkInput(points);
    Triangulator triangulator(detail::exactCoordinates(points));
    triangulator.insertAll(&cancellation);
    return triangulator.linkedTriangles();
}

double signedArea(Vec2d a, Vec2d b, Vec2d c) {
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

bool isCounterClockwise(Vec2d a, Vec2d b, Vec2d c, double tolerance) { return signedArea(a, b, c) > tolerance; }

bool areCollinear(Vec2d a, Vec2d b, Vec2d c, double tolerance) { return std::abs(signedArea(a, b, c)) < tolerance; }

bool areCoincident(Vec2d a, Vec2d b, double tolerance) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return dx * dx + dy * dy < tolerance * tolerance;
}

CircumcircleTriangle::Circle CircumcircleTriangle::computeCircumcircle(Vec2d a, Vec2d b, Vec2d c) {
    const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (std::abs(d) < degenerateDeterminant)
        return {(a + b + c) / 3.0, std::numeric_limits<double>::infinity()};
    const double a2 = a.x * a.x + a.y * a.y;
    const double b2 = b.x * b.x + b.y * b.y;
    const double c2 = c.x * c.x + c.y * c.y;
    const Vec2d center{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
                       (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
    const double dx = a.x - center.x;
    const double dy = a.y - center.y;
    return {center, dx * dx + dy * dy};
}

SuperTriangle createSuperTriangle(std::span<const Vec2d> points, double margin) {
    std::vector<Vec2d> vertices;
    if (points.empty()) {
        vertices = {{-100, -100}, {100, -100}, {0, 100}};
    } else {
        const Bounds b = boundsOf(points);
        const Vec2d mid = middleOf(b);
        double s = std::max(b.hi.x - b.lo.x, b.hi.y - b.lo.y);
        if (s <= 1) s = 1;
        const double d = s * margin;
        vertices = {{mid.x - 2 * d, mid.y - d}, {mid.x + 2 * d, mid.y - d}, {mid.x, mid.y + 2 * d}};
    }
    const auto circle = CircumcircleTriangle::computeCircumcircle(vertices[0], vertices[1], vertices[2]);
    return {vertices, {0, 1, 2, circle.center, circle.radiusSquared}};
}

}  // namespace zintrel::DelaunayTriangulation
