// The mesh checks every tessellation and boolean test leans on: a check that passes a broken mesh
// hides every fault behind it. Small meshes whose answers are known by hand: a closed tetrahedron,
// the same with a face turned over or missing, every triangle with corners of its own (welded by
// equal coordinates or within a tolerance), and two tetrahedra that share an edge.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/Support/MeshChecks.hpp"

namespace zintrel {
namespace {
namespace meshchecktest {

// The corners of a tetrahedron and its four triangles, wound one way round when seen from outside.
const std::vector<Vec3f> corners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const std::vector<uint32_t> closed{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

Mesh meshOf(std::vector<Vec3f> vertices, std::vector<uint32_t> indices) {
    Mesh mesh;
    mesh.vertices = std::move(vertices);
    mesh.indices = std::move(indices);
    return mesh;
}

// Every triangle with three vertices of its own, the second corner of each moved by `shift` along
// x, and the copies of the first corner of the tetrahedron set to `replaced` where given.
Mesh unshared(float shift, std::optional<Vec3f> replaced = std::nullopt) {
    Mesh mesh;
    for (std::size_t k = 0; k < closed.size(); ++k) {
        Vec3f v = corners[closed[k]];
        if (k % 3 == 1) v.x += shift;
        if (replaced && closed[k] == 0) v = *replaced;
        mesh.vertices.push_back(v);
        mesh.indices.push_back(static_cast<uint32_t>(k));
    }
    return mesh;
}

// Two tetrahedra that touch along the edge from (0, 0, 0) to (0, 0, 1): the second one turned a
// half turn about that edge.
Mesh touchingAlongAnEdge() {
    std::vector<Vec3f> vertices = corners;
    vertices.push_back({-1, 0, 0});
    vertices.push_back({0, -1, 0});
    std::vector<uint32_t> indices = closed;
    for (const uint32_t i : closed) indices.push_back(i == 1 ? 4 : i == 2 ? 5 : i);
    return meshOf(vertices, indices);
}

TEST(MeshChecks, FindTheFaultsOfSmallMeshes) {
    std::vector<uint32_t> turned = closed;
    std::swap(turned[1], turned[2]);
    const std::vector<uint32_t> open(closed.begin(), closed.end() - 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Mesh mesh;
        double weld;
        int uses;
        bool sound;
    };
    const std::vector<Case> cases{
        {"closed", meshOf(corners, closed), 0, 1, true},
        {"a face turned over", meshOf(corners, turned), 0, 1, false},
        {"a face missing", meshOf(corners, open), 0, 1, false},
        {"corners of their own, equal", unshared(0), 0, 1, true},
        {"corners of their own, minus nought for nought", unshared(0, Vec3f{-0.0f, 0, -0.0f}), 0, 1, true},
        {"corners of their own, a hair apart", unshared(1e-7f), 0, 1, false},
        {"corners of their own, a hair apart, welded", unshared(1e-7f), 1e-5, 1, true},
        {"corners of their own, not numbers", unshared(0, Vec3f{nan, 0, 0}), 0, 1, false},
        {"touching along an edge, edges used twice allowed", touchingAlongAnEdge(), 0, 2, true},
        {"touching along an edge, edges used once", touchingAlongAnEdge(), 0, 1, false},
        {"touching along an edge, a face turned over", meshOf(touchingAlongAnEdge().vertices, [] {
             std::vector<uint32_t> indices = touchingAlongAnEdge().indices;
             std::swap(indices[13], indices[14]);
             return indices;
         }()), 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(meshcheck::manifoldProblems(c.mesh, c.weld, c.uses).empty(), c.sound);
    }
}

// Welded ids are numbered in the order their first vertex comes: equal coordinates share the id of
// the first, and a vertex that is not a number has one of its own.
TEST(MeshChecks, WeldedIdsFollowTheFirstVertexOfEachPosition) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Mesh mesh = meshOf({{1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {nan, 0, 0}, {0, -0.0f, 0}, {nan, 0, 0}, {2, 0, 0}},
                             {});
    EXPECT_EQ(meshcheck::weldedIds(mesh, 0), (std::vector<int64_t>{0, 1, 0, 2, 1, 3, 4}));
}

// Crossing pairs: none in a closed tetrahedron or two that only touch along an edge; one where a
// triangle's edge passes through another's inside, and where two triangles sharing a corner cross
// beyond it; none where a triangle lies on another's plane or only touches its edge.
TEST(MeshChecks, FindTrianglesThatPassThroughEachOther) {
    EXPECT_EQ(meshcheck::crossingTrianglePairs(meshOf(corners, closed)), 0u);
    EXPECT_EQ(meshcheck::crossingTrianglePairs(touchingAlongAnEdge()), 0u);
    // A horizontal triangle at z = 0.5 and a vertical one standing through it.
    const Mesh pierced = meshOf({{0, 0, 0.5f}, {2, 0, 0.5f}, {0, 2, 0.5f}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, {1, -1, 0.5f}},
                                {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(meshcheck::crossingTrianglePairs(pierced), 1u);
    // Sharing the corner (0, 0, 0): the second folds back through the first beyond it.
    const Mesh folded = meshOf({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0.5f, -1}, {0.5f, 1, 1}}, {0, 1, 2, 0, 3, 4});
    EXPECT_EQ(meshcheck::crossingTrianglePairs(folded), 1u);
    // Touching only: the second triangle's corner on the first's edge, and a triangle in the plane.
    const Mesh touching = meshOf({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}, {1, -1, 1}, {1, -1, -1}, {0.2f, 0.2f, 0}, {0.5f, 0.2f, 0}, {0.2f, 0.5f, 0}},
                                 {0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(meshcheck::crossingTrianglePairs(touching), 0u);
}

}  // namespace meshchecktest
}  // namespace
}  // namespace zintrel
