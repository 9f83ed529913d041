// The sketch bridge as the sketch editor uses it: sketches built up constraint by constraint, solved
// and graded; drags; the order of identifiers in the translated system; the reopening of collapsed
// lines; what is written back when a solve stops short.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZintrelCore/Solver/BridgeConstraints.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"
#include "ZintrelCore/Solver/internal/SketchBridgeSystem.hpp"
#include "ZintrelCore/Support/SketchTestSupport.hpp"

namespace zintrel::sketchbridgetests {
namespace {

using DOdi::EndpointRef;
using DOdi::GeometryRef;
using DOdi::ProfileSegment;
using DOdi::Sketch;
using DOdi::SketchConstraint;
using Status = SegmentConstraintStatus;
using Seg = ProfileSegment;
const ArcDirection ccw = ArcDirection::counterclockwise;

const SketchConstraintBridge bridge{ConstraintSolver()};

Sketch withConstraints(const Sketch& sketch, std::vector<SketchConstraint> more) {
    std::vector<SketchConstraint> all = sketch.constraints();
    all.insert(all.end(), more.begin(), more.end());
    Sketch result(sketch.id(), sketch.name, sketch.plane, sketch.segments(), std::move(all),
                  sketch.constructionSegmentIndices(), sketch.referenceGeometry);
    return result;
}

// Segments joined end to start, the last to the first, by coincident constraints.
Sketch closedChain(std::vector<Seg> segments) {
    const auto n = static_cast<std::int64_t>(segments.size());
    std::vector<SketchConstraint> joints;
    for (std::int64_t k = 0; k < n; ++k)
        joints.push_back(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % n)));
    return withConstraints(sketchtest::emptySketch(std::move(segments)), joints);
}

void expectNear(Vec2d actual, Vec2d expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

void expectStatuses(const Sketch& sketch, Status status) {
    const auto statuses = bridge.segmentStatuses(sketch);
    ASSERT_EQ(statuses.size(), sketch.segments().size());
    for (const auto& [index, s] : statuses) EXPECT_EQ(s, status) << "segment " << index;
}

// A rough quadrilateral near the 40 × 30 rectangle, one corner at the origin.
Sketch roughRectangle() {
    return closedChain({Seg::line({0, 0}, {38, 1}), Seg::line({38, 1}, {41, 29}), Seg::line({41, 29}, {1, 31}),
                        Seg::line({1, 31}, {0, 0})});
}

TEST(SketchBridge, ARectangleConstrainedStepByStep) {
    struct Step {
        const char* name;
        std::vector<SketchConstraint> added;
        std::int64_t dof;
    };
    const Step steps[] = {
        {"joined corners", {}, 8},
        {"horizontal and vertical sides",
         {SketchConstraint::horizontal(0), SketchConstraint::horizontal(2), SketchConstraint::vertical(1),
          SketchConstraint::vertical(3)},
         4},
        {"a fixed corner", {SketchConstraint::fixed(EndpointRef::start(0))}, 2},
        {"two lengths", {SketchConstraint::lineLength(0, 40), SketchConstraint::lineLength(1, 30)}, 0},
    };
    Sketch sketch = roughRectangle();
    // The editor's table of where fixed points are held.
    const std::map<EndpointRef, Vec2d> fixedAt{{EndpointRef::start(0), {0, 0}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        sketch = withConstraints(sketch, step.added);
        const BridgeSolveResult result = bridge.solve(sketch, {}, fixedAt);
        EXPECT_TRUE(result.converged);
        EXPECT_EQ(result.dof, step.dof);
        EXPECT_TRUE(result.unsatisfiedConstraintIndices.empty());
        // Until both lengths are given, every side can still move: with the corner fixed, the
        // bottom's far end moves with the width and the left side's top with the height.
        expectStatuses(sketch, step.dof == 0 ? Status::fullyConstrained : Status::underConstrained);
    }
    const Vec2d corners[] = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    for (std::size_t k = 0; k < 4; ++k) {
        expectNear(sketch.segments()[k].start(), corners[k]);
        expectNear(sketch.segments()[k].end(), corners[(k + 1) % 4]);
    }

    // A second horizontal on the bottom: both horizontals of the bottom are redundant and grade it
    // over-constrained, also while other sides still have free parameters.
    const Sketch overDetermined = withConstraints(sketch, {SketchConstraint::horizontal(0)});
    Sketch solved = overDetermined;
    EXPECT_TRUE(bridge.solve(solved, {}, fixedAt).converged);
    auto statuses = bridge.segmentStatuses(overDetermined);
    EXPECT_EQ(statuses.at(0), Status::overConstrained);
    for (const std::int64_t i : {1, 2, 3}) EXPECT_EQ(statuses.at(i), Status::fullyConstrained);
    const Sketch loose = withConstraints(roughRectangle(), {SketchConstraint::horizontal(0),
                                                            SketchConstraint::vertical(1),
                                                            SketchConstraint::horizontal(0)});
    statuses = bridge.segmentStatuses(loose);
    EXPECT_EQ(statuses.at(0), Status::overConstrained);
    EXPECT_EQ(statuses.at(2), Status::underConstrained);
}

TEST(SketchBridge, ALineTurningThroughATangentArc) {
    Sketch sketch = withConstraints(
        sketchtest::emptySketch({Seg::line({0.3, -0.2}, {19, 0.4}), Seg::arc({19, 0.4}, {24, 6}, 5.5, ccw),
                                 Seg::line({24, 6}, {25.5, 24})}),
        {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)),
         SketchConstraint::coincident(EndpointRef::end(1), EndpointRef::start(2)), SketchConstraint::tangent(0, 1),
         SketchConstraint::tangent(1, 2), SketchConstraint::horizontal(0), SketchConstraint::vertical(2),
         SketchConstraint::fixed(EndpointRef::start(0)), SketchConstraint::lineLength(0, 20),
         SketchConstraint::lineLength(2, 20), SketchConstraint::radius(1, 5)});
    const BridgeSolveResult result = bridge.solve(sketch, {}, {{EndpointRef::start(0), {0, 0}}});
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.dof, 0);
    expectNear(sketch.segments()[0].start(), {0, 0});
    expectNear(sketch.segments()[1].start(), {20, 0});
    expectNear(sketch.segments()[1].end(), {25, 5});
    EXPECT_NEAR(sketch.segments()[1].radius(), 5, 1e-9);
    expectNear(sketch.segments()[2].start(), {25, 5});
    expectNear(sketch.segments()[2].end(), {25, 25});
    expectStatuses(sketch, Status::fullyConstrained);
}

TEST(SketchBridge, ARoundedRectangle) {
    // Sides 50 and 30 between corner arcs of radius 5, drawn a little off.
    Sketch sketch = closedChain({Seg::line({5.2, 0.1}, {54, -0.3}), Seg::arc({54, -0.3}, {60.5, 5}, 5.3, ccw),
                                 Seg::line({60.5, 5}, {59.8, 35.4}), Seg::arc({59.8, 35.4}, {55, 40.2}, 4.8, ccw),
                                 Seg::line({55, 40.2}, {4.6, 39.7}), Seg::arc({4.6, 39.7}, {0.2, 35}, 5.1, ccw),
                                 Seg::line({0.2, 35}, {-0.4, 5.3}), Seg::arc({-0.4, 5.3}, {5.2, 0.1}, 5, ccw)});
    std::vector<SketchConstraint> more;
    for (std::int64_t k = 0; k < 8; ++k) more.push_back(SketchConstraint::tangent(k, (k + 1) % 8));
    more.insert(more.end(), {SketchConstraint::horizontal(0), SketchConstraint::horizontal(4),
                             SketchConstraint::vertical(2), SketchConstraint::vertical(6),
                             SketchConstraint::equalRadius(1, 3), SketchConstraint::equalRadius(3, 5),
                             SketchConstraint::equalRadius(5, 7), SketchConstraint::radius(1, 5),
                             SketchConstraint::lineLength(0, 50), SketchConstraint::lineLength(2, 30),
                             SketchConstraint::fixed(EndpointRef::start(0))});
    sketch = withConstraints(sketch, more);
    const BridgeSolveResult result = bridge.solve(sketch, {}, {{EndpointRef::start(0), {5, 0}}});
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.dof, 0);
    const Vec2d corners[] = {{5, 0}, {55, 0}, {60, 5}, {60, 35}, {55, 40}, {5, 40}, {0, 35}, {0, 5}};
    for (std::size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        expectNear(sketch.segments()[k].start(), corners[k]);
        if (sketch.segments()[k].isGeometricallyArc()) {
            EXPECT_NEAR(sketch.segments()[k].radius(), 5, 1e-9);
        }
    }
    expectStatuses(sketch, Status::fullyConstrained);
}

// Grades worked out by hand: a segment is fully constrained when no motion that keeps every
// constraint moves any of its parameters, however many degrees of freedom the rest of the sketch has.
TEST(SketchBridge, SegmentGradesOfSmallSketches) {
    const auto full = Status::fullyConstrained, under = Status::underConstrained, over = Status::overConstrained;
    const auto fixedStart = SketchConstraint::fixed(EndpointRef::start(0));
    const auto joint = [](std::int64_t a, std::int64_t b) {
        return SketchConstraint::coincident(EndpointRef::end(a), EndpointRef::start(b));
    };
    struct Case {
        const char* name;
        std::vector<Seg> segments;
        std::vector<SketchConstraint> constraints;
        std::vector<Status> statuses;
    };
    const Case cases[] = {
        {"a horizontal line from a fixed point slides its end",
         {Seg::line({0, 0}, {10, 0})},
         {fixedStart, SketchConstraint::horizontal(0)},
         {under}},
        {"and with its length is held",
         {Seg::line({0, 0}, {10, 0})},
         {fixedStart, SketchConstraint::horizontal(0), SketchConstraint::lineLength(0, 10)},
         {full}},
        // The loose line's freedom leaves the held one held.
        {"a held line beside a loose one",
         {Seg::line({0, 0}, {10, 0}), Seg::line({20, 20}, {30, 25})},
         {fixedStart, SketchConstraint::horizontal(0), SketchConstraint::lineLength(0, 10)},
         {full, under}},
        // The vertical side's top moves; the point it shares with the held line does not.
        {"a held line and a vertical side hanging off its end",
         {Seg::line({0, 0}, {10, 0}), Seg::line({10, 0}, {10, 5})},
         {fixedStart, SketchConstraint::horizontal(0), SketchConstraint::lineLength(0, 10), joint(0, 1),
          SketchConstraint::vertical(1)},
         {full, under}},
        // Equal sides over a held base: the apex slides along the base's perpendicular bisector.
        {"an isosceles triangle on a held base",
         {Seg::line({0, 0}, {10, 0}), Seg::line({10, 0}, {5, 8}), Seg::line({5, 8}, {0, 0})},
         {fixedStart, SketchConstraint::horizontal(0), SketchConstraint::lineLength(0, 10), joint(0, 1), joint(1, 2),
          joint(2, 0), SketchConstraint::equalLength(1, 2)},
         {full, under, under}},
        {"a circle with a fixed centre, with and without its radius",
         {Seg::circle({3, 4}, 2), Seg::circle({9, 4}, 2)},
         {fixedStart, SketchConstraint::fixed(EndpointRef::start(1)), SketchConstraint::radius(0, 2)},
         {full, under}},
        // Between fixed ends an arc still bulges more or less until its radius is given.
        {"arcs between fixed ends, with and without a radius",
         {Seg::arc({0, 0}, {10, 0}, 6, ccw), Seg::arc({20, 0}, {30, 0}, 6, ccw)},
         {fixedStart, SketchConstraint::fixed(EndpointRef::end(0)), SketchConstraint::radius(0, 6),
          SketchConstraint::fixed(EndpointRef::start(1)), SketchConstraint::fixed(EndpointRef::end(1))},
         {full, under}},
        // A repeated constraint grades what it names over-constrained, and nothing else.
        {"a held line made horizontal twice, with a side hanging off it",
         {Seg::line({0, 0}, {10, 0}), Seg::line({10, 0}, {10, 5})},
         {fixedStart, SketchConstraint::horizontal(0), SketchConstraint::horizontal(0),
          SketchConstraint::lineLength(0, 10), joint(0, 1), SketchConstraint::vertical(1)},
         {over, under}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Sketch sketch = withConstraints(sketchtest::emptySketch(k.segments), k.constraints);
        Sketch solved = sketch;
        ASSERT_TRUE(bridge.solve(solved).converged);
        EXPECT_EQ(solved, sketch);  // drawn solved: the grades are of this geometry
        std::map<std::int64_t, Status> expected;
        for (std::size_t i = 0; i < k.statuses.size(); ++i) expected[static_cast<std::int64_t>(i)] = k.statuses[i];
        EXPECT_EQ(bridge.segmentStatuses(sketch), expected);
    }
}

// A line from the fixed origin corner, 10 long, its end held on a projected upper half circle about
// (10, 0) of radius 5: the end lies where the two circles cross, and the projected arc, held in
// place with its radius and angles, adds no freedom.
TEST(SketchBridge, AProjectedArcAddsNoFreedom) {
    Sketch sketch = sketchtest::emptySketch({Seg::line({0, 0}, {8, 4})});
    sketch.referenceGeometry = {{sketchtest::fixedUUID("00000000-0000-0000-0000-000000000001"),
                                 sketchtest::fixedUUID("00000000-0000-0000-0000-000000000002"),
                                 Seg::arc({15, 0}, {5, 0}, 5, ccw), false}};
    sketch = withConstraints(sketch, {SketchConstraint::fixed(EndpointRef::start(0)), SketchConstraint::lineLength(0, 10),
                                      SketchConstraint::pointOnCircle(EndpointRef::end(0), 1)});
    const BridgeSolveResult result = bridge.solve(sketch);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.dof, 0);
    expectNear(sketch.segments()[0].end(), {8.75, 4.8412291827593});
    EXPECT_NEAR(length(sketch.segments()[0].end() - Vec2d{10, 0}), 5, 1e-9);
    EXPECT_EQ(sketch.referenceGeometry[0].projectedSegment, Seg::arc({15, 0}, {5, 0}, 5, ccw));
    expectStatuses(sketch, Status::fullyConstrained);

    // A projected circle likewise.
    Sketch onCircle = sketchtest::emptySketch({Seg::line({0, 0}, {8, 4})});
    onCircle.referenceGeometry = sketch.referenceGeometry;
    onCircle.referenceGeometry[0].projectedSegment = Seg::circle({10, 0}, 5);
    onCircle = withConstraints(onCircle, sketch.constraints());
    EXPECT_EQ(bridge.solve(onCircle).dof, 0);
    expectNear(onCircle.segments()[0].end(), {8.75, 4.8412291827593});
}

// A rectangle whose corner at (10, 6) is cut by a chamfer 0.5 across each way. Dragging the far
// corner must move the rectangle's sides, never blow the chamfer up to a side's length.
TEST(SketchBridge, ASmallChamferKeepsItsSizeThroughADrag) {
    Sketch sketch = closedChain({Seg::line({0, 0}, {10, 0}), Seg::line({10, 0}, {10, 5.5}), Seg::chamfer({10, 5.5}, {9.5, 6}),
                                 Seg::line({9.5, 6}, {0, 6}), Seg::line({0, 6}, {0, 0})});
    const GeometryRef a = GeometryRef::point(EndpointRef::start(2));
    const GeometryRef b = GeometryRef::point(EndpointRef::end(2));
    sketch = withConstraints(sketch, {SketchConstraint::horizontal(0), SketchConstraint::vertical(1),
                                      SketchConstraint::horizontal(3), SketchConstraint::vertical(4),
                                      SketchConstraint::horizontalDistance(a, b, 0.5),
                                      SketchConstraint::verticalDistance(a, b, 0.5)});
    const EndpointRef far = EndpointRef::start(0);
    for (int step = 1; step <= 10; ++step) {
        sketch.moveEndpoint(far, {0.3, 0.1});
        bridge.solve(sketch, {far}, {}, 15, 1e-5);
    }
    const BridgeSolveResult released = bridge.solve(sketch);
    EXPECT_TRUE(released.converged);
    const auto& s = sketch.segments();
    EXPECT_NEAR(s[0].start().y, s[0].end().y, 1e-9);
    EXPECT_NEAR(s[3].start().y, s[3].end().y, 1e-9);
    EXPECT_NEAR(s[1].start().x, s[1].end().x, 1e-9);
    EXPECT_NEAR(s[4].start().x, s[4].end().x, 1e-9);
    EXPECT_NEAR(std::fabs(s[2].end().x - s[2].start().x), 0.5, 1e-9);
    EXPECT_NEAR(std::fabs(s[2].end().y - s[2].start().y), 0.5, 1e-9);
    EXPECT_GT(s[0].start().x, 2);  // the corner followed the drag
}

// One line (segment 0) and one arc (segment 1), no coincidences: the identifiers in creation order.
TEST(SketchBridge, IdentifiersFollowTheCreationOrder) {
    const Sketch sketch = sketchtest::emptySketch({Seg::line({0, 0}, {4, 0}), Seg::arc({4, 0}, {6, 2}, 2, ccw)});
    sketchbridge::EntityMapping mapping;
    const ConstraintSystem system = sketchbridge::buildSystem(sketch, {}, {}, mapping);
    const auto e = [](std::uint32_t n) { return EntityID{n}; };
    const auto p = [](std::uint32_t n) { return ParamID{n}; };
    EXPECT_EQ(mapping.endpointToEntity.at(EndpointRef::start(0)), e(1));
    EXPECT_EQ(mapping.endpointToEntity.at(EndpointRef::end(0)), e(2));
    EXPECT_EQ(mapping.endpointToEntity.at(EndpointRef::start(1)), e(3));
    EXPECT_EQ(mapping.endpointToEntity.at(EndpointRef::end(1)), e(4));
    EXPECT_EQ(mapping.segmentToLine.at(0), e(5));
    const Arc2D arc = system.entities.arcs.at(e(7));
    EXPECT_EQ(arc.centerPointID, e(6));
    EXPECT_EQ(system.entities.points.at(e(6)).xParam, p(9));
    EXPECT_EQ(system.entities.points.at(e(6)).yParam, p(10));
    EXPECT_EQ(arc.radiusParam, p(11));
    EXPECT_EQ(arc.startAngleParam, p(12));
    EXPECT_EQ(arc.sweepAngleParam, p(13));
    for (std::uint32_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(system.entities.points.at(e(k)).xParam, p(2 * k - 1));
        EXPECT_EQ(system.entities.points.at(e(k)).yParam, p(2 * k));
    }
    ASSERT_EQ(system.constraints.size(), 2u);
    const auto* first = dynamic_cast<const ArcEndpointConstraint*>(system.constraints[0].get());
    const auto* second = dynamic_cast<const ArcEndpointConstraint*>(system.constraints[1].get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id(), ConstraintID{1});
    EXPECT_TRUE(first->isStart);
    EXPECT_EQ(first->pointID, e(3));
    EXPECT_EQ(second->id(), ConstraintID{2});
    EXPECT_FALSE(second->isStart);
    EXPECT_TRUE(mapping.constraintToSketchIndex.empty());
}

TEST(SketchBridge, TranslationMergesTiesTheOriginAndLeavesOutWhatHasNoSolverForm) {
    // Three lines joined end to start: four points and no coincidence constraint.
    const Sketch chain = withConstraints(
        sketchtest::emptySketch({Seg::line({0, 0}, {1, 0}), Seg::line({1, 0}, {1, 1}), Seg::line({1, 1}, {0, 1})}),
        {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)),
         SketchConstraint::coincident(EndpointRef::end(1), EndpointRef::start(2))});
    sketchbridge::EntityMapping mapping;
    ConstraintSystem system = sketchbridge::buildSystem(chain, {}, {}, mapping);
    EXPECT_EQ(system.entities.points.size(), 4u);
    EXPECT_TRUE(system.constraints.empty());

    // A coincidence with the origin creates the origin, fixed first, and stays a constraint.
    const Sketch toOrigin = withConstraints(chain, {SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin)});
    mapping = {};
    system = sketchbridge::buildSystem(toOrigin, {}, {}, mapping);
    ASSERT_EQ(system.constraints.size(), 2u);
    EXPECT_NE(dynamic_cast<const FixedPointConstraint*>(system.constraints[0].get()), nullptr);
    EXPECT_EQ(system.constraints[0]->id(), ConstraintID{1});
    EXPECT_NE(dynamic_cast<const CoincidentConstraint*>(system.constraints[1].get()), nullptr);
    EXPECT_EQ(mapping.constraintToSketchIndex.at(ConstraintID{2}), 2);

    // Kinds that have no solver form for their operands give nothing; a point on a line naming the
    // origin does not create it.
    Sketch mixed = sketchtest::emptySketch({Seg::line({0, 0}, {4, 0}), Seg::line({0, 1}, {4, 1}),
                                            Seg::arc({4, 0}, {6, 2}, 2, ccw), Seg::arc({6, 2}, {8, 0}, 2, ccw),
                                            Seg::circle({9, 9}, 1)});
    mixed = withConstraints(mixed, {SketchConstraint::diameter(2, 4),
                                    SketchConstraint::distance(GeometryRef::line(0), GeometryRef::line(1), 1),
                                    SketchConstraint::horizontalDistance(GeometryRef::point(EndpointRef::start(0)),
                                                                         GeometryRef::line(1), 1),
                                    SketchConstraint::tangent(2, 3), SketchConstraint::pointOnLine(EndpointRef::origin, 0),
                                    SketchConstraint::lineLength(4, 3), SketchConstraint::horizontal(2)});
    mapping = {};
    system = sketchbridge::buildSystem(mixed, {}, {}, mapping);
    EXPECT_EQ(system.constraints.size(), 4u);  // the two arcs' end point ties only
    EXPECT_FALSE(mapping.endpointToEntity.contains(EndpointRef::origin));

    // A circle's end is its centre: a coincidence naming it moves the centre, and a constrained
    // circle can be fully constrained.
    Sketch circle = withConstraints(sketchtest::emptySketch({Seg::line({0, 0}, {3, 0}), Seg::circle({3.2, 0.1}, 2)}),
                                    {SketchConstraint::fixed(EndpointRef::start(0)), SketchConstraint::horizontal(0),
                                     SketchConstraint::lineLength(0, 3),
                                     SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::end(1)),
                                     SketchConstraint::radius(1, 1.5)});
    mapping = {};
    system = sketchbridge::buildSystem(circle, {}, {}, mapping);
    EXPECT_EQ(mapping.endpointToEntity.at(EndpointRef::start(1)), mapping.endpointToEntity.at(EndpointRef::end(1)));
    const BridgeSolveResult solved = bridge.solve(circle);
    EXPECT_EQ(solved.dof, 0);
    EXPECT_EQ(circle.segments()[1], Seg::circle({3, 0}, 1.5));
    expectStatuses(circle, Status::fullyConstrained);
}

TEST(SketchBridge, ShortcutsWithoutConstraints) {
    Sketch empty = sketchtest::emptySketch();
    EXPECT_EQ(bridge.solve(empty), (BridgeSolveResult{true, 0, {}}));
    EXPECT_TRUE(bridge.segmentStatuses(empty).empty());

    const Sketch twoLinesAndACircle =
        sketchtest::emptySketch({Seg::line({0, 0}, {1, 0}), Seg::line({0, 1}, {1, 1}), Seg::circle({5, 5}, 2)});
    Sketch copy = twoLinesAndACircle;
    EXPECT_EQ(bridge.solve(copy), (BridgeSolveResult{true, 11, {}}));
    EXPECT_EQ(copy, twoLinesAndACircle);
    expectStatuses(twoLinesAndACircle, Status::underConstrained);

    // An arc counts five free parameters, as its system has: one constraint takes exactly one.
    Sketch arc = sketchtest::emptySketch({Seg::arc({0, 0}, {4, 0}, 3, ccw)});
    EXPECT_EQ(bridge.solve(arc).dof, 5);
    arc = withConstraints(arc, {SketchConstraint::radius(0, 3)});
    EXPECT_EQ(bridge.solve(arc).dof, 4);
}

TEST(SketchBridge, CollapsedLinesReopenAlongTheirNeighbour) {
    // The second side of an L dragged onto its own corner: it reopens at right angles to the first
    // side and is asked for that side's length.
    Sketch sketch = withConstraints(
        sketchtest::emptySketch({Seg::line({0, 0}, {10, 0}), Seg::line({10, 0}, {10, 0})}),
        {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)), SketchConstraint::horizontal(0)});
    BridgeSolveResult result = bridge.solve(sketch, {EndpointRef::start(1)});
    EXPECT_TRUE(result.converged);
    const Seg& side = sketch.segments()[1];
    EXPECT_NEAR(length(side.end() - side.start()), 10, 1e-9);
    EXPECT_GT(side.end().y - side.start().y, 9);

    // A lone collapsed line reopens along +x and takes length 10.
    Sketch lone = withConstraints(sketchtest::emptySketch({Seg::line({2, 2}, {2, 2})}),
                                  {SketchConstraint::horizontal(0)});
    EXPECT_TRUE(bridge.solve(lone).converged);
    EXPECT_NEAR(lone.segments()[0].end().x - lone.segments()[0].start().x, 10, 1e-9);

    // With a length of its own it takes that length and no other.
    Sketch measured = withConstraints(sketchtest::emptySketch({Seg::line({2, 2}, {2, 2})}),
                                      {SketchConstraint::lineLength(0, 3)});
    EXPECT_TRUE(bridge.solve(measured).converged);
    EXPECT_NEAR(length(measured.segments()[0].end() - measured.segments()[0].start()), 3, 1e-9);

    // A short line the user drew is not collapsed.
    Sketch shortLine = withConstraints(sketchtest::emptySketch({Seg::line({0, 0}, {0.5, 0}), Seg::line({0.5, 0}, {0.5, 20})}),
                                       {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)),
                                        SketchConstraint::horizontal(0)});
    EXPECT_TRUE(bridge.solve(shortLine).converged);
    EXPECT_NEAR(shortLine.segments()[0].end().x - shortLine.segments()[0].start().x, 0.5, 1e-9);
}

TEST(SketchBridge, ASolveThatStopsShortWritesBackConsistentGeometry) {
    // A horizontal line fixed at its start and 10 long, its end dragged up: one iteration cannot
    // finish, and the written line must still be horizontal (its end's y was eliminated in favour of
    // its start's).
    Sketch sketch = withConstraints(sketchtest::emptySketch({Seg::line({0, 0}, {10, 0})}),
                                    {SketchConstraint::horizontal(0), SketchConstraint::fixed(EndpointRef::start(0)),
                                     SketchConstraint::lineLength(0, 10)});
    sketch.moveEndpoint(EndpointRef::end(0), {-6, 3});
    const BridgeSolveResult stopped = bridge.solve(sketch, {EndpointRef::end(0)}, {}, 1, 1e-12);
    EXPECT_FALSE(stopped.converged);
    EXPECT_EQ(stopped.unsatisfiedConstraintIndices, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(sketch.segments()[0].start().y, sketch.segments()[0].end().y);

    // An arc asked for a radius below half its fixed chord: the solve fails (the arc's ties to its
    // ends, which the bridge made, are what stays unsatisfied, so no stored constraint is named),
    // and the written arc has exactly half its chord where the solve stopped.
    Sketch arc = withConstraints(sketchtest::emptySketch({Seg::arc({0, 0}, {10, 0}, 6, ccw)}),
                                 {SketchConstraint::fixed(EndpointRef::start(0)), SketchConstraint::fixed(EndpointRef::end(0)),
                                  SketchConstraint::radius(0, 1)});
    const BridgeSolveResult failed = bridge.solve(arc);
    EXPECT_FALSE(failed.converged);
    const Seg& written = arc.segments()[0];
    EXPECT_EQ(written.radius(), length(written.end() - written.start()) / 2);

    // A point tied to a projected point and fixed elsewhere: only stored constraints are reported,
    // never the projected point's own fix.
    Sketch tied = sketchtest::emptySketch({Seg::line({0, 0}, {5, 0})});
    tied.referenceGeometry = {{sketchtest::fixedUUID("00000000-0000-0000-0000-000000000001"),
                               sketchtest::fixedUUID("00000000-0000-0000-0000-000000000002"),
                               Seg::line({20, 20}, {30, 20}), false}};
    tied = withConstraints(tied, {SketchConstraint::fixed(EndpointRef::start(0)),
                                  SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::start(1))});
    const BridgeSolveResult conflict = bridge.solve(tied);
    EXPECT_FALSE(conflict.converged);
    for (const std::int64_t index : conflict.unsatisfiedConstraintIndices) EXPECT_LT(index, 2);
}

// Geometry near the end of the double range overflows when it is written back (an arc's chord is
// longer than any double can measure); a sketch that already holds an infinity cannot be solved. The
// bridge writes neither: the solve reports it and the sketch stays exactly as it came.
TEST(SketchBridge, ASolveWhoseGeometryIsNotFiniteWritesNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Sketch sketch;
    };
    const Case cases[] = {
        {"an arc with its ends near 1e307",
         withConstraints(sketchtest::emptySketch({Seg::arc({-1e307, 3e306}, {1e307, -3e306}, 2e307, ccw)}),
                         {SketchConstraint::radius(0, 5)})},
        {"a line with an infinite end beside a good one",
         withConstraints(sketchtest::emptySketch({Seg::line({0, 0}, {10, 0}), Seg::line({0, 5}, {inf, 5})}),
                         {SketchConstraint::horizontal(0), SketchConstraint::horizontal(1)})},
        {"a circle of infinite radius",
         withConstraints(sketchtest::emptySketch({Seg::circle({1, 2}, inf)}), {SketchConstraint::fixed(EndpointRef::start(0))})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (const bool dragging : {false, true}) {
            SCOPED_TRACE(dragging ? "a drag step" : "a full solve");
            Sketch sketch = k.sketch;
            const BridgeSolveResult result =
                dragging ? bridge.solve(sketch, {EndpointRef::end(0)}, {}, 15, 1e-5) : bridge.solve(sketch);
            EXPECT_FALSE(result.converged);
            EXPECT_TRUE(result.geometryNotFinite);
            EXPECT_EQ(sketch, k.sketch);
        }
    }

    // Solves that write report nothing of the kind.
    Sketch good = withConstraints(sketchtest::emptySketch({Seg::line({0, 0}, {10, 1})}), {SketchConstraint::horizontal(0)});
    EXPECT_FALSE(bridge.solve(good).geometryNotFinite);
}

// A solve whose answer holds its constraints only by shrinking a constrained segment to a point is
// no answer: nothing is written and the segment is named.
TEST(SketchBridge, ASolveThatWouldShrinkAConstrainedSegmentToAPointWritesNothing) {
    const struct {
        const char* name;
        Sketch sketch;
        std::vector<std::int64_t> collapsed;
    } cases[] = {
        {"a line whose two ends are made coincident",
         withConstraints(sketchtest::emptySketch({Seg::line({0, 0}, {10, 0})}),
                         {SketchConstraint::horizontal(0), SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::end(0))}),
         {0}},
        {"a circle asked for radius 0", withConstraints(sketchtest::emptySketch({Seg::circle({3, 4}, 5)}), {SketchConstraint::diameter(0, 0)}),
         {0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Sketch sketch = k.sketch;
        const BridgeSolveResult result = bridge.solve(sketch);
        EXPECT_FALSE(result.converged);
        EXPECT_EQ(result.collapsedSegmentIndices, k.collapsed);
        EXPECT_EQ(sketch, k.sketch);
    }
    // A line that came in with its ends met is the user's doing: it is reopened, not refused.
    Sketch met = withConstraints(sketchtest::emptySketch({Seg::line({2, 2}, {2, 2})}), {SketchConstraint::horizontal(0)});
    EXPECT_TRUE(bridge.solve(met).collapsedSegmentIndices.empty());
}

// What a constraint asks for twice with others, at the current geometry: the constraints whose
// rows combine into its rows.
TEST(SketchBridge, TheConstraintsAConstraintDependsOn) {
    // 40 × 30 on the origin: joints 0-3, origin 4, horizontal and vertical 5-8, width 9, height 10,
    // diagonal 11.
    Sketch rectangle = closedChain({Seg::line({0, 0}, {40, 0}), Seg::line({40, 0}, {40, 30}), Seg::line({40, 30}, {0, 30}),
                                    Seg::line({0, 30}, {0, 0})});
    rectangle = withConstraints(rectangle, {SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin),
                                            SketchConstraint::horizontal(0), SketchConstraint::vertical(1),
                                            SketchConstraint::horizontal(2), SketchConstraint::vertical(3),
                                            SketchConstraint::lineLength(0, 40), SketchConstraint::lineLength(1, 30),
                                            SketchConstraint::distance(GeometryRef::point(EndpointRef::start(0)),
                                                                       GeometryRef::point(EndpointRef::start(2)), 50)});
    const std::vector<std::int64_t> withDiagonal = bridge.constraintsDependentWith(rectangle, 11);
    for (const std::int64_t expected : {9, 10})
        EXPECT_NE(std::find(withDiagonal.begin(), withDiagonal.end(), expected), withDiagonal.end()) << expected;
    EXPECT_EQ(std::find(withDiagonal.begin(), withDiagonal.end(), 11), withDiagonal.end());
    // The width is asked for by the diagonal with the height and the right angles too.
    const std::vector<std::int64_t> withWidth = bridge.constraintsDependentWith(rectangle, 9);
    EXPECT_NE(std::find(withWidth.begin(), withWidth.end(), 11), withWidth.end());

    // A 4-3-5 triangle's sides ask for three different things.
    Sketch triangle = closedChain({Seg::line({0, 0}, {4, 0}), Seg::line({4, 0}, {4, 3}), Seg::line({4, 3}, {0, 0})});
    triangle = withConstraints(triangle, {SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin),
                                          SketchConstraint::horizontal(0), SketchConstraint::lineLength(0, 4),
                                          SketchConstraint::lineLength(1, 3), SketchConstraint::lineLength(2, 5)});
    EXPECT_TRUE(bridge.constraintsDependentWith(triangle, 7).empty());

    // Two measured circles held equal.
    const Sketch circles = withConstraints(sketchtest::emptySketch({Seg::circle({0, 0}, 5), Seg::circle({20, 0}, 5)}),
                                           {SketchConstraint::diameter(0, 10), SketchConstraint::equalRadius(0, 1),
                                            SketchConstraint::diameter(1, 10)});
    EXPECT_EQ(bridge.constraintsDependentWith(circles, 1), (std::vector<std::int64_t>{0, 2}));
    // An index that names no constraint, or one without a solver form, depends on nothing.
    EXPECT_TRUE(bridge.constraintsDependentWith(circles, 3).empty());
    EXPECT_TRUE(bridge.constraintsDependentWith(circles, -1).empty());
}

// Edits a user may make that ask the solver to travel far: full Gauss-Newton steps that overshoot
// by about as much as they correct (the far corner of a triangle swinging from one side of its
// circle to the other), or clamped steps that lead nowhere (a radius asked to grow a hundredfold
// while a line stays tangent). Each converges, and to what was asked.
TEST(SketchBridge, LongEditsConvergeWhereFullStepsWouldCycle) {
    // A triangle on the origin, its base horizontal and free in length, the other sides 3 and the
    // value given.
    const auto triangle = [](double hypotenuse) {
        Sketch t = closedChain({Seg::line({0, 0}, {4, 0}), Seg::line({4, 0}, {4, 3}), Seg::line({4, 3}, {0, 0})});
        return withConstraints(t, {SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin),
                                   SketchConstraint::horizontal(0), SketchConstraint::lineLength(1, 3),
                                   SketchConstraint::lineLength(2, hypotenuse)});
    };
    for (const double hypotenuse : {10.0, 20.0}) {
        SCOPED_TRACE(hypotenuse);
        Sketch t = triangle(hypotenuse);
        ASSERT_TRUE(bridge.solve(t).converged);
        EXPECT_NEAR(length(t.segments()[2].end() - t.segments()[2].start()), hypotenuse, 1e-9);
        EXPECT_NEAR(length(t.segments()[1].end() - t.segments()[1].start()), 3, 1e-9);
    }
    // A circle of diameter 10 asked for 1000, a horizontal line tangent to it.
    Sketch circle = withConstraints(sketchtest::emptySketch({Seg::circle({5, 5}, 5), Seg::line({0, 0}, {10, 0})}),
                                    {SketchConstraint::diameter(0, 1000), SketchConstraint::tangent(1, 0),
                                     SketchConstraint::horizontal(1)});
    ASSERT_TRUE(bridge.solve(circle).converged);
    EXPECT_NEAR(circle.segments()[0].radius(), 500, 1e-9);
    EXPECT_NEAR(std::abs(circle.segments()[0].center().y - circle.segments()[1].start().y), 500, 1e-6);
}

}  // namespace
}  // namespace zintrel::sketchbridgetests
