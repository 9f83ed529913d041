// Profile loop checks: closure of a loop of curves and its winding seen from a direction.
#include "ZintrelCore/Modeling/BRepHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace zintrel {
namespace {

constexpr double tolerance = 1e-9;
const double nan = std::nan("");

NURBSCurve line(Vec3d a, Vec3d b) {
    return NURBSCurve::line(a, b, tolerance);
}

// The closed polygon through the corners in order, one line per side.
std::vector<NURBSCurve> polygon(const std::vector<Vec3d>& corners) {
    std::vector<NURBSCurve> sides;
    for (std::size_t i = 0; i < corners.size(); ++i)
        sides.push_back(line(corners[i], corners[(i + 1) % corners.size()]));
    return sides;
}

// The unit square in z = 0, counter-clockwise seen from +z.
std::vector<NURBSCurve> unitSquare() {
    return polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
}

// The loop run the other way: curves in reverse order, each reversed.
std::vector<NURBSCurve> reversedLoop(const std::vector<NURBSCurve>& loop) {
    std::vector<NURBSCurve> reversed;
    for (auto it = loop.rbegin(); it != loop.rend(); ++it) reversed.push_back(it->reversed());
    return reversed;
}

// A circle about (cx, cy) in z = 0 from the angle 0, counter-clockwise seen from +z, in `pieces`
// arcs of equal sweep.
std::vector<NURBSCurve> circle(double cx, double cy, double radius, int pieces) {
    std::vector<NURBSCurve> arcs;
    for (int i = 0; i < pieces; ++i) {
        arcs.push_back(NURBSCurve::arc({cx, cy, 0}, radius, Angle::deg(360.0 * i / pieces),
                                       Angle::deg(360.0 * (i + 1) / pieces), std::nullopt, tolerance));
    }
    return arcs;
}

TEST(ValidateClosedLoop, AcceptsLoopsWhoseGapsAreWithinTheTolerance) {
    struct Case {
        const char* name;
        std::vector<NURBSCurve> loop;
        double tolerance;
        bool closed;
    };
    // The square with its third corner moved 0.25 (exact in binary) along y on the incoming side.
    const std::vector<NURBSCurve> gapped{line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {1, 1.25, 0}),
                                         line({1, 1, 0}, {0, 1, 0}), line({0, 1, 0}, {0, 0, 0})};
    std::vector<NURBSCurve> lastOpen = unitSquare();
    lastOpen.back() = line({0, 1, 0}, {0, 0.5, 0});
    const Case cases[] = {
        {"Empty", {}, tolerance, false},
        {"Square", unitSquare(), tolerance, true},
        {"SquareReversed", reversedLoop(unitSquare()), tolerance, true},
        {"SingleCircle", {NURBSCurve::circle(2, std::nullopt, tolerance)}, tolerance, true},
        {"FiveArcs", circle(1, 2, 3, 5), 1e-12, true},
        {"SingleOpenLine", {line({0, 0, 0}, {1, 0, 0})}, tolerance, false},
        {"SingleOpenLineWithinTolerance", {line({0, 0, 0}, {0.25, 0, 0})}, 0.25, true},
        {"GapEqualToTolerance", gapped, 0.25, true},
        {"GapJustAboveTolerance", gapped, std::nextafter(0.25, 0.0), false},
        {"OnlyTheClosingJointOpen", lastOpen, tolerance, false},
        {"ToleranceNotANumber", unitSquare(), nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BRepHelpers::validateClosedLoop(c.loop, c.tolerance), c.closed);
    }
}

TEST(ValidateClosedLoop, AGapThatIsNotANumberFails) {
    // A curve ending at a point that is not a number leaves gaps no comparison can pass.
    std::vector<NURBSCurve> loop = unitSquare();
    loop[1] = line({1, 0, 0}, {1, nan, 0});
    EXPECT_FALSE(BRepHelpers::validateClosedLoop(loop, 1e300));
    loop = unitSquare();
    loop[0] = line({0, 0, 0}, {INFINITY, 0, 0});
    EXPECT_FALSE(BRepHelpers::validateClosedLoop(loop, 1e300));
}

TEST(IsCounterClockwise, ReadsTheTurnAsSeenFromTheViewDirection) {
    struct Case {
        const char* name;
        std::vector<NURBSCurve> loop;
        Vec3d viewedFrom;
        bool counterClockwise;
    };
    const std::vector<NURBSCurve> farSquare =
        polygon({{100, 50, 3}, {101, 50, 3}, {101, 51, 3}, {100, 51, 3}});
    // A square in the plane x = 2 running counter-clockwise seen from +x.
    const std::vector<NURBSCurve> sideSquare = polygon({{2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 0, 1}});
    const Case cases[] = {
        {"Empty", {}, {0, 0, 1}, false},
        {"SquareFromAbove", unitSquare(), {0, 0, 1}, true},
        {"SquareFromBelow", unitSquare(), {0, 0, -1}, false},
        {"SquareEdgeOn", unitSquare(), {1, 0, 0}, false},
        {"SquareLongViewDirection", unitSquare(), {0, 0, 5}, true},
        {"SquareTiltedView", unitSquare(), {3, -2, 0.1}, true},
        {"SquareReversed", reversedLoop(unitSquare()), {0, 0, 1}, false},
        {"SquareFarFromTheOrigin", farSquare, {0, 0, 1}, true},
        {"SideSquare", sideSquare, {1, 0, 0}, true},
        // A hole 1e-4 across sketched on a part 1e5 across, far from the origin.
        {"SmallCircleFarFromTheOrigin", circle(1e4, 1e4, 5e-5, 4), {0, 0, 1}, true},
        {"SmallCircleFarFromTheOriginReversed", reversedLoop(circle(1e4, 1e4, 5e-5, 4)), {0, 0, 1}, false},
        {"SmallSquareFarFromTheOrigin",
         polygon(
             {{-3e4, 2e4, 5}, {-3e4 + 1e-5, 2e4, 5}, {-3e4 + 1e-5, 2e4 + 1e-5, 5}, {-3e4, 2e4 + 1e-5, 5}}),
         {0, 0, 1},
         true},
        {"OneCircle", {NURBSCurve::circle(1, std::nullopt, tolerance)}, {0, 0, 1}, true},
        {"FiveArcs", circle(4, -1, 0.5, 5), {0, 0, 1}, true},
        {"HoleRunsClockwise", reversedLoop(circle(0.5, 0.5, 0.2, 4)), {0, 0, 1}, false},
        {"Collinear", polygon({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}), {0, 0, 1}, false},
        {"ViewDirectionNotANumber", unitSquare(), {nan, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BRepHelpers::isCounterClockwise(c.loop, c.viewedFrom), c.counterClockwise);
    }
}

TEST(IsCounterClockwise, APointThatIsNotANumberGivesFalse) {
    std::vector<NURBSCurve> loop = unitSquare();
    loop[2] = line({1, 1, 0}, {nan, 1, 0});
    EXPECT_FALSE(BRepHelpers::isCounterClockwise(loop, {0, 0, 1}));
    EXPECT_FALSE(BRepHelpers::isCounterClockwise(loop, {0, 0, -1}));
}

TEST(IsCounterClockwise, KeepsItsVerdictHoweverTheLoopIsSplit) {
    // The unit square cut into 1 … 40 curves: the samples per curve change with the count (32 for
    // one curve, 8 each from four on), the verdict must not.
    for (int pieces = 1; pieces <= 40; ++pieces) {
        SCOPED_TRACE(pieces);
        std::vector<NURBSCurve> loop;
        const std::vector<Vec3d> corners{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (int side = 0; side < 4; ++side) {
            const int perSide = std::max(1, pieces / 4 + (side < pieces % 4 ? 1 : 0));
            const Vec3d a = corners[side];
            const Vec3d b = corners[(side + 1) % 4];
            for (int k = 0; k < perSide; ++k) {
                loop.push_back(line(a + (b - a) * (static_cast<double>(k) / perSide),
                                    a + (b - a) * (static_cast<double>(k + 1) / perSide)));
            }
        }
        EXPECT_TRUE(BRepHelpers::isCounterClockwise(loop, {0, 0, 1}));
        EXPECT_FALSE(BRepHelpers::isCounterClockwise(reversedLoop(loop), {0, 0, 1}));
    }
}

}  // namespace
}  // namespace zintrel
