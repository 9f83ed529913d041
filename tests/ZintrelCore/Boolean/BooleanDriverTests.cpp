// The solid booleans on operands made as a user makes them, both in one store: the result is a
// closed valid solid of the expected volume, faces and genus, and stays so once the operands are
// removed; the early returns and the errors of bad input leave the store as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Boolean/FaceSelection.hpp"
#include "ZintrelCore/Modeling/Revolution.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Support/TrimmedFaceFixtures.hpp"
#include "ZintrelCore/Tessellation/TessellationTestSupport.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {
namespace {

using booleantest::box;
using booleantest::cylinder;
using booleantest::pi;
using booleantest::sphere;
using booleantest::tolerance;

using Store = std::shared_ptr<BRepDocument>;

struct Operands {
    ShapeID a;
    ShapeID b;
};

struct TableCase {
    std::string name;
    BooleanOp operation;
    std::function<Operands(const Store&)> make;
    double volume;
    double relativeTolerance;
    std::optional<solidtest::TopologyCounts> counts;  // faces, edges, vertices
    std::optional<int64_t> faces;
    std::optional<int64_t> genus;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// The part of a ball of radius r below a plane c above its centre (−r ≤ c ≤ r).
double ballBelow(double r, double c) {
    return pi * (r + c) * (r + c) * (2 * r - c) / 3;
}

Operands boxes(const Store& s, Vec3d lo, Vec3d hi) {
    return {box({0, 0, 0}, {2, 2, 2}, s).shape, box(lo, hi, s).shape};
}

// A cylinder of radius 5 along x, from x = −10 to 10.
ShapeID cylinderAlongX(const Store& s) {
    const Plane plane{{1, 0, 0}, {-10, 0, 0}};
    const NURBSCurve circle = NURBSCurve::arc({-10, 0, 0}, 5, Angle::zero(), Angle::rad(2 * pi), plane, tolerance);
    const CurveElementType hint =
        CurveElementType::Arc{{-10, 0, 0}, 5, Angle::zero(), Angle::fullRotation(), plane, ArcDirection::counterclockwise};
    return extrude(*s, std::vector<NURBSCurve>{circle}, {}, plane, 20, Angle::zero(), std::vector<CurveElementType>{hint});
}

// Rods of radius 5 and length 50 whose axes cross at their middles, at `centre`, at the angle given
// between the first axis and the second: their common part has the volume 16 r³ / (3 sin angle).
Operands crossingRods(const Store& s, double angle, Vec3d centre = {0, 0, 0}, Vec3d first = {0, 0, 1},
                      Vec3d towards = {1, 0, 0}) {
    const Vec3d a = normalize(first);
    const Vec3d across = normalize(towards - a * dot(towards, a));
    const Vec3d b = a * std::cos(angle) + across * std::sin(angle);
    return {booleantest::rod(centre - a * 25, a, 5, 50, s).shape, booleantest::rod(centre - b * 25, b, 5, 50, s).shape};
}
double crossingRodsCommon(double angle) { return 16.0 * 125 / (3 * std::sin(angle)); }

// A rod of radius 5 and length 50 through the origin, its axis `angle` off the vertical, and the
// half-space z < 0 as a block 120 wide: the plane z = 0 cuts the rod in an ellipse through its
// middle, so either side holds half the rod, 25·25π, whatever the angle (below tan⁻¹ 5).
Operands slantedRodAndLowerHalf(const Store& s, double angle) {
    const Vec3d a{std::sin(angle) * 0.6, std::sin(angle) * 0.8, std::cos(angle)};
    return {booleantest::rod(a * -25, a, 5, 50, s).shape, box({-60, -60, -60}, {60, 60, 0}, s).shape};
}

class BooleanTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BooleanTable, BuildsAClosedValidSolidThatOutlivesItsOperands) {
    const TableCase& c = GetParam();
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const Operands operands = c.make(store);
    const BooleanResult result = performBooleanOperation(c.operation, operands.a, operands.b, *store);
    ASSERT_TRUE(result.shape.has_value());
    ASSERT_NE(*result.shape, operands.a);
    EXPECT_NEAR(solidtest::signedVolume(*store, *result.shape), c.volume, c.volume * c.relativeTolerance);

    store->removeShape(operands.a);
    store->removeShape(operands.b);
    EXPECT_EQ(store->shapeCount(), 1);
    // Pcurves end on their vertices within the store tolerance, except along traced or fitted
    // curves, whose pcurves meet them within the fit's tolerance.
    const double pcurveEnds = c.relativeTolerance > 1e-6 ? std::min(c.relativeTolerance, 1e-4) : tolerance;
    if (c.counts) {
        solidtest::expectClosedValidSolid(*store, *c.counts, pcurveEnds);
    } else {
        const auto counts = solidtest::TopologyCounts{store->faceCount(), store->edgeCount(), store->vertexCount()};
        solidtest::expectClosedValidSolid(*store, counts, pcurveEnds);
    }
    if (c.faces) {
        EXPECT_EQ(store->faceCount(), *c.faces);
    }
    EXPECT_EQ(solidtest::genusOf(*store), c.genus.value_or(0));
    EXPECT_NEAR(solidtest::signedVolume(*store, *result.shape), c.volume, c.volume * c.relativeTolerance);
}

const double exact = 1e-6;
const double draft = 0.08726646259971647;  // 5°

// Simpson's rule over [a, b] in n (even) steps: far finer than 1e-10 for the smooth integrands
// below.
template <class F>
double simpson(double a, double b, F&& f, int n = 2000) {
    double sum = f(a) + f(b);
    for (int k = 1; k < n; ++k) sum += (k % 2 == 1 ? 4 : 2) * f(a + (b - a) * k / n);
    return sum * (b - a) / (3.0 * n);
}

// What a rod of radius r across a turned rod of radius R (its axis at right angles, at height c
// below the turned rod's top, c < r ≤ R) takes off it: the common part of two crossing rods,
// 8 ∫_0^r √(r² − y²) √(R² − y²) dy (y = r sin t, so the integrand is smooth), less what of it lies
// above the top, ∫ 2 √(R² − y²) (√(r² − y²) − c) dy over |y| ≤ √(r² − c²).
double crossRodBreakingThroughTheTop(double r, double R, double c) {
    const double common = 8 * simpson(0, pi / 2, [&](double t) {
        const double y = r * std::sin(t);
        return r * std::cos(t) * std::sqrt(R * R - y * y) * r * std::cos(t);
    });
    const double reach = std::sqrt(r * r - c * c);
    const double above =
        simpson(-reach, reach, [&](double y) { return 2 * std::sqrt(R * R - y * y) * (std::sqrt(r * r - y * y) - c); });
    return common - above;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, BooleanTable,
    ::testing::Values(
        TableCase{"OverlappingBoxesSubtracted", BooleanOp::subtraction,
                  [](const Store& s) { return boxes(s, {1, 1, 1}, {3, 3, 3}); }, 7, exact,
                  solidtest::TopologyCounts{9, 21, 14}, {}, {}},
        TableCase{"OverlappingBoxesUnited", BooleanOp::union_,
                  [](const Store& s) { return boxes(s, {1, 1, 1}, {3, 3, 3}); }, 15, exact, {}, {}, {}},
        TableCase{"OverlappingBoxesIntersected", BooleanOp::intersection,
                  [](const Store& s) { return boxes(s, {1, 1, 1}, {3, 3, 3}); }, 1, exact,
                  solidtest::TopologyCounts{6, 12, 8}, {}, {}},
        TableCase{"CoplanarBoxesSubtracted", BooleanOp::subtraction,
                  [](const Store& s) { return boxes(s, {1, 0, 0}, {3, 2, 2}); }, 4, exact,
                  solidtest::TopologyCounts{6, 12, 8}, {}, {}},
        TableCase{"ThroughHole", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {10, 10, 10}, s).shape, cylinder({5, 5, -1}, 2, 11, s).shape};
                  },
                  1000 - 4 * pi * 10, exact, {}, 7, 1},
        TableCase{"BlindHole", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {10, 10, 10}, s).shape, cylinder({5, 5, 6}, 2, 11, s).shape};
                  },
                  1000 - 4 * pi * 4, exact, {}, 8, {}},
        TableCase{"BossUnited", BooleanOp::union_,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {10, 10, 10}, s).shape, cylinder({5, 5, 5}, 4.9, 15, s).shape};
                  },
                  1000 + 4.9 * 4.9 * pi * 5, exact, {}, 8, {}},
        TableCase{"PerpendicularCylindersIntersected", BooleanOp::intersection,
                  [](const Store& s) { return Operands{cylinder({0, 0, -10}, 5, 10, s).shape, cylinderAlongX(s)}; },
                  16.0 * 125 / 3, 1e-12, {}, {}, {}},
        TableCase{"EqualRodsCrossingSquareIntersected", BooleanOp::intersection,
                  [](const Store& s) { return crossingRods(s, pi / 2); }, crossingRodsCommon(pi / 2), 1e-12, {}, {}, {}},
        TableCase{"EqualRodsCrossingAt60DegreesIntersected", BooleanOp::intersection,
                  [](const Store& s) { return crossingRods(s, pi / 3); }, crossingRodsCommon(pi / 3), 1e-12, {}, {}, {}},
        TableCase{"EqualRodsCrossingAt35DegreesTurnedAndMovedIntersected", BooleanOp::intersection,
                  [](const Store& s) {
                      return crossingRods(s, 35 * pi / 180, {1.5, -2, 0.7}, {0.3, -0.5, 0.8}, {0.2, 0.9, 0.1});
                  },
                  crossingRodsCommon(35 * pi / 180), 1e-12, {}, {}, {}},
        TableCase{"SlantedRodBelowAPlaneAt20Degrees", BooleanOp::intersection,
                  [](const Store& s) { return slantedRodAndLowerHalf(s, 20 * pi / 180); }, 625 * pi, 1e-12, {}, {}, {}},
        TableCase{"SlantedRodAboveAPlaneAt50Degrees", BooleanOp::subtraction,
                  [](const Store& s) { return slantedRodAndLowerHalf(s, 50 * pi / 180); }, 625 * pi, 1e-12, {}, {}, {}},
        TableCase{"SlantedRodBelowAPlaneAt75Degrees", BooleanOp::intersection,
                  [](const Store& s) { return slantedRodAndLowerHalf(s, 75 * pi / 180); }, 625 * pi, 1e-12, {}, {}, {}},
        TableCase{"SlottedPlate", BooleanOp::subtraction,
                  [](const Store& s) {
                      const auto plate = booleantest::extruded(
                          booleantest::polygonLoop({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}}),
                          {booleantest::circleLoop({10, 5, 0}, 3, true)}, 0, 2, s);
                      return Operands{plate.shape, box({-1, 4, 1}, {21, 6, 3}, s).shape};
                  },
                  315.2253, 1e-6, {}, {}, 1},
        TableCase{"SphereLessARodThroughItsCentre", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{sphere(2, s).shape, cylinder({0, 0, -3}, 1, 3, s).shape};
                  },
                  21.7656, 1e-3, {}, {}, 1},
        TableCase{"RevolvedCylinderNotched", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{booleantest::revolvedCylinder(5, 0, 10, s).shape,
                                      box({-1, -6, 8}, {1, 6, 11}, s).shape};
                  },
                  745.6665, 1e-6, {}, {}, {}},
        TableCase{"TorusHalved", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{booleantest::torus(10, 2, s).shape, box({-13, -13, 0}, {13, 13, 3}, s).shape};
                  },
                  394.7842, 1e-6, {}, {}, 1},
        TableCase{"CylinderFlushWithTheBottomLeavingThroughASide", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{box({-35, -65, 0}, {-25, -55, 10}, s).shape, cylinder({-27, -60, 0}, 2.5, 5, s).shape};
                  },
                  1000 - 5 * (6.25 * pi - (6.25 * std::acos(0.8) - 3)), exact, {}, {}, {}},
        TableCase{"SphereLessASquareRod", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{sphere(5, s).shape, box({-2.5, -2.5, -6}, {2.5, 2.5, 6}, s).shape};
                  },
                  295.857313844, 1e-5, {}, {}, 1},
        TableCase{"ConeLessASquareRod", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{booleantest::revolvedAboutZ(booleantest::polygonLoop({{0, 0, 0}, {5, 0, 0}, {0, 0, 10}}), s).shape,
                                      box({-2.5, -2.5, -1}, {2.5, 2.5, 11}, s).shape};
                  },
                  // The cone less 10·(1 − r/5) over the square: 250π/3 − 250 + 2·4·(2.5³/3)(√2 + asinh 1).
                  250 * pi / 3 - 250 + 8 * (15.625 / 3) * (std::sqrt(2.0) + std::asinh(1.0)), 1e-3, {}, {}, 1},
        TableCase{"CylinderLessADraftedCylinder", BooleanOp::subtraction,
                  [](const Store& s) {
                      // A cylinder widening by 5° of draft from radius 2.5 at z = −1 to 4.9 at z = 11 leaves a
                      // thin ring of each cap.
                      const auto circle = booleantest::circleLoop({0, 0, -1}, 2.5);
                      const ShapeID tool = extrude(*s, circle.curves, {}, Plane{{0, 0, 1}, {0, 0, -1}}, 12,
                                                   Angle::rad(draft), circle.hints);
                      return Operands{cylinder({0, 0, 0}, 5, 10, s).shape, tool};
                  },
                  250 * pi - 6.25 * pi * (std::pow(1 + 11 * std::tan(draft), 3) - std::pow(1 + std::tan(draft), 3)) /
                                 (3 * std::tan(draft)),
                  1e-4, {}, {}, 1},
        // A rod r2 tilted 45° through the centre: one rim of the hole crosses the sphere's seam and
        // cuts the face by the graph, the other is a closed island among those cuts.
        TableCase{"SphereLessATiltedRodThroughItsCentre", BooleanOp::subtraction,
                  [](const Store& s) {
                      const Vec3d axis = normalize(Vec3d{1, 0, 1});
                      return Operands{sphere(5, s).shape, booleantest::rod(axis * -7, axis, 2, 14, s).shape};
                  },
                  4 * pi / 3 * std::pow(21.0, 1.5), 1e-5, {}, 2, 1},
        // The same rod through the middle of a cylinder r5 of height 10: its ends stay inside the
        // cylinder, by its rims, so traced cuts end on both rims and on the rod's ends. Beyond each
        // end a wedge of the rim is cut off from the rest: three pieces, the holed cylinder and two
        // wedges, so V − E + F − R = 0 + 2 + 2 (the table's genus, 1 − (V − E + F − R)/2, is −1).
        TableCase{"CylinderLessATiltedRodEndingInside", BooleanOp::subtraction,
                  [](const Store& s) {
                      const Vec3d axis = normalize(Vec3d{1, 0, 1});
                      return Operands{cylinder({0, 0, 0}, 5, 10, s).shape,
                                      booleantest::rod(Vec3d{0, 0, 5} + axis * -7, axis, 2, 14, s).shape};
                  },
                  630.97627403, 1e-5, {}, {}, -1},
        // A rod of radius 10 right across a turned rod of radius 15.5, 20 high, 8 below its top: it
        // breaks through the top, a disk turned about the axis, in two lines 12 apart, across the
        // seam's half-plane (along x) or beside it (along y). The lines run out of the disk before
        // they leave the rod's square of control points.
        TableCase{"TurnedRodLessACrossRodBreakingThroughItsTopAlongX", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{booleantest::revolvedCylinder(15.5, 0, 20, s).shape,
                                      booleantest::rod({-20, 0, 12}, {1, 0, 0}, 10, 40, s).shape};
                  },
                  pi * 15.5 * 15.5 * 20 - crossRodBreakingThroughTheTop(10, 15.5, 8), 1e-6, {}, {}, {}},
        TableCase{"TurnedRodLessACrossRodBreakingThroughItsTopAlongY", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{booleantest::revolvedCylinder(15.5, 0, 20, s).shape,
                                      booleantest::rod({0, -20, 12}, {0, 1, 0}, 10, 40, s).shape};
                  },
                  pi * 15.5 * 15.5 * 20 - crossRodBreakingThroughTheTop(10, 15.5, 8), 1e-6, {}, {}, {}},
        // A ball beside a cone's axis that some generators of the cone miss: the cut turns back where
        // generators touch the ball.
        TableCase{"ConeLessABallBesideItsAxis", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{booleantest::revolvedAboutZ(booleantest::polygonLoop({{0, 0, 0}, {5, 0, 0}, {0, 0, 10}}), s).shape,
                                      sphere(4, s, {2, 0, 5}).shape};
                  },
                  152.6213042808, 1e-5, {}, {}, {}},
        // Balls r0.2 on a unit box's top face, their centres below, on and above it: the plane cuts
        // each along one of its rows, from its seam round to it again.
        TableCase{"BoxLessABallSunkIntoItsTop", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {1, 1, 1}, s).shape, sphere(0.2, s, {0.3, 0.3, 0.95}).shape};
                  },
                  1 - ballBelow(0.2, 0.05), 1e-5, {}, {}, {}},
        TableCase{"BoxLessABallCentredOnItsTop", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {1, 1, 1}, s).shape, sphere(0.2, s, {0.3, 0.3, 1}).shape};
                  },
                  1 - ballBelow(0.2, 0), 1e-5, {}, {}, {}},
        TableCase{"BoxLessABallRisingFromItsTop", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {1, 1, 1}, s).shape, sphere(0.2, s, {0.3, 0.3, 1.05}).shape};
                  },
                  1 - ballBelow(0.2, -0.05), 1e-5, {}, {}, {}},
        TableCase{"SteppedBoxSubtracted", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {10, 10, 10}, s).shape, box({1, -1, 5}, {9, 9, 11}, s).shape};
                  },
                  640, exact, {}, 10, {}}),
    [](const ::testing::TestParamInfo<TableCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zintrel

namespace zintrel {
namespace {

struct StoreCounts {
    int64_t shapes, faces, edges, vertices;
    bool operator==(const StoreCounts&) const = default;
};

StoreCounts countsOf(const BRepDocument& store) {
    return {store.shapeCount(), store.faceCount(), store.edgeCount(), store.vertexCount()};
}

std::string operationFailure(const BooleanError& error) {
    const auto* failed = std::get_if<BooleanError::OperationFailed>(&error.value());
    return failed ? failed->message : "";
}

// Runs the operation expecting an operationFailed error with the message, and the store unchanged.
void expectOperationFailed(BRepDocument& store, BooleanOp operation, const Operands& operands,
                           const std::string& message) {
    const StoreCounts before = countsOf(store);
    try {
        boolean(store, operation, operands.a, operands.b);
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const BooleanError& error) {
        EXPECT_EQ(operationFailure(error), message);
    }
    EXPECT_EQ(countsOf(store), before);
}

TEST(BooleanEarlyReturns, DisjointBoxesLeaveTheBodyForASubtractionAndFailOtherwise) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const Operands operands = boxes(store, {5, 5, 5}, {6, 6, 6});
    const StoreCounts before = countsOf(*store);
    EXPECT_EQ(subtract(*store, operands.b, operands.a), operands.a);
    EXPECT_EQ(countsOf(*store), before);
    expectOperationFailed(*store, BooleanOp::union_, operands, "No intersection: shapes are disjoint");
    expectOperationFailed(*store, BooleanOp::intersection, operands, "No intersection: shapes are disjoint");
}

// A plate with a hole of radius 1.78 drawn as one circle, and a pin of radius 1.775 through the
// hole, clear of the plate: the pin and the plate are apart. Points spread over the plate's faces
// at (3.75, 3.75) and its mirror images lie in the hole, though outside the diamond through four
// points of its circle, and inside the pin: taken as points of the faces, they had the plate
// reaching into the pin, and every operation failed as though an intersection curve were missing.
TEST(BooleanEarlyReturns, APinThroughAPlatesHoleLeavesEachForASubtractionAndFailsOtherwise) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const double hole = 1.78;
    const double pin = 1.775;
    const ShapeID plate =
        booleantest::extruded(booleantest::polygonLoop({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}),
                              {booleantest::circleLoop({5, 5, 0}, hole, true)}, 0, 2, store)
            .shape;
    const ShapeID rod = cylinder({5, 5, -1}, pin, 3, store).shape;
    const StoreCounts before = countsOf(*store);
    EXPECT_EQ(subtract(*store, rod, plate), plate);
    EXPECT_EQ(subtract(*store, plate, rod), rod);
    EXPECT_EQ(countsOf(*store), before);
    EXPECT_NEAR(solidtest::signedVolume(*store, plate), 200 - 2 * pi * hole * hole, 1e-9 * 200);
    for (const Operands& operands : {Operands{plate, rod}, Operands{rod, plate}}) {
        expectOperationFailed(*store, BooleanOp::union_, operands, "No intersection: shapes are disjoint");
        expectOperationFailed(*store, BooleanOp::intersection, operands, "No intersection: shapes are disjoint");
    }
}

TEST(BooleanEarlyReturns, ABodyWithItselfLeavesNothingToSubtractAndItselfOtherwise) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const ShapeID a = box({0, 0, 0}, {2, 2, 2}, store).shape;
    const ShapeID twin = box({0, 0, 0}, {2, 2, 2}, store).shape;
    const BooleanResult nothing = performBooleanOperation(BooleanOp::subtraction, a, twin, *store);
    EXPECT_FALSE(nothing.shape.has_value());
    expectOperationFailed(*store, BooleanOp::subtraction, {a, twin}, "Subtraction leaves nothing of the body");
    expectOperationFailed(*store, BooleanOp::subtraction, {a, a}, "Subtraction leaves nothing of the body");

    EXPECT_NEAR(solidtest::signedVolume(*store, union_(*store, a, twin)), 8, 1e-9);
    const ShapeID common = intersect(*store, a, twin);
    EXPECT_NE(common, a);
    EXPECT_NEAR(solidtest::signedVolume(*store, common), 8, 1e-9);
}

TEST(BooleanEarlyReturns, ABodyInsideTheToolIsIntersectedToItselfAndSubtractedToNothing) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const ShapeID body = box({1, 1, 1}, {2, 2, 2}, store).shape;
    const ShapeID tool = box({0, 0, 0}, {3, 3, 3}, store).shape;
    const ShapeID common = intersect(*store, body, tool);
    EXPECT_NEAR(solidtest::signedVolume(*store, common), 1, 1e-9);
    store->removeShape(body);
    store->removeShape(tool);
    solidtest::expectClosedValidSolid(*store, {6, 12, 8}, 1e-6);

    const ShapeID body2 = box({1, 1, 1}, {2, 2, 2}, store).shape;
    const ShapeID tool2 = box({0, 0, 0}, {3, 3, 3}, store).shape;
    expectOperationFailed(*store, BooleanOp::subtraction, {body2, tool2}, "Subtraction leaves nothing of the body");
}

TEST(BooleanBadInput, UnknownShapesPassTheStoreErrorAndShapesWithoutFacesAreEmpty) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const ShapeID a = box({0, 0, 0}, {2, 2, 2}, store).shape;
    const ShapeID b = box({1, 1, 1}, {3, 3, 3}, store).shape;
    const ShapeID empty = store->addShape({});
    const ShapeID gone = box({0, 0, 0}, {1, 1, 1}, store).shape;
    store->removeShape(gone);
    const StoreCounts before = countsOf(*store);
    EXPECT_THROW(union_(*store, a, gone), DocumentError);
    EXPECT_THROW(subtract(*store, gone, a), DocumentError);
    const auto emptyShape = [&](const ShapeID& x, const ShapeID& y) {
        try {
            union_(*store, x, y);
        } catch (const BooleanError& error) {
            const auto* e = std::get_if<BooleanError::EmptyShape>(&error.value());
            return e ? e->message : "";
        }
        return std::string();
    };
    EXPECT_EQ(emptyShape(empty, b), "Shape A has no faces");
    EXPECT_EQ(emptyShape(a, empty), "Shape B has no faces");
    EXPECT_EQ(countsOf(*store), before);
}

TEST(FaceSelection, KeepsWhatEachOperationNeedsAndNeverTheToolsCopyOfSharedBoundary) {
    using C = FaceClassification;
    struct Row {
        C classification;
        bool union_a, union_b, subtract_a, subtract_b, intersect_a, intersect_b;
    };
    const Row rows[] = {{C::outside(), true, true, true, false, false, false},
                        {C::inside(), false, false, false, true, true, true},
                        {C::onBoundary(true), true, false, false, false, true, false},
                        {C::onBoundary(false), false, false, true, false, false, false}};
    for (const Row& r : rows) {
        EXPECT_EQ(shouldKeepFace(r.classification, FaceSource::a, BooleanOp::union_), r.union_a);
        EXPECT_EQ(shouldKeepFace(r.classification, FaceSource::b, BooleanOp::union_), r.union_b);
        EXPECT_EQ(shouldKeepFace(r.classification, FaceSource::a, BooleanOp::subtraction), r.subtract_a);
        EXPECT_EQ(shouldKeepFace(r.classification, FaceSource::b, BooleanOp::subtraction), r.subtract_b);
        EXPECT_EQ(shouldKeepFace(r.classification, FaceSource::a, BooleanOp::intersection), r.intersect_a);
        EXPECT_EQ(shouldKeepFace(r.classification, FaceSource::b, BooleanOp::intersection), r.intersect_b);
    }
}

}  // namespace
}  // namespace zintrel

namespace zintrel {
namespace {

// The tool's faces, turned inside out, bound a cavity: the result is a valid solid of both shells.
TEST(BooleanEarlyReturns, AToolWhollyInsideTheBodyLeavesACavity) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const ShapeID body = box({0, 0, 0}, {10, 10, 10}, store).shape;
    const ShapeID tool = box({4, 4, 4}, {6, 6, 6}, store).shape;
    const ShapeID result = subtract(*store, tool, body);
    EXPECT_NEAR(solidtest::signedVolume(*store, result), 992, 1e-9);
    store->removeShape(body);
    store->removeShape(tool);
    solidtest::expectClosedValidSolid(*store, {12, 24, 16}, 1e-6);
}

}  // namespace
}  // namespace zintrel

namespace zintrel {
namespace {

// A box [0, 1]³ whose faces carry plane hints, the hint of one face (x = 0 unless named; none for
// an index past the last) with an origin that is not a number, as a damaged file may hold it: no
// intersection with that face can be found.
ShapeID boxWithADamagedHint(BRepDocument& store, size_t damaged = 4) {
    std::vector<TrimmedFace> faces = solidtest::unitBoxFaces(tolerance);
    for (size_t f = 0; f < faces.size(); ++f) {
        const auto& frame = solidtest::unitBoxFrames[f];
        const Vec3d origin = f == damaged ? Vec3d{std::nan(""), 0, 0} : frame.origin;
        faces[f].surfaceHint = SurfaceGeometry::Plane{origin, frame.u, frame.v, {0, 1}, {0, 1}};
    }
    return buildSolidWithTiming(store, std::move(faces), 1e-4).shape;
}

// Every operation on the pair fails with the case of `expected` (its message aside), the message
// holding each of the texts, and leaves the store exactly as it was.
void expectFailureChangingNothing(BRepDocument& store, const ShapeID& body, const ShapeID& tool,
                                  const BooleanError::Case& expected, const std::vector<std::string>& texts) {
    const BRepSnapshot before = store.snapshot();
    for (const BooleanOp operation : {BooleanOp::subtraction, BooleanOp::union_, BooleanOp::intersection}) {
        try {
            performBooleanOperation(operation, body, tool, store);
            ADD_FAILURE() << "no error";
        } catch (const BooleanError& error) {
            EXPECT_EQ(error.value().index(), expected.index()) << error.what();
            const std::string message = std::visit([](const auto& c) { return c.message; }, error.value());
            for (const std::string& text : texts) EXPECT_NE(message.find(text), std::string::npos) << message;
        }
        EXPECT_TRUE(store.snapshot() == before);
    }
}

void expectSSIFailureChangingNothing(BRepDocument& store, const ShapeID& body, const ShapeID& tool,
                                     const std::string& text) {
    expectFailureChangingNothing(store, body, tool, BooleanError::SSIFailure{}, {text});
}

// A rod along the box's top front edge notches it: its cuts on the box's top and front and on both
// ends make one loop round the rod. Without the cut on the damaged face x = 0 the rod's cuts along
// the edge end inside the rod's face, so the operation fails with a typed error, changing nothing,
// rather than build from faces cut short.
TEST(BooleanBadInput, CutsThatDoNotCloseFailWithATypedError) {
    BRepDocument store(tolerance);
    const ShapeID body = boxWithADamagedHint(store);
    const ShapeID rod = booleantest::rod({-0.5, 0, 1}, {1, 0, 0}, 0.2, 2, std::shared_ptr<BRepDocument>(&store, [](auto*) {}))
                            .shape;
    expectSSIFailureChangingNothing(store, body, rod, "end inside it at");
}

// A ball r0.2 centred on the box's top face off its middle pierces that face alone, in one closed
// loop. With the face's hint damaged (its index, 1) the loop is not found, and no cut ends inside
// a face; a single sample of the face (its middle, outside the ball) and of the ball (outside the
// box) would find the solids apart and hand back the body unchanged. Points spread over the face
// find it inside the ball, and every operation fails with a typed error, changing nothing. With
// the hint sound, the loop is found and the half ball is cut away.
TEST(BooleanBadInput, ALoopMissedWithinOneFaceFailsWithATypedError) {
    BRepDocument store(tolerance);
    const auto shared = std::shared_ptr<BRepDocument>(&store, [](auto*) {});
    const ShapeID body = boxWithADamagedHint(store, 1);
    const ShapeID ball = sphere(0.2, shared, {0.3, 0.3, 1}).shape;
    expectSSIFailureChangingNothing(store, body, ball, "though no intersection curve cuts it");
    const ShapeID sound = boxWithADamagedHint(store, solidtest::unitBoxFrames.size());
    EXPECT_NEAR(solidtest::signedVolume(store, subtract(store, ball, sound)), 1 - ballBelow(0.2, 0), 1e-6);
}

// A block 4 × 4 × 2 with a round hole through it, notched at one corner by a box. In a copy of the
// store whose top face has lost its hole's (u, v) curves (as a damaged file may hold it), the top
// cannot be cut: cut with the hole left out, it would cover the hole. Every operation fails with
// splittingFailure naming the face, and the store is exactly as it was. The sound store gives the
// notched block.
TEST(BooleanBadInput, AFaceThatCannotBeCutFailsWithATypedErrorChangingNothing) {
    const Store sound = std::make_shared<BRepDocument>(tolerance);
    const booleantest::Operand body = booleantest::extruded(
        booleantest::polygonLoop({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}),
        {booleantest::circleLoop({3, 3, 0}, 0.5, true)}, 0, 2, sound);
    const ShapeID tool = box({-1, -1, 1}, {1, 1, 3}, sound).shape;
    BRepMaps maps = sound->snapshot().maps();
    for (const FaceID& id : body.faces) {
        const Face face = sound->face(id);
        if (face.holeLoops.empty() || sound->surfaceGeometry(id).controlPoints().front().front().z < 1) continue;
        for (const CoedgeID& coedge : sound->loop(face.holeLoops.front()).coedges)
            maps.pcurves.erase(sound->coedge(coedge).pcurve);
    }
    BRepDocument damaged(BRepSnapshot(std::move(maps)), tolerance);
    expectFailureChangingNothing(damaged, body.shape, tool, BooleanError::SplittingFailure{},
                                 {"of shape A: A hole of a face to cut has no parameter curves"});
    EXPECT_NEAR(solidtest::signedVolume(*sound, subtract(*sound, tool, body.shape)), 32 - pi * 0.25 * 2 - 1,
                1e-6);
}

// A block 10 × 10 × 10 with a round hole through it near one corner, and a box 2 × 2 × 2 wholly
// inside it, touching nothing (a cavity once subtracted). Copies of the store with one record lost
// or garbled, as a damaged file may hold them: the operation would have to do without a face, read
// a loop with a gap in it, leave a hole out of a face or classify a face by a point that is not on
// it, and each of those can make a wrong solid look made. Every operation fails with a typed error
// naming the face and the fault instead, and the store is exactly as it was. The sound store gives
// the block with its hole and cavity.
TEST(BooleanBadInput, DamagedRecordsFailWithATypedErrorNamingTheFaceChangingNothing) {
    const Store sound = std::make_shared<BRepDocument>(tolerance);
    const booleantest::Operand body =
        booleantest::extruded(booleantest::polygonLoop({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}),
                              {booleantest::circleLoop({7, 7, 0}, 1, true)}, 0, 10, sound);
    const booleantest::Operand tool = box({2, 2, 4}, {4, 4, 6}, sound);
    const auto faceAt = [&](const booleantest::Operand& operand, double z) {
        for (size_t k = 0; k < operand.faces.size(); ++k) {
            const NURBSSurface surface = sound->surfaceGeometry(operand.faces[k]);
            const auto& net = surface.controlPoints();
            if (std::abs(net.front().front().z - z) < 1e-9 && std::abs(net.back().back().z - z) < 1e-9)
                return k;
        }
        ADD_FAILURE() << "no face at z = " << z;
        return size_t{0};
    };
    const Face bodyTop = sound->face(body.faces[faceAt(body, 10)]);
    const Face bodyBottom = sound->face(body.faces[faceAt(body, 0)]);
    const Edge bottomEdge =
        sound->edge(sound->coedge(sound->loop(bodyBottom.outerLoop).coedges.front()).edge);
    const size_t toolTop = faceAt(tool, 6);
    const std::string toolTopName = "Face " + std::to_string(toolTop) + " of shape B: ";

    struct Case {
        std::string name;
        std::function<void(BRepMaps&)> damage;
        BooleanError::Case expected;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases{
        {"a face of the tool's shell not in the store",
         [&](BRepMaps& m) { m.faces.erase(tool.faces[toolTop]); },
         BooleanError::SplittingFailure{},
         {toolTopName + "its shell lists " + tool.faces[toolTop].description() +
          ", which is not in the store"}},
        {"a face's surface not in the store",
         [&](BRepMaps& m) { m.surfaces.erase(sound->face(tool.faces[toolTop]).surface); },
         BooleanError::SplittingFailure{},
         {toolTopName + "A face to cut has no surface in the store"}},
        {"an edge of the body's bottom not in the store",
         [&](BRepMaps& m) { m.edges.erase(bottomEdge.id); },
         BooleanError::SplittingFailure{},
         {"of shape A: The outer loop of a face cannot be read: its coedge ", "has no edge in the store"}},
        {"the curve of an edge of the body's bottom not in the store",
         [&](BRepMaps& m) { m.curves.erase(bottomEdge.curve); },
         BooleanError::SplittingFailure{},
         {"of shape A: The outer loop of a face cannot be read: its coedge ",
          "has no curve in the store for its edge"}},
        {"the hole loop of the body's top not in the store",
         [&](BRepMaps& m) { m.loops.erase(bodyTop.holeLoops.front()); },
         BooleanError::SplittingFailure{},
         {"Face " + std::to_string(faceAt(body, 10)) +
          " of shape A: The hole 0 of a face cannot be read: its loop (" +
          bodyTop.holeLoops.front().description() + ") is not in the store"}},
        // The face's (u, v) curves run along a line far off its surface's patch: no point of the
        // face can be shown inside them, and their centroid is no point of the face.
        {"the (u, v) curves of the tool's top lying off it",
         [&](BRepMaps& m) {
             const auto& coedges = sound->loop(sound->face(tool.faces[toolTop]).outerLoop).coedges;
             for (size_t k = 0; k < coedges.size(); ++k) {
                 const Pcurve2DID id = sound->coedge(coedges[k]).pcurve;
                 const double u = 100 + static_cast<double>(k);
                 m.pcurves.insertOrAssign(
                     id, Pcurve2D{id, NURBSCurve2D::line({u, 100}, {u + 0.5, 100}, tolerance)});
             }
         },
         BooleanError::ClassificationFailure{},
         {toolTopName +
          "A piece of a face has no point to classify it by: no point of its surface can be shown to "
          "lie inside its loops"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepMaps maps = sound->snapshot().maps();
        c.damage(maps);
        BRepDocument damaged(BRepSnapshot(std::move(maps)), tolerance);
        expectFailureChangingNothing(damaged, body.shape, tool.shape, c.expected, c.texts);
    }
    EXPECT_NEAR(solidtest::signedVolume(*sound, subtract(*sound, tool.shape, body.shape)), 1000 - pi * 10 - 8,
                1e-6);
}

// A sphere less a cylinder drafted 5° outwards from z = −4 to 4: the tool's bottom lies inside the
// sphere (its section there is the smaller), and above z ≈ 2.97 the tool is wider than the sphere,
// which leaves its cap above z = 4 apart from the rest. Rays from the tool's bottom pass through the
// sphere's pole and must count it. The result is both pieces, closed and valid.
TEST(BooleanRays, AHitOnAPoleCountsAsACrossing) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const ShapeID ball = sphere(5, store).shape;
    const ShapeID tool = booleantest::rod({0, 0, -4}, {0, 0, 1}, 2.5, 8, store, Angle::rad(draft)).shape;
    const ShapeID result = subtract(*store, tool, ball);
    store->removeShape(ball);
    store->removeShape(tool);
    for (const BRepValidationError& finding : store->validate()) ADD_FAILURE() << finding.description();
    EXPECT_EQ(store->coedgeCount(), 2 * store->edgeCount());
    // The cap above z = 4 (height 1) and the sphere below the tool's wall, less the tool's part.
    const double k = std::tan(draft);
    const double c = 1 + 4 * k;
    const double a2 = 6.25 * k * k + 1, a1 = 12.5 * k * c, a0 = 6.25 * c * c - 25;
    const double z = (-a1 + std::sqrt(a1 * a1 - 4 * a2 * a0)) / (2 * a2);
    const double drafted = pi * 6.25 * (std::pow(c + k * z, 3) - std::pow(1.0, 3)) / (3 * k);
    const double band = pi * ((25 * 4 - 64.0 / 3) - (25 * z - z * z * z / 3));
    EXPECT_NEAR(solidtest::signedVolume(*store, result), 500 * pi / 3 - drafted - band, 1e-6);
}

// A box inside a revolved cylinder, centred on the half-plane of the cylinder's seam: rays cast from
// the box's faces meet the cylinder exactly on its seam, which is no edge there. The box is wholly
// inside: it is the intersection, and subtracting the cylinder leaves nothing of it.
TEST(BooleanRays, AHitOnTheSeamOfAFullTurnCountsAsACrossing) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const ShapeID inner = box({0.5, -0.5, 4}, {1.5, 0.5, 6}, store).shape;
    const ShapeID cylinder = booleantest::revolvedCylinder(5, 0, 10, store).shape;
    EXPECT_NEAR(solidtest::signedVolume(*store, intersect(*store, inner, cylinder)), 2, 1e-9);
    expectOperationFailed(*store, BooleanOp::subtraction, {inner, cylinder}, "Subtraction leaves nothing of the body");
}

// ---- Faces noted as oriented ------------------------------------------------------------------

// The profile's rectangle [x0, x1] × [z0, z1] in the plane y = 0 turned about the z axis through the
// angle, which may be negative: then every loop of the solid runs the other way round.
ShapeID revolvedRectangle(const Store& store, double x0, double x1, double z0, double z1, double degrees) {
    const booleantest::HintedLoop profile = booleantest::polygonLoop({{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}});
    return revolve(*store, profile.curves, {}, Plane{{0, -1, 0}, {0, 0, 0}}, Axis{{0, 0, 0}, {0, 0, 1}},
                   Angle::rad(degrees * pi / 180), profile.hints);
}

// A boolean notes the faces of its result whose loops need no turning, and the next one that reads
// such a face whole leaves its loops as they are without summing their areas again. That must change
// nothing: each series makes the same store, byte for byte, when every note is dropped between its
// operations (a loop written back as it was drops them all). The series hold bodies revolved through
// negative turns, whose loops the orientation pass turns, unions and intersections whose tool faces
// are kept, and holes drilled one after another, whose walls are noted cut after cut, and so are the
// faces they are drilled through: the next cut's pieces of those take the earlier holes as noted.
TEST(BooleanNotes, FacesNotedAsOrientedMakeTheSameStoreAsFacesOrientedAgain) {
    using Step = std::function<ShapeID(const Store&, const ShapeID&)>;
    struct Series {
        const char* name;
        std::function<ShapeID(const Store&)> start;
        std::vector<Step> steps;
        bool notesFaces;  // whether faces of the result are noted (the path under test is taken)
        bool notesDrilledFaces = false;  // whether every face with holes is, though cut at each step
    };
    const auto drill = [](double x, double y, double radius) {
        return Step([=](const Store& s, const ShapeID& body) {
            return subtract(*s, cylinder({x, y, -1}, radius, 11, s).shape, body);
        });
    };
    const auto unite = [](Vec3d lo, Vec3d hi) {
        return Step([=](const Store& s, const ShapeID& body) { return union_(*s, body, box(lo, hi, s).shape); });
    };
    const auto keepWithin = [](Vec3d lo, Vec3d hi) {
        return Step([=](const Store& s, const ShapeID& body) { return intersect(*s, body, box(lo, hi, s).shape); });
    };
    const std::vector<Series> table{
        {"holes drilled one after another",
         [](const Store& s) { return box({0, 0, 0}, {10, 10, 10}, s).shape; },
         {drill(2, 2, 1), drill(5, 5, 1.5), drill(8, 2, 1), drill(2, 8, 1), drill(8, 8, 1)},
         true,
         true},
        {"a ring turned the other way round, drilled and united",
         [](const Store& s) { return revolvedRectangle(s, 20, 40, 0, 10, -360); },
         {drill(30 * std::cos(0.3), 30 * std::sin(0.3), 3), drill(-30 * std::sin(0.3), 30 * std::cos(0.3), 3),
          unite({25, -5, 5}, {45, 5, 15}), drill(-30, 0, 3)},
         false},
        {"200 degrees turned back, cut and kept within a box",
         [](const Store& s) { return revolvedRectangle(s, 5, 15, 0, 10, -200); },
         {Step([](const Store& s, const ShapeID& body) {
              return subtract(*s, box({-20, -2, 2}, {20, 2, 20}, s).shape, body);
          }),
          keepWithin({-20, -20, -5}, {20, 20, 8}), drill(0, -10, 1)},
         false},
        {"boxes united, drilled blind, and a boss turned back united",
         [](const Store& s) { return box({0, 0, 0}, {10, 10, 10}, s).shape; },
         {unite({5, 5, 5}, {15, 15, 15}),
          Step([](const Store& s, const ShapeID& body) {
              return subtract(*s, cylinder({2, 2, 5}, 1, 15, s).shape, body);
          }),
          Step([](const Store& s, const ShapeID& body) {
              return union_(*s, body, revolvedRectangle(s, 0, 2, 9, 12, -360));
          }),
          drill(12, 12, 1.5)},
         false},
    };
    for (const Series& series : table) {
        const auto run = [&](bool dropNotes) {
            const UUID::ScopedDeterministicSeed seed(7);
            const Store store = std::make_shared<BRepDocument>(tolerance);
            ShapeID body = series.start(store);
            for (const Step& step : series.steps) {
                body = step(store, body);
                if (!dropNotes) continue;
                const Face face = store->face(booleantest::operandOf(store, body).faces.front());
                const Loop loop = store->loop(face.outerLoop);
                store->addLoop(loop.id, loop.coedges, loop.face, loop.isOuter);
            }
            std::size_t noted = 0;
            std::size_t drilled = 0;  // faces with holes
            std::size_t drilledNoted = 0;
            for (const FaceID& face : booleantest::operandOf(store, body).faces) {
                const bool isNoted = store->isOrientedFace(face);
                noted += isNoted;
                if (store->face(face).holeLoops.empty()) continue;
                ++drilled;
                drilledNoted += isNoted;
            }
            return std::tuple{PayloadEncoder().encode(store->snapshot()), noted, drilled, drilledNoted};
        };
        const auto [kept, notedWhenKept, drilled, drilledNoted] = run(false);
        const auto [dropped, notedWhenDropped, drilledWhenDropped, drilledNotedWhenDropped] = run(true);
        EXPECT_TRUE(kept == dropped) << series.name;
        EXPECT_EQ(notedWhenDropped, 0U) << series.name;
        EXPECT_EQ(drilledNotedWhenDropped, 0U) << series.name;
        EXPECT_EQ(drilled, drilledWhenDropped) << series.name;
        if (series.notesFaces) {
            EXPECT_GT(notedWhenKept, 0U) << series.name;
        }
        if (series.notesDrilledFaces) {
            EXPECT_GT(drilled, 0U) << series.name;
            EXPECT_EQ(drilledNoted, drilled) << series.name;
        }
    }
}

// A torus R5 r1.5 about z (its seam in y = 0, x > 0) and a box whose sides pass through the axis,
// taking a quarter or a half of it: each side meets the torus along meridian circles, on its seam
// or a quarter turn from it. Every operation in both orders is a closed valid solid whose STL admesh
// finds clean, its volume from the torus's 2π²Rr² and the box's.
TEST(TorusCutThroughItsAxis, EveryOperationInBothOrdersIsAClosedValidSolidOfTheExactVolume) {
    const double torus = 2 * pi * pi * 5 * 1.5 * 1.5;
    struct Cut {
        std::string name;
        Vec3d lo, hi;
        double share;  // of the torus inside the box
    };
    const std::vector<Cut> cuts{
        {"quarter from the seam", {0, 0, -5}, {10, 10, 5}, 0.25},
        {"quarter up to the seam", {0, -10, -5}, {10, 0, 5}, 0.25},
        {"quarter across from the seam", {-10, -10, -5}, {0, 0, 5}, 0.25},
        {"half from the seam", {-10, 0, -5}, {10, 10, 5}, 0.5},
        {"half around the seam", {0, -10, -5}, {10, 10, 5}, 0.5},
    };
    struct Operation {
        std::string name;
        BooleanOp operation;
        bool boxFirst;
    };
    const std::vector<Operation> operations{
        {"torus less box", BooleanOp::subtraction, false}, {"box less torus", BooleanOp::subtraction, true},
        {"torus and box", BooleanOp::union_, false},       {"box and torus", BooleanOp::union_, true},
        {"torus with box", BooleanOp::intersection, false}, {"box with torus", BooleanOp::intersection, true},
    };
    for (const Cut& cut : cuts) {
        const Vec3d size = cut.hi - cut.lo;
        const double boxVolume = size.x * size.y * size.z;
        const double inside = torus * cut.share;
        for (const Operation& operation : operations) {
            SCOPED_TRACE(cut.name + ": " + operation.name);
            const Store store = std::make_shared<BRepDocument>(tolerance);
            const ShapeID ring = booleantest::torus(5, 1.5, store).shape;
            const ShapeID block = box(cut.lo, cut.hi, store).shape;
            std::optional<ShapeID> result;
            try {
                result = operation.boxFirst ? performBooleanOperation(operation.operation, block, ring, *store).shape
                                            : performBooleanOperation(operation.operation, ring, block, *store).shape;
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
                continue;
            }
            ASSERT_TRUE(result.has_value());
            double volume = inside;
            if (operation.operation == BooleanOp::union_) volume = boxVolume + torus - inside;
            if (operation.operation == BooleanOp::subtraction) volume = operation.boxFirst ? boxVolume - inside : torus - inside;
            store->removeShape(ring);
            store->removeShape(block);
            EXPECT_NEAR(solidtest::signedVolume(*store, *result), volume, 1e-9 * (boxVolume + torus));
            solidtest::expectClosedValidSolid(*store, {store->faceCount(), store->edgeCount(), store->vertexCount()}, 1e-6);
            tessellationtest::expectMeshExportsClean(*store, cut.name, 1, false);
        }
    }
}

}  // namespace
}  // namespace zintrel
