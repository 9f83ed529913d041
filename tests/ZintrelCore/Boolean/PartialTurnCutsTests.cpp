// Cuts where a face that turns only part of the way round its axis meets a round wall: a slot's
// round ends (half cylinders) through a turned shaft, an extruded rod and a ball, and a cross hole
// through a shaft turned a quarter turn. The curve where the two meet runs on round the whole axis,
// past the partial face's first and last columns; each cut must end there, on the face's edge, where
// the slot's sides or the quarter shaft's flat take over. And a cross hole along the end faces of a
// shaft turned half a turn, which lie in one plane and meet at the axis. Each part is written in
// the part-description language and evaluated as the application does: a closed valid solid of the
// volume its design gives by quadrature.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Zoo/ZooText.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace partialturns {

namespace zoo = zootest;

struct PartCase {
    std::string name;
    std::string text;
    double volume;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

// A plane parallel to the z axis at distance `from` of it, facing out at `angle` round it from +x;
// its x axis runs round the axis, its y axis along z.
std::string planeRound(double angle, double from) {
    const Vec3d out{std::cos(angle), std::sin(angle), 0};
    return zoo::customPlane(from * out, out, {-std::sin(angle), std::cos(angle), 0});
}

// What a slot (round ends of radius b about z0 and z1 on the plane's y axis) cut from the plane at
// distance `at` removes from a rod of radius r along z that reaches past it: across the slot at x
// the rod stands √(r² − x²) − at above the plane, over z1 − z0 + 2√(b² − x²); x = b sin t.
double slotThroughRod(double r, double at, double b, double z0, double z1) {
    return zoo::quadrature(-zoo::pi / 2, zoo::pi / 2, [&](double t) {
        const double x = b * std::sin(t);
        return (z1 - z0 + 2 * b * std::cos(t)) * (std::sqrt(r * r - x * x) - at) * b * std::cos(t);
    });
}

// A shaft of radius r turned about z over 0 ≤ z ≤ length, from the profile on +x by `degrees`.
zoo::Sketch shaft(double r, double length, std::optional<double> degrees = std::nullopt) {
    return {"Section", zoo::xz(), {zoo::rectangle(r / 2, length / 2, r, length)}, {},
            zoo::revolve("Shaft", {0, 0, 0}, {0, 0, 1}, degrees)};
}

// The slot from `at` at the angle, its ends' centres at z0 and z1, cut r deep outwards.
zoo::Sketch slotCut(double angle, double at, double b, double z0, double z1, double depth) {
    return {"Slot", planeRound(angle, at), {zoo::slot(0, z0, 0, z1, 2 * b).text()}, {}, zoo::cut("Slot", depth)};
}

PartCase slotThroughTurnedShaft(int eighths) {
    const double r = 6, length = 36, at = 4.5, b = 1.2;
    return {"SlotThroughATurnedShaftAt" + std::to_string(eighths) + "Eighths",
            zoo::document("Shaft", {shaft(r, length), slotCut(eighths * zoo::pi / 4, at, b, 12, 24, r)}),
            zoo::pi * r * r * length - slotThroughRod(r, at, b, 12, 24)};
}

PartCase slotThroughExtrudedRod() {
    const double r = 5, length = 30, at = 3.5, b = 1;
    const zoo::Sketch rod{"Section", zoo::xy(), {zoo::circle(0, 0, r)}, {}, zoo::extrude("Rod", length)};
    return {"SlotThroughAnExtrudedRod", zoo::document("Rod", {rod, slotCut(1.1, at, b, 8, 20, r)}),
            zoo::pi * r * r * length - slotThroughRod(r, at, b, 8, 20)};
}

// A hole of radius a along x, its axis at y = c, through a shaft of radius r turned a quarter turn
// (x, y ≥ 0), entering through its round wall and leaving through its flat at x = 0: the hole's part
// with y ≥ 0, each line across it along x √(r² − y²) long inside the shaft; y = c + a sin t.
PartCase crossHoleThroughAQuarterShaft() {
    const double r = 6, length = 36, a = 1.8, c = 0.6, zc = 15;
    const zoo::Sketch hole{"Hole", planeRound(0, -2 * r), {zoo::circle(c, zc, a)}, {}, zoo::cut("Hole", 4 * r)};
    const double removed = zoo::quadrature(std::asin(-c / a), zoo::pi / 2, [&](double t) {
        const double y = c + a * std::sin(t);
        return 2 * a * std::cos(t) * std::sqrt(r * r - y * y) * a * std::cos(t);
    });
    return {"CrossHoleThroughAQuarterShaft", zoo::document("Shaft", {shaft(r, length, 90), hole}),
            zoo::pi * r * r * length / 4 - removed};
}

// A hole of radius a across the axis of a shaft of radius r turned half a turn (y ≥ 0), its axis
// along x in the plane of the shaft's two end faces, which meet at the axis: half the hole lies in
// the shaft. Turned half a turn about z the crossed rods come back onto themselves, so the shaft
// keeps half of what a whole one keeps. Drawn from −x (no eighths) or from +x (four), the hole cuts
// each end face along two lines that end on the axis, where the edge the faces share is cut.
PartCase crossHoleAlongAHalfShaftsEndFaces(int eighths) {
    const double r = 6, length = 36, a = 1.8;
    const zoo::Sketch hole{"Hole", planeRound(eighths * zoo::pi / 4, -2 * r), {zoo::circle(0, length / 2, a)}, {},
                           zoo::cut("Hole", 4 * r)};
    return {"CrossHoleAlongAHalfShaftsEndFacesAt" + std::to_string(eighths) + "Eighths",
            zoo::document("Shaft", {shaft(r, length, 180), hole}),
            (zoo::pi * r * r * length - zoo::crossedRods(a, r)) / 2};
}

// A ball of radius R about the origin and a slot cut from the plane x = at, inside the circle the
// plane cuts from the ball: across the slot at y (y = b sin t) the ball stands √(R² − y² − z²) − at
// above the plane, integrated over z in closed form, ∫√(q² − z²) dz = (z√(q² − z²) + q² asin(z/q))/2.
PartCase slotIntoABall() {
    const double R = 10, at = 6, b = 1.5, z0 = -3, z1 = 3;
    zoo::Path outline(0, -R);
    outline.arcTo(0, R, R, false).close();
    const zoo::Sketch ball{"Section", zoo::xz(), {outline.text()}, {}, zoo::revolve("Ball", {0, 0, 0}, {0, 0, 1})};
    const double removed = zoo::quadrature(-zoo::pi / 2, zoo::pi / 2, [&](double t) {
        const double y = b * std::sin(t);
        const double s = b * std::cos(t);
        const double q2 = R * R - y * y;
        const auto G = [&](double z) { return (z * std::sqrt(q2 - z * z) + q2 * std::asin(z / std::sqrt(q2))) / 2; };
        return (G(z1 + s) - G(z0 - s) - at * (z1 - z0 + 2 * s)) * b * std::cos(t);
    });
    return {"SlotIntoABall", zoo::document("Ball", {ball, slotCut(0.4, at, b, z0, z1, R)}), 4 * zoo::pi * R * R * R / 3 - removed};
}

class PartialTurnCuts : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartialTurnCuts, MakeAClosedSolidOfTheDesignedVolume) {
    const PartCase& c = GetParam();
    DOdi::EvaluatedPart evaluated;
    try {
        evaluated = DOdi::evaluate(DSLPRepParser::parseDocument(c.text));
    } catch (const ZintrelError& error) {
        FAIL() << error.what() << "\n" << c.text;
    }
    ASSERT_EQ(evaluated.bodies.size(), 1u);
    const BRepDocument& store = *evaluated.store;
    solidtest::expectClosedValidSolid(store, {store.faceCount(), store.edgeCount(), store.vertexCount()}, 1e-6);
    // The curves where the round faces meet are fitted to the tolerance of the intersection.
    EXPECT_NEAR(solidtest::signedVolume(store, evaluated.bodies[0]), c.volume, 1e-7 * c.volume) << c.text;
}

std::vector<PartCase> cases() {
    return {slotThroughTurnedShaft(0), slotThroughTurnedShaft(3), slotThroughExtrudedRod(),
            crossHoleThroughAQuarterShaft(), crossHoleAlongAHalfShaftsEndFaces(0), crossHoleAlongAHalfShaftsEndFaces(4),
            slotIntoABall()};
}

INSTANTIATE_TEST_SUITE_P(Parts, PartialTurnCuts, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<PartCase>& row) { return row.param.name; });

}  // namespace partialturns
}  // namespace
}  // namespace zintrel
