// Booleans made one after another on a box, as a user drills, notches and bosses a part: holes that
// touch each other along a line, a notch whose faces meet a blind hole's wall along a line, and
// unions, intersections and cuts on a body that already has a row of holes, a blind hole and a
// cross hole, where the tools' faces lie tangent to the holes, and on a block whose holes touch its
// sides along lines. Each result is a closed valid solid of the exact volume, in every order and at
// every scale and placement with the same number of faces, its STL clean to admesh;
// where no exact volume is at hand, the volumes add up: A = (A − B) + (A ∩ B) and
// A ∪ B = A + B − (A ∩ B).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Tessellation/EdgeDiscretization.hpp"
#include "ZintrelCore/Tessellation/FaceTriangulation.hpp"
#include "ZintrelCore/Tessellation/TessellationTestSupport.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace cutsoncut {

using booleantest::pi;
using booleantest::tolerance;
using Store = std::shared_ptr<BRepDocument>;

// Where a part lies and how large it is: a point p of the drawing is scale·p + offset.
struct Placement {
    double scale = 1;
    Vec3d offset{0, 0, 0};
    Vec3d at(Vec3d p) const { return p * scale + offset; }
};

// The tools, drawn in a box [0, 10]³ and placed with it.
ShapeID box(const Store& s, const Placement& where, Vec3d lo, Vec3d hi) {
    return booleantest::box(where.at(lo), where.at(hi), s).shape;
}

// A cylinder of the radius about the vertical line through (x, y), from z0 to z1.
ShapeID drill(const Store& s, const Placement& where, double x, double y, double radius, double z0, double z1) {
    return booleantest::cylinder(where.at({x, y, z0}), radius * where.scale, where.at({x, y, z1}).z, s).shape;
}

// A rod of radius 1 along x through (−1, y, z), 12 long.
ShapeID crossDrill(const Store& s, const Placement& where, double y, double z) {
    return booleantest::rod(where.at({-1, y, z}), {1, 0, 0}, where.scale, 12 * where.scale, s).shape;
}

// One boolean of the sequence: the operation with the body so far and the tool it makes.
struct Step {
    BooleanOp operation;
    std::function<ShapeID(const Store&, const Placement&)> tool;
};

// The body a step gives, the body and tool it used removed from the store: at the end the store
// holds the result alone.
ShapeID apply(const Store& s, const Placement& where, ShapeID body, const Step& step) {
    const ShapeID tool = step.tool(s, where);
    const BooleanResult result = performBooleanOperation(step.operation, body, tool, *s);
    if (!result.shape) throw std::runtime_error("the boolean left nothing");
    if (*result.shape != body) s->removeShape(body);
    if (*result.shape != tool) s->removeShape(tool);
    return *result.shape;
}

Step subtracting(std::function<ShapeID(const Store&, const Placement&)> tool) {
    return {BooleanOp::subtraction, std::move(tool)};
}

ShapeID run(const Store& s, const Placement& where, const std::vector<Step>& steps) {
    ShapeID body = box(s, where, {0, 0, 0}, {10, 10, 10});
    for (const Step& step : steps) body = apply(s, where, body, step);
    return body;
}

struct SequenceCase {
    std::string name;
    std::vector<Step> steps;
    double volume;  // in the box [0, 10]³
    int parts = 1;
    bool touching = false;  // the solid touches itself along a line
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

const std::vector<Placement> placements{{1, {0, 0, 0}}, {0.01, {0, 0, 0}}, {100, {0, 0, 0}}, {1, {123.4, -56.7, 8.9}}};

std::string placementName(const Placement& where) {
    if (where.offset != Vec3d{0, 0, 0}) return "moved";
    return where.scale == 1 ? "as drawn" : "scaled by " + std::to_string(where.scale);
}

class CutsOnCutBodies : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(CutsOnCutBodies, MakeAClosedValidSolidOfTheExactVolumeWhereverThePartLies) {
    const SequenceCase& c = GetParam();
    std::optional<std::int64_t> facesAsDrawn;  // the first placement's
    for (const Placement& where : placements) {
        SCOPED_TRACE(placementName(where));
        const Store store = std::make_shared<BRepDocument>(tolerance);
        std::optional<ShapeID> body;
        try {
            body = run(store, where, c.steps);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        const double volume = c.volume * std::pow(where.scale, 3);
        EXPECT_NEAR(solidtest::signedVolume(*store, *body, where.offset), volume, 1e-9 * volume);
        solidtest::expectClosedValidSolid(*store, {store->faceCount(), store->edgeCount(), store->vertexCount()},
                                          1e-6 * where.scale);
        if (!facesAsDrawn) facesAsDrawn = store->faceCount();
        EXPECT_EQ(store->faceCount(), *facesAsDrawn);
        if (where.scale == 1 && where.offset == Vec3d{0, 0, 0})
            tessellationtest::expectMeshExportsClean(*store, c.name, c.parts, c.touching);
    }
}

std::vector<SequenceCase> sequences() {
    const auto through = [](double x, double y, double r) {
        return subtracting([=](const Store& s, const Placement& p) { return drill(s, p, x, y, r, -1, 11); });
    };
    // r1 from z = 5 up through the top.
    const auto blind = [](double x, double y) {
        return subtracting([=](const Store& s, const Placement& p) { return drill(s, p, x, y, 1, 5, 11); });
    };
    const auto notch = [](Vec3d lo, Vec3d hi) {
        return subtracting([=](const Store& s, const Placement& p) { return box(s, p, lo, hi); });
    };
    // The faces of a notch [8, 11] × [−1, 3] × [8, 11]: the wall at y = 3 runs towards the hole at
    // (8, 8) through the line x = 9 along which that hole's wall lies tangent to it, on its seam.
    const Vec3d notchLo{8, -1, 8};
    const Vec3d notchHi{11, 3, 11};
    // A hole r inside a wider hole R that touches its wall from inside along one line, at the angle
    // (about the wide hole's centre) given: cut small then wide, the wide hole swallows the small one;
    // cut wide then small, the small tool lies in the void but for that line. Either way the body
    // has the wide hole alone. The angles put the touching line on the holes' seams (0), opposite
    // them (180), at a quarter point (270) and at an odd angle (37).
    struct Swallowed {
        std::string name;
        double x, y, r, R, degrees;
    };
    const std::vector<Swallowed> swallowed{
        {"R2AroundR1At180", 4, 5, 1, 2, 180},     {"R2AroundR1At0", 4, 5, 1, 2, 0},
        {"R2AroundR1At270", 5, 5, 1, 2, 270},     {"R2p5AroundR1At37", 5, 5, 1, 2.5, 37},
        {"R3AroundR0p5At180", 5, 5, 0.5, 3, 180}, {"R1p5AroundR1p2At90", 5, 5, 1.2, 1.5, 90},
    };
    std::vector<SequenceCase> cases;
    for (const Swallowed& s : swallowed) {
        const double a = s.degrees * pi / 180;
        // The small hole's centre, on the wide one's radius to the touching line.
        const double x = s.x + (s.R - s.r) * std::cos(a);
        const double y = s.y + (s.R - s.r) * std::sin(a);
        const double volume = 1000 - 10 * pi * s.R * s.R;
        cases.push_back({"SwallowedHole" + s.name, {through(x, y, s.r), through(s.x, s.y, s.R)}, volume});
        cases.push_back({"HoleInAHole" + s.name, {through(s.x, s.y, s.R), through(x, y, s.r)}, volume});
    }
    std::vector<SequenceCase> others{
        // Holes r1 that touch along a line: the first hole's seam (at its angle 0) on the line, or
        // the second's.
        {"TwoTangentThroughHoles", {through(3, 5, 1), through(5, 5, 1)}, 1000 - 20 * pi, 1, true},
        {"TwoTangentThroughHolesTheOtherWay", {through(5, 5, 1), through(3, 5, 1)}, 1000 - 20 * pi, 1, true},
        // Then a notch whose floor, y = 5, runs through both axes and the line of touch, where the
        // body is no wider than that line.
        {"ANotchThroughTheAxesOfTwoTangentHoles",
         {through(3, 5, 1), through(5, 5, 1), notch({-1, 5, -1}, {11, 11, 11})},
         500 - 10 * pi,
         1,
         true},
        {"ANotchAfterABlindHole", {blind(8, 8), notch(notchLo, notchHi)}, 1000 - 5 * pi - 12},
        {"ABlindHoleAfterANotch", {notch(notchLo, notchHi), blind(8, 8)}, 1000 - 5 * pi - 12},
        {"ANotchAfterAThroughHole", {through(8, 8, 1), notch(notchLo, notchHi)}, 1000 - 10 * pi - 12},
    };
    cases.insert(cases.begin(), others.begin(), others.end());
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sequences, CutsOnCutBodies, ::testing::ValuesIn(sequences()),
                         [](const ::testing::TestParamInfo<SequenceCase>& param) { return param.param.name; });

// A box with three through holes r1 in a row at y = 2, a blind hole r1 at (8, 8) from z = 5 up and a
// cross hole r1 along x at y = z = 5.
ShapeID drilledBody(const Store& s, const Placement& where) {
    std::vector<Step> steps;
    for (const double x : {2.0, 5.0, 8.0})
        steps.push_back(subtracting([=](const Store& t, const Placement& p) { return drill(t, p, x, 2, 1, -1, 11); }));
    steps.push_back(subtracting([](const Store& t, const Placement& p) { return drill(t, p, 8, 8, 1, 5, 11); }));
    steps.push_back(subtracting([](const Store& t, const Placement& p) { return crossDrill(t, p, 5, 5); }));
    return run(s, where, steps);
}

const double drilledVolume = 1000 - 30 * pi - 5 * pi - 10 * pi;

// What the STL of each result as drawn is checked for: clean, in the number of parts given; clean
// but for a line along which some result touches itself; or not at all, where the meshes are not
// yet clean.
enum class Export { clean, touching, unchecked };

// The parts of the union's, the intersection's and the subtraction's STL (a cavity the union closes
// off is a part of its own).
using Parts = std::array<int, 3>;

struct ToolCase {
    std::string name;
    std::function<ShapeID(const Store&, const Placement&)> tool;
    double toolVolume;
    Export mesh = Export::clean;
    Parts partsBodyFirst{1, 1, 1};
    Parts partsToolFirst{1, 1, 1};
    std::optional<double> common = std::nullopt;  // what the body and the tool share, where it is known
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// A body in each placement, made and checked once for the program: the drilled body's five
// booleans and its volume integral, which each of the twelve operations of every tool case
// repeated, took a quarter of this program's time.
struct DrilledBodyAt {
    Store store;
    ShapeID body;
};
const DrilledBodyAt& madeOnce(std::map<std::size_t, DrilledBodyAt>& made, std::size_t placement,
                              ShapeID (*make)(const Store&, const Placement&), double volume) {
    if (const auto found = made.find(placement); found != made.end()) return found->second;
    const Placement& where = placements[placement];
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const ShapeID body = make(store, where);
    EXPECT_NEAR(solidtest::signedVolume(*store, body, where.offset), volume, 1e-9 * volume);
    return made.emplace(placement, DrilledBodyAt{store, body}).first->second;
}
const DrilledBodyAt& drilledBodyAt(std::size_t placement) {
    static std::map<std::size_t, DrilledBodyAt> made;
    return madeOnce(made, placement, drilledBody, drilledVolume);
}

// The tool in a store of its own beside the body, and each operation on copies of both, the body
// first and the tool first: the union and the intersection are the same either way, and the tool
// less the body is the tool less what they share.
void expectVolumesAddUp(const ToolCase& c, const std::function<const DrilledBodyAt&(std::size_t)>& bodyAt,
                        double bodyVolume) {
    for (const std::size_t placement : {0, 3}) {
        const Placement& where = placements[placement];
        SCOPED_TRACE(placementName(where));
        const DrilledBodyAt& drilled = bodyAt(placement);
        double volumes[2][3] = {{0, 0, 0}, {0, 0, 0}};
        const BooleanOp operations[3] = {BooleanOp::union_, BooleanOp::intersection, BooleanOp::subtraction};
        for (const bool toolFirst : {false, true}) {
            SCOPED_TRACE(toolFirst ? "tool first" : "body first");
            for (int k = 0; k < 3; ++k) {
                const std::string operation = k == 0 ? "union" : k == 1 ? "intersection" : "subtraction";
                SCOPED_TRACE(operation);
                const Store store = booleantest::copyOf(*drilled.store);
                const ShapeID body = drilled.body;
                const ShapeID tool = c.tool(store, where);
                std::optional<ShapeID> result;
                try {
                    result = toolFirst ? performBooleanOperation(operations[k], tool, body, *store).shape
                                       : performBooleanOperation(operations[k], body, tool, *store).shape;
                } catch (const std::exception& error) {
                    // Solids that share no volume have no intersection, which is refused.
                    const bool apart = k == 1 && c.common == 0.0;
                    if (!apart || std::string(error.what()).find("No intersection") == std::string::npos)
                        ADD_FAILURE() << error.what();
                    continue;
                }
                // Nothing is left where the tool lies within the body and is cut by it: volume 0,
                // which the sums below check.
                if (!result) continue;
                if (*result != body) store->removeShape(body);
                if (*result != tool) store->removeShape(tool);
                volumes[toolFirst][k] = solidtest::signedVolume(*store, *result, where.offset);
                solidtest::expectClosedValidSolid(
                    *store, {store->faceCount(), store->edgeCount(), store->vertexCount()}, 1e-6);
                if (where.offset == Vec3d{0, 0, 0} && c.mesh != Export::unchecked)
                    tessellationtest::expectMeshExportsClean(
                        *store, c.name + operation, (toolFirst ? c.partsToolFirst : c.partsBodyFirst)[k],
                        c.mesh == Export::touching);
            }
        }
        const auto& [united, common, cut] = volumes[0];
        if (c.common) {
            EXPECT_NEAR(common, *c.common, 1e-9 * bodyVolume);
        }
        EXPECT_NEAR(cut + common, bodyVolume, 1e-9 * bodyVolume);
        EXPECT_NEAR(united, bodyVolume + c.toolVolume - common, 1e-9 * united);
        const auto& [unitedToolFirst, commonToolFirst, toolLessBody] = volumes[1];
        EXPECT_NEAR(unitedToolFirst, united, 1e-9 * united);
        EXPECT_NEAR(commonToolFirst, common, 1e-9 * united);
        EXPECT_NEAR(toolLessBody + common, c.toolVolume, 1e-9 * united);
    }
}

class ADrilledBody : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ADrilledBody, UnitedIntersectedAndCutMakesVolumesThatAddUp) {
    expectVolumesAddUp(GetParam(), drilledBodyAt, drilledVolume);
}

// A boss of the radius (4 unless given) about the vertical line through (x, y), from z0 up to z1.
ToolCase boss(std::string name, double x, double y, double z0, double radius = 4, Export mesh = Export::clean,
              Parts toolFirst = {1, 1, 1}, double z1 = 12) {
    return {std::move(name), [=](const Store& s, const Placement& p) { return drill(s, p, x, y, radius, z0, z1); },
            radius * radius * pi * (z1 - z0), mesh, {1, 1, 1}, toolFirst};
}

ToolCase block(std::string name, Vec3d lo, Vec3d hi, Export mesh = Export::clean, Parts bodyFirst = {1, 1, 1},
               Parts toolFirst = {1, 1, 1}, std::optional<double> common = std::nullopt) {
    return {std::move(name), [=](const Store& s, const Placement& p) { return box(s, p, lo, hi); },
            (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z), mesh, bodyFirst, toolFirst, common};
}

// A prism from z = −1 to 11 on the polygon of the corners given, counter-clockwise, in z = 0.
ToolCase prism(std::string name, std::vector<Vec2d> corners) {
    double area = 0;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const Vec2d a = corners[k];
        const Vec2d b = corners[(k + 1) % corners.size()];
        area += (a.x * b.y - b.x * a.y) / 2;
    }
    const auto make = [corners](const Store& s, const Placement& p) {
        std::vector<Vec3d> placed;
        for (const Vec2d& c : corners) placed.push_back(p.at({c.x, c.y, -1}));
        return booleantest::extruded(booleantest::polygonLoop(placed), {}, p.at({0, 0, -1}).z, p.at({0, 0, 11}).z, s)
            .shape;
    };
    return {std::move(name), make, area * 12, Export::touching};
}

// cos 45°: the blind hole's circle passes (8 ± h, 8 ± h).
constexpr double h = 0.70710678118654752;

INSTANTIATE_TEST_SUITE_P(
    Tools, ADrilledBody,
    ::testing::Values(
        // A plate through the whole body whose underside lies tangent to the cross hole's floor: it
        // cuts the body in two, and the body cuts it into a frame and a disc in each through hole.
        block("APlateTangentToTheCrossHolesFloor", {-1, -1, 4}, {11, 11, 4.5}, Export::clean, {1, 1, 2}, {1, 1, 4}),
        // Bosses whose wall touches a side of the body along a line while their floor lies inside
        // it: on the boss's seam (the right side), a quarter turn from it (the back) and half a turn
        // (the left), above the cross hole or through it.
        boss("ABossTouchingTheRightSide", 6, 5, 7), boss("ABossTouchingTheBackSide", 5, 6, 7),
        boss("ABossTouchingTheLeftSide", 4, 5, 7),
        boss("ABossTouchingTheRightSideThroughTheCrossHole", 6, 5, 3, 4, Export::touching),
        // A boss touching the middle hole of the row from outside, and one touching the front side
        // and the blind hole while it swallows the middle hole. A boss that crosses the cross hole
        // less the body is two parts: the piece of it in the hole is apart from the rest.
        boss("ABossTouchingAHole", 5, 7, 7),
        boss("ABossTouchingTheFrontAndTheBlindHole", 5, 4, 3, 4, Export::clean, {1, 1, 2}),
        // A boss touching the front and left sides that swallows two holes of the row and crosses
        // the third and the cross hole, whose loop on the cross hole's wall touches its rim.
        boss("ABossTouchingTheFrontAndLeftSides", 4, 4, 3, 4, Export::clean, {1, 1, 2}),
        // Bosses whose floor's edge touches the cross hole's axis (the floor in the plane through
        // it and the blind hole's floor), and blocks with an edge along that axis: every ray from the
        // cross hole's wall along its normal passes the axis, there through the tool's edge.
        boss("ABossR3WithItsFloorsEdgeOnTheCrossHolesAxis", 5, 8, 5, 3, Export::clean, {1, 1, 2}),
        boss("ABossR2WithItsFloorsEdgeOnTheCrossHolesAxis", 5, 7, 5, 2, Export::clean, {1, 1, 2}),
        boss("ABossR2p5WithItsFloorsEdgeOnTheCrossHolesAxis", 5, 7.5, 5, 2.5, Export::clean, {1, 1, 2}),
        // More of them: other radii, the boss beside the left side or across the blind hole, and
        // bosses under the axis whose top's edge touches it; in front, the middle hole of the row
        // touches their wall from inside along a line.
        boss("ABossR1p5WithItsFloorsEdgeOnTheCrossHolesAxis", 5, 6.5, 5, 1.5, Export::clean, {1, 1, 2}),
        boss("ABossR3p5WithItsFloorsEdgeOnTheCrossHolesAxis", 5, 8.5, 5, 3.5, Export::clean, {1, 1, 2}),
        boss("ABossR2WithItsFloorsEdgeOnTheCrossHolesAxisNearTheLeftSide", 3, 7, 5, 2, Export::clean, {1, 1, 2}),
        boss("ABossR2WithItsFloorsEdgeOnTheCrossHolesAxisAcrossTheBlindHole", 7.5, 7, 5, 2, Export::clean, {1, 1, 2}),
        boss("ABossR2UnderTheCrossHolesAxisWithItsTopsEdgeOnIt", 5, 7, -2, 2, Export::clean, {1, 1, 2}, 5),
        boss("ABossR2InFrontWithItsTopsEdgeOnTheCrossHolesAxis", 5, 3, -2, 2, Export::touching, {1, 1, 2}, 5),
        boss("ABossR2InFrontWithItsFloorsEdgeOnTheCrossHolesAxis", 5, 3, 5, 2, Export::touching),
        // Bosses that touch sides of the body while they cross the cross hole, from its floor's
        // level, from below it and through it, of radii 3, 4 and 4.5.
        boss("ABossTouchingTheLeftSideThroughTheCrossHole", 4, 5, 3, 4, Export::touching),
        boss("ABossTouchingTheFrontAndRightSides", 6, 4, 3, 4, Export::clean, {1, 1, 2}),
        boss("ABossR3TouchingTheFrontThroughTheCrossHole", 5, 3, 3, 3, Export::clean, {1, 1, 2}),
        boss("ABossTouchingTheFrontAndTheBlindHoleFromTheCrossHolesFloor", 5, 4, 4, 4, Export::clean, {1, 1, 2}),
        boss("ABossTouchingTheFrontAndTheBlindHoleFromBelowTheCrossHole", 5, 4, 2, 4, Export::clean, {1, 1, 2}),
        boss("ABossR4p5TouchingTheFrontThroughTheCrossHole", 5, 4.5, 3, 4.5, Export::clean, {1, 1, 2}),
        // Bosses r4 through the cross hole whose seam line, at y = 6, touches the cross hole's wall
        // at z = 5, so that the loop in which their wall meets that wall touches their seam at one
        // point: one touching the back side, one the back and right sides, where its seam line lies
        // tangent to the cross hole's rim.
        boss("ABossTouchingTheBackSideThroughTheCrossHole", 5, 6, 3, 4, Export::clean, {1, 1, 2}),
        boss("ABossTouchingTheBackAndRightSidesThroughTheCrossHole", 6, 6, 3, 4, Export::clean, {1, 1, 2}),
        // Blocks through the cross hole whose side touches the middle hole or the blind hole, and
        // one with an edge on the cross hole's axis whose front touches two holes of the row.
        block("ABlockTouchingAHoleThroughTheCrossHole", {3, 3, 3}, {7, 8, 12}, Export::touching),
        block("ABlockTouchingTheBlindHoleThroughTheCrossHole", {3, 3, 3}, {8.5, 7, 12}, Export::clean, {1, 1, 1},
              {1, 1, 2}),
        block("ABlockWithAnEdgeOnTheCrossHolesAxisTouchingTwoHoles", {2, 3, 5}, {6, 5, 8}),
        block("ABlockAboveWithAnEdgeOnTheCrossHolesAxis", {2, 5, 5}, {6, 8, 8}),
        block("ABlockBelowWithAnEdgeOnTheCrossHolesAxis", {2, 5, 3}, {6, 8, 5}),
        // Blocks whose bottom lies in the plane of the blind hole's floor, z = 5, with a corner on
        // the floor's circle (centre (8, 8), radius 1, its seam at (9, 8)) from outside: the block's
        // edge up from that corner lies on the hole's wall and ends inside it, and the block only
        // touches the hole there (tangent to the wall at (7, 8) and at the seam, across it at 135°).
        // From inside, the block crosses the hole; where a side is tangent to the circle, that side
        // touches the wall along a line.
        block("ABlockWithACornerOnTheBlindHolesFloorCircle", {3, 5, 5}, {7, 8, 8}, Export::touching),
        block("ABlockBehindWithACornerOnTheBlindHolesFloorCircle", {3, 8, 5}, {7, 9.5, 8}, Export::touching),
        block("ABlockWithACornerOnTheBlindHolesSeam", {9, 8, 5}, {9.5, 9.5, 8}, Export::touching),
        block("ABlockWithACornerOnTheBlindHolesFloorCircleAt135", {3, 8 + h, 5}, {8 - h, 9.5, 8}, Export::touching),
        block("ABlockWithACornerOnTheBlindHolesFloorCircleFromInside", {8 - h, 8 - h, 5}, {9.5, 9.5, 8}),
        block("ABlockWithASideTangentToTheBlindHole", {3, 5, 5}, {7, 9.5, 8}, Export::touching),
        block("ABlockWithASideTangentToTheBlindHoleAtAQuarterPoint", {6, 6.2, 5}, {9.5, 7, 8}, Export::touching),
        boss("ABossWhoseFloorTouchesTheBlindHolesFloorCircle", 5, 8, 5, 2, Export::touching),
        // The same in the plane of the body's top, z = 10: a block under it with a corner on the
        // blind hole's rim, and blocks with corners on the rims of two holes of the row (on the
        // seam of one), up from inside the body or flush with its top and bottom. Where a block's
        // edge lies on a hole's seam, the body less the block touches itself along that edge.
        block("ABlockUnderTheTopWithACornerOnTheBlindHolesRim", {3, 5, 7}, {7, 8, 10}, Export::touching),
        block("ABlockUnderTheTopWithCornersOnTheRimsOfTwoHoles", {3, 2, 7}, {4, 6, 10}, Export::touching),
        block("ABlockFlushWithTopAndBottomWithCornersOnTwoHoles", {3, 2, 0}, {4, 6, 10}, Export::touching),
        block("ABlockUnderTheTopWithAnEdgeOnTheSeamOfAHole", {3, 0.5, 7}, {4, 2, 10}, Export::touching),
        block("ABlockUnderTheTopWithAnEdgeOnTheSeamOfTheMiddleHole", {6, 2, 7}, {7, 6, 10}, Export::touching),
        // Between two heights of that seam, through the cross hole.
        block("ABlockWithAnEdgeOnTheSeamOfAHoleThroughTheCrossHole", {3, 2, 3}, {4, 6, 7}, Export::touching),
        // A block whose front face touches the middle hole, and a plate whose front edge face
        // touches the whole row of holes, their floors inside the body. The plate closes off the
        // blind hole's bottom as a cavity, and the body cuts a disc out of it there.
        block("ABlockTouchingAHole", {3, 3, 7}, {7, 6, 12}),
        block("APlateTouchingTheRowOfHoles", {-1, 3, 7}, {11, 11, 8}, Export::clean, {2, 1, 1}, {2, 1, 2})),
    [](const ::testing::TestParamInfo<ToolCase>& param) { return param.param.name; });

// A block [2, 9] x [1, 8] x [2, 8] with holes r1 through it at (3, 3) and (7, 7), made as a user
// would: a box 10 cubed drilled twice, then kept where it lies inside [1, 9] cubed and inside
// [2, 12] x [-1, 8] x [2, 8]. The hole at (3, 3) touches the left side along a line, at its half
// turn; the hole at (7, 7) touches the back side, at its quarter turn.
struct Box {
    Vec3d lo, hi;
};

// The step keeping what lies inside the box.
Step keeping(Box kept) {
    return {BooleanOp::intersection, [=](const Store& t, const Placement& p) { return box(t, p, kept.lo, kept.hi); }};
}

ShapeID blockWithTwoHolesTouchingItsSides(const Store& s, const Placement& where, Vec2d first, Vec2d second,
                                          Box keptFirst, Box keptThen) {
    const auto through = [](Vec2d at) {
        return subtracting([=](const Store& t, const Placement& p) { return drill(t, p, at.x, at.y, 1, -1, 11); });
    };
    return run(s, where, {through(first), through(second), keeping(keptFirst), keeping(keptThen)});
}

ShapeID bodyWithHolesTouchingItsSides(const Store& s, const Placement& where) {
    return blockWithTwoHolesTouchingItsSides(s, where, {3, 3}, {7, 7}, {{1, 1, 1}, {9, 9, 9}},
                                             {{2, -1, 2}, {12, 8, 8}});
}

// That block turned half a turn about the vertical line through (5.5, 4.5): its holes, at (8, 6) and
// (4, 2), touch the right side where the first one's circle starts (its seam) and the front side at
// the second one's three-quarter turn.
ShapeID turnedBodyWithHolesTouchingItsSides(const Store& s, const Placement& where) {
    return blockWithTwoHolesTouchingItsSides(s, where, {8, 6}, {4, 2}, {{2, 0, 1}, {10, 8, 9}},
                                             {{-1, 1, 2}, {9, 10, 8}});
}

const double volumeWithHolesTouchingItsSides = 7 * 7 * 6 - 2 * 6 * pi;

const DrilledBodyAt& bodyWithHolesTouchingItsSidesAt(std::size_t placement) {
    static std::map<std::size_t, DrilledBodyAt> made;
    return madeOnce(made, placement, bodyWithHolesTouchingItsSides, volumeWithHolesTouchingItsSides);
}

const DrilledBodyAt& turnedBodyWithHolesTouchingItsSidesAt(std::size_t placement) {
    static std::map<std::size_t, DrilledBodyAt> made;
    return madeOnce(made, placement, turnedBodyWithHolesTouchingItsSides, volumeWithHolesTouchingItsSides);
}

class ABodyWhoseHolesTouchItsSides : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ABodyWhoseHolesTouchItsSides, UnitedIntersectedAndCutMakesVolumesThatAddUp) {
    expectVolumesAddUp(GetParam(), bodyWithHolesTouchingItsSidesAt, volumeWithHolesTouchingItsSides);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ABodyWhoseHolesTouchItsSides,
    ::testing::Values(
        // Cylinders r4.5 about the body's middle that hold both holes and cut the body's corners
        // off, their floors below the body, in the plane of its floor and halfway up; a cylinder
        // r3 about the first hole; blocks over the second hole (whose line of touch they cross)
        // and up to the first hole's axis (whose line of touch they keep). Each cuts the top or
        // bottom face, whose outer loop runs round the holes where it touches itself.
        boss("ACylinderThroughTheMiddle", 5, 5, -0.5, 4.5, Export::touching, {1, 1, 1}, 10.5),
        boss("ACylinderFromTheFloorUp", 5, 5, 2, 4.5, Export::touching, {1, 1, 1}, 13),
        boss("ACylinderFromHalfwayUp", 5, 5, 5, 4.5, Export::touching, {1, 1, 1}, 12),
        boss("ACylinderR3AboutTheFirstHole", 3, 3, -1, 3, Export::touching, {1, 1, 1}, 11),
        block("ABlockOverTheSecondHole", {5, 5, -1}, {10, 10, 11}, Export::touching),
        block("ABlockUpToTheFirstHolesAxis", {0, 0, -1}, {3, 10, 11}, Export::touching),
        // A plate inside the body but for where it crosses the holes: rays from the middles of the
        // pieces of its sides inside the holes run through the lines of touch, where they pass
        // into the body and out of it at once.
        block("APlateInsideTheBody", {2.5, 1.5, 4}, {8.5, 7.5, 6}, Export::touching),
        // A plate through the whole body: on its top and bottom the body's outline and the holes'
        // circles are closed cuts that touch, and the middle of the second circle's first curve
        // lies on the outline's line where it touches it.
        block("APlateThroughTheMiddle", {0, 0, 4}, {10, 10, 6}, Export::touching),
        // Blocks whose side runs through a hole's axis and its line of touch with a side: on that
        // plane the hole's wall and the side meet at the line, where the body is no wider than the
        // line, and what the block and the body share is their common box less the holes' pieces
        // in it. A plate does so from below the body's top to above its floor.
        block("ABlockFromTheSecondHolesAxis", {7, 0, -1}, {10, 10, 11}, Export::touching, {1, 1, 1}, {1, 1, 1},
              2 * 7 * 6 - 3 * pi),
        block("ABlockFromTheFirstHolesAxis", {0, 3, -1}, {10, 10, 11}, Export::touching, {1, 1, 1}, {1, 1, 1},
              7 * 5 * 6 - 3 * pi - 6 * pi),
        block("APlateFromTheSecondHolesAxis", {7, 0, 4}, {10, 10, 6}, Export::touching, {1, 1, 1}, {1, 1, 1},
              2 * 7 * 2 - pi),
        // Prisms whose side runs at 45 degrees through the lines of touch, across the holes off
        // their axes: along both lines (the plane y = x + 1 holds them), and across each.
        prism("APrismAlongBothLinesOfTouch", {{0, 1}, {3, -2}, {12, 7}, {9, 10}}),
        prism("APrismAcrossTheSecondLineOfTouch", {{5, 10}, {10, 5}, {12, 7}, {7, 12}}),
        prism("APrismAcrossTheFirstLineOfTouch", {{0, 5}, {-2, 3}, {3, -2}, {5, 0}}),
        // Blocks whose side lies in the plane of a side of the body, where a hole's wall is tangent
        // to it: holding the body, and beside it, touching that side (their intersection, sharing
        // no volume, is refused).
        block("ABlockUpToTheBackSide", {0, 0, -1}, {10, 8, 11}, Export::touching, {1, 1, 1}, {1, 1, 1},
              7 * 7 * 6 - 12 * pi),
        block("ABlockFromTheLeftSide", {2, 0, -1}, {10, 10, 11}, Export::touching, {1, 1, 1}, {1, 1, 1},
              7 * 7 * 6 - 12 * pi),
        block("ABlockBehindTheBackSide", {0, 8, -1}, {10, 10, 11}, Export::touching, {1, 1, 1}, {1, 1, 1}, 0),
        block("ABlockLeftOfTheLeftSide", {0, 0, -1}, {2, 10, 11}, Export::touching, {1, 1, 1}, {1, 1, 1}, 0)),
    [](const ::testing::TestParamInfo<ToolCase>& param) { return param.param.name; });

class ATurnedBodyWhoseHolesTouchItsSides : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ATurnedBodyWhoseHolesTouchItsSides, UnitedIntersectedAndCutMakesVolumesThatAddUp) {
    expectVolumesAddUp(GetParam(), turnedBodyWithHolesTouchingItsSidesAt, volumeWithHolesTouchingItsSides);
}

// The tools of the rows above whose faces run through the lines of touch or lie in the sides there,
// turned with the body; the side y = 6 of the block and the plate up to the first hole's axis runs
// through that hole's seam.
INSTANTIATE_TEST_SUITE_P(
    Tools, ATurnedBodyWhoseHolesTouchItsSides,
    ::testing::Values(
        block("ABlockUpToTheSecondHolesAxis", {1, -1, -1}, {4, 9, 11}, Export::touching, {1, 1, 1}, {1, 1, 1},
              2 * 7 * 6 - 3 * pi),
        block("ABlockUpToTheFirstHolesAxis", {1, -1, -1}, {11, 6, 11}, Export::touching, {1, 1, 1}, {1, 1, 1},
              7 * 5 * 6 - 3 * pi - 6 * pi),
        block("APlateUpToTheSecondHolesAxis", {1, -1, 4}, {4, 9, 6}, Export::touching, {1, 1, 1}, {1, 1, 1},
              2 * 7 * 2 - pi),
        block("APlateUpToTheFirstHolesAxis", {1, -1, 4}, {11, 6, 6}, Export::touching, {1, 1, 1}, {1, 1, 1},
              7 * 5 * 2 - pi - 2 * pi),
        prism("APrismAlongBothLinesOfTouch", {{11, 8}, {8, 11}, {-1, 2}, {2, -1}}),
        block("ABlockUpToTheRightSide", {0, 0, -1}, {9, 10, 11}, Export::touching, {1, 1, 1}, {1, 1, 1},
              7 * 7 * 6 - 12 * pi),
        block("ABlockFromTheFrontSide", {0, 1, -1}, {10, 10, 11}, Export::touching, {1, 1, 1}, {1, 1, 1},
              7 * 7 * 6 - 12 * pi),
        block("ABlockRightOfTheRightSide", {9, 0, -1}, {11, 10, 11}, Export::touching, {1, 1, 1}, {1, 1, 1}, 0),
        block("ABlockInFrontOfTheFrontSide", {0, -1, -1}, {10, 1, 11}, Export::touching, {1, 1, 1}, {1, 1, 1}, 0)),
    [](const ::testing::TestParamInfo<ToolCase>& param) { return param.param.name; });

// A block [2, 9] x [1, 8] x [2, 8] with a blind hole r1 at (7, 7) from z = 5 up through its top:
// the hole touches the back side along a line from z = 5 to 8, below which the back side goes on.
ShapeID bodyWithABlindHoleTouchingItsSide(const Store& s, const Placement& where) {
    return run(s, where,
               {subtracting([](const Store& t, const Placement& p) { return drill(t, p, 7, 7, 1, 5, 11); }),
                keeping({{1, 1, 1}, {9, 9, 9}}), keeping({{2, -1, 2}, {12, 8, 8}})});
}

const double volumeWithABlindHoleTouchingItsSide = 7 * 7 * 6 - 3 * pi;

const DrilledBodyAt& bodyWithABlindHoleTouchingItsSideAt(std::size_t placement) {
    static std::map<std::size_t, DrilledBodyAt> made;
    return madeOnce(made, placement, bodyWithABlindHoleTouchingItsSide, volumeWithABlindHoleTouchingItsSide);
}

class ABodyWhoseBlindHoleTouchesItsSide : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ABodyWhoseBlindHoleTouchesItsSide, UnitedIntersectedAndCutMakesVolumesThatAddUp) {
    expectVolumesAddUp(GetParam(), bodyWithABlindHoleTouchingItsSideAt, volumeWithABlindHoleTouchingItsSide);
}

// Tools whose side runs through the line of touch: on that side the line parts the body from what
// lies behind it below the hole's floor, and nothing above it.
INSTANTIATE_TEST_SUITE_P(
    Tools, ABodyWhoseBlindHoleTouchesItsSide,
    ::testing::Values(block("ABlockFromTheHolesAxis", {7, 0, -1}, {10, 10, 11}, Export::touching, {1, 1, 1},
                            {1, 1, 1}, 2 * 7 * 6 - 1.5 * pi),
                      block("APlateFromTheHolesAxisAcrossItsFloor", {7, 0, 4}, {10, 10, 6}, Export::touching,
                            {1, 1, 1}, {1, 1, 1}, 2 * 7 * 2 - 0.5 * pi),
                      prism("APrismAcrossTheLineOfTouch", {{5, 10}, {10, 5}, {12, 7}, {7, 12}})),
    [](const ::testing::TestParamInfo<ToolCase>& param) { return param.param.name; });

// A plate [0, 20] x [0, 8] x [0, 2] with a hole r1 through it at (9, 4), its circle starting at
// (10, 4): drawn in the plate's profile, or drilled into the plate afterwards.
ShapeID plateWithASketchedHole(const Store& s, const Placement& where) {
    const auto at = [&where](double x, double y) { return where.at({x, y, 0}); };
    return booleantest::extruded(booleantest::polygonLoop({at(0, 0), at(20, 0), at(20, 8), at(0, 8)}),
                                 {booleantest::circleLoop(at(9, 4), where.scale, true)}, where.at({0, 0, 0}).z,
                                 where.at({0, 0, 2}).z, s)
        .shape;
}

ShapeID plateWithADrilledHole(const Store& s, const Placement& where) {
    ShapeID plate = box(s, where, {0, 0, 0}, {20, 8, 2});
    return apply(s, where, plate,
                 subtracting([](const Store& t, const Placement& p) { return drill(t, p, 9, 4, 1, -1, 3); }));
}

const double plateVolume = 20 * 8 * 2 - 2 * pi;

const DrilledBodyAt& plateWithASketchedHoleAt(std::size_t placement) {
    static std::map<std::size_t, DrilledBodyAt> made;
    return madeOnce(made, placement, plateWithASketchedHole, plateVolume);
}

const DrilledBodyAt& plateWithADrilledHoleAt(std::size_t placement) {
    static std::map<std::size_t, DrilledBodyAt> made;
    return madeOnce(made, placement, plateWithADrilledHole, plateVolume);
}

// Blocks from z = 1 to 3 (through the plate's top) whose side lies tangent to the hole's wall at one
// of its quarter points: on the circle's start (x = 10), half a turn from it (x = 8) and a quarter
// turn either way (y = 3, y = 5), the block holding the hole's section or beside it. What the
// plate and a block share is their common box from z = 1 to 2, less the hole's piece in it where
// the block holds the hole; that common part then touches itself along the line of touch.
ToolCase tangentBlock(std::string name, Vec3d lo, Vec3d hi, bool holdsTheHole) {
    ToolCase c = block(std::move(name), lo, hi, holdsTheHole ? Export::touching : Export::clean);
    const auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    c.common = overlap(lo.x, hi.x, 0, 20) * overlap(lo.y, hi.y, 0, 8) * overlap(lo.z, hi.z, 0, 2) -
               (holdsTheHole ? pi : 0);
    return c;
}

// Tool first, the block's side along the line where the hole's circle starts was once classified
// by a point on that line: the hole's wall, tested at its seam, did not hold it, and the ray from
// just off the side started inside the hole.
std::vector<ToolCase> blocksTangentToThePlatesHole() {
    return {
        tangentBlock("ABlockFromTheHolesFarSide", {8, -1, 1}, {12, 9, 3}, true),
        tangentBlock("ABlockUpToTheHolesStart", {6, -1, 1}, {10, 9, 3}, true),
        tangentBlock("ABlockFromTheHolesFront", {6, 3, 1}, {12, 9, 3}, true),
        tangentBlock("ABlockUpToTheHolesBack", {6, -1, 1}, {12, 5, 3}, true),
        tangentBlock("ABlockLeftOfTheHole", {4, -1, 1}, {8, 9, 3}, false),
        tangentBlock("ABlockRightOfTheHole", {10, -1, 1}, {14, 9, 3}, false),
        tangentBlock("ABlockInFrontOfTheHole", {6, -1, 1}, {12, 3, 3}, false),
        tangentBlock("ABlockBehindTheHole", {6, 5, 1}, {12, 9, 3}, false),
    };
}

class APlateWithASketchedHole : public ::testing::TestWithParam<ToolCase> {};
class APlateWithADrilledHole : public ::testing::TestWithParam<ToolCase> {};

TEST_P(APlateWithASketchedHole, UnitedIntersectedAndCutMakesVolumesThatAddUp) {
    expectVolumesAddUp(GetParam(), plateWithASketchedHoleAt, plateVolume);
}

TEST_P(APlateWithADrilledHole, UnitedIntersectedAndCutMakesVolumesThatAddUp) {
    expectVolumesAddUp(GetParam(), plateWithADrilledHoleAt, plateVolume);
}

INSTANTIATE_TEST_SUITE_P(Tools, APlateWithASketchedHole, ::testing::ValuesIn(blocksTangentToThePlatesHole()),
                         [](const ::testing::TestParamInfo<ToolCase>& param) { return param.param.name; });
INSTANTIATE_TEST_SUITE_P(Tools, APlateWithADrilledHole, ::testing::ValuesIn(blocksTangentToThePlatesHole()),
                         [](const ::testing::TestParamInfo<ToolCase>& param) { return param.param.name; });

// Booleans on the drilled body that leave a face of a hole's wall the tessellation once got wrong,
// each curved face meshed alone: no triangle has two corners at one point, and each edge of the
// mesh is used once each way round (once along the face's loop).
// - What the boss r2 at (5, 7) from z = 5 and the body share holds a piece of the cross hole's
//   wall from the hole's seam line, where the boss's floor cuts it, a quarter turn round to the
//   hole's top. The diagonals of that piece from its seam line to its far side were split again
//   and again at one point, and its edges were used by up to 16 facets.
// - The body less the block [3, 4] x [2, 6] x [7, 10] keeps the whole wall of the hole at (2, 2),
//   whose seam the block's edge meets at z = 7. An edge joined the two copies of that vertex
//   across the wall, once round it: two triangles with two corners at one point, and their
//   splits piled up to 9 facets on an edge.
// - The body less the block [3, 4] x [2, 6] x [3, 7] keeps that wall too, its seam met by the
//   block's edge at z = 3 and z = 7, with no point of the wall between those two heights: two
//   triangles span the whole turn there, across an edge from one copy of the seam to the other
//   that runs along the seam in space and was never split. Edges were used by up to 13 facets.
struct HoleWallCase {
    std::string name;
    BooleanOp operation;
    std::function<ShapeID(const Store&, const Placement&)> tool;
    int curvedFaces;
};

void PrintTo(const HoleWallCase& c, std::ostream* os) { *os << c.name; }

class AHoleWallOfADrilledBody : public ::testing::TestWithParam<HoleWallCase> {};

TEST_P(AHoleWallOfADrilledBody, MeshesWithoutDegenerateTrianglesAndWithEveryEdgeUsedOnceEachWay) {
    const HoleWallCase& c = GetParam();
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const ShapeID body = drilledBody(store, placements[0]);
    const ShapeID tool = c.tool(store, placements[0]);
    const std::optional<ShapeID> result = performBooleanOperation(c.operation, body, tool, *store).shape;
    ASSERT_TRUE(result);
    if (*result != body) store->removeShape(body);
    if (*result != tool) store->removeShape(tool);
    const Triangulation::Options& options = Triangulation::Options::defaultOptions();
    const BRepSnapshot snapshot = store->snapshot();
    const Triangulation::EdgeDiscretization edges = Triangulation::discretizeEdges(snapshot, options);
    const Triangulation::SeamDiscretization seams = Triangulation::discretizeSeams(snapshot, options);
    int curved = 0;
    for (const auto& entry : snapshot.faces()) {
        if (!snapshot.surface(entry.value.surface).geometry.isClosedInU()) continue;
        ++curved;
        const Triangulation::FaceTriangulationResult mesh = Triangulation::triangulateFaceToResult(
            entry.key(), 0, snapshot, options, edges, seams, CancellationToken());
        using Point = std::array<double, 3>;
        const auto at = [&mesh](int64_t i) {
            const Vec3d p = mesh.vertices[static_cast<std::size_t>(i)];
            return Point{p.x, p.y, p.z};
        };
        std::map<std::pair<Point, Point>, int> uses;
        int degenerate = 0;
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            const std::array<Point, 3> corner{at(mesh.indices[t]), at(mesh.indices[t + 1]), at(mesh.indices[t + 2])};
            degenerate += corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0];
            for (int k = 0; k < 3; ++k) ++uses[{corner[k], corner[(k + 1) % 3]}];
        }
        int overused = 0;
        for (const auto& [edge, count] : uses) overused += count > 1;
        EXPECT_EQ(degenerate, 0) << entry.key().description();
        EXPECT_EQ(overused, 0) << entry.key().description() << ": " << mesh.indices.size() / 3
                               << " triangles";
    }
    EXPECT_EQ(curved, c.curvedFaces);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, AHoleWallOfADrilledBody,
    ::testing::Values(HoleWallCase{"AQuarterOfTheCrossHolesWallInABoss", BooleanOp::intersection,
                                   [](const Store& s, const Placement& p) { return drill(s, p, 5, 7, 2, 5, 12); }, 2},
                      HoleWallCase{"AWallWhoseSeamABlocksEdgeMeets", BooleanOp::subtraction,
                                   [](const Store& s, const Placement& p) { return box(s, p, {3, 2, 7}, {4, 6, 10}); },
                                   5},
                      HoleWallCase{"AWallWhoseSeamABlocksEdgeMeetsTwiceThroughTheCrossHole", BooleanOp::subtraction,
                                   [](const Store& s, const Placement& p) { return box(s, p, {3, 2, 3}, {4, 6, 7}); },
                                   6}),
    [](const ::testing::TestParamInfo<HoleWallCase>& param) { return param.param.name; });

}  // namespace cutsoncut
}  // namespace
}  // namespace zintrel

