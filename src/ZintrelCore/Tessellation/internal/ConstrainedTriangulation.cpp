/*
 * Builds a linked Delaunay triangulation once, then edits it in place as segments are forced in,
 * and finally reads triangles or edges out of it. insertSegment cuts a segment into legs;
 * forceEdge turns about a leg's start and either finds an edge to mark or walks across triangles,
 * which replaceCavity then refills. The steps share triangles_, whose neighbour links and per-edge
 * marks must agree on both sides of an edge, and vertexTriangle_, from which each leg finds its
 * first triangle. Insert all segments before calling region, which works out parity from the marks
 * present at that moment.
 */
#include "ZintrelCore/Tessellation/internal/ConstrainedTriangulation.hpp"

#include <algorithm>
#include <bit>
#include <tuple>
#include <unordered_map>

#include "ZintrelCore/Tessellation/internal/ExactPredicates.hpp"
#include "ZintrelCore/Tessellation/internal/LinkedDelaunay.hpp"

namespace zintrel::ConstrainedDelaunay::detail {

namespace exact = Triangulation::exact;

namespace {

// The clamp keeps the shift below 64, where it would be undefined. Loop 70 therefore gets bit 63,
// and a negative loop gets bit 0.
uint64_t loopBit(int loop) { return uint64_t{1} << std::clamp(loop, 0, 63); }

// Coordinates are compared as bit patterns, so only identical doubles match, and 0.0 and −0.0 make
// different keys.
struct PointKey {
    uint64_t x, y;
    bool operator==(const PointKey&) const = default;
};
// x is multiplied before y is mixed in, because x ^ y alone would give 0 for every point with x
// equal to y, and the same value for (x, y) and (y, x).
struct PointKeyHash {
    std::size_t operator()(const PointKey& k) const noexcept {
        return std::hash<uint64_t>()(k.x * 0x9E3779B97F4A7C15ULL ^ k.y);
    }
};
PointKey keyOf(Vec2d p) { return {std::bit_cast<uint64_t>(p.x), std::bit_cast<uint64_t>(p.y)}; }

}  // namespace

// points_ is filled first, because both the triangulation and all later tests read the converted
// coordinates, not the caller's.
ConstrainedTriangulation::ConstrainedTriangulation(std::span<const Vec2d> points,
                                                   const CancellationToken& cancellation)
    : points_(DelaunayTriangulation::detail::exactCoordinates(points)) {
    const std::vector<DelaunayTriangulation::detail::LinkedTriangle> linked =
        DelaunayTriangulation::detail::linkedTriangulation(points_, cancellation);
    triangles_.reserve(linked.size());
    // Triangles keep their positions, so the neighbour indices stay valid as they are. Loops and
    // constrained bits start at zero.
    for (const auto& t : linked) triangles_.push_back({t.v, t.nbr});
    vertexTriangle_.assign(points.size(), -1);
    // Any triangle touching the point will do, since forceEdge turns about the point from there;
    // the last one listed wins. Negative corners are enclosing vertices and have no entry.
    for (std::size_t i = 0; i < triangles_.size(); ++i)
        for (const int32_t corner : triangles_[i].v)
            if (corner >= 0) vertexTriangle_[static_cast<std::size_t>(corner)] = static_cast<int32_t>(i);
    representative_.resize(points.size());
    bool anyLeftOut = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        representative_[i] = static_cast<int64_t>(i);
        anyLeftOut = anyLeftOut || vertexTriangle_[i] < 0;
    }
    if (!anyLeftOut) return;
    // A point left out repeats a later point exactly, which stands for it.
    std::unordered_map<PointKey, int64_t, PointKeyHash> kept;
    for (std::size_t i = 0; i < points_.size(); ++i)
        if (vertexTriangle_[i] >= 0) kept.emplace(keyOf(points_[i]), static_cast<int64_t>(i));
    for (std::size_t i = 0; i < points_.size(); ++i) {
        if (vertexTriangle_[i] >= 0) continue;
        // A point with no match keeps itself as representative and −1 as its triangle, and
        // insertSegment then refuses it.
        const auto found = kept.find(keyOf(points_[i]));
        if (found != kept.end()) representative_[i] = found->second;
    }
}

int ConstrainedTriangulation::cornerOf(const Triangle& t, int32_t vertex) {
    return t.v[0] == vertex ? 0 : (t.v[1] == vertex ? 1 : (t.v[2] == vertex ? 2 : -1));
}

// Edge k lies opposite v[k] and runs from v[k + 1] to v[k + 2], indices modulo 3. The loop bit is
// toggled, not set: an edge the same loop runs along twice, there and back, ends with an even
// count and separates nothing, yet stays constrained.
void ConstrainedTriangulation::markEdge(int32_t triangle, int edge, int loop) {
    Triangle& t = triangles_[static_cast<std::size_t>(triangle)];
    t.constrained |= static_cast<uint8_t>(1u << edge);
    t.loops[static_cast<std::size_t>(edge)] ^= loopBit(loop);
    const int32_t across = t.nbr[static_cast<std::size_t>(edge)];
    if (across < 0) return;
    Triangle& other = triangles_[static_cast<std::size_t>(across)];
    const int32_t from = t.v[static_cast<std::size_t>((edge + 1) % 3)];
    const int32_t to = t.v[static_cast<std::size_t>((edge + 2) % 3)];
    // The neighbour runs along the shared edge the opposite way, so its copy is found by the
    // swapped ends. Both copies must carry the same marks, because region and forceEdge may come
    // to the edge from either side.
    for (int k = 0; k < 3; ++k) {
        if (other.v[static_cast<std::size_t>((k + 1) % 3)] == to && other.v[static_cast<std::size_t>((k + 2) % 3)] == from) {
            other.constrained |= static_cast<uint8_t>(1u << k);
            other.loops[static_cast<std::size_t>(k)] ^= loopBit(loop);
        }
    }
}

// Ends with the same representative succeed with nothing marked. On false, legs already forced in
// stay in place with their marks.
bool ConstrainedTriangulation::insertSegment(int64_t first, int64_t second, int loop) {
    if (first < 0 || second < 0 || static_cast<std::size_t>(first) >= points_.size() ||
        static_cast<std::size_t>(second) >= points_.size())
        return false;
    auto a = static_cast<int32_t>(representative(first));
    const auto b = static_cast<int32_t>(representative(second));
    if (vertexTriangle_[static_cast<std::size_t>(a)] < 0 || vertexTriangle_[static_cast<std::size_t>(b)] < 0) return false;
    // Each leg ends at b or at a point on the segment nearer to b, so there are fewer legs than points.
    for (std::size_t legs = 0; a != b; ++legs) {
        // Stops the loop should the legs fail to make progress towards b.
        if (legs > points_.size()) return false;
        int32_t reached = -1;
        if (!forceEdge(a, b, loop, reached)) return false;
        a = reached;
    }
    return true;
}

// One leg of a segment from a towards b: an edge from a to b or to a point on the segment between
// them, made an edge if it was not one. `reached` is where the leg ends.
bool ConstrainedTriangulation::forceEdge(int32_t a, int32_t b, int loop, int32_t& reached) {
    const Vec2d pa = at(a), pb = at(b);
    const int32_t start = vertexTriangle_[static_cast<std::size_t>(a)];
    int32_t t = start;
    for (std::size_t steps = 0; steps <= triangles_.size(); ++steps) {
        const Triangle& tri = triangles_[static_cast<std::size_t>(t)];
        const int i = cornerOf(tri, a);
        if (i < 0) return false;
        const int32_t p = tri.v[static_cast<std::size_t>((i + 1) % 3)];
        const int32_t q = tri.v[static_cast<std::size_t>((i + 2) % 3)];
        // The edge a–p lies opposite q, a–q opposite p.
        if (p == b || (p >= 0 && exact::orient(pa, at(p), pb) == 0 && exact::dotSign(at(p), pa, pb) < 0)) {
            markEdge(t, (i + 2) % 3, loop);
            reached = p;
            return true;
        }
        if (q == b || (q >= 0 && exact::orient(pa, at(q), pb) == 0 && exact::dotSign(at(q), pa, pb) < 0)) {
            markEdge(t, (i + 1) % 3, loop);
            reached = q;
            return true;
        }
        // b is left of a → p and right of a → q, so the segment leaves through the edge p–q.
        // Enclosing vertices have no coordinates, hence the index checks before the predicates.
        if (p >= 0 && q >= 0 && exact::orient(pa, at(p), pb) > 0 && exact::orient(pa, at(q), pb) < 0) {
            // b lies beyond the edge p–q: walk across the triangles the segment crosses. p stays on its
            // right, q on its left.
            std::vector<int32_t> crossed{t}, left{q}, right{p};
            int32_t current = t, right0 = p, left0 = q;
            int edge = i;
            // The walk only reads triangles, and replaceCavity runs once an end is known. Each
            // false return here therefore leaves the triangulation as this leg found it.
            for (std::size_t walk = 0; walk <= triangles_.size(); ++walk) {
                const Triangle& here = triangles_[static_cast<std::size_t>(current)];
                if (here.constrained & (1u << edge)) return false;  // an earlier segment crosses this one
                const int32_t next = here.nbr[static_cast<std::size_t>(edge)];
                if (next < 0) return false;
                const Triangle& beyond = triangles_[static_cast<std::size_t>(next)];
                // The triangle across must hold the edge crossed: a walk that met one that does not
                // (links or tests that disagree) would hand on a corner that triangle lacks and
                // index its edges with −1. The segment is then left out from here.
                if (cornerOf(beyond, right0) < 0 || cornerOf(beyond, left0) < 0) return false;
                // r is the corner not on the crossed edge. It is also negative when that corner is
                // an enclosing vertex, which cannot border a cavity.
                int32_t r = -1;
                for (const int32_t corner : beyond.v)
                    if (corner != right0 && corner != left0) r = corner;
                if (r < 0) return false;
                crossed.push_back(next);
                if (r == b) {
                    replaceCavity(crossed, a, b, left, right, loop);
                    reached = b;
                    return true;
                }
                const int side = exact::orient(pa, pb, at(r));
                // The segment passes exactly through r, so the leg stops there and insertSegment
                // starts the next one from r.
                if (side == 0) {
                    replaceCavity(crossed, a, r, left, right, loop);
                    reached = r;
                    return true;
                }
                int32_t dropped;
                // r replaces the end of the crossed edge on its own side, so the next edge still
                // has one end on each side. For a segment from (0, 0) to (4, 0) crossing (1,
                // −1)–(1, 1) with r = (2, 1), left gains r and the next edge is (1, −1)–(2, 1).
                if (side > 0) {
                    left.push_back(r);
                    dropped = left0;
                    left0 = r;
                } else {
                    right.push_back(r);
                    dropped = right0;
                    right0 = r;
                }
                current = next;
                // The next edge joins the two corners kept, so it is the one opposite the corner
                // dropped.
                edge = cornerOf(beyond, dropped);
            }
            return false;
        }
        t = tri.nbr[static_cast<std::size_t>((i + 1) % 3)];  // the next triangle counter-clockwise about a
        if (t < 0 || t == start) return false;
    }
    return false;
}

// Refills the polygon covered by the crossed triangles so that a → e becomes an edge, then repairs
// all links around and inside it. There are as many new triangles as old: n crossed triangles
// leave n points on the two chains together, and each chain point yields one triangle. With two
// crossed triangles this is a plain edge flip.
void ConstrainedTriangulation::replaceCavity(const std::vector<int32_t>& crossed, int32_t a, int32_t e,
                                             const std::vector<int32_t>& left, const std::vector<int32_t>& right,
                                             int loop) {
    // The polygons on either side, each filled with the Delaunay triangulation of a pseudo-polygon:
    // over the base x → y with its chain on the left, the chain point whose circle through x and y
    // holds no other chain point makes a triangle, and the chain parts on either side of it recurse.
    std::vector<std::array<int32_t, 3>> made;
    made.reserve(crossed.size());
    struct Span {
        int32_t x, y;
        const std::vector<int32_t>* chain;
        std::size_t begin, end;
    };
    // A chain must run from x to y. The right one was gathered from a to e but its base is e → a,
    // which also puts it on the left of the base.
    const std::vector<int32_t> rightReversed(right.rbegin(), right.rend());
    std::vector<Span> pending{{a, e, &left, 0, left.size()}, {e, a, &rightReversed, 0, rightReversed.size()}};
    while (!pending.empty()) {
        const Span s = pending.back();
        pending.pop_back();
        if (s.begin == s.end) continue;
        const std::vector<int32_t>& chain = *s.chain;
        std::size_t c = s.begin;
        // Whenever a point lies inside the circle through x, y and the current choice, it becomes
        // the choice. On a tie the earlier point stays.
        for (std::size_t j = s.begin + 1; j < s.end; ++j)
            if (exact::inCircle(at(s.x), at(s.y), at(chain[c]), at(chain[j])) > 0) c = j;
        made.push_back({s.x, s.y, chain[c]});
        pending.push_back({s.x, chain[c], s.chain, s.begin, c});
        pending.push_back({chain[c], s.y, s.chain, c + 1, s.end});
    }

    // The cavity's rim, directed as its triangles run, with what lies beyond each rim edge.
    struct RimEdge {
        int32_t from, to, outer;
        uint64_t loops;
        bool constrained;
    };
    // The rim has to be gathered before any slot is overwritten, as the old triangles are the only
    // source of the outer links and marks.
    std::vector<RimEdge> rim;
    const auto removed = [&crossed](int32_t slot) {
        return std::find(crossed.begin(), crossed.end(), slot) != crossed.end();
    };
    for (const int32_t slot : crossed) {
        const Triangle& t = triangles_[static_cast<std::size_t>(slot)];
        for (int k = 0; k < 3; ++k) {
            const int32_t across = t.nbr[static_cast<std::size_t>(k)];
            // An edge shared by two crossed triangles is inside the cavity and vanishes. One
            // without a neighbour still counts as rim.
            if (across >= 0 && removed(across)) continue;
            rim.push_back({t.v[static_cast<std::size_t>((k + 1) % 3)], t.v[static_cast<std::size_t>((k + 2) % 3)], across,
                           t.loops[static_cast<std::size_t>(k)], (t.constrained & (1u << k)) != 0});
        }
    }
    std::sort(rim.begin(), rim.end(), [](const RimEdge& p, const RimEdge& q) {
        return std::tie(p.from, p.to) < std::tie(q.from, q.to);
    });

    // The new triangles take the slots of the crossed ones (as many: both fill the same polygon).
    struct Inner {
        int32_t low, high, slot;
        int edge;
    };
    std::vector<Inner> inner;
    for (std::size_t j = 0; j < made.size() && j < crossed.size(); ++j) {
        const int32_t slot = crossed[j];
        Triangle& t = triangles_[static_cast<std::size_t>(slot)];
        // Reusing the slot keeps indices held elsewhere valid, while the fresh value clears the
        // old triangle's marks.
        t = Triangle{made[j], {-1, -1, -1}};
        for (int k = 0; k < 3; ++k) {
            const int32_t from = t.v[static_cast<std::size_t>((k + 1) % 3)], to = t.v[static_cast<std::size_t>((k + 2) % 3)];
            const auto found = std::lower_bound(rim.begin(), rim.end(), std::pair{from, to}, [](const RimEdge& r, const auto& key) {
                return std::tie(r.from, r.to) < std::tie(key.first, key.second);
            });
            // A rim edge keeps its direction in the new triangle, so an exact match on both ends
            // finds it. Its marks are carried over, or earlier segments would be lost here.
            if (found != rim.end() && found->from == from && found->to == to) {
                t.nbr[static_cast<std::size_t>(k)] = found->outer;
                t.loops[static_cast<std::size_t>(k)] = found->loops;
                if (found->constrained) t.constrained |= static_cast<uint8_t>(1u << k);
                if (found->outer >= 0) {
                    Triangle& outer = triangles_[static_cast<std::size_t>(found->outer)];
                    // The outer triangle may still point at a different slot of the cavity, so its
                    // link is turned to the one that now holds the edge.
                    for (int m = 0; m < 3; ++m)
                        if (outer.v[static_cast<std::size_t>((m + 1) % 3)] == to && outer.v[static_cast<std::size_t>((m + 2) % 3)] == from)
                            outer.nbr[static_cast<std::size_t>(m)] = slot;
                }
            } else {
                inner.push_back({std::min(from, to), std::max(from, to), slot, k});
            }
        }
        // Old entries may name a slot that no longer has the point as a corner, on which forceEdge
        // would give up at once.
        for (const int32_t corner : t.v) vertexTriangle_[static_cast<std::size_t>(corner)] = slot;
    }
    std::sort(inner.begin(), inner.end(), [](const Inner& p, const Inner& q) {
        return std::tie(p.low, p.high) < std::tie(q.low, q.high);
    });
    // The two sides of an inner edge have the same low and high ends, so sorting puts them next to
    // each other. They are linked both ways, and the extra step skips the partner. The pair on a–e
    // joins the left and right fillings.
    for (std::size_t j = 0; j + 1 < inner.size(); ++j) {
        if (inner[j].low != inner[j + 1].low || inner[j].high != inner[j + 1].high) continue;
        triangles_[static_cast<std::size_t>(inner[j].slot)].nbr[static_cast<std::size_t>(inner[j].edge)] = inner[j + 1].slot;
        triangles_[static_cast<std::size_t>(inner[j + 1].slot)].nbr[static_cast<std::size_t>(inner[j + 1].edge)] = inner[j].slot;
        ++j;
    }
    // The segment itself: the first new triangle runs along it as a → e.
    for (const int32_t slot : crossed) {
        const Triangle& t = triangles_[static_cast<std::size_t>(slot)];
        // All slots are searched, because the triangle holding a → e belongs to the left filling
        // and the stack takes the right one first. Marking waits until the links are set, since
        // markEdge also marks the triangle across.
        for (int k = 0; k < 3; ++k) {
            if (t.v[static_cast<std::size_t>((k + 1) % 3)] == a && t.v[static_cast<std::size_t>((k + 2) % 3)] == e) {
                markEdge(slot, k, loop);
                return;
            }
        }
    }
}

// Spreads loop parity from one triangle outside all loops across the neighbour links. The result
// does not depend on the path taken only if the marked edges of each loop close up. Corners are
// indices into the constructor's points; a point left out appears as its representative.
std::vector<PolygonTriangulation::Triangle> ConstrainedTriangulation::region() const {
    std::vector<PolygonTriangulation::Triangle> result;
    std::vector<uint64_t> inside(triangles_.size(), 0);
    std::vector<bool> reached(triangles_.size(), false);
    std::vector<int32_t> pending;
    // A triangle with an enclosing vertex lies outside, so its mask of 0 is right. One such seed
    // is enough, because the flood passes through constrained edges too and merely changes the
    // mask there.
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
        const Triangle& t = triangles_[i];
        if (t.v[0] >= 0 && t.v[1] >= 0 && t.v[2] >= 0) continue;
        reached[i] = true;
        pending.push_back(static_cast<int32_t>(i));
        break;
    }
    while (!pending.empty()) {
        const int32_t slot = pending.back();
        pending.pop_back();
        const Triangle& t = triangles_[static_cast<std::size_t>(slot)];
        for (int k = 0; k < 3; ++k) {
            const int32_t across = t.nbr[static_cast<std::size_t>(k)];
            if (across < 0 || reached[static_cast<std::size_t>(across)]) continue;
            reached[static_cast<std::size_t>(across)] = true;
            inside[static_cast<std::size_t>(across)] = inside[static_cast<std::size_t>(slot)] ^ t.loops[static_cast<std::size_t>(k)];
            pending.push_back(across);
        }
    }
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
        const Triangle& t = triangles_[i];
        // A mask of exactly 1 means loop 0 and nothing else. Inside a hole given as loop 1 the
        // mask is 1 ^ 2 = 3, so the triangle is dropped.
        if (inside[i] == 1 && t.v[0] >= 0 && t.v[1] >= 0 && t.v[2] >= 0) result.emplace_back(t.v[0], t.v[1], t.v[2]);
    }
    return result;
}

std::vector<PolygonTriangulation::Triangle> ConstrainedTriangulation::allTriangles() const {
    std::vector<PolygonTriangulation::Triangle> result;
    for (const Triangle& t : triangles_)
        if (t.v[0] >= 0 && t.v[1] >= 0 && t.v[2] >= 0) result.emplace_back(t.v[0], t.v[1], t.v[2]);
    return result;
}

// Goes by the constrained bits and not by the loop parity, so an edge that one loop used twice is
// listed too.
std::vector<PolygonTriangulation::Edge> ConstrainedTriangulation::constrainedEdges() const {
    std::vector<PolygonTriangulation::Edge> result;
    for (const Triangle& t : triangles_) {
        for (int k = 0; k < 3; ++k) {
            if (!(t.constrained & (1u << k))) continue;
            const int32_t from = t.v[static_cast<std::size_t>((k + 1) % 3)], to = t.v[static_cast<std::size_t>((k + 2) % 3)];
            if (from < to) result.emplace_back(from, to);  // the other side lists it the other way
        }
    }
    return result;
}

}  // namespace zintrel::ConstrainedDelaunay::detail
