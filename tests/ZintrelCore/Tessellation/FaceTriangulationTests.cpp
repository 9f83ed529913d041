// One face as its own small mesh: the parameter-space helpers, planar faces without interior points,
// the winding rule for forward and backward faces, the UV layout, and results that do not depend on
// how the work was cut into batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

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

// The torus R 10, r 3 about z: its one surface.
NURBSSurface torusSurface() {
    const BRepSnapshot torus = DOdi::evaluate(DOdi::Primitives::torus(10, 3)).store->snapshot();
    return torus.surfaces().begin()->value.geometry;
}

// Grid intervals along each direction: as many as the most bent iso-curve needs for chords within
// half of maxError, so that the grid itself meets the setting and refinement has little left to do
// (a grid of ten such chords halved again and again overshot it, and a torus took 1.8 times the
// reference mesher's triangles). A torus R 10, r 3 at 0.01: its outer equator, a circle of radius
// 13, needs 2π·√(13 / (8 · 0.005)) = 113.3 chords, its tube, of radius 3, 2π·√(3 / 0.04) = 54.4. A
// plane, bent nowhere, gets the fewest, 2, whatever its size, error or depth.
TEST(FaceTriangulationHelpers, GridSamplesFollowTheMostBentIsoCurve) {
    const NURBSSurface torus = torusSurface();
    for (const int64_t maxDepth : {1, 4, 8}) {
        const Options options(0.01, maxDepth, 1e-6, 0, false, 1, 4, 5);
        const std::array<int64_t, 2> counts{computeUSamplesForSurface(torus, options),
                                            computeVSamplesForSurface(torus, options)};
        EXPECT_NEAR(static_cast<double>(std::max(counts[0], counts[1])), 114 + 1, 1);
        EXPECT_NEAR(static_cast<double>(std::min(counts[0], counts[1])), 55 + 1, 1);
    }
    for (const double size : {1e-3, 10.0, 1e4}) {
        const Options options(0.001, 4, 1e-6, 0, false, 1, 4, 5);
        EXPECT_EQ(computeUSamplesForSurface(NURBSSurface::plane(size, 1), options), 3);
        EXPECT_EQ(computeVSamplesForSurface(NURBSSurface::plane(1, size), options), 3);
    }
}

// Grid points lie inside the boundary and outside the holes, at least half a grid step from every
// loop (measured in grid steps along each direction), and every grid node that does is taken; on
// a surface closed in u the last column keeps as clear of the seam as of any loop. Every other
// column is shifted by half a step, so that no four nodes stand on one circle (as a rectangle's
// corners do, a tie the triangulation would have to break exactly for every cell).
TEST(FaceTriangulationHelpers, GridKeepsClearOfBoundaryHolesAndSeam) {
    const NURBSSurface torus = torusSurface();
    const Options options(0.01, 4, 1e-6, 0, false, 1, 4, 5);
    const ClosedRange u = torus.parameterRangeU(), v = torus.parameterRangeV();
    const auto at = [&](double fu, double fv) {
        return Vec2d{u.lower + (u.upper - u.lower) * fu, v.lower + (v.upper - v.lower) * fv};
    };
    const std::vector<Vec2d> boundary{at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
    const std::vector<Vec2d> hole{at(0.3, 0.3), at(0.3, 0.7), at(0.7, 0.7), at(0.7, 0.3)};
    const std::vector<Vec2d> grid = generateInteriorGridPoints(torus, boundary, {hole}, options);
    const auto nu = static_cast<double>(computeUSamplesForSurface(torus, options) - 1);
    const auto nv = static_cast<double>(computeVSamplesForSurface(torus, options) - 1);
    // Where a node lies, in grid steps, and its distance from the hole in steps.
    const auto steps = [&](Vec2d p) {
        return Vec2d{(p.x - u.lower) / (u.upper - u.lower) * nu, (p.y - v.lower) / (v.upper - v.lower) * nv};
    };
    const auto clearOfHole = [&](Vec2d s) {
        const double lo = 0.3, hi = 0.7;
        const double dx = std::max({lo * nu - s.x, 0.0, s.x - hi * nu});
        const double dy = std::max({lo * nv - s.y, 0.0, s.y - hi * nv});
        return std::hypot(dx, dy) >= 0.5;
    };
    std::size_t expected = 0;
    for (int i = 1; i < static_cast<int>(nu); ++i) {
        const double shift = i % 2 == 1 ? 0.5 : 0.0;
        for (double y = 1 - shift; y <= nv - 0.5; ++y) expected += clearOfHole({double(i), y}) ? 1 : 0;
    }
    EXPECT_EQ(grid.size(), expected);
    EXPECT_GT(expected, 1000u);
    for (const Vec2d& p : grid) {
        const Vec2d s = steps(p);
        EXPECT_GE(std::min({s.x, s.y, nu - s.x, nv - s.y}), 0.5);
        EXPECT_TRUE(clearOfHole(s));
        // On a node: its column's own rows, whole steps in even columns, half steps in odd ones.
        const double column = std::round(s.x);
        EXPECT_NEAR(s.x, column, 1e-9);
        const double shift = std::fmod(column, 2.0) == 1 ? 0.5 : 0.0;
        EXPECT_NEAR(s.y - shift, std::round(s.y - shift), 1e-9);
    }
}

// A face that covers part of its surface gets a grid as fine in space as the whole surface's, not
// the whole surface's count of steps squeezed into its part: half the torus's u range takes half
// its nodes, a quarter a quarter (within a column or row of nodes).
TEST(FaceTriangulationHelpers, GridOfPartOfASurfaceIsAsFineAsTheWhole) {
    const NURBSSurface torus = torusSurface();
    const Options options(0.01, 4, 1e-6, 0, false, 1, 4, 5);
    const ClosedRange u = torus.parameterRangeU(), v = torus.parameterRangeV();
    const auto rectangle = [&](double fu, double fv) {
        const double hu = u.lower + (u.upper - u.lower) * fu, hv = v.lower + (v.upper - v.lower) * fv;
        return std::vector<Vec2d>{{u.lower, v.lower}, {hu, v.lower}, {hu, hv}, {u.lower, hv}};
    };
    const double whole = static_cast<double>(generateInteriorGridPoints(torus, rectangle(1, 1), {}, options).size());
    const auto nu = static_cast<double>(computeUSamplesForSurface(torus, options) - 1);
    const auto nv = static_cast<double>(computeVSamplesForSurface(torus, options) - 1);
    for (const auto& [fu, fv] : {std::pair{0.5, 1.0}, std::pair{1.0, 0.5}, std::pair{0.5, 0.5}}) {
        SCOPED_TRACE(std::to_string(fu) + " x " + std::to_string(fv));
        const double part = static_cast<double>(generateInteriorGridPoints(torus, rectangle(fu, fv), {}, options).size());
        EXPECT_NEAR(part, whole * fu * fv, nu + nv);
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

    // Far from the origin, a hole whose corners lie 4e-10 off the boundary's (closer than the
    // distance that makes two points one, 1e-9) shares them; 2e-9 off it does not.
    for (const double off : {4e-10, 2e-9}) {
        std::vector<Vec2d> far{{1000, 1000}, {1004, 1000}, {1004, 1004}, {1000, 1004}};
        std::vector<std::vector<Vec2d>> touching{{{1004 + off, 1000 - off}, {1000 - off, 1000 - off}, {1002, 1001}}};
        mergeOverlappingHoles(far, touching);
        EXPECT_EQ(touching.empty(), off < 1e-9) << off;
        EXPECT_EQ(far.size(), off < 1e-9 ? 5u : 4u) << off;
    }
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

// A cancelled tessellation stops inside each face's own triangulation, planar or curved: a plate's
// face with a hundred holes is triangulated for milliseconds, which a superseded tessellation must
// not wait out. The plate of four holes, its top (planar, with holes) and a hole's wall (curved).
TEST(FaceTriangulation, ACancelledTokenStopsTheFacesOwnTriangulation) {
    const FaceFixture plate(tessellationtest::platePart(), Options::defaultOptions());
    const FaceID top = plate.face([](const Face& face, const NURBSSurface& s) {
        return !face.holeLoops.empty() && std::abs(s.point(0.5, 0.5).z - 10) < 1e-9;
    });
    const FaceID wall = plate.face([](const Face&, const NURBSSurface& s) { return s.isClosedInU(); });
    CancellationToken cancelled;
    cancelled.cancel();
    for (const FaceID& face : {top, wall}) {
        SCOPED_TRACE(face.description());
        EXPECT_FALSE(plate.run(face, Options::defaultOptions()).indices.empty());
        EXPECT_THROW(triangulateFaceToResult(face, 0, plate.snapshot, Options::defaultOptions(), plate.edges,
                                             plate.seams, cancelled),
                     CancellationError);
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
