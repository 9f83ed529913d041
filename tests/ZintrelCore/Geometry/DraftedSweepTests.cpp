#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Support/SurfaceTestSupport.hpp"

namespace zintrel::draftedsweeptests {
namespace {

using surfacetest::expectNear;

constexpr double eps = std::numeric_limits<double>::epsilon();

NURBSCurve line(Vec3d from, Vec3d to) {
    return NURBSCurve::line(from, to, 1e-9);
}

std::optional<NURBSSurfaceError::Case> errorOf(const auto& build) {
    return errortest::thrownCase<NURBSSurfaceError>(build);
}

TEST(DraftedSweep, WithoutDraftTranslatesTheProfile) {
    const NURBSCurve profile =
        NURBSCurve::arc({0, 0, 0}, 2, Angle::deg(10), Angle::deg(200), std::nullopt, 1e-7);
    const NURBSSurface swept = NURBSSurface::draftedSweep(profile, line({0, 0, 0}, {0, 0, 5}), Angle::zero());

    EXPECT_EQ(swept.degreeU(), profile.degree());
    EXPECT_EQ(swept.degreeV(), 1);
    EXPECT_EQ(swept.knotsU(), profile.knots());
    EXPECT_EQ(swept.knotsV(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(swept.weights(),
              (NURBSSurface::WeightNet{copiedList(profile.weights()), copiedList(profile.weights())}));
    EXPECT_EQ(swept.tolerance(), 1e-7);  // the profile's, when none is given
    ASSERT_EQ(swept.controlPoints().size(), 2u);
    for (std::size_t j = 0; j < profile.controlPoints().size(); ++j) {
        SCOPED_TRACE(j);
        const Vec3d q = profile.controlPoints()[j];
        expectNear(swept.controlPoints()[0][j], q, 8 * eps);
        expectNear(swept.controlPoints()[1][j], q + Vec3d{0, 0, 5}, 8 * eps);
    }
    EXPECT_EQ(
        NURBSSurface::draftedSweep(profile, line({0, 0, 0}, {0, 0, 5}), Angle::zero(), 0.25).tolerance(),
        0.25);
}

// The unit circle swept one unit up with a 45° draft about its centre doubles at the top; a −45°
// draft brings it to a point there.
TEST(DraftedSweep, FortyFiveDegreesDoublesOrCollapsesTheCircleAtUnitHeight) {
    const NURBSCurve circle = NURBSCurve::circle(1, std::nullopt, 1e-9);
    const NURBSCurve rail = line({0, 0, 0}, {0, 0, 1});

    const NURBSSurface widening = NURBSSurface::draftedSweep(circle, rail, Angle::deg(45), Vec3d{0, 0, 0});
    const NURBSSurface narrowing = NURBSSurface::draftedSweep(circle, rail, Angle::deg(-45), Vec3d{0, 0, 0});
    for (const NURBSSurface* swept : {&widening, &narrowing}) {
        EXPECT_EQ(swept->weights()[1], circle.weights());
        EXPECT_EQ(swept->controlPoints()[0], circle.controlPoints());
    }
    for (std::size_t j = 0; j < circle.controlPoints().size(); ++j) {
        SCOPED_TRACE(j);
        expectNear(widening.controlPoints()[1][j], circle.controlPoints()[j] * 2.0 + Vec3d{0, 0, 1}, 1e-15);
        expectNear(narrowing.controlPoints()[1][j], Vec3d{0, 0, 1}, 1e-15);
    }
}

// Straight rails of either sense and drafts of either sign: every surface point lies on the cone
// (or frustum) whose radius at signed height z along the rail is r·(1 + |z|·tan(draft)). The
// circle may sit in any plane; the rail runs along that plane's unit normal from the circle's
// centre, which is also the scaling centre. A rail of degree 2 with evenly spread control points
// describes the same cone.
TEST(DraftedSweep, DraftedCircleStaysOnItsCone) {
    struct Case {
        const char* name;
        double radius;
        double draftDegrees;
        double height;  // signed, along the unit normal
        Vec3d normal;   // unit
        Vec3d center;
        int64_t railDegree;
    };
    const double s = 1 / std::sqrt(3.0);
    const Case cases[] = {
        {"WideningUp", 1, 10, 3, {0, 0, 1}, {0, 0, 0}, 1},
        {"NarrowingUp", 2, -20, 2, {0, 0, 1}, {0, 0, 0}, 1},
        {"WideningDown", 1.5, 30, -1, {0, 0, 1}, {0, 0, 0}, 1},
        {"NarrowingDown", 3, -5, -4, {0, 0, 1}, {0, 0, 0}, 1},
        {"TiltedFarAway", 0.5, 12, 2.5, {s, -s, s}, {40, -7, 3}, 1},
        {"QuadraticRail", 1, -15, 2, {0, 1, 0}, {1, 2, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NURBSCurve circle = NURBSCurve::circle(c.radius, Plane{c.normal, c.center}, 1e-9);
        const Vec3d top = c.center + c.normal * c.height;
        const NURBSCurve rail = c.railDegree == 1 ? line(c.center, top)
                                                  : NURBSCurve(2, {c.center, (c.center + top) * 0.5, top},
                                                               {1, 1, 1}, {0, 0, 0, 1, 1, 1}, 1e-9);
        const NURBSSurface swept =
            NURBSSurface::draftedSweep(circle, rail, Angle::deg(c.draftDegrees), c.center);

        const double tanDraft = std::tan(Angle::deg(c.draftDegrees).radians());
        const double scale =
            length(c.center) + c.radius * (1 + std::abs(c.height * tanDraft)) + std::abs(c.height);
        for (const auto& column : swept.evenlySpacedPoints(17, 9)) {
            for (const Vec3d p : column) {
                const double z = dot(p - c.center, c.normal);
                const double radial = length((p - c.center) - c.normal * z);
                EXPECT_NEAR(radial, c.radius * (1 + std::abs(z) * tanDraft), 64 * eps * scale);
            }
        }
    }
}

// The public scale law is the one the sweep applies: dividing a surface point's offset from the
// moved centre by draftedSweepScale at its distance along the rail recovers the profile point.
TEST(DraftedSweep, ScaleLawUndoesTheSweep) {
    const NURBSCurve profile(3, {{1, 0, 0}, {2, 1, 0}, {0, 3, 0}, {-1, 1, 0}, {-2, -1, 0}},
                             {1, 0.5, 2, 1, 0.75}, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, 1e-9);
    const Vec3d center{0.3, 0.2, 0};
    const Angle draft = Angle::deg(-8);
    for (const double height : {2.0, -2.0}) {
        SCOPED_TRACE(height);
        const NURBSSurface swept =
            NURBSSurface::draftedSweep(profile, line({0, 0, 0}, {0, 0, height}), draft, center);
        for (const double u : {0.0, 0.13, 0.5, 0.77, 1.0}) {
            for (const double v : {0.0, 0.25, 0.6, 1.0}) {
                const Vec3d p = swept.point(u, v);
                const Vec3d lift{0, 0, p.z};
                const double k = NURBSSurface::draftedSweepScale(draft, std::abs(p.z));
                expectNear(center + (p - lift - center) / k, profile.point(u), 1e-13);
            }
        }
    }
    EXPECT_EQ(NURBSSurface::draftedSweepScale(Angle::deg(33), 0), 1.0);
    EXPECT_EQ(NURBSSurface::draftedSweepScale(Angle::zero(), 12.5), 1.0);
}

TEST(DraftedSweep, ScalesWithStraightDistanceFromTheRailStart) {
    // The rail comes back to its start: the third row uses distance 0 and repeats the first.
    const NURBSCurve profile = NURBSCurve::square(2, 1e-9);
    const NURBSCurve rail(2, {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}}, {1, 1, 1}, {0, 0, 0, 1, 1, 1}, 1e-9);
    const NURBSSurface swept = NURBSSurface::draftedSweep(profile, rail, Angle::deg(20), Vec3d{0, 0, 0});
    ASSERT_EQ(swept.controlPoints().size(), 3u);
    EXPECT_EQ(swept.controlPoints()[2], swept.controlPoints()[0]);
    EXPECT_EQ(swept.degreeV(), 2);

    // Only the rail's control points, degree and knots count: its weights are ignored.
    const NURBSCurve weightedRail(2, copiedList(rail.controlPoints()), {1, 3, 0.5}, copiedList(rail.knots()),
                                  1e-9);
    EXPECT_EQ(NURBSSurface::draftedSweep(profile, weightedRail, Angle::deg(20), Vec3d{0, 0, 0}), swept);
}

TEST(DraftedSweep, DefaultCentreIsTheProfileControlPointCentroid) {
    // The circle's closing point counts twice, so its centroid is (r/7, 0, 0), not its centre.
    const NURBSCurve circle = NURBSCurve::circle(7, std::nullopt, 1e-9);
    const NURBSCurve rail = line({0, 0, 0}, {0, 0, 2});
    ASSERT_EQ(circle.controlPointCentroid(), (Vec3d{1, 0, 0}));
    const NURBSSurface byDefault = NURBSSurface::draftedSweep(circle, rail, Angle::deg(15));
    EXPECT_EQ(byDefault, NURBSSurface::draftedSweep(circle, rail, Angle::deg(15), Vec3d{1, 0, 0}));
    EXPECT_NE(byDefault, NURBSSurface::draftedSweep(circle, rail, Angle::deg(15), Vec3d{0, 0, 0}));
}

TEST(DraftedSweep, RefusesEmptyRailsAndProfiles) {
    const NURBSCurve circle = NURBSCurve::circle(1, std::nullopt, 1e-9);
    // The curve record admits a degree-1 curve without control points (knots (3, 3)).
    const NURBSCurve empty(1, {}, {}, {3, 3}, 1e-9);
    const NURBSCurve rail = line({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(errorOf([&] { NURBSSurface::draftedSweep(circle, empty, Angle::deg(5)); }),
              NURBSSurfaceError::Case{NURBSSurfaceError::EmptyControlPoints{}});
    EXPECT_EQ(errorOf([&] { NURBSSurface::draftedSweep(empty, rail, Angle::deg(5)); }),
              NURBSSurfaceError::Case{NURBSSurfaceError::EmptyControlPoints{}});
}

}  // namespace
}  // namespace zintrel::draftedsweeptests
