// Cancelling the builds a part evaluation runs (extrusion, revolution, the boolean driver): a token
// cancelled before the call stops each with CancellationError and the store as it was, and one
// cancelled while a boolean runs ends it whole or not at all, at whatever stage the cancellation
// lands.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel::cancellationtests {
namespace {

using booleantest::Operand;

// A 40 x 40 x 10 plate with four round holes and a cylinder of radius 3 through it beside them, in
// one store: the body and the tool of a subtraction that cuts faces of both.
struct DrilledPlate {
    std::shared_ptr<BRepDocument> store = std::make_shared<BRepDocument>(booleantest::tolerance);
    Operand plate = booleantest::extruded(
        booleantest::polygonLoop({{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}}),
        {booleantest::circleLoop({10, 10, 0}, 2, true), booleantest::circleLoop({30, 10, 0}, 2, true),
         booleantest::circleLoop({10, 30, 0}, 2, true), booleantest::circleLoop({30, 30, 0}, 2, true)},
        0, 10, store);
    Operand tool = booleantest::cylinder({20, 20, -1}, 3, 11, store);
};

TEST(Cancellation, ACancelledTokenStopsEveryBuildAndLeavesTheStoreAsItWas) {
    struct Case {
        const char* name;
        std::function<void(DrilledPlate&, const CancellationToken&)> run;
    };
    const std::vector<Case> cases = {
        {"extrusion",
         [](DrilledPlate& part, const CancellationToken& token) {
             const booleantest::HintedLoop square =
                 booleantest::polygonLoop({{50, 0, 0}, {60, 0, 0}, {60, 10, 0}, {50, 10, 0}});
             extrude(*part.store, square.curves, {}, Plane{{0, 0, 1}, {0, 0, 0}}, 5, Angle::zero(), square.hints,
                     std::nullopt, token);
         }},
        {"revolution",
         [](DrilledPlate& part, const CancellationToken& token) {
             const booleantest::HintedLoop section =
                 booleantest::polygonLoop({{50, 0, 0}, {52, 0, 0}, {52, 0, 4}, {50, 0, 4}});
             revolve(*part.store, section.curves, {}, Plane{{0, -1, 0}, {0, 0, 0}}, Axis{{0, 0, 0}, {0, 0, 1}},
                     Angle::fullRotation(), section.hints, std::nullopt, token);
         }},
        {"subtraction",
         [](DrilledPlate& part, const CancellationToken& token) {
             performBooleanOperation(BooleanOp::subtraction, part.plate.shape, part.tool.shape, *part.store, token);
         }},
        {"union",
         [](DrilledPlate& part, const CancellationToken& token) {
             performBooleanOperation(BooleanOp::union_, part.plate.shape, part.tool.shape, *part.store, token);
         }},
        {"intersection",
         [](DrilledPlate& part, const CancellationToken& token) {
             performBooleanOperation(BooleanOp::intersection, part.plate.shape, part.tool.shape, *part.store, token);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrilledPlate part;
        const BRepSnapshot before = part.store->snapshot();
        CancellationToken token;
        token.cancel();
        EXPECT_THROW(c.run(part, token), CancellationError);
        breptest::expectSameStore(*part.store, before);
        // The same build with a token nobody cancels is made as without one.
        const int64_t shapes = part.store->shapeCount();
        c.run(part, CancellationToken());
        EXPECT_EQ(part.store->shapeCount(), shapes + 1);
    }
}

// The subtraction cancelled from another thread after delays spread over its whole run: every run
// either makes the solid an uncancelled one makes (its volume, from the plate's and the holes'
// closed forms) or throws CancellationError with the store as it was.
TEST(Cancellation, ABooleanCancelledWhileRunningEndsWholeOrNotAtAll) {
    const double pi = booleantest::pi;
    const double volume = 40 * 40 * 10 - 4 * (pi * 2 * 2 * 10) - pi * 3 * 3 * 10;
    const DrilledPlate part;
    const auto started = std::chrono::steady_clock::now();
    performBooleanOperation(BooleanOp::subtraction, part.plate.shape, part.tool.shape,
                            *booleantest::copyOf(*part.store));
    const auto whole = std::chrono::steady_clock::now() - started;
    constexpr int runs = 12;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        const std::shared_ptr<BRepDocument> store = booleantest::copyOf(*part.store);
        const BRepSnapshot before = store->snapshot();
        const CancellationToken token;
        std::thread canceller([&] {
            std::this_thread::sleep_for(whole * run / (runs - 2));
            token.cancel();
        });
        try {
            const BooleanResult result =
                performBooleanOperation(BooleanOp::subtraction, part.plate.shape, part.tool.shape, *store, token);
            ASSERT_TRUE(result.shape);
            EXPECT_NEAR(solidtest::signedVolume(*store, *result.shape), volume, 1e-6 * volume);
        } catch (const CancellationError&) {
            breptest::expectSameStore(*store, before);
        }
        canceller.join();
    }
}

}  // namespace
}  // namespace zintrel::cancellationtests
