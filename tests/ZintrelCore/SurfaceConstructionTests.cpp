/*
 * Checks the plane and hemisphere factories of NURBSSurface against geometry known in closed form.
 * Control points, knots and weights are compared exactly, since they are stored values, while
 * evaluated hemisphere points get a tolerance near rounding error. Fixed parameters pin down how u
 * and v run, and random ones then test the sphere as a whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ZintrelCore/NURBSSurface.hpp"
#include "ZintrelCore/SurfaceTestSupport.hpp"

namespace zintrel {
namespace {

using surfacetest::expectNear;

// ---------------------------------------------------------------------------------------------
// Preview surfaces

TEST(PreviewSurfaces, PlaneIsACentredRectangleFacingUp) {
    const NURBSSurface plane = NURBSSurface::plane(4, 4);
    // Each row of the net runs along u and the rows follow v, so size 4 by 4 puts the first row at
    // y = −2, from x = −2 to 2.
    const NURBSSurface::ControlNet corners{{{-2, -2, 0}, {2, -2, 0}}, {{-2, 2, 0}, {2, 2, 0}}};
    EXPECT_EQ(plane.controlPoints(), corners);
    EXPECT_EQ(plane.knotsU(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(plane.tolerance(), 1e-9);
    EXPECT_EQ(plane.point(0.5, 0.5), (Vec3d{0, 0, 0}));
    EXPECT_EQ(plane.normal(0.3, 0.8), (Vec3d{0, 0, 1}));
    // A negative size mirrors the net; a zero size is degenerate but accepted.
    EXPECT_EQ(NURBSSurface::plane(-2, 6).controlPoints()[0][0], (Vec3d{1, -3, 0}));
    EXPECT_EQ(NURBSSurface::plane(0, 0).point(0.5, 0.5), (Vec3d{0, 0, 0}));
}

TEST(PreviewSurfaces, HemisphereLiesOnItsSphere) {
    const NURBSSurface unit = NURBSSurface::hemisphere(1);
    EXPECT_EQ(unit.degreeU(), 3);
    // A semicircle as a single cubic has weights 1, 1/3, 1/3, 1, and the net holds their products:
    // 1/3 · 1/3 = 1/9 here, 1 · 1/3 on the first row.
    EXPECT_EQ(unit.weights()[1][1], 0.1111111111111111);
    EXPECT_EQ(unit.weights()[0][1], 0.3333333333333333);
    expectNear(unit.point(0, 0.5), {1, 0, 0}, 1e-15);
    expectNear(unit.point(0.5, 0.5), {0, 1, 0}, 1e-15);
    expectNear(unit.point(1, 0.5), {-1, 0, 0}, 1e-15);
    // At a quarter of its parameter the semicircle stands at (0.8, 0.6). In v that gives z = 0.8
    // and a ring of radius 0.6; in u it gives x = 0.6 · 0.8 and y = 0.6 · 0.6.
    expectNear(unit.point(0.25, 0.25), {0.48, 0.36, 0.8}, 1e-15);
    for (double u : {0.0, 0.3, 0.75}) {
        expectNear(unit.point(u, 0), {0, 0, 1}, 1e-15);
        expectNear(unit.point(u, 1), {0, 0, -1}, 1e-15);
    }

    std::mt19937 rng{0};
    std::uniform_real_distribution<double> parameter(0, 1);
    for (double radius : {1.0, 1.5, 1e-3}) {
        SCOPED_TRACE(radius);
        const NURBSSurface sphere = NURBSSurface::hemisphere(radius);
        for (int i = 0; i < 1000; ++i) {
            const double u = parameter(rng);
            const double v = parameter(rng);
            const auto [p, normal] = sphere.pointAndNormal(u, v);
            // The bound scales with the radius, so the smallest sphere is held to the same
            // relative accuracy.
            EXPECT_NEAR(length(p), radius, 4e-15 * radius);
            EXPECT_GE(p.y, -1e-15 * radius);
            // Away from the poles the normal is radial (pointing inwards: u turns from +x to −x
            // over +y while v runs from the north pole south).
            if (v > 0.01 && v < 0.99) expectNear(normal, -p / radius, 1e-9);
        }
    }
}

}  // namespace
}  // namespace zintrel
