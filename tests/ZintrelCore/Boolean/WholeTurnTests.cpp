// Revolves by a hair less than a whole turn, as a user gets them from an angle typed in degrees to
// many places or computed: a ring of section 20 × 10 from radius 20 to 40 turned about z by 2π − d,
// d from 1e-12 to 0.5 rad, alone, less a box across the gap its ends leave, and united with that
// box. The gap is d × 40 wide at the ring's rim. Below the modelling tolerance (1e-4 for a part of
// this size) the turn is whole: the ends close exactly, with no gap and no caps. From there on the
// ring has its gap and its two caps, and the box cuts into or bridges both; a gap narrower than the
// modelling tolerance at the ring's bore is refused, naming it. Every result is either a closed
// valid solid of the exact volume and face count, or that refusal: never an open solid, and never
// a gap swallowed by a boolean; a box through the ring's outer wall across the gap likewise. The same
// ring made 12.5 and 100 times larger (radius 500 and 4000) leaves a gap wider than its modelling
// tolerance for d from 4e-7 on, a part of a radian the stages reading its faces once took for a
// whole turn (missing less than 1e-6): there the ring is partial to its maker and to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Zoo/ZooText.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace wholeturn {

using booleantest::pi;

// The angle 2π − d as the part language reads it back: its text to all the digits a double holds
// and the double that text parses to, from which the volumes are worked out.
struct Turn {
    std::string name;
    double d;
    double scale = 1;
    std::string text() const {
        std::ostringstream out;
        out << std::setprecision(17) << std::fixed << 2 * pi - d;
        return out.str();
    }
    double radians() const { return std::strtod(text().c_str(), nullptr); }
    double missing() const { return 2 * pi - radians(); }
};

void PrintTo(const Turn& t, std::ostream* os) { *os << t.name; }

enum class Operation { alone, lessTheBox, withTheBox, lessAnOuterBox };

// The ring and, unless alone, the box x 25..35, y −3..3, z −1..11 across the ring's start at +x (the
// ring turns from +x counter-clockwise, so its gap lies just below +x), or the outer box x 35..45
// through the ring's outer wall there, every length times the turn's scale.
std::string partText(const Turn& turn, Operation operation) {
    const auto length = [&](double x) {
        std::ostringstream out;
        out << x * turn.scale;
        return out.str();
    };
    std::string text =
        "Document(\"Ring\") {\n"
        "  Sketch(\"Section\", plane: .xz) {\n"
        "    Rectangle(center: (" +
        length(30) + ", " + length(5) + "), width: " + length(20) + ", height: " + length(10) +
        ")\n"
        "  }\n"
        "  .revolve(\"Ring\", axis: ((0, 0, 0), (0, 0, 1)), angle: .rad(" +
        turn.text() + "))\n";
    if (operation != Operation::alone)
        text += "  Sketch(\"Box\", plane: .xy.offset(by: " + length(-1) +
                ")) {\n"
                "    Rectangle(center: (" +
                length(operation == Operation::lessAnOuterBox ? 40 : 30) + ", 0), width: " + length(10) +
                ", height: " + length(6) +
                ")\n"
                "  }\n"
                "  .extrude(\"Box\", height: " +
                length(12) + std::string(operation == Operation::withTheBox ? "" : ", operation: .subtract") +
                ")\n";
    return text + "}";
}

// What the ring, the box and their boolean must come to for the gap d (radians missing).
struct Expected {
    double volume;
    std::int64_t faces;
};

// The modelling tolerance of the ring (80 across times its scale): 1e-4 up to 1000 across, a
// ten-millionth of its size beyond.
double snap(double scale) {
    return 1e-4 * std::max(1.0, 80 * scale / 1000);
}

// The gap the ends leave at the rim (radius 40) and at the bore (radius 20), against the snap.
bool wholeTurn(double d, double scale) {
    return d * 40 * scale < snap(scale);
}
bool refused(double d, double scale) {
    return !wholeTurn(d, scale) && d * 20 * scale < snap(scale);
}

// At scale 1; the part at scale s has s³ of it.
Expected expected(double d, Operation operation, double scale) {
    const bool whole = wholeTurn(d, scale);
    const double ring = whole ? 12000 * pi : 6000 * (2 * pi - d);
    // The part of the box's 10 × 6 footprint inside the gap: between y = 0 and y = −x tan d, at
    // most 3 below the axis, for x from 25 to 35.
    double inGap = 0;
    if (!whole) {
        const double t = std::tan(d);
        const double reach = 3 / t;  // where the gap's edge leaves the box's side y = −3
        if (reach >= 35)
            inGap = 300 * t;
        else if (reach <= 25)
            inGap = 30;
        else
            inGap = t * (reach * reach - 625) / 2 + 3 * (35 - reach);
    }
    const double common = 10 * (60 - inGap);
    // Wide gaps (tan d · 25 > 3) take the box's lower half wholly; those between cross its side
    // y = −3 and are left out of the table.
    const bool wide = std::tan(d) * 25 > 3;
    switch (operation) {
        case Operation::alone:
            return {ring, whole ? 4 : 6};
        case Operation::lessTheBox:
            return {ring - common, whole ? 8 : wide ? 10 : 14};
        case Operation::withTheBox:
            return {ring + 720 - common, whole ? 14 : wide ? 14 : 16};
        case Operation::lessAnOuterBox: {
            // The box takes the strip x ≥ 35, |y| ≤ 3 within the rim, but for the gap's wedge there
            // (angles −d … 0, from the line x = 35 out to the rim); the wall x = 35 is parted by the gap.
            const double inGapOuter = whole ? 0 : (1600 * d - 1225 * std::tan(d)) / 2;
            return {ring - 10 * (zootest::halfDiscStrip(40, 3) - 35 * 6 - inGapOuter), whole ? 7 : 10};
        }
    }
    return {};
}

class WholeTurns : public ::testing::TestWithParam<Turn> {};

TEST_P(WholeTurns, CloseExactlyOrLeaveTheirGapThroughEveryBoolean) {
    const Turn& turn = GetParam();
    const double d = turn.missing();
    const double scale = turn.scale;
    for (const Operation operation :
         {Operation::alone, Operation::lessTheBox, Operation::withTheBox, Operation::lessAnOuterBox}) {
        // The outer box's sides reach the gap's wedge only while it lies between them (40 sin d ≤ 3).
        if (operation == Operation::lessAnOuterBox && 40 * std::sin(d) > 3) continue;
        SCOPED_TRACE(operation == Operation::alone        ? "alone"
                     : operation == Operation::lessTheBox ? "less the box"
                     : operation == Operation::withTheBox ? "with the box"
                                                          : "less the outer box");
        DOdi::EvaluatedPart part;
        try {
            part = DOdi::evaluate(DSLPRepParser::parseDocument(partText(turn, operation)));
        } catch (const DOdi::EvaluationError& error) {
            if (refused(d, scale)) {
                EXPECT_EQ(error.kind(), DOdi::EvaluationError::Kind::revolveFailed) << error.what();
                EXPECT_NE(std::string(error.what()).find("closer than the modelling tolerance"), std::string::npos)
                    << error.what();
            } else {
                ADD_FAILURE() << error.what();
            }
            continue;
        }
        EXPECT_FALSE(refused(d, scale)) << "a gap of " << d * 20 * scale << " at the bore was built";
        std::optional<ShapeID> result = part.bodies.empty() ? std::nullopt : std::optional(part.bodies[0]);
        if (operation == Operation::withTheBox) {
            ASSERT_EQ(part.bodies.size(), 2u);
            try {
                result = boolean(*part.store, BooleanOp::union_, part.bodies[0], part.bodies[1]);
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
                continue;
            }
            for (const auto& [id, shape] : part.store->allShapes())
                if (id != *result) part.store->removeShape(id);
        }
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(part.store->shapeCount(), 1);
        const Expected e = expected(d, operation, scale);
        const double volume = e.volume * scale * scale * scale;
        EXPECT_NEAR(solidtest::signedVolume(*part.store, *result), volume, 1e-9 * volume);
        EXPECT_EQ(part.store->faceCount(), e.faces);
        solidtest::expectClosedValidSolid(
            *part.store, {part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()}, 1e-6);
    }
}

// 359.99999999° (2π − 1.745e-10) is one of them: a whole turn, which used to be refused.
INSTANTIATE_TEST_SUITE_P(
    Ring, WholeTurns,
    ::testing::Values(Turn{"Less1e_12", 1e-12}, Turn{"Less1e_11", 1e-11}, Turn{"Less1e_10", 1e-10},
                      Turn{"To359_99999999Degrees", 2 * pi - 359.99999999 * pi / 180}, Turn{"Less1e_9", 1e-9},
                      Turn{"Less1e_8", 1e-8}, Turn{"Less1e_7", 1e-7}, Turn{"Less1e_6", 1e-6},
                      Turn{"Less3e_6", 3e-6}, Turn{"Less1e_5", 1e-5}, Turn{"Less1e_4", 1e-4},
                      Turn{"Less1e_3", 1e-3}, Turn{"Less1e_2", 1e-2}, Turn{"Less0_05", 0.05},
                      Turn{"Less0_2", 0.2}, Turn{"Less0_5", 0.5}),
    [](const ::testing::TestParamInfo<Turn>& param) { return param.param.name; });

// Radius 500 (snap 1e-4) and 4000 (snap 8e-4): the gap at the bore is 250 d and 2000 d.
INSTANTIATE_TEST_SUITE_P(
    LargeRing, WholeTurns,
    ::testing::Values(Turn{"Less1e_7At12_5", 1e-7, 12.5}, Turn{"Less3e_7At12_5", 3e-7, 12.5},
                      Turn{"Less5e_7At12_5", 5e-7, 12.5}, Turn{"Less8e_7At12_5", 8e-7, 12.5},
                      Turn{"Less2e_6At12_5", 2e-6, 12.5}, Turn{"Less1e_7At100", 1e-7, 100},
                      Turn{"Less5e_7At100", 5e-7, 100}, Turn{"Less8e_7At100", 8e-7, 100},
                      Turn{"Less1e_5At100", 1e-5, 100}),
    [](const ::testing::TestParamInfo<Turn>& param) { return param.param.name; });

// A ball of radius R (a half disk on its axis turned about z by 2π − d): alone, less a box
// x ∈ [3R/4, 5R/4], |y|, |z| ≤ R/8 across its equator where the turn starts (the gap its ends leave
// lies just below +x), and less a rod of radius 3R/5 on its axis. The half disk has no end off the
// axis, so no gap is refused: the turn is whole where the gap it leaves at the equator is below the
// ball's modelling tolerance, else the ball keeps its gap, and the planes z = ±R/8 and x = 3R/4 cut
// it across the gap while the box's other sides do not reach it.
struct Ball {
    std::string name;
    double d;
    double radius;
    // −1: turned the other way round, by −(2π − d).
    double sense = 1;
};

void PrintTo(const Ball& b, std::ostream* os) {
    *os << b.name;
}

enum class BallCut { none, box, rod };

std::string ballText(const Ball& ball, BallCut cut) {
    const auto number = [](double x) {
        std::ostringstream out;
        out << std::setprecision(17) << x;
        return out.str();
    };
    const double r = ball.radius;
    std::string text =
        "Document(\"Ball\") {\n"
        "  Sketch(\"Section\", plane: .xz) {\n"
        "    Point(x: 0, y: " +
        number(-r) + ")\n    Arc(to: (0, " + number(r) + "), radius: " + number(r) +
        ", direction: .counterclockwise)\n    Close()\n"
        "  }\n"
        "  .revolve(\"Ball\", axis: ((0, 0, 0), (0, 0, 1)), angle: .rad(" +
        (ball.sense < 0 ? "-" : "") + Turn{ball.name, ball.d}.text() + "))\n";
    if (cut == BallCut::box)
        text += "  Sketch(\"Box\", plane: .xy.offset(by: " + number(-r / 8) +
                ")) {\n    Rectangle(center: (" + number(r) + ", 0), width: " + number(r / 2) +
                ", height: " + number(r / 4) + ")\n  }\n  .extrude(\"Box\", height: " + number(r / 4) +
                ", operation: .subtract)\n";
    if (cut == BallCut::rod)
        text += "  Sketch(\"Rod\", plane: (origin: (0, 0, " + number(-1.2 * r) +
                "), normal: (0, 0, 1), xAxis: (0, 1, 0))) {\n    Circle(center: (0, 0), radius: " +
                number(0.6 * r) + ")\n  }\n  .extrude(\"Rod\", height: " + number(2.4 * r) +
                ", operation: .subtract)\n";
    return text + "}";
}

// The volume of the whole ball inside the box: slices x = const are disks of radius √(R² − x²) in
// the box's square of half side R/8.
double ballInBox(double r) {
    const double a = r / 8;
    const auto slice = [&](double x) {
        const double rho = std::sqrt(std::max(r * r - x * x, 0.0));
        if (rho <= a) return pi * rho * rho;
        if (rho >= a * std::sqrt(2.0)) return 4 * a * a;
        return pi * rho * rho - 4 * zootest::circularSegment(rho, a);
    };
    // Pieces between the slices' changes of form, so that each integrand is smooth.
    const double x0 = 0.75 * r, x1 = std::sqrt(r * r - 2 * a * a), x2 = std::sqrt(r * r - a * a);
    return zootest::quadrature(x0, x1, slice) + zootest::quadrature(x1, x2, slice) +
           zootest::quadrature(x2, r, slice);
}

class WholeTurnsOfABall : public ::testing::TestWithParam<Ball> {};

// What comes out of the ball and the cut: the volume, and the faces (the sphere and, partial, its
// two caps; the box's five faces inside the ball, of which the gap parts x = 3R/4 and z = ±R/8 in
// two; the rod's wall, in two where the turn is partial, and the caps).
void expectBallCut(const Ball& ball, BallCut cut) {
    const double d = Turn{ball.name, ball.d}.missing();
    const double r = ball.radius;
    const double snap = 1e-4 * std::max(1.0, 2 * r / 1000);
    const bool whole = 2 * r * std::sin(d / 2) < snap;
    const double share = whole ? 1 : (2 * pi - d) / (2 * pi);
    DOdi::EvaluatedPart part;
    try {
        part = DOdi::evaluate(DSLPRepParser::parseDocument(ballText(ball, cut)));
    } catch (const DOdi::EvaluationError& error) {
        FAIL() << error.what();
    }
    ASSERT_EQ(part.bodies.size(), 1u);
    ASSERT_EQ(part.store->shapeCount(), 1);
    double volume = 4 * pi * r * r * r / 3 * share;
    std::int64_t faces = whole ? 1 : 3;
    if (cut == BallCut::box) {
        // The wedge of the gap, d wide, inside the box: ∫∫ ρ d over the half plane's part in it.
        const double a = r / 8, x0 = 0.75 * r;
        const double inGap = whole ? 0 : d / 2 * (2 * a * (r * r - x0 * x0) - 2 * a * a * a / 3);
        volume -= ballInBox(r) - inGap;
        faces += whole ? 5 : 8;
    }
    if (cut == BallCut::rod) {
        const double h = 1.6 * r;
        volume = pi * h * h * h / 6 * share;
        // The ball's sphere is left as its band; the rod's wall, its seam at +y, is parted by the gap.
        faces += whole ? 1 : 2;
    }
    EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0]), volume, 1e-9 * volume);
    EXPECT_EQ(part.store->faceCount(), faces);
    solidtest::expectClosedValidSolid(
        *part.store, {part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()}, 1e-6);
}

TEST_P(WholeTurnsOfABall, AloneOrLessABoxAcrossTheGapKeepTheirGapOrCloseExactly) {
    for (const BallCut cut : {BallCut::none, BallCut::box}) {
        SCOPED_TRACE(cut == BallCut::none ? "alone" : "less the box");
        expectBallCut(GetParam(), cut);
    }
}

// The rod's circles run from one end of the turn to the other, across a gap 2.4e-3 to 1.2e-4 wide at
// the rod (d from 1e-5 down to 5e-7 at radius 400). Turns of 2π − 5e-7 and 2π − 8e-7 were refused, an
// edge left unpaired, while their faces were read as whole turns and the revolve had made them partial.
TEST_P(WholeTurnsOfABall, LessARodOnItsAxisKeepTheirGapOrCloseExactly) {
    expectBallCut(GetParam(), BallCut::rod);
}

// Radius 400 (snap 1e-4: whole below d = 2.5e-7) and 4000 (snap 8e-4: whole below d = 2e-7), and a
// ball of radius 5 as the everyday part; whole and partial turns the other way round too.
INSTANTIATE_TEST_SUITE_P(Ball, WholeTurnsOfABall,
                         ::testing::Values(Ball{"Less1e_7At400", 1e-7, 400}, Ball{"Less5e_7At400", 5e-7, 400},
                                           Ball{"Less8e_7At400", 8e-7, 400}, Ball{"Less1e_5At400", 1e-5, 400},
                                           Ball{"Less1e_3At400", 1e-3, 400},
                                           Ball{"Less1e_7At4000", 1e-7, 4000},
                                           Ball{"Less5e_7At4000", 5e-7, 4000},
                                           Ball{"Less1e_5At4000", 1e-5, 4000}, Ball{"Less1e_5At5", 1e-5, 5},
                                           Ball{"Less1e_3At5", 1e-3, 5},
                                           Ball{"BackWholeAt5", 0, 5, -1}, Ball{"BackWholeAt400", 0, 400, -1},
                                           Ball{"BackLess5e_7At400", 5e-7, 400, -1}),
                         [](const ::testing::TestParamInfo<Ball>& param) { return param.param.name; });

}  // namespace wholeturn
}  // namespace
}  // namespace zintrel
