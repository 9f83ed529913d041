// Sub-face classification on hand-made faces: the polygon test, coincidence with a face that has a
// hole, the counting of ray crossings, and calls with nothing to classify or nothing to classify
// against.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ZintrelCore/Boolean/SubFaceClassification.hpp"
#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"

namespace zintrel::subfaceclassificationtests {
namespace {

constexpr double tol = booleantest::tolerance;

NURBSSurface square(double z) {
    return NURBSSurface(1, 1, {{{0, 0, z}, {1, 0, z}}, {{0, 1, z}, {1, 1, z}}}, {{1, 1}, {1, 1}}, {0, 0, 1, 1},
                        {0, 0, 1, 1}, tol);
}
SurfaceGeometry squareHint(double z) { return SurfaceGeometry::Plane{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 1}}; }

std::vector<NURBSCurve2D> uvPolygon(const std::vector<Vec2d>& corners) {
    std::vector<NURBSCurve2D> loop;
    for (size_t i = 0; i < corners.size(); ++i)
        loop.push_back(NURBSCurve2D::line(corners[i], corners[(i + 1) % corners.size()], tol));
    return loop;
}

// The unit square at z = 0 as a sub-face facing +z.
SubFace unitSquareSubFace() {
    std::vector<NURBSCurve> outer;
    const std::vector<Vec3d> c{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (size_t i = 0; i < 4; ++i) outer.push_back(NURBSCurve::line(c[i], c[(i + 1) % 4], tol));
    return SubFace{.surface = square(0),
                   .surfaceHint = squareHint(0),
                   .outerLoop3D = outer,
                   .normalOutward = true,
                   .surfaceType = SurfaceType::General{},
                   .outerLoopSeamHints = std::nullopt,
                   .outerLoopHints = std::nullopt,
                   .holes3D = {},
                   .holeSeamHints = std::nullopt,
                   .holeHints = std::nullopt,
                   .outerLoopUV = uvPolygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                   .holesUV = std::nullopt};
}

TEST(SubFaceClassification, PolygonWindingIsHalfOpen) {
    const std::vector<Vec2d> unit{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_FALSE(pointInsideUVPolygon({0.5, 0.5}, {{0, 0}, {1, 1}}));
    EXPECT_TRUE(pointInsideUVPolygon({0.5, 0.5}, unit));
    EXPECT_TRUE(pointInsideUVPolygon({0.5, 0}, unit));   // lower edge: in
    EXPECT_FALSE(pointInsideUVPolygon({0.5, 1}, unit));  // upper edge: out
    EXPECT_FALSE(pointInsideUVPolygon({1.5, 0.5}, unit));
    // Either winding counts.
    EXPECT_TRUE(pointInsideUVPolygon({0.5, 0.5}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
}

// The other face: the plane z = 0 trimmed to the unit square with a hole in the middle. A point
// over the hole is not on it; a point on its solid part is, facing the same way as a sub-face facing
// +z on a face facing +z.
TEST(SubFaceClassification, CoincidenceRespectsTheOtherFacesHoles) {
    const OtherSurface holed{square(0), true, squareHint(0),
                             {uvPolygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                              uvPolygon({{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}})}};
    ClassifyTimingInfo timing;
    EXPECT_FALSE(checkSubFaceCoincidence({0.5, 0.5, 0}, {0, 0, 1}, true, {holed}, tol, timing));
    EXPECT_EQ(checkSubFaceCoincidence({0.2, 0.5, 0}, {0, 0, 1}, true, {holed}, tol, timing),
              FaceClassification::onBoundary(true));
    EXPECT_EQ(checkSubFaceCoincidence({0.2, 0.5, 0}, {0, 0, 1}, false, {holed}, tol, timing),
              FaceClassification::onBoundary(false));
    EXPECT_EQ(timing.coinPreFilterCount, 3);
    EXPECT_EQ(timing.coinPlanePathCount, 3);
    // Exactly 10·tolerance off the plane still passes the pre-filter; further off does not.
    EXPECT_TRUE(checkSubFaceCoincidence({0.2, 0.5, 10 * tol}, {0, 0, 1}, true, {holed}, tol, timing));
    EXPECT_FALSE(checkSubFaceCoincidence({0.2, 0.5, 11 * tol}, {0, 0, 1}, true, {holed}, tol, timing));
    EXPECT_EQ(timing.coinPreFilterRejectCount, 1);
    // A face without loops takes every point of its surface; the first face found decides.
    const OtherSurface open{square(0), false, squareHint(0), {}};
    EXPECT_EQ(checkSubFaceCoincidence({0.5, 0.5, 0}, {0, 0, 1}, true, {holed, open}, tol, timing),
              FaceClassification::onBoundary(false));
}

// A sample lies on the other face's plane exactly when it is the same point as its foot there: the
// classification and `samePoint` ask one rule. Off the plane by the coincidence distance and a few
// units in the last place of its height, on planes at heights where the rounding of the coordinates
// is a share of that distance: the classification widened the distance by the rounding while
// `samePoint` took the larger of the two, and the two disagreed within the rounding of it.
TEST(SubFaceClassification, ASampleIsOnAPlaneExactlyWhenItIsTheSamePointAsItsFoot) {
    for (const double height : {0.0, 1.0, 1e4, 3e6, -2e5}) {
        const OtherSurface plane{
            square(height), true, squareHint(height), {uvPolygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}})}};
        const Vec3d foot{0.5, 0.5, height};
        const double step = std::max(std::abs(std::nextafter(height, INFINITY) - height), 1e-24);
        for (int k = -4; k <= 12; ++k) {
            for (const double side : {1.0, -1.0}) {
                const Vec3d sample{0.5, 0.5, height + side * (10 * tol + k * step)};
                SCOPED_TRACE(::testing::Message()
                             << "height " << height << ", " << sample.z - height << " off");
                ClassifyTimingInfo timing;
                EXPECT_EQ(checkSubFaceCoincidence(sample, {0, 0, 1}, true, {plane}, tol, timing).has_value(),
                          samePoint(sample, foot, tol));
            }
        }
    }
}

// Planes above the square at ray parameters t (the ray starting 10·tolerance off the sample): hits
// closer together than 100·tolerance count once, a hit no further than the tolerance not at all.
TEST(SubFaceClassification, RayCrossingsMergeWithinAHundredTolerances) {
    struct Case {
        const char* name;
        std::vector<double> ts;
        bool inside;
    };
    const std::vector<Case> cases{
        {"OnePlane", {1}, true},
        {"TwoPlanes50TolApart", {1, 1 + 50 * tol}, true},
        {"TwoPlanes101TolApart", {1, 1 + 101 * tol}, false},
        {"HitWithinTheTolerance", {0.5 * tol, 1}, true},
        {"NoPlane", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(tol);
        std::vector<FaceID> faces;
        for (double t : c.ts) {
            const double z = 10 * tol + t;
            const SurfaceID surface = store.addSurface(square(z), squareHint(z));
            faces.push_back(store.addFace(surface, LoopID::generate(), {}, ShellID::generate(), true));
        }
        const auto [classes, timing] = classifySubFacesWithTiming({unitSquareSubFace()}, faces, store, tol);
        ASSERT_EQ(classes.size(), 1u);
        EXPECT_EQ(classes[0].isInside(), c.inside);
        EXPECT_EQ(timing.otherSurfaceCount, static_cast<int64_t>(c.ts.size()));
    }
}

TEST(SubFaceClassification, NothingToClassifyOrNothingToClassifyAgainst) {
    const auto other = booleantest::box({0, 0, -1}, {1, 1, 1});
    auto [none, timing] = classifySubFacesWithTiming({}, other.faces, *other.store, tol);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(timing.subFaceCount, 0);
    EXPECT_EQ(timing.otherSurfaceCount, 6);
    // Faces missing from the store are skipped; with none left everything is outside.
    BRepDocument empty(tol);
    auto [classes, counted] = classifySubFacesWithTiming({unitSquareSubFace(), SubFace{.surface = square(0)}},
                                                         other.faces, empty, tol);
    EXPECT_EQ(classes, (std::vector<FaceClassification>{FaceClassification::outside(), FaceClassification::outside()}));
    EXPECT_EQ(counted.otherSurfaceCount, 0);
    // A sub-face without curves has no sample: outside where there is nothing to be inside, and
    // against a solid a piece that cannot be classified rather than one called outside.
    EXPECT_FALSE(getSubFaceSamplePoint(SubFace{.surface = square(0)}, tol));
    try {
        classifySubFacesWithTiming({SubFace{.surface = square(0)}}, other.faces, *other.store, tol);
        ADD_FAILURE() << "classified";
    } catch (const BooleanError& error) {
        EXPECT_TRUE(std::holds_alternative<BooleanError::ClassificationFailure>(error.value())) << error.what();
    }
    const auto sample = getSubFaceSamplePoint(unitSquareSubFace(), tol);
    ASSERT_TRUE(sample);
    EXPECT_LT(length(sample->point - Vec3d{0.5, 0.5, 0}), 1e-9);
    EXPECT_LT(length(sample->normal - Vec3d{0, 0, 1}), 1e-12);
}

// The sample search's last candidate is the centroid of the loop's (u, v) points, taken only where
// it lies inside them: a sliver thinner than the loop's clearance (a billionth of its length, too
// thin for its 3D loop to bound an area that decides) is sampled there; a piece whose (u, v) curves
// lie off its surface, along a line with gaps between them, has no point shown to lie inside it,
// and classifying it fails, the message naming the piece where the caller names it.
TEST(SubFaceClassification, SampleIsShownToLieInsideThePieceOrThereIsNone) {
    SubFace sliver = unitSquareSubFace();
    const double h = 1e-9;
    const std::vector<Vec3d> c{{0, 0, 0}, {1, 0, 0}, {1, h, 0}, {0, h, 0}};
    for (size_t i = 0; i < 4; ++i) sliver.outerLoop3D[i] = NURBSCurve::line(c[i], c[(i + 1) % 4], tol);
    sliver.outerLoopUV = uvPolygon({{0, 0}, {1, 0}, {1, h}, {0, h}});
    const auto sample = getSubFaceSamplePoint(sliver, tol);
    ASSERT_TRUE(sample);
    EXPECT_LT(length(sample->uv - Vec2d{0.5, 0.5 * h}), 1e-12);

    SubFace offItsSurface = unitSquareSubFace();
    offItsSurface.outerLoopUV.emplace();
    for (double u : {0.0, 0.3, 0.6, 0.9})
        offItsSurface.outerLoopUV->push_back(NURBSCurve2D::line({u, 2}, {u + 0.2, 2}, tol));
    EXPECT_FALSE(getSubFaceSamplePoint(offItsSurface, tol));
    const auto other = booleantest::box({0, 0, -1}, {1, 1, 1});
    const auto failure = errortest::thrownCase<BooleanError>([&] {
        classifySubFacesWithTiming({unitSquareSubFace(), offItsSurface}, other.faces, *other.store, tol,
                                   std::nullopt, [](size_t k) { return "Piece " + std::to_string(k); });
    });
    EXPECT_EQ(failure,
              BooleanError::Case(BooleanError::ClassificationFailure{
                  "Piece 1: A piece of a face has no point to classify it by: no point of its surface can be "
                  "shown to lie inside its loops"}));
}

// The unit square with holes, each given by its corners (a polygon) or as a circle, in (u, v) and
// in space alike (the square's parameters are its x and y).
struct Hole {
    Vec2d centre;
    double radius;  // a circle; 0 for the polygon
    std::vector<Vec2d> corners;
};

SubFace squareWithHoles(const std::vector<Hole>& holes) {
    SubFace face = unitSquareSubFace();
    face.holesUV.emplace();
    for (const Hole& hole : holes) {
        std::vector<NURBSCurve> loop3D;
        if (hole.radius > 0) {
            face.holesUV->push_back({NURBSCurve2D::circle(hole.centre, hole.radius, tol).reversed()});
            loop3D.push_back(NURBSCurve::circle(hole.radius, Plane{{0, 0, 1}, {hole.centre.x, hole.centre.y, 0}}, tol)
                                 .reversed());
        } else {
            face.holesUV->push_back(uvPolygon(hole.corners));
            for (size_t i = 0; i < hole.corners.size(); ++i) {
                const Vec2d a = hole.corners[i];
                const Vec2d b = hole.corners[(i + 1) % hole.corners.size()];
                loop3D.push_back(NURBSCurve::line({a.x, a.y, 0}, {b.x, b.y, 0}, tol));
            }
        }
        face.holes3D.push_back(std::move(loop3D));
    }
    return face;
}

// A piece with holes is sampled inside its outer loop and outside every hole, wherever the
// candidates fall: in a hole, in a hole's box beside the hole (the corners round a circle), among
// many holes, or in a ring narrower than the clearances, which only the last resort samples.
TEST(SubFaceClassification, SampleOfAPieceWithHolesLiesOutsideEveryHole) {
    std::vector<Hole> grid;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) grid.push_back({{0.1 + 0.2 * i, 0.1 + 0.2 * j}, 0.06, {}});
    const struct {
        const char* name;
        std::vector<Hole> holes;
    } cases[] = {
        {"a hole round the centre", {{{0.5, 0.5}, 0.2, {}}}},
        {"the centre in a circle's box, outside it", {{{0.36, 0.36}, 0.18, {}}}},
        {"a grid of holes, one round the centre", grid},
        {"a ring narrower than the clearances", {{{}, 0, {{0.001, 0.001}, {0.001, 0.999}, {0.999, 0.999}, {0.999, 0.001}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SubFace face = squareWithHoles(c.holes);
        const auto sample = getSubFaceSamplePoint(face, tol);
        ASSERT_TRUE(sample);
        EXPECT_TRUE(pointInsideUVTrimLoop(sample->uv, *face.outerLoopUV));
        for (const auto& hole : *face.holesUV) EXPECT_FALSE(pointInsideUVTrimLoop(sample->uv, hole));
        EXPECT_LT(length(sample->point - Vec3d{sample->uv.x, sample->uv.y, 0}), 1e-12);
    }
}

}  // namespace
}  // namespace zintrel::subfaceclassificationtests
