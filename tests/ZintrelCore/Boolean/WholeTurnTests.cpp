// Revolves by a hair less than a whole turn, as a user gets them from an angle typed in degrees to
// many places or computed: a ring of section 20 × 10 from radius 20 to 40 turned about z by 2π − d,
// d from 1e-12 to 0.5 rad, alone, less a box across the gap its ends leave, and united with that
// box. The gap is d × 40 wide at the ring's rim. Below the modelling tolerance (1e-4 for a part of
// this size) the turn is whole: the ends close exactly, with no gap and no caps. From there on the
// ring has its gap and its two caps, and the box cuts into or bridges both; a gap narrower than the
// modelling tolerance at the ring's bore is refused, naming it. Every result is either a closed
// valid solid of the exact volume and face count, or that refusal: never an open solid, and never
// a gap swallowed by a boolean.
#include <gtest/gtest.h>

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
    std::string text() const {
        std::ostringstream out;
        out << std::setprecision(17) << std::fixed << 2 * pi - d;
        return out.str();
    }
    double radians() const { return std::strtod(text().c_str(), nullptr); }
    double missing() const { return 2 * pi - radians(); }
};

void PrintTo(const Turn& t, std::ostream* os) { *os << t.name; }

enum class Operation { alone, lessTheBox, withTheBox };

// The ring and, unless alone, the box x 25..35, y −3..3, z −1..11 across the ring's start at +x (the
// ring turns from +x counter-clockwise, so its gap lies just below +x).
std::string partText(const Turn& turn, Operation operation) {
    std::string text = "Document(\"Ring\") {\n"
                       "  Sketch(\"Section\", plane: .xz) {\n"
                       "    Rectangle(center: (30, 5), width: 20, height: 10)\n"
                       "  }\n"
                       "  .revolve(\"Ring\", axis: ((0, 0, 0), (0, 0, 1)), angle: .rad(" +
                       turn.text() + "))\n";
    if (operation != Operation::alone)
        text += "  Sketch(\"Box\", plane: .xy.offset(by: -1)) {\n"
                "    Rectangle(center: (30, 0), width: 10, height: 6)\n"
                "  }\n"
                "  .extrude(\"Box\", height: 12" +
                std::string(operation == Operation::lessTheBox ? ", operation: .subtract" : "") + ")\n";
    return text + "}";
}

// What the ring, the box and their boolean must come to for the gap d (radians missing).
struct Expected {
    double volume;
    std::int64_t faces;
};

// The modelling tolerance of this part (its size from 0.1 to 1000).
constexpr double snap = 1e-4;

bool wholeTurn(double d) { return d * 40 < snap; }
bool refused(double d) { return !wholeTurn(d) && d * 20 < snap; }

Expected expected(double d, Operation operation) {
    const bool whole = wholeTurn(d);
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
    }
    return {};
}

class WholeTurns : public ::testing::TestWithParam<Turn> {};

TEST_P(WholeTurns, CloseExactlyOrLeaveTheirGapThroughEveryBoolean) {
    const Turn& turn = GetParam();
    const double d = turn.missing();
    for (const Operation operation : {Operation::alone, Operation::lessTheBox, Operation::withTheBox}) {
        SCOPED_TRACE(operation == Operation::alone        ? "alone"
                     : operation == Operation::lessTheBox ? "less the box"
                                                          : "with the box");
        DOdi::EvaluatedPart part;
        try {
            part = DOdi::evaluate(DSLPRepParser::parseDocument(partText(turn, operation)));
        } catch (const DOdi::EvaluationError& error) {
            if (refused(d)) {
                EXPECT_EQ(error.kind(), DOdi::EvaluationError::Kind::revolveFailed) << error.what();
                EXPECT_NE(std::string(error.what()).find("closer than the modelling tolerance"), std::string::npos)
                    << error.what();
            } else {
                ADD_FAILURE() << error.what();
            }
            continue;
        }
        EXPECT_FALSE(refused(d)) << "a gap of " << d * 20 << " at the bore was built";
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
        const Expected e = expected(d, operation);
        EXPECT_NEAR(solidtest::signedVolume(*part.store, *result), e.volume, 1e-9 * e.volume);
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

}  // namespace wholeturn
}  // namespace
}  // namespace zintrel
