// One face as its own small mesh: the parameter-space helpers, planar faces without interior points,
// the winding rule for forward and backward faces, the UV layout, and results that do not depend on
// how the work was cut into batches.
#include <gtest/gtest.h>

#include "TessellationTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/FaceTriangulation.hpp"

namespace zintrel::Triangulation {
namespace {

using tessellationtest::widened;

TEST(FaceTriangulationHelpers, BoundsOpenPathsAndPlanarity) {
    EXPECT_EQ(computeUVBounds({}), (UVBounds{0, 1, 0, 1}));
    EXPECT_EQ(computeUVBounds({{0.5, 2}, {-1, 3}, {0.25, -4}}), (UVBounds{-1, 0.5, -4, 3}));

    EXPECT_EQ(ensureOpenPath({{0, 0}, {1, 0}, {1, 1}, {0, 1e-10}}, 1e-9).size(), 3u);
    EXPECT_EQ(ensureOpenPath({{0, 0}, {1, 0}, {1, 1}, {0, 1e-8}}, 1e-9).size(), 4u);
    EXPECT_EQ(ensureOpenPath({{0, 0}}, 1e-9).size(), 1u);

    EXPECT_TRUE(checkIfPlanar(NURBSSurface::plane(10, 5), 0.01));
    EXPECT_FALSE(checkIfPlanar(NURBSSurface::plane(10, 0), 0.01));  // closed: its two v edges coincide
    // Its first three corners lie on the axis between the poles: the samples show it is curved.
    EXPECT_FALSE(checkIfPlanar(NURBSSurface::hemisphere(5), 0.01));
    const BRepSnapshot cylinder = DOdi::evaluate(DOdi::Primitives::cylinder(5, 10)).store->snapshot();
    for (const auto& [id, surface] : cylinder.surfaces()) {
        if (surface.geometry.isClosedInU()) {
            EXPECT_FALSE(checkIfPlanar(surface.geometry, 1e9));
        }
    }
}

// Grid samples along a plane's u: the spacing is ten chords of the error on a circle as long as the
// iso-curve, fewer when fewer refinement iterations are allowed.
TEST(FaceTriangulationHelpers, GridSamplesFollowLengthErrorAndDepth) {
    struct Case {
        double length;
        double maxError;
        int64_t maxDepth;
        int64_t samples;
    };
    const Case cases[] = {{0, 0.01, 4, 3},  {10, 0.01, 4, 4},  {10, 0.001, 4, 10}, {100, 0.001, 4, 17},
                          {10, 0.01, 8, 4}, {10, 0.01, 1, 16}, {10, 0.1, 1, 6},    {10, 0.01, 0, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.maxError) + " " +
                     std::to_string(c.maxDepth));
        const Options options(c.maxError, c.maxDepth, 1e-6, 0, false, 1, 4, 5);
        EXPECT_EQ(computeUSamplesForSurface(NURBSSurface::plane(c.length, 1), options), c.samples);
        EXPECT_EQ(computeVSamplesForSurface(NURBSSurface::plane(1, c.length), options), c.samples);
    }
}

TEST(FaceTriangulationHelpers, GridKeepsClearOfBoundaryHolesAndSeam) {
    const std::vector<Vec2d> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<Vec2d> hole{{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}};
    const Options fine(0.0001, 4, 1e-6, 0, false, 1, 4, 5);
    const std::vector<Vec2d> grid =
        generateInteriorGridPoints(NURBSSurface::plane(100, 100), square, {hole}, fine);
    // The 16 × 16 inner points of a grid of 17 intervals, less the 4 × 4 inside the hole.
    EXPECT_EQ(grid.size(), 16u * 16u - 4 * 4);
    for (const Vec2d& p : grid) {
        EXPECT_GE(std::min({p.x, p.y, 1 - p.x, 1 - p.y}), 0.05);
        EXPECT_FALSE(p.x > 0.4 && p.x < 0.6 && p.y > 0.4 && p.y < 0.6);
    }
    // On a surface closed in u, no grid point in the last 5 % of the boundary's u range.
    const BRepSnapshot cylinder = DOdi::evaluate(DOdi::Primitives::cylinder(5, 10)).store->snapshot();
    for (const auto& [id, surface] : cylinder.surfaces()) {
        if (!surface.geometry.isClosedInU()) continue;
        const std::vector<Vec2d> wide{{0, 0}, {2, 0}, {2, 1}, {0, 1}};
        for (const Vec2d& p : generateInteriorGridPoints(surface.geometry, wide, {}, fine))
            EXPECT_LE(p.x, 1.9);
    }
}

// A square boundary with a hole sharing two of its corners: the hole's free side replaces the
// boundary's side between them; a second such hole stays a hole.
TEST(FaceTriangulationHelpers, HoleTouchingTheBoundaryIsFoldedIn) {
    std::vector<Vec2d> boundary{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    std::vector<std::vector<Vec2d>> holes{{{4, 0}, {0, 0}, {2, 1}}, {{4, 4}, {4, 0}, {3, 2}}};
    mergeOverlappingHoles(boundary, holes);
    EXPECT_EQ(boundary, (std::vector<Vec2d>{{0, 0}, {2, 1}, {4, 0}, {4, 4}, {0, 4}}));
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0], (std::vector<Vec2d>{{4, 4}, {4, 0}, {3, 2}}));

    std::vector<Vec2d> untouched{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    std::vector<std::vector<Vec2d>> inner{{{1, 1}, {1, 2}, {2, 2}}};
    mergeOverlappingHoles(untouched, inner);
    EXPECT_EQ(inner.size(), 1u);
    EXPECT_EQ(untouched.size(), 4u);
}

struct FaceFixture {
    BRepSnapshot snapshot;
    EdgeDiscretization edges;
    SeamDiscretization seams;

    FaceFixture(const DOdi::PartV1_0& part, const Options& options)
        : snapshot(DOdi::evaluate(part).store->snapshot()),
          edges(discretizeEdges(snapshot, options)),
          seams(discretizeSeams(snapshot, options)) {}

    FaceTriangulationResult run(const FaceID& face, const Options& options, int64_t index = 0) const {
        return triangulateFaceToResult(face, index, snapshot, options, edges, seams, CancellationToken());
    }
    // The first face whose surface satisfies the test.
    template <class Test>
    FaceID face(const Test& test) const {
        for (const auto& [id, face] : snapshot.faces())
            if (test(face, snapshot.surfaces().find(face.surface)->geometry)) return id;
        throw std::logic_error("no such face");
    }
};

// Seen from the side its normals point to, every triangle runs clockwise.
void expectClockwiseAboutNormals(const FaceTriangulationResult& result) {
    for (std::size_t t = 0; t < result.indices.size(); t += 3) {
        const Vec3d a = result.vertices[result.indices[t]], b = result.vertices[result.indices[t + 1]],
                    c = result.vertices[result.indices[t + 2]];
        EXPECT_LT(dot(cross(b - a, c - a), result.normals[result.indices[t]]), 0);
    }
}

TEST(FaceTriangulation, PlanarCapsHaveOnlyBoundaryPointsAndOutwardNormals) {
    const FaceFixture box(DOdi::Primitives::box(10, 20, 30), Options::defaultOptions());
    for (const double height : {0.0, 30.0}) {
        SCOPED_TRACE(height);
        const FaceID cap = box.face([&](const Face&, const NURBSSurface& s) {
            return std::abs(s.point(0.5, 0.5).z - height) < 1e-9;
        });
        const FaceTriangulationResult result = box.run(cap, Options::defaultOptions());
        EXPECT_EQ(result.faceID, cap);
        // The four corners alone (a straight edge is its two ends), two triangles; two of the box's
        // faces are backward.
        EXPECT_EQ(result.vertices.size(), 4u);
        EXPECT_EQ(result.indices.size(), 2u * 3);
        const Vec3d outward{0, 0, height == 0 ? -1.0 : 1.0};
        for (const Vec3d& n : result.normals) EXPECT_LT(length(n - outward), 1e-12);
        expectClockwiseAboutNormals(result);
    }
}

// The cylinder's side, cut into 1 or 7 batches: the same mesh to the last bit.
TEST(FaceTriangulation, BatchingDoesNotChangeTheMesh) {
    const FaceFixture cylinder(DOdi::Primitives::cylinder(5, 10), Options::defaultOptions());
    const FaceID side = cylinder.face([](const Face&, const NURBSSurface& s) { return s.isClosedInU(); });
    const FaceTriangulationResult one = cylinder.run(side, Options(0.01, 4, 1e-6, 0, false, 1, 4, 1));
    const FaceTriangulationResult seven = cylinder.run(side, Options(0.01, 4, 1e-6, 0, false, 1, 4, 7));
    EXPECT_EQ(one.vertices, seven.vertices);
    EXPECT_EQ(one.normals, seven.normals);
    EXPECT_EQ(one.indices, seven.indices);
    expectClockwiseAboutNormals(one);
    for (std::size_t i = 0; i < one.vertices.size(); ++i) {
        const Vec3d p = one.vertices[i];
        EXPECT_NEAR(std::hypot(p.x, p.y), 5, 1e-9);
        EXPECT_NEAR(dot(one.normals[i], Vec3d(p.x, p.y, 0) / 5.0), 1, 1e-6);
    }
}

// The apex of a cone has no normal of its own: every triangle there takes the normal of the side
// next to it for its apex corner, so that the tip is shaded like its neighbourhood, not with one
// normal for the whole fan (a streak down one side).
TEST(FaceTriangulation, ConeApexTakesTheNormalOfTheSideBelowIt) {
    const FaceFixture cone(DOdi::Primitives::cone(5, 8), Options::defaultOptions());
    const FaceID side = cone.face([](const Face&, const NURBSSurface& s) {
        return std::abs(s.point(0.5, 0.5).z - 4) < 1e-9;  // the side, halfway up
    });
    const FaceTriangulationResult result = cone.run(side, Options::defaultOptions());
    std::size_t atApex = 0;
    for (std::size_t t = 0; t < result.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const auto apex = static_cast<std::size_t>(result.indices[t + k]);
            if (length(result.vertices[apex] - Vec3d(0, 0, 8)) > 1e-9) continue;
            ++atApex;
            const Vec3d below = normalize(result.normals[static_cast<std::size_t>(result.indices[t + (k + 1) % 3])] +
                                          result.normals[static_cast<std::size_t>(result.indices[t + (k + 2) % 3])]);
            EXPECT_NEAR(length(result.normals[apex]), 1, 1e-12);
            EXPECT_GT(dot(result.normals[apex], below), 0.999);
        }
    }
    EXPECT_GT(atApex, 8u);
    expectClockwiseAboutNormals(result);
}

// Face 5 of a layout of 4 per row in squares of 2: column 1, row 1, pitch 2.2.
TEST(FaceTriangulation, UVLayoutPlacesTheFaceFlatInItsCell) {
    const Options layout = Options::uvDebug(2.0, 4);
    const FaceFixture cylinder(DOdi::Primitives::cylinder(5, 10), layout);
    const FaceID side = cylinder.face([](const Face&, const NURBSSurface& s) { return s.isClosedInU(); });
    const FaceTriangulationResult result = cylinder.run(side, layout, 5);
    ASSERT_FALSE(result.vertices.empty());
    for (const Vec3d& p : result.vertices) {
        EXPECT_EQ(p.z, 0);
        EXPECT_GE(p.x, 2.2);
        EXPECT_LE(p.x, 4.2 + 1e-12);
        EXPECT_GE(p.y, 2.2);
        EXPECT_LE(p.y, 4.2 + 1e-12);
    }
    for (const Vec3d& n : result.normals) EXPECT_EQ(n, (Vec3d{0, 0, 1}));
    for (std::size_t t = 0; t < result.indices.size(); t += 3) {
        const Vec3d a = result.vertices[result.indices[t]], b = result.vertices[result.indices[t + 1]],
                    c = result.vertices[result.indices[t + 2]];
        EXPECT_LE(cross(b - a, c - a).z, 0);
    }
}

}  // namespace
}  // namespace zintrel::Triangulation
