// Booleans of solids whose faces touch, as a user makes them with the kernel's makers: a box against
// another moved by half steps (faces in contact over all or part of their area, edges or corners in
// contact, overlaps with one or two pairs of faces flush, one box inside the other touching its
// faces), and plates cut or built on by cylinders and filleted profiles whose caps lie in the
// plate's faces. All three operations in both orders: every result is a closed valid solid that
// outlives its operands, the volumes add up (V(A − B) + V(A ∩ B) = V(A), V(A ∪ B) = V(A) + V(B) −
// V(A ∩ B)) to 1e-9 relative, the union does not depend on the operands' order, and no operation
// reports success with a result that is not a solid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {

using booleantest::pi;
using booleantest::tolerance;
using Store = std::shared_ptr<BRepDocument>;
using Maker = std::function<ShapeID(const Store&)>;

const char* nameOf(BooleanOp operation) {
    switch (operation) {
        case BooleanOp::union_:
            return "union";
        case BooleanOp::subtraction:
            return "subtraction";
        case BooleanOp::intersection:
            return "intersection";
    }
    return "";
}

// What one operation made: the volume and face count of its result (the body itself for a
// subtraction that changes nothing), or the typed error it failed with.
struct Outcome {
    std::optional<double> volume;
    int64_t faces = 0;
    int64_t genus = 0;
    std::optional<BooleanError::Case> error;
    std::string what;
};

// Two operands made in that order in a store of their own.
struct OperandPair {
    Store store;
    ShapeID a;
    ShapeID b;
};

OperandPair operandPairOf(const Maker& makeA, const Maker& makeB) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const ShapeID a = makeA(store);
    const ShapeID b = makeB(store);
    return {store, a, b};
}

// A op B in a copy of the operands' store, so that the operations on one pair start alike without
// making it again (making the boxes for each operation was a sixth of the box grid's time). A
// result other than an operand must be a closed valid solid once the operands are gone; an error
// must be the boolean's own.
Outcome run(BooleanOp operation, const OperandPair& operands) {
    const Store store = booleantest::copyOf(*operands.store);
    const ShapeID a = operands.a;
    const ShapeID b = operands.b;
    Outcome outcome;
    try {
        const BooleanResult result = performBooleanOperation(operation, a, b, *store);
        if (!result.shape) return outcome;  // a subtraction that leaves nothing
        outcome.volume = solidtest::signedVolume(*store, *result.shape);
        // An operand handed back as the result stays as it was made.
        if (*result.shape == a || *result.shape == b) {
            outcome.faces = store->shell(store->shape(*result.shape).shells.front()).faces.size();
            outcome.genus = 0;
            return outcome;
        }
        store->removeShape(a);
        store->removeShape(b);
        solidtest::expectClosedValidSolid(
            *store, {store->faceCount(), store->edgeCount(), store->vertexCount()}, 1e-6);
        outcome.faces = store->faceCount();
        outcome.genus = solidtest::genusOf(*store);
        EXPECT_NEAR(solidtest::signedVolume(*store, *result.shape), *outcome.volume,
                    1e-12 * std::abs(*outcome.volume));
    } catch (const BooleanError& error) {
        outcome.error = error.value();
        outcome.what = error.what();
    }
    return outcome;
}

bool failedAs(const Outcome& outcome, const BooleanError::Case& expected) {
    return outcome.error && outcome.error->index() == expected.index();
}

// ---- Boxes against boxes -------------------------------------------------------------------------

struct Box {
    Vec3d lo;
    Vec3d hi;
    double volume() const { return (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z); }
    Maker maker() const {
        return [lo = lo, hi = hi](const Store& s) { return booleantest::box(lo, hi, s).shape; };
    }
};

// How two boxes lie: the volume they share and whether they touch over an area of a face.
struct Contact {
    double common = 1;
    bool faceContact = false;
};

Contact contactOf(const Box& a, const Box& b) {
    Contact c;
    int touching = 0;
    for (int k = 0; k < 3; ++k) {
        const double overlap = std::min(a.hi[k], b.hi[k]) - std::max(a.lo[k], b.lo[k]);
        if (overlap < 0) return {0, false};
        if (overlap == 0) ++touching;
        c.common *= overlap;
    }
    c.faceContact = touching == 1;
    return c;
}

// All three operations of the pair in both orders, against the exact volumes.
void expectBoxBooleansAddUp(const Box& a, const Box& b) {
    const Contact contact = contactOf(a, b);
    const double common = contact.common;
    const std::string where = "A " + formatVector(a.lo) + " … " + formatVector(a.hi) + ", B " +
                              formatVector(b.lo) + " … " + formatVector(b.hi);
    SCOPED_TRACE(where);
    std::optional<Outcome> unions[2];
    for (int order = 0; order < 2; ++order) {
        const Box& first = order == 0 ? a : b;
        const Box& second = order == 0 ? b : a;
        const OperandPair operands = operandPairOf(first.maker(), second.maker());
        for (const BooleanOp operation :
             {BooleanOp::union_, BooleanOp::subtraction, BooleanOp::intersection}) {
            SCOPED_TRACE(std::string(nameOf(operation)) + (order == 0 ? " of A and B" : " of B and A"));
            const Outcome outcome = run(operation, operands);
            switch (operation) {
                case BooleanOp::union_:
                    if (common > 0 || contact.faceContact) {
                        ASSERT_TRUE(outcome.volume) << outcome.what;
                        EXPECT_NEAR(*outcome.volume, a.volume() + b.volume() - common,
                                    1e-9 * (a.volume() + b.volume()));
                        EXPECT_EQ(outcome.genus, 0);
                    } else {
                        // Solids that meet along an edge or at a point at most make no one solid.
                        EXPECT_TRUE(failedAs(outcome, BooleanError::OperationFailed{})) << outcome.what;
                    }
                    unions[order] = outcome;
                    break;
                case BooleanOp::subtraction: {
                    const double left = first.volume() - common;
                    if (left <= 0) {
                        EXPECT_FALSE(outcome.volume) << outcome.what;
                        EXPECT_FALSE(outcome.error) << outcome.what;
                    } else {
                        ASSERT_TRUE(outcome.volume) << outcome.what;
                        EXPECT_NEAR(*outcome.volume, left, 1e-9 * first.volume());
                    }
                    break;
                }
                case BooleanOp::intersection:
                    if (common > 0) {
                        ASSERT_TRUE(outcome.volume) << outcome.what;
                        EXPECT_NEAR(*outcome.volume, common, 1e-9 * common);
                    } else {
                        EXPECT_TRUE(failedAs(outcome, BooleanError::OperationFailed{})) << outcome.what;
                    }
                    break;
            }
        }
    }
    // The union does not depend on the order of its operands.
    if (unions[0]->volume && unions[1]->volume) {
        EXPECT_NEAR(*unions[0]->volume, *unions[1]->volume, 1e-9 * *unions[0]->volume);
        EXPECT_EQ(unions[0]->faces, unions[1]->faces);
    }
}

struct Placement {
    const char* name;
    Box a;
    Box b;
};

void PrintTo(const Placement& p, std::ostream* os) {
    *os << p.name;
}

class BoxesInContact : public ::testing::TestWithParam<Placement> {};

TEST_P(BoxesInContact, EveryOperationInEitherOrderMakesAClosedSolidWhoseVolumesAddUp) {
    expectBoxBooleansAddUp(GetParam().a, GetParam().b);
}

const Box unit2{{0, 0, 0}, {2, 2, 2}};
Box moved(Box box, Vec3d by) {
    return {box.lo + by, box.hi + by};
}

INSTANTIATE_TEST_SUITE_P(
    Faces, BoxesInContact,
    ::testing::Values(
        // A plate and an upright on its top along one side: the upright's bottom covers part of the
        // plate's top, its sides run on from the plate's.
        Placement{"LBracket", {{0, 0, 0}, {10, 10, 2}}, {{0, 0, 2}, {2, 10, 10}}},
        // A boss on the plate's top whose side is flush with the plate's side, and one overhanging
        // that side, and one in the middle.
        Placement{"BossFlushWithTheSide", {{0, 0, 0}, {10, 10, 2}}, {{0, 3, 2}, {4, 7, 5}}},
        Placement{"BossOverhangingTheSide", {{0, 0, 0}, {10, 10, 2}}, {{-1, 3, 2}, {4, 7, 5}}},
        Placement{"BossInTheMiddle", {{0, 0, 0}, {10, 10, 2}}, {{3, 3, 2}, {7, 7, 5}}},
        Placement{"BossAtACorner", {{0, 0, 0}, {10, 10, 2}}, {{0, 0, 2}, {4, 4, 5}}},
        // Two boxes side by side, the second moved along the shared face by half and by all of its
        // width, and stepped up by half its height.
        Placement{"SideBySideShifted", unit2, moved(unit2, {2, 1, 0})},
        Placement{"SideBySideStepped", unit2, moved(unit2, {2, 0.5, 1})},
        Placement{"SideBySideWhole", unit2, moved(unit2, {2, 0, 0})},
        // Overlaps with one pair of faces flush, and with two.
        Placement{"OverlapOneFlush", unit2, moved(unit2, {-1.5, 0, 0.5})},
        Placement{"OverlapTwoFlush", unit2, moved(unit2, {1, 0, 0})},
        Placement{"OverlapNoneFlush", unit2, moved(unit2, {1, 0.5, -1.5})},
        // Edge and corner contact: the union is no one solid.
        Placement{"AlongAnEdge", unit2, moved(unit2, {2, 2, 0.5})},
        Placement{"AtACorner", unit2, moved(unit2, {2, 2, 2})},
        // A box inside the other touching one, two and three of its faces from inside, and the two
        // the same.
        Placement{"InsideOnOneFace", unit2, Box{{0.5, 0.5, 0}, {1.5, 1.5, 1}}},
        Placement{"InsideOnTwoFaces", unit2, Box{{0, 0.5, 0}, {1, 1.5, 1}}},
        Placement{"InsideOnThreeFaces", unit2, Box{{1, 1, 1}, {2, 2, 2}}},
        Placement{"Identical", unit2, unit2}),
    [](const ::testing::TestParamInfo<Placement>& param) { return std::string(param.param.name); });

// Every placement of a box moved by half steps against another of the same size (faces in contact
// over the whole or part of their area, edges and corners in contact, overlaps flush in one, two or
// three directions, apart), and of a box half that size against it (inside it touching its faces,
// overhanging, outside touching). A case is one slab of the grid, the moved box's x offset fixed, so
// that the long run's shards share the grid out between them.
struct GridSlab {
    bool half;  // the moved box half the size of the other
    int x;      // its offset in x, in half steps
};

std::vector<GridSlab> gridSlabs() {
    std::vector<GridSlab> slabs;
    for (int i = -4; i <= 4; ++i) slabs.push_back({false, i});
    for (int i = -2; i <= 4; ++i) slabs.push_back({true, i});
    return slabs;
}

class BoxGridLongRun : public ::testing::TestWithParam<GridSlab> {};

TEST_P(BoxGridLongRun, EveryPlacementByHalfStepsMakesClosedSolidsWhoseVolumesAddUp) {
    const GridSlab slab = GetParam();
    const Box moving = slab.half ? Box{{0, 0, 0}, {1, 1, 1}} : unit2;
    const int from = slab.half ? -2 : -4;
    for (int j = from; j <= 4; ++j)
        for (int k = from; k <= 4; ++k)
            expectBoxBooleansAddUp(unit2, moved(moving, Vec3d{slab.x * 0.5, j * 0.5, k * 0.5}));
}

INSTANTIATE_TEST_SUITE_P(Slabs, BoxGridLongRun, ::testing::ValuesIn(gridSlabs()),
                         [](const ::testing::TestParamInfo<GridSlab>& param) {
                             const GridSlab& s = param.param;
                             return std::string(s.half ? "HalfSize" : "SameSize") + "AtXStep" +
                                    (s.x < 0 ? "Minus" : "") + std::to_string(std::abs(s.x));
                         });

}  // namespace
}  // namespace zintrel

namespace zintrel {
namespace {

// ---- Plates cut and built on by tools whose caps lie in the plate's faces ------------------------

using booleantest::HintedLoop;

// A rectangle with its corners rounded by the radius, counter-clockwise seen from +z, in the plane
// z = 0 about the centre: four lines and four quarter circles, each with its hint.
HintedLoop roundedRectangle(Vec2d centre, double width, double height, double radius) {
    HintedLoop loop;
    const Plane plane{{0, 0, 1}, {0, 0, 0}};
    const double hx = width / 2 - radius;
    const double hy = height / 2 - radius;
    // Corner centres counter-clockwise from the lower right, each followed by the side after it.
    const Vec2d corners[4] = {{hx, -hy}, {hx, hy}, {-hx, hy}, {-hx, -hy}};
    for (int k = 0; k < 4; ++k) {
        const Vec3d c{centre.x + corners[k].x, centre.y + corners[k].y, 0};
        const double from = (k - 1) * pi / 2;
        const double to = k * pi / 2;
        loop.curves.push_back(
            NURBSCurve::arc(c, radius, Angle::rad(from), Angle::rad(to), Plane{{0, 0, 1}, c}, tolerance));
        const double a0 = from < 0 ? from + 2 * pi : from;
        loop.hints.push_back(CurveElementType::Arc{c, radius, Angle::rad(a0), Angle::rad(to), plane,
                                                   ArcDirection::counterclockwise});
        const Vec3d next{centre.x + corners[(k + 1) % 4].x, centre.y + corners[(k + 1) % 4].y, 0};
        const Vec3d start = c + Vec3d{std::cos(to), std::sin(to), 0} * radius;
        const Vec3d end = next + Vec3d{std::cos(to), std::sin(to), 0} * radius;
        loop.curves.push_back(NURBSCurve::line(start, end, tolerance));
        loop.hints.push_back(CurveElementType::Line{start, end});
    }
    return loop;
}

// A tool made by extruding the profile from z0 to z1.
Maker prism(const HintedLoop& profile, double z0, double z1) {
    return [=](const Store& s) {
        HintedLoop at = profile;
        for (NURBSCurve& c : at.curves) c = c.translated({0, 0, z0 - c.startPoint().z});
        for (auto& hint : at.hints) {
            if (const auto* line = hint.line()) {
                hint = CurveElementType::Line{line->start + Vec3d{0, 0, z0 - line->start.z},
                                              line->end + Vec3d{0, 0, z0 - line->end.z}};
            } else if (const auto* arc = hint.arc()) {
                CurveElementType::Arc moved = *arc;
                moved.center.z = z0;
                moved.plane = Plane{{0, 0, 1}, {0, 0, z0}};
                hint = moved;
            }
        }
        return booleantest::extruded(at, {}, z0, z1, s).shape;
    };
}

Maker cylinderTool(Vec2d centre, double radius, double z0, double z1) {
    return [=](const Store& s) {
        return booleantest::cylinder({centre.x, centre.y, z0}, radius, z1, s).shape;
    };
}

Maker boxTool(Vec3d lo, Vec3d hi) {
    return [=](const Store& s) { return booleantest::box(lo, hi, s).shape; };
}

// The 60 × 40 × 10 plate about the origin in x and y, from z = 0 to 10.
const Box plate{{-30, -20, 0}, {30, 20, 10}};

struct Step {
    BooleanOp operation;
    Maker tool;
};

struct PlateCase {
    const char* name;
    std::vector<Step> steps;
    double volume;
    int64_t genus;
};

void PrintTo(const PlateCase& c, std::ostream* os) {
    *os << c.name;
}

double discArea(double r) {
    return pi * r * r;
}
double roundedArea(double w, double h, double r) {
    return w * h - (4 - pi) * r * r;
}

// The steps applied to the plate one after the other, each to the result of the one before, each
// result a closed valid solid; then the volume and genus of the last.
struct Made {
    double volume = 0;
    int64_t genus = 0;
    std::string error;
};

Made applySteps(const std::vector<Step>& steps) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    ShapeID body = plate.maker()(store);
    try {
        for (const Step& step : steps) {
            const ShapeID tool = step.tool(store);
            const ShapeID result = boolean(*store, step.operation, body, tool);
            if (result != body) store->removeShape(body);
            store->removeShape(tool);
            body = result;
            solidtest::expectClosedValidSolid(
                *store, {store->faceCount(), store->edgeCount(), store->vertexCount()}, 1e-6);
        }
    } catch (const BooleanError& error) {
        return {0, 0, error.what()};
    }
    return {solidtest::signedVolume(*store, body), solidtest::genusOf(*store), ""};
}

class CapsInFaces : public ::testing::TestWithParam<PlateCase> {};

TEST_P(CapsInFaces, MakeClosedSolidsOfTheExactVolume) {
    const PlateCase& c = GetParam();
    const Made made = applySteps(c.steps);
    ASSERT_EQ(made.error, "");
    EXPECT_NEAR(made.volume, c.volume, 1e-9 * c.volume);
    EXPECT_EQ(made.genus, c.genus);
}

const double plateVolume = 60 * 40 * 10;
const HintedLoop pocketOutline = roundedRectangle({0, 0}, 20, 10, 2);

INSTANTIATE_TEST_SUITE_P(
    Tools, CapsInFaces,
    ::testing::Values(
        // Holes cut from the top face down to the bottom face, from the top face through, from
        // below up to the top face, and both ways round.
        PlateCase{"HoleFromFaceToFace",
                  {{BooleanOp::subtraction, cylinderTool({0, 0}, 4, 0, 10)}},
                  plateVolume - discArea(4) * 10,
                  1},
        PlateCase{"HoleFromTheTopFaceThrough",
                  {{BooleanOp::subtraction, cylinderTool({0, 0}, 4, -1, 10)}},
                  plateVolume - discArea(4) * 10,
                  1},
        PlateCase{"HoleUpToTheTopFace",
                  {{BooleanOp::subtraction, cylinderTool({0, 0}, 4, 0, 11)}},
                  plateVolume - discArea(4) * 10,
                  1},
        PlateCase{"BlindHoleFromTheTopFace",
                  {{BooleanOp::subtraction, cylinderTool({0, 0}, 4, 5, 10)}},
                  plateVolume - discArea(4) * 5,
                  0},
        PlateCase{"BlindHoleFromTheBottomFace",
                  {{BooleanOp::subtraction, cylinderTool({0, 0}, 4, 0, 5)}},
                  plateVolume - discArea(4) * 5,
                  0},
        // Two holes from face to face, then a third through one of them again: the later cuts meet
        // the rims the earlier ones left.
        PlateCase{"TwoHolesFromFaceToFace",
                  {{BooleanOp::subtraction, cylinderTool({-15, 0}, 4, 0, 10)},
                   {BooleanOp::subtraction, cylinderTool({15, 0}, 4, 0, 10)}},
                  plateVolume - 2 * discArea(4) * 10,
                  2},
        PlateCase{"AHoleCutAgainFromFaceToFace",
                  {{BooleanOp::subtraction, cylinderTool({0, 0}, 4, 0, 10)},
                   {BooleanOp::subtraction, cylinderTool({0, 0}, 4, 0, 10)}},
                  plateVolume - discArea(4) * 10,
                  1},
        // Counterbores: the wide bore from the top face, then the through hole from it or from the
        // top face; and the through hole first.
        PlateCase{"CounterboreBoreFirst",
                  {{BooleanOp::subtraction, cylinderTool({0, 0}, 6, 7, 10)},
                   {BooleanOp::subtraction, cylinderTool({0, 0}, 3, 0, 7)}},
                  plateVolume - discArea(6) * 3 - discArea(3) * 7,
                  1},
        PlateCase{"CounterboreHoleFirst",
                  {{BooleanOp::subtraction, cylinderTool({0, 0}, 3, 0, 10)},
                   {BooleanOp::subtraction, cylinderTool({0, 0}, 6, 7, 10)}},
                  plateVolume - discArea(6) * 3 - discArea(3) * 7,
                  1},
        // Pockets and cuts with filleted corners.
        PlateCase{"FilletedPocketFromTheTopFace",
                  {{BooleanOp::subtraction, prism(pocketOutline, 5, 10)}},
                  plateVolume - roundedArea(20, 10, 2) * 5,
                  0},
        PlateCase{"FilletedCutFromFaceToFace",
                  {{BooleanOp::subtraction, prism(pocketOutline, 0, 10)}},
                  plateVolume - roundedArea(20, 10, 2) * 10,
                  1},
        PlateCase{"FilletedPocketThenAHoleInItsFloor",
                  {{BooleanOp::subtraction, prism(pocketOutline, 5, 10)},
                   {BooleanOp::subtraction, cylinderTool({0, 0}, 2, 0, 5)}},
                  plateVolume - roundedArea(20, 10, 2) * 5 - discArea(2) * 5,
                  1},
        // A slot open to the plate's side, its floor and walls flush with nothing else.
        PlateCase{"FilletedSlotOpenToTheSide",
                  {{BooleanOp::subtraction, prism(roundedRectangle({30, 0}, 20, 10, 2), 5, 10)}},
                  plateVolume - roundedArea(20, 10, 2) * 5 / 2,
                  0},
        // Bosses standing on the top face: round, filleted, and a box flush with two sides.
        PlateCase{"RoundBossOnTheTopFace",
                  {{BooleanOp::union_, cylinderTool({0, 0}, 4, 10, 15)}},
                  plateVolume + discArea(4) * 5,
                  0},
        PlateCase{"FilletedBossOnTheTopFace",
                  {{BooleanOp::union_, prism(pocketOutline, 10, 15)}},
                  plateVolume + roundedArea(20, 10, 2) * 5,
                  0},
        PlateCase{"BoxBossFlushWithACorner",
                  {{BooleanOp::union_, boxTool({20, 10, 10}, {30, 20, 15})}},
                  plateVolume + 10 * 10 * 5,
                  0},
        // A box set on the top face over a hole through the plate, covering it whole or in part:
        // the box's bottom lies on the plate's top face but not over the hole.
        PlateCase{"BoxCoveringAHole",
                  {{BooleanOp::subtraction, cylinderTool({0, 0}, 2, -1, 11)},
                   {BooleanOp::union_, boxTool({-5, -5, 10}, {5, 5, 15})}},
                  plateVolume - discArea(2) * 10 + 500, 0},
        PlateCase{"BoxCoveringPartOfAHole",
                  {{BooleanOp::subtraction, cylinderTool({0, 0}, 2, -1, 11)},
                   {BooleanOp::union_, boxTool({0, -5, 10}, {10, 5, 15})}},
                  plateVolume - discArea(2) * 10 + 500, 1},
        PlateCase{"RoundBossThenAHoleThroughBoth",
                  {{BooleanOp::union_, cylinderTool({0, 0}, 6, 10, 15)},
                   {BooleanOp::subtraction, cylinderTool({0, 0}, 3, 0, 15)}},
                  plateVolume + discArea(6) * 5 - discArea(3) * 15,
                  1}),
    [](const ::testing::TestParamInfo<PlateCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zintrel
