// The logic of the NURBS surface test window, without widgets or GPU: the three demonstration
// surfaces and their sample counts, the sampled mesh (vertex and triangle counts, winding, normals),
// bounds and fit, the wireframe's segments and boxes, the rebuild signature, grids too large for
// 32-bit indices, and the orbit camera's pan and pinch rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/TestWindows/Logic/NURBSSurfaceController.hpp"

namespace zintrel {
namespace {

// Carries one demonstration surface through the pipeline under test, so a test can check each
// stage against the next. The surface is sampled into a grid, the grid becomes a mesh, and the
// counts are those both were built with. Grid and mesh share one order: sample (i, j) sits at
// index i * counts.v + j, so v runs fastest.
struct Sampled {
    NURBSSurface surface;
    SampleCounts counts;
    std::vector<Vec3d> grid;
    Mesh mesh;
};

// Dereferences the result of currentSurface unchecked, so it suits only types whose default maker
// succeeds; the first test checks that for all three.
Sampled sampled(SurfaceType type) {
    NURBSSurface surface = *NURBSSurfaceController::currentSurface(type);
    const SampleCounts counts = NURBSSurfaceController::sampleCounts(type);
    std::vector<Vec3d> grid = surfaceSampleGrid(surface, counts.u, counts.v);
    Mesh mesh = surfaceMesh(surface, grid, counts.u, counts.v);
    // The surface and grid may be moved from here because surfaceMesh has already read both.
    return {std::move(surface), counts, std::move(grid), std::move(mesh)};
}

// The tolerance is absolute and applies to each component separately. Callers whose values come
// from sines and cosines pass a looser one.
void expectNear(Vec3f actual, Vec3f expected, float tolerance = 1e-6F) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(NURBSSurfaceTest, NamesCountsIdentitiesAndFailureTextsOfTheThreeSurfaces) {
    struct Case {
        SurfaceType type;
        const char* rawValue;
        SampleCounts counts;
        const char* identity;
        const char* failure;
    };
    const Case cases[] = {
        {SurfaceType::plane, "Plane", {20, 20}, "Plane-20-20", "Failed to create plane surface"},
        {SurfaceType::hemisphere,
         "Hemisphere",
         {30, 30},
         "Hemisphere-30-30",
         "Failed to create hemisphere surface"},
        {SurfaceType::ruled, "Ruled", {30, 20}, "Ruled-30-20", "Failed to create ruled surface"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawValueOf(c.type), c.rawValue);
        EXPECT_EQ(surfaceTypeFromRawValue(c.rawValue), c.type);
        EXPECT_EQ(NURBSSurfaceController::sampleCounts(c.type), c.counts);
        EXPECT_EQ(NURBSSurfaceController::previewIdentity(c.type), c.identity);
        EXPECT_EQ(NURBSSurfaceController::failureText(c.type), c.failure);
        EXPECT_TRUE(NURBSSurfaceController::currentSurface(c.type));
    }
    // The lookup is exact: neither a different case nor empty text falls back to some default
    // type.
    EXPECT_FALSE(surfaceTypeFromRawValue("plane"));
    EXPECT_FALSE(surfaceTypeFromRawValue(""));
    EXPECT_EQ(NURBSSurfaceController::initialSurfaceType, SurfaceType::hemisphere);

    // Only the ruled maker is replaced, so the plane check below shows that one failing maker
    // leaves the other types usable.
    DemonstrationSurfaceMakers failing;
    failing.ruled = []() -> NURBSSurface {
        throw NURBSSurfaceError(NURBSSurfaceError::EmptyControlPoints{});
    };
    // The exception must not leave currentSurface; it arrives here as an empty result.
    EXPECT_FALSE(NURBSSurfaceController::currentSurface(SurfaceType::ruled, failing));
    EXPECT_TRUE(NURBSSurfaceController::currentSurface(SurfaceType::plane, failing));
}

TEST(NURBSSurfaceTest, TheHemisphereSampledThirtyByThirtyHas900VerticesAnd1682Triangles) {
    const Sampled hemisphere = sampled(SurfaceType::hemisphere);
    EXPECT_FALSE(isLinearInV(hemisphere.surface));
    EXPECT_EQ(hemisphere.mesh.vertices.size(), 900U);
    EXPECT_EQ(hemisphere.mesh.normals.size(), 900U);
    // 30 samples a side make 29 × 29 = 841 cells, and two triangles each give 1682.
    EXPECT_EQ(hemisphere.mesh.indices.size(), 3U * 1682);
    EXPECT_TRUE(hemisphere.mesh.validate());
    // The other winding: (a, b, c) and (b, d, c) for the first cell.
    EXPECT_EQ(
        std::vector<std::uint32_t>(hemisphere.mesh.indices.begin(), hemisphere.mesh.indices.begin() + 6),
        (std::vector<std::uint32_t>{0, 1, 30, 1, 31, 30}));
    // The loop includes the vertices on the collapsed pole lines, where a normal cannot be taken
    // from faces without area.
    for (const Vec3f& n : hemisphere.mesh.normals) EXPECT_NEAR(length(n), 1, 1e-5);
    // Vertex k is sample (k / 30, k % 30) in floats.
    EXPECT_EQ(hemisphere.mesh.vertices[31],
              (Vec3f{static_cast<float>(hemisphere.grid[31].x), static_cast<float>(hemisphere.grid[31].y),
                     static_cast<float>(hemisphere.grid[31].z)}));
}

TEST(NURBSSurfaceTest, ThePlaneFacesTheCameraAndIsFittedToTwoUnits) {
    const Sampled plane = sampled(SurfaceType::plane);
    EXPECT_TRUE(isLinearInV(plane.surface));
    EXPECT_EQ(plane.mesh.vertices.size(), 400U);
    EXPECT_EQ(plane.mesh.indices.size(), 3U * 2 * 19 * 19);
    // With a = 0, b = 1, c = 20 and d = 21 the cell is wound (a, c, b) and (b, c, d), the reverse
    // of the hemisphere's order.
    EXPECT_EQ(std::vector<std::uint32_t>(plane.mesh.indices.begin(), plane.mesh.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 20, 1, 1, 20, 21}));
    // A positive z in the cross product means the triangle runs counter-clockwise seen from +z,
    // the side on which the orbit camera starts. All 2 × 19 × 19 = 722 triangles are checked,
    // since one turned cell would not show in the first six indices.
    for (std::size_t t = 0; t < plane.mesh.indices.size(); t += 3) {
        const Vec3f& p0 = plane.mesh.vertices[plane.mesh.indices[t]];
        const Vec3f& p1 = plane.mesh.vertices[plane.mesh.indices[t + 1]];
        const Vec3f& p2 = plane.mesh.vertices[plane.mesh.indices[t + 2]];
        // ASSERT stops at the first wrong triangle instead of reporting hundreds of them.
        ASSERT_GT(cross(p1 - p0, p2 - p0).z, 0) << "triangle " << t / 3;
    }
    for (const Vec3f& n : plane.mesh.normals) EXPECT_EQ(n, (Vec3f{0, 0, 1}));
    const SurfaceBounds bounds = calculateSurfaceBounds(plane.grid);
    EXPECT_EQ(bounds.size, (Vec3d{4, 4, 0}));
    EXPECT_EQ(bounds.center, (Vec3d{0, 0, 0}));
    // The largest extent is brought to two units: 2 / 4 = 0.5. The zero extent in z plays no part.
    const SurfaceFit fit = fitOf(bounds);
    EXPECT_EQ(fit.scale, 0.5F);
    EXPECT_EQ(fit.position, (Vec3f{0, 0, 0}));
}

TEST(NURBSSurfaceTest, TheRuledTubeIsFourByFourByThreeAndScaledByOneHalf) {
    const Sampled ruled = sampled(SurfaceType::ruled);
    EXPECT_TRUE(isLinearInV(ruled.surface));
    EXPECT_EQ(ruled.mesh.vertices.size(), 600U);
    EXPECT_EQ(ruled.mesh.indices.size(), 3U * 2 * 29 * 19);
    const SurfaceBounds bounds = calculateSurfaceBounds(ruled.grid);
    EXPECT_EQ(bounds.size, (Vec3d{4, 4, 3}));
    EXPECT_EQ(bounds.center, (Vec3d{0, 0, 1.5}));
    const SurfaceFit fit = fitOf(bounds);
    EXPECT_EQ(fit.scale, 0.5F);
    // The position is the negated centre after scaling, −1.5 × 0.5 = −0.75, so it belongs to a
    // transform that scales first and moves afterwards.
    EXPECT_EQ(fit.position, (Vec3f{0, 0, -0.75F}));
    // The tube's walls lean inwards as they rise: at the middle of the first wall (y = 2 at the
    // bottom, 1.5 at the top) the normal points out along +y and somewhat up.
    const Vec3f n = ruled.mesh.normals[(30 / 8) * 20 + 10];
    // Such a wall moves inwards by 0.5 over a height of 3, so its normal is (0, 3, 0.5) / 3.04,
    // about (0, 0.99, 0.16). The absolute values accept either facing.
    EXPECT_GT(std::abs(n.y), 0.9F);
    EXPECT_GT(std::abs(n.z), 0.1F);
}

TEST(NURBSSurfaceTest, DegenerateCellsAndSurfacesGiveUpwardNormalsAndAUnitScale) {
    // Two coincident rows: every face has no area.
    const NURBSSurface flat(1, 1, {{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}}, {{1, 1}, {1, 1}},
                            {0, 0, 1, 1}, {0, 0, 1, 1}, 1e-9);
    // Both control rows are the same line from (0, 0, 0) to (1, 0, 0), so the three sample rows
    // coincide and all nine vertices need the fallback normal; normalising a zero sum would give
    // NaN.
    const std::vector<Vec3d> grid = surfaceSampleGrid(flat, 3, 3);
    for (const Vec3f& n : surfaceMesh(flat, grid, 3, 3).normals) EXPECT_EQ(n, (Vec3f{0, 0, 1}));
    // A surface collapsed to one point keeps scale 1.
    const NURBSSurface point(1, 1, {{{2, 3, 4}, {2, 3, 4}}, {{2, 3, 4}, {2, 3, 4}}}, {{1, 1}, {1, 1}},
                             {0, 0, 1, 1}, {0, 0, 1, 1}, 1e-9);
    // With no extent, 2 / extent would divide by zero. At scale 1 the position is simply the
    // negated point.
    const SurfaceFit fit = fitOf(calculateSurfaceBounds(surfaceSampleGrid(point, 2, 2)));
    EXPECT_EQ(fit.scale, 1.0F);
    EXPECT_EQ(fit.position, (Vec3f{-2, -3, -4}));
}

TEST(NURBSSurfaceTest, SampleCountsBelowTwoCountAsTwoAndGridsBeyondThirtyTwoBitIndicesAreRefused) {
    const NURBSSurface plane = NURBSSurface::plane(4, 4);
    // Both 1 and −7 are raised to 2, which leaves the four corner samples.
    const std::vector<Vec3d> grid = surfaceSampleGrid(plane, 1, -7);
    EXPECT_EQ(grid.size(), 4U);
    // The mesh builder must raise its counts the same way, or 0 × 1 would not match the four
    // points given. One cell makes six indices.
    const Mesh mesh = surfaceMesh(plane, grid, 0, 1);
    EXPECT_EQ(mesh.indices.size(), 6U);
    EXPECT_EQ(wireframeSegments(1, 0).size(), 4U);
    // A 3 × 3 mesh needs nine points and the grid has four, so the mismatch is reported before
    // indices could point past the end.
    EXPECT_THROW(surfaceMesh(plane, grid, 3, 3), std::invalid_argument);

    // True only for the index range error. Another kind of MeshError gives false, and a different
    // exception, such as a failed allocation of the huge grid, escapes and fails the test.
    const auto refused = [&](std::int64_t u, std::int64_t v) {
        try {
            (void)surfaceSampleGrid(plane, u, v);
            return false;
        } catch (const MeshError& error) {
            return std::holds_alternative<MeshError::IndexRangeExceeded>(error.value());
        }
    };
    // The product is 2^32 + 2^20, just past the 32-bit range; cut to 32 bits it would look like a
    // modest 2^20.
    EXPECT_TRUE(refused(std::int64_t{1} << 20, (std::int64_t{1} << 12) + 1));
    // Here the product does not fit 64 bits either: wrapped, it would be 1 and seem acceptable.
    // The limit therefore has to be tested without a plain multiplication.
    EXPECT_TRUE(refused(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()));
    // One huge count is enough: the product 2^64 − 2 would wrap to −2 as a signed number.
    EXPECT_TRUE(refused(std::numeric_limits<std::int64_t>::max(), 2));
}

TEST(NURBSSurfaceTest, WireframeOfATwentyByTwentyGridHas760SegmentsRowsFirst) {
    const auto segments = wireframeSegments(20, 20);
    // 20 rows of 19 segments and 20 columns of 19 segments.
    ASSERT_EQ(segments.size(), 760U);
    EXPECT_EQ(segments.front(), (std::array<std::uint32_t, 2>{0, 1}));
    EXPECT_EQ(segments[18], (std::array<std::uint32_t, 2>{18, 19}));
    // Segment 18 ends row 0 at vertex 19, and the next one starts at vertex 20. No segment joins
    // 19 to 20, which would draw a line back across the surface.
    EXPECT_EQ(segments[19], (std::array<std::uint32_t, 2>{20, 21}));
    // The 20 × 19 = 380 row segments come first, so index 380 is the first column segment. The box
    // test below relies on this offset.
    EXPECT_EQ(segments[380], (std::array<std::uint32_t, 2>{0, 20}));
    EXPECT_EQ(segments[381], (std::array<std::uint32_t, 2>{20, 40}));
    EXPECT_EQ(segments.back(), (std::array<std::uint32_t, 2>{379, 399}));
    // Unequal counts would expose swapped u and v: 570 row segments plus 580 column segments.
    EXPECT_EQ(wireframeSegments(30, 20).size(), 30U * 19 + 20U * 29);
}

TEST(NURBSSurfaceTest, WireframeBoxesLieAlongTheFittedGridAndSkipCollapsedSegments) {
    const Sampled plane = sampled(SurfaceType::plane);
    const SurfaceBounds bounds = calculateSurfaceBounds(plane.grid);
    const SurfaceFit fit = fitOf(bounds);
    const Mesh boxes = wireframeMesh(plane.grid, bounds, fit, 20, 20);
    // Each segment becomes a box with eight corners of its own and twelve triangles, in segment
    // order, so the box of segment k starts at vertex 8k.
    ASSERT_EQ(boxes.vertices.size(), 760U * 8);
    EXPECT_EQ(boxes.indices.size(), 760U * 36);
    EXPECT_TRUE(boxes.validate());
    // The first segment runs along y from the fitted corner (−1, −1): its box is 0.002 thick in x
    // and z and as long as the segment in y.
    const Vec3f a{-1, -1, 0}, b{-1, -1 + 2.0F / 19, 0};
    // The starting values lie outside the fitted range of −1 to 1, so the first vertex replaces
    // both.
    float minY = 10, maxY = -10;
    for (std::size_t i = 0; i < 8; ++i) {
        const Vec3f v = boxes.vertices[i];
        EXPECT_NEAR(std::abs(v.x - a.x), 0.001F, 1e-6F);
        EXPECT_NEAR(std::abs(v.z), 0.001F, 1e-6F);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    EXPECT_NEAR(minY, a.y, 1e-6F);
    EXPECT_NEAR(maxY, b.y, 1e-6F);
    // A column segment runs along x: its box is turned a quarter turn about z.
    float minX = 10, maxX = -10;
    // Segment 380 joins vertices 0 and 20, and its box holds vertices 3040 to 3047.
    for (std::size_t i = 380 * 8; i < 381 * 8; ++i) {
        minX = std::min(minX, boxes.vertices[i].x);
        maxX = std::max(maxX, boxes.vertices[i].x);
        EXPECT_NEAR(std::abs(boxes.vertices[i].y + 1), 0.001F, 1e-6F);
    }
    EXPECT_NEAR(minX, -1, 1e-6F);
    EXPECT_NEAR(maxX, -1 + 2.0F / 19, 1e-6F);

    // The hemisphere's poles collapse one grid line each: those 2 × 29 segments get no box.
    const Sampled hemisphere = sampled(SurfaceType::hemisphere);
    const SurfaceBounds hemisphereBounds = calculateSurfaceBounds(hemisphere.grid);
    const Mesh hemisphereBoxes =
        wireframeMesh(hemisphere.grid, hemisphereBounds, fitOf(hemisphereBounds), 30, 30);
    // A 30 × 30 grid has 2 × 30 × 29 = 1740 segments. A collapsed one has no direction to turn a
    // box along.
    EXPECT_EQ(hemisphereBoxes.vertices.size(), (1740U - 58) * 8);
}

TEST(NURBSSurfaceTest, SignatureCountsRowsPointsAndSamples) {
    // The signature is rows × 1000 + points per row + u samples × 100 + v samples, here 4022. It
    // sees the shape of the control net, not its coordinates.
    EXPECT_EQ(surfaceSignature(NURBSSurface::plane(4, 4), 20, 20), 2 * 1000 + 2 + 20 * 100 + 20);
    EXPECT_EQ(surfaceSignature(NURBSSurface::hemisphere(1.5), 30, 30), 4 * 1000 + 4 + 30 * 100 + 30);
    EXPECT_EQ(surfaceSignature(DemonstrationSurfaceMakers::makeRuledTube(), 30, 20),
              2 * 1000 + 5 + 30 * 100 + 20);
    // A different plane of the same shape has the same signature.
    EXPECT_EQ(surfaceSignature(NURBSSurface::plane(1, 9), 20, 20),
              surfaceSignature(NURBSSurface::plane(4, 4), 20, 20));
}

TEST(SurfaceOrbit, StartsAtFiveOnZAndTurnsOneRadianPerHundredPointsOfDrag) {
    SurfaceOrbit orbit;
    EXPECT_EQ(orbit.cameraPosition(), (Vec3f{0, 0, 5}));
    // The view looks down −z, so the world origin lies five units ahead at z = −5.
    const Vec4f origin = orbit.viewMatrix() * Vec4f{0, 0, 0, 1};
    EXPECT_NEAR(origin.z, -5, 1e-6F);

    // A changed step without a began step changes nothing.
    orbit.panChanged(100, 0);
    EXPECT_EQ(orbit.cameraRotation(), Quatf::identity());

    // Starting away from (0, 0) shows that only movement counts: the two steps of 50 points below
    // add up to 100 points, or one radian.
    orbit.panBegan(10, 20);
    EXPECT_TRUE(orbit.isPanning());
    orbit.panChanged(60, 20);
    orbit.panChanged(110, 20);
    expectNear(orbit.cameraPosition(), Vec3f{5 * std::sin(1.0F), 0, 5 * std::cos(1.0F)}, 1e-5F);
    orbit.panEnded();
    EXPECT_FALSE(orbit.isPanning());
    orbit.panChanged(500, 20);
    expectNear(orbit.cameraPosition(), Vec3f{5 * std::sin(1.0F), 0, 5 * std::cos(1.0F)}, 1e-5F);

    // Upwards by a quarter turn: the camera looks straight down y, where y up is no up at all; the
    // view stays finite.
    SurfaceOrbit above;
    above.panBegan(0, 0);
    // Up is negative y in window coordinates, and 100 × π / 2 points, about 157, are a quarter
    // turn.
    above.panChanged(0, -100 * renderPi / 2);
    expectNear(above.cameraPosition(), Vec3f{0, 5, 0}, 1e-4F);
    const Mat4f view = above.viewMatrix();
    for (const Vec4f& column : view.columns) {
        EXPECT_TRUE(std::isfinite(column.x) && std::isfinite(column.y) && std::isfinite(column.z) &&
                    std::isfinite(column.w));
    }
    EXPECT_NEAR((view * Vec4f{0, 0, 0, 1}).z, -5, 1e-4F);
}

TEST(SurfaceOrbit, PinchesScaleTheDistanceWithinOneToTwenty) {
    SurfaceOrbit orbit;
    orbit.magnificationBegan(1);
    orbit.magnificationChanged(1.2);
    // Going from 1 to 1.2 takes a tenth off the distance, 5 to 4.5.
    EXPECT_FLOAT_EQ(orbit.cameraDistance(), 4.5F);
    EXPECT_EQ(orbit.lastMagnification(), 1.2);
    orbit.magnificationEnded();
    // Ending resets the reference to 1, so the next pinch does not start with a jump.
    EXPECT_EQ(orbit.lastMagnification(), 1);

    // Fifty separate pinches inwards would go far below the limit if the distance were not
    // clamped.
    for (int i = 0; i < 50; ++i) {
        orbit.magnificationBegan(1);
        orbit.magnificationChanged(1.5);
        orbit.magnificationEnded();
    }
    EXPECT_EQ(orbit.cameraDistance(), SurfaceOrbit::minimumDistance);
    orbit.magnificationBegan(1);
    // Within a single gesture each value is compared with the one before it: 0.5, 0, −0.5 and so
    // on are equal steps of −0.5, each moving the camera outwards.
    for (int i = 0; i < 100; ++i) orbit.magnificationChanged(1 - 0.5 * (i + 1));
    EXPECT_EQ(orbit.cameraDistance(), SurfaceOrbit::maximumDistance);
    expectNear(orbit.cameraPosition(), Vec3f{0, 0, 20});
}

}  // namespace
}  // namespace zintrel
