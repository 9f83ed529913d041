// Compiled once, optimised, into the check library the tests, benchmarks and fuzz targets link: the
// tests' own sources build without optimisation, and these checks walk every triangle of meshes of
// hundreds of thousands.
#include "ZintrelCore/Support/MeshChecks.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <string>
#include <utility>

namespace zintrel::meshcheck {
namespace {

struct TripleHash {
    template <class T>
    std::size_t operator()(const std::array<T, 3>& a) const noexcept {
        std::size_t h = 0;
        for (const T& x : a) h = h * 1000003u ^ std::hash<T>()(x);
        return h;
    }
};

}  // namespace

std::vector<int64_t> weldedIds(const Mesh& mesh, double tolerance) {
    if (tolerance <= 0) {
        // Equal coordinates sorted side by side (a hash map would allocate a node per vertex); each
        // run takes the id of its first vertex, ids numbered in the order of those first vertices.
        // A coordinate that is not a number equals nothing, so such a vertex keeps an id of its own.
        const auto key = [&](std::size_t i) {
            const Vec3f v = mesh.vertices[i];
            return std::array<float, 3>{v.x, v.y, v.z};
        };
        const auto isNumber = [&](std::size_t i) {
            const Vec3f v = mesh.vertices[i];
            return !std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z);
        };
        std::vector<std::size_t> order;
        order.reserve(mesh.vertices.size());
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
            if (isNumber(i)) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
        std::vector<std::size_t> first(mesh.vertices.size());
        for (std::size_t i = 0; i < first.size(); ++i) first[i] = i;
        for (std::size_t k = 1; k < order.size(); ++k)
            if (key(order[k]) == key(order[k - 1])) first[order[k]] = first[order[k - 1]];
        std::vector<int64_t> ids(mesh.vertices.size());
        int64_t next = 0;
        for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = first[i] == i ? next++ : ids[first[i]];
        return ids;
    }
    std::unordered_map<std::array<int64_t, 3>, std::vector<int64_t>, TripleHash> cells;
    std::vector<Vec3d> representatives;
    std::vector<int64_t> ids(mesh.vertices.size());
    const auto cellOf = [tolerance](Vec3d p) {
        return std::array<int64_t, 3>{static_cast<int64_t>(std::floor(p.x / tolerance)),
                                      static_cast<int64_t>(std::floor(p.y / tolerance)),
                                      static_cast<int64_t>(std::floor(p.z / tolerance))};
    };
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Vec3d p = widened(mesh.vertices[i]);
        const auto cell = cellOf(p);
        int64_t found = -1;
        for (int64_t dx = -1; dx <= 1 && found < 0; ++dx)
            for (int64_t dy = -1; dy <= 1 && found < 0; ++dy)
                for (int64_t dz = -1; dz <= 1 && found < 0; ++dz) {
                    const auto near = cells.find({cell[0] + dx, cell[1] + dy, cell[2] + dz});
                    if (near == cells.end()) continue;
                    for (const int64_t id : near->second)
                        if (length(representatives[static_cast<std::size_t>(id)] - p) < tolerance) found = id;
                }
        if (found < 0) {
            found = static_cast<int64_t>(representatives.size());
            representatives.push_back(p);
            cells[cell].push_back(found);
        }
        ids[i] = found;
    }
    return ids;
}

std::vector<std::string> manifoldProblems(const Mesh& mesh, double weldTolerance, int allowedUses) {
    const std::vector<int64_t> ids = weldedIds(mesh, weldTolerance);
    // Each use of an edge as its ends in ascending order and whether it runs the other way: sorted,
    // the uses of an edge in both directions lie side by side and are counted in one pass. A hash
    // map would allocate a node per edge (these meshes have hundreds of thousands), and looking up
    // each directed edge's opposite in a sorted list cost a binary search per edge.
    struct Use {
        int64_t low;
        int64_t high;
        bool backward;  // from high to low
        auto operator<=>(const Use&) const = default;
    };
    std::vector<Use> uses;
    uses.reserve(mesh.indices.size());
    const auto add = [&](int64_t from, int64_t to) {
        uses.push_back(from < to ? Use{from, to, false} : Use{to, from, true});
    };
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const int64_t a = ids[mesh.indices[t]], b = ids[mesh.indices[t + 1]], c = ids[mesh.indices[t + 2]];
        if (a == b || b == c || c == a) continue;
        add(a, b);
        add(b, c);
        add(c, a);
    }
    std::sort(uses.begin(), uses.end());
    std::vector<std::string> problems;
    const auto check = [&](int64_t from, int64_t to, int count, int opposite) {
        if (count == 0 || (count <= allowedUses && opposite == count)) return;
        problems.push_back("edge " + std::to_string(from) + "-" + std::to_string(to) + " used " +
                           std::to_string(count) + " times, opposite " + std::to_string(opposite));
    };
    for (std::size_t k = 0; k < uses.size() && problems.size() <= 10;) {
        const int64_t low = uses[k].low, high = uses[k].high;
        int forward = 0, backward = 0;
        for (; k < uses.size() && uses[k].low == low && uses[k].high == high; ++k) ++(uses[k].backward ? backward : forward);
        check(low, high, forward, backward);
        check(high, low, backward, forward);
    }
    return problems;
}

namespace {

struct Corners {
    std::array<int64_t, 3> id;
    std::array<Vec3d, 3> p;
};

// Whether the segment a-b crosses the inside of triangle t: its ends lie on opposite sides of the
// plane by more than `margin`, and the point where it meets the plane lies inside every edge of t
// by more than `margin` (distances to the edges' lines, in the plane).
bool segmentCrossesTriangle(Vec3d a, Vec3d b, const Corners& t, double margin) {
    const Vec3d n = cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
    const double area2 = length(n);
    if (!(area2 > 0)) return false;
    const Vec3d unit = n / area2;
    const double da = dot(a - t.p[0], unit), db = dot(b - t.p[0], unit);
    if (!((da > margin && db < -margin) || (da < -margin && db > margin))) return false;
    const Vec3d x = a + (da / (da - db)) * (b - a);
    for (int k = 0; k < 3; ++k) {
        const Vec3d e = t.p[(k + 1) % 3] - t.p[k];
        const double el = length(e);
        if (!(el > 0)) return false;
        // Signed distance of x from edge k's line, positive inside.
        if (!(dot(cross(e, x - t.p[k]), unit) / el > margin)) return false;
    }
    return true;
}

}  // namespace

std::size_t crossingTrianglePairs(const Mesh& mesh) {
    const std::vector<int64_t> id = weldedIds(mesh, 0);
    std::vector<Corners> triangles;
    std::vector<std::array<double, 6>> boxes;  // min x, y, z, max x, y, z
    double largest = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        Corners c;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = mesh.indices[t + static_cast<std::size_t>(k)];
            c.id[static_cast<std::size_t>(k)] = id[v];
            c.p[static_cast<std::size_t>(k)] = widened(mesh.vertices[v]);
        }
        if (c.id[0] == c.id[1] || c.id[1] == c.id[2] || c.id[2] == c.id[0]) continue;
        std::array<double, 6> box{};
        for (int axis = 0; axis < 3; ++axis) {
            const auto coordinate = [axis](Vec3d q) { return axis == 0 ? q.x : (axis == 1 ? q.y : q.z); };
            box[static_cast<std::size_t>(axis)] = std::min({coordinate(c.p[0]), coordinate(c.p[1]), coordinate(c.p[2])});
            box[static_cast<std::size_t>(axis) + 3] = std::max({coordinate(c.p[0]), coordinate(c.p[1]), coordinate(c.p[2])});
            largest = std::max({largest, std::abs(box[static_cast<std::size_t>(axis)]), std::abs(box[static_cast<std::size_t>(axis) + 3])});
        }
        triangles.push_back(c);
        boxes.push_back(box);
    }
    // Rounding to single precision moves a corner by half a unit in the last place of its largest
    // coordinate; a few of those is noise, not a crossing.
    const double margin = largest * std::ldexp(1.0, -21);
    // Sweep along x: each triangle against those whose x range starts within its own.
    std::vector<std::size_t> order(triangles.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return boxes[a][0] < boxes[b][0]; });
    std::size_t crossing = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t a = order[i];
        for (std::size_t j = i + 1; j < order.size() && boxes[order[j]][0] <= boxes[a][3] + margin; ++j) {
            const std::size_t b = order[j];
            if (boxes[b][1] > boxes[a][4] + margin || boxes[a][1] > boxes[b][4] + margin ||
                boxes[b][2] > boxes[a][5] + margin || boxes[a][2] > boxes[b][5] + margin)
                continue;
            const Corners& s = triangles[a];
            const Corners& t = triangles[b];
            int shared = 0;
            int sharedInS = -1, sharedInT = -1;
            for (int k = 0; k < 3; ++k)
                for (int m = 0; m < 3; ++m)
                    if (s.id[static_cast<std::size_t>(k)] == t.id[static_cast<std::size_t>(m)]) {
                        ++shared;
                        sharedInS = k;
                        sharedInT = m;
                    }
            if (shared >= 2) continue;
            bool crosses = false;
            for (int k = 0; k < 3 && !crosses; ++k) {
                if (shared == 1 && k != (sharedInS + 1) % 3) continue;  // only the edge opposite the shared corner
                crosses = segmentCrossesTriangle(s.p[static_cast<std::size_t>(k)], s.p[static_cast<std::size_t>((k + 1) % 3)], t, margin);
            }
            for (int k = 0; k < 3 && !crosses; ++k) {
                if (shared == 1 && k != (sharedInT + 1) % 3) continue;
                crosses = segmentCrossesTriangle(t.p[static_cast<std::size_t>(k)], t.p[static_cast<std::size_t>((k + 1) % 3)], s, margin);
            }
            if (crosses) ++crossing;
        }
    }
    return crossing;
}

double enclosedVolume(const Mesh& mesh) {
    double sixTimes = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vec3d p = widened(mesh.vertices[mesh.indices[t]]);
        const Vec3d q = widened(mesh.vertices[mesh.indices[t + 1]]);
        const Vec3d r = widened(mesh.vertices[mesh.indices[t + 2]]);
        sixTimes -= dot(p, cross(q, r));
    }
    return sixTimes / 6;
}

}  // namespace zintrel::meshcheck
