// Compiled once, optimised, into the check library the tests, benchmarks and fuzz targets link: the
// tests' own sources build without optimisation, and these checks walk every triangle of meshes of
// hundreds of thousands.
#include "ZintrelCore/Support/MeshChecks.hpp"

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
struct PairHash {
    std::size_t operator()(const std::pair<int64_t, int64_t>& p) const noexcept {
        return std::hash<int64_t>()(p.first) * 1000003u ^ std::hash<int64_t>()(p.second);
    }
};

}  // namespace

std::vector<int64_t> weldedIds(const Mesh& mesh, double tolerance) {
    if (tolerance <= 0) {
        std::unordered_map<std::array<float, 3>, int64_t, TripleHash> exact;
        std::vector<int64_t> ids(mesh.vertices.size());
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
            const Vec3f v = mesh.vertices[i];
            ids[i] = exact.emplace(std::array<float, 3>{v.x, v.y, v.z}, static_cast<int64_t>(exact.size()))
                         .first->second;
        }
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
    std::unordered_map<std::pair<int64_t, int64_t>, int, PairHash> uses;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const int64_t a = ids[mesh.indices[t]], b = ids[mesh.indices[t + 1]], c = ids[mesh.indices[t + 2]];
        if (a == b || b == c || c == a) continue;
        ++uses[{a, b}];
        ++uses[{b, c}];
        ++uses[{c, a}];
    }
    std::vector<std::string> problems;
    for (const auto& [edge, count] : uses) {
        const auto opposite = uses.find({edge.second, edge.first});
        if (count > allowedUses || opposite == uses.end() || opposite->second != count)
            problems.push_back("edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) +
                               " used " + std::to_string(count) + " times, opposite " +
                               std::to_string(opposite == uses.end() ? 0 : opposite->second));
        if (problems.size() > 10) break;
    }
    return problems;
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
