// Parameter and entity stores: numbering order, look-ups by kind, deltas, and the expressions that
// entities hand to constraints.
#include <cmath>

#include "ZintrelCore/Solver/SolverError.hpp"
#include "ZintrelCore/Support/SolverTestSupport.hpp"

namespace zintrel {
namespace {

using E = ConstraintExpression;

// Entities and parameters are numbered by separate counters, both from 1. The point takes P1 and
// P2 for x and y, the circle P3 for its radius, and the arc P4 to P6 for radius, start angle and
// sweep, so three entities use six parameters.
TEST(ParamStore, NumbersFromOneInCreationOrder) {
    ParamStore params;
    EntityStore entities;
    const Point2D point = entities.addPoint(1.5, -2.0, params);
    EXPECT_EQ(point.id, EntityID{1});
    EXPECT_EQ(point.xParam, ParamID{1});
    EXPECT_EQ(point.yParam, ParamID{2});
    const Circle2D circle = entities.addCircle(point.id, 4.0, params);
    EXPECT_EQ(circle.id, EntityID{2});
    EXPECT_EQ(circle.radiusParam, ParamID{3});
    const Arc2D arc = entities.addArc(point.id, 2.0, 0.5, 1.25, params);
    EXPECT_EQ(arc.id, EntityID{3});
    EXPECT_EQ((std::vector<ParamID>{arc.radiusParam, arc.startAngleParam, arc.sweepAngleParam}),
              (std::vector<ParamID>{ParamID{4}, ParamID{5}, ParamID{6}}));
    EXPECT_EQ(params.get(ParamID{5}), 0.5);
    EXPECT_EQ(params.count(), 6u);
    // nextID is the number the next add hands out, one past the six already used.
    EXPECT_EQ(params.nextID, 7u);
    EXPECT_EQ(params.allIDs().front(), ParamID{1});
    EXPECT_EQ(params.allIDs().back(), ParamID{6});
}

// Deltas and identifiers pair up by position. An identifier the store lacks starts from zero, so
// P40 ends at 2.0, while the existing parameter goes from 1.0 to 1.5.
TEST(ParamStore, DeltasCreateMissingIDsAndRefuseShortLists) {
    ParamStore params;
    const ParamID a = params.add(1.0);
    const double deltas[] = {0.5, 2.0};
    const ParamID ids[] = {a, ParamID{40}};
    params.applyDeltas(deltas, ids);
    EXPECT_EQ(params.get(a), 1.5);
    EXPECT_EQ(params.get(ParamID{40}), 2.0);
    const double one[] = {1.0};
    // The lengths have to be compared before the first write: a late check would leave the first
    // parameter at 2.5.
    EXPECT_THROW(params.applyDeltas(one, ids), SolverError);
    EXPECT_EQ(params.get(a), 1.5) << "a refused call changes nothing";
    EXPECT_THROW((void)params.get(ParamID{7}), SolverError);
}

// The last identifier handed out is 4294967294. Once the counter stands at 4294967295 both stores
// refuse, so it never wraps round to numbers already in use.
TEST(ParamStore, RefusesToHandOutIdentifiersPastTheLast) {
    ParamStore params;
    params.nextID = 4294967294u;
    EXPECT_EQ(params.add(1.0), ParamID{4294967294u});
    EXPECT_THROW(params.add(2.0), SolverError);
    EntityStore entities;
    entities.nextEntityID = 4294967295u;
    // The endpoints don't exist either, but addLine doesn't look them up, so the exhausted counter
    // is what throws, before a line is stored.
    EXPECT_THROW(entities.addLine(EntityID{1}, EntityID{2}), SolverError);
    EXPECT_TRUE(entities.lines.empty());
}

TEST(EntityStore, LooksUpEachKindInItsOwnMap) {
    solvertest::SketchBuilder s;
    const EntityID a = s.point(0, 0);
    const EntityID b = s.point(1, 0);
    const EntityID l = s.line(a, b);
    const EntityID c = s.circle(a, 2);
    // All kinds share one number sequence, and the list follows it across the separate maps.
    EXPECT_EQ(s.system.entities.allEntityIDs(), (std::vector<EntityID>{a, b, l, c}));
    // Asking for an entity under the wrong kind gives an empty optional; the require form throws
    // instead.
    EXPECT_FALSE(s.system.entities.point(l).has_value());
    EXPECT_TRUE(s.system.entities.line(l).has_value());
    EXPECT_FALSE(s.system.entities.circle(l).has_value());
    EXPECT_FALSE(s.system.entities.arc(c).has_value());
    EXPECT_THROW((void)s.system.entities.requireCircle(l), SolverError);
    EXPECT_EQ(l.description(), "E3");
    EXPECT_EQ(ConstraintID{7}.description(), "C7");
}

// The points own P1 to P4 and the line adds no parameters, so its direction is end minus start: P3
// − P1 and P4 − P2. Equality here compares structure, since the expected trees are built afresh.
TEST(EntityStore, EntitiesTurnIntoTheirExpressions) {
    solvertest::SketchBuilder s;
    const EntityID a = s.point(1, 2);
    const EntityID b = s.point(4, 6);
    const LineSegment2D line = s.system.entities.addLine(a, b);
    const auto [dx, dy] = line.directionExpressions(s.system.entities);
    EXPECT_EQ(dx, E::parameter(ParamID{3}) - E::parameter(ParamID{1}));
    EXPECT_EQ(dy, E::parameter(ParamID{4}) - E::parameter(ParamID{2}));

    const Arc2D arc = s.system.entities.addArc(a, 2.0, 0.25, 1.0, s.system.params);
    const auto [sx, sy] = arc.startPointExpressions(s.system.entities);
    const auto [ex, ey] = arc.endPointExpressions(s.system.entities);
    const E r = E::parameter(arc.radiusParam);
    const E a0 = E::parameter(arc.startAngleParam);
    EXPECT_EQ(sx, E::parameter(ParamID{1}) + r * a0.cos());
    EXPECT_EQ(ey, E::parameter(ParamID{2}) + r * (a0 + E::parameter(arc.sweepAngleParam)).sin());
    // Each coordinate has the shape centre + radius * cos or sin(angle), so right, right, operand
    // walks down to the angle sum.
    EXPECT_TRUE(ex.right().right().operand().isSameNode(ey.right().right().operand()))
        << "one angle subtree serves both coordinates";
    // The end angle is start plus sweep, 0.25 + 1.0 = 1.25, around centre (1, 2) with radius 2.
    EXPECT_NEAR(ex.evaluate(s.system.params.values), 1 + 2 * std::cos(1.25), 1e-15);
    EXPECT_NEAR(sy.evaluate(s.system.params.values), 2 + 2 * std::sin(0.25), 1e-15);

    // A line may name a missing point; the error comes only when its expressions are asked for.
    const LineSegment2D dangling = s.system.entities.addLine(a, EntityID{99});
    EXPECT_THROW((void)dangling.directionExpressions(s.system.entities), SolverError);
}

// The alternative held decides, not its contents: an empty solution with zero freedoms still
// counts as solved.
TEST(SolveResult, OnlyTheSolvedCaseIsSolved) {
    EXPECT_TRUE((SolveResult{SolveResult::Solved{{}, 0}}).isSolved());
    EXPECT_FALSE((SolveResult{SolveResult::DidNotConverge{}}).isSolved());
    EXPECT_FALSE((SolveResult{SolveResult::Inconsistent{}}).isSolved());
}

}  // namespace
}  // namespace zintrel

namespace zintrel {
namespace {

TEST(SolverError, DescribesWhatTheStoresLack) {
    struct Case {
        SolverError::Payload payload;
        const char* text;
    };
    const Case cases[] = {
        {SolverError::MissingParameter{ParamID{12}}, "The parameter store holds no parameter P12."},
        {SolverError::MissingEntity{EntityID{3}, "circle"}, "The entity store holds no circle E3."},
        {SolverError::IdentifiersExhausted{"entity"}, "The entity store has handed out every 32-bit identifier."},
        {SolverError::MissingPayload{"operand"}, "This expression node carries no operand."},
        {SolverError::CountMismatch{1, 2}, "1 deltas cannot move 2 parameters."},
    };
    for (const Case& k : cases) EXPECT_EQ(SolverError(k.payload).description(), k.text);
}

}  // namespace
}  // namespace zintrel
