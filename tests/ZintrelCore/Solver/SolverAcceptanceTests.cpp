// Sketches solved as a user would meet them: each row builds a small sketch from its start values,
// solves it with the settings every caller uses, and checks the outcome, the positions, the degrees
// of freedom (the solve's own against the rank analysis) and the redundant constraints.
#include <cmath>
#include <functional>

#include "ZintrelCore/Solver/ConstraintSolver.hpp"
#include "ZintrelCore/Solver/SketchConstraints.hpp"
#include "ZintrelCore/Support/SolverTestSupport.hpp"

namespace zintrel::solveracceptancetests {
namespace {

using solvertest::ids;
using solvertest::SketchBuilder;

struct Expected {
    EntityID point;
    double x;
    double y;
};

struct Sketch {
    SketchBuilder s;
    std::vector<Expected> positions;
    std::vector<std::pair<ParamID, double>> values;
};

struct AcceptanceCase {
    const char* name;
    std::function<void(Sketch&)> build;
    bool solved = true;
    double positionTolerance = 1e-9;
    std::vector<ConstraintID> unsatisfied = {};  // when not solved
    std::vector<ConstraintID> redundant = {};
    std::optional<std::int64_t> dof = std::nullopt;
};

// Rectangle ABCD from lines AB, BC, CD, DA sharing their corners: H, V, H, V (C1-C4), A fixed at the
// origin (C5), AB 40 (C6), BC 30 (C7); then a second H on AB or a second length of AB, 45.
enum class RectangleExtra { none, secondHorizontal, secondLength };

void rectangle(Sketch& k, int stage, RectangleExtra extra) {
    SketchBuilder& s = k.s;
    const EntityID a = s.point(0, 0), b = s.point(38, 1), c = s.point(41, 29), d = s.point(-1, 31);
    const EntityID ab = s.line(a, b), bc = s.line(b, c), cd = s.line(c, d), da = s.line(d, a);
    if (stage >= 1) {
        s.add<HorizontalConstraint>(ab);
        s.add<VerticalConstraint>(bc);
        s.add<HorizontalConstraint>(cd);
        s.add<VerticalConstraint>(da);
    }
    if (stage >= 2) s.add<FixedPointConstraint>(a, 0.0, 0.0);
    if (stage >= 3) {
        s.add<PointPointDistanceConstraint>(a, b, 40.0);
        s.add<PointPointDistanceConstraint>(b, c, 30.0);
        k.positions = {{b, 40, 0}, {c, 40, 30}, {d, 0, 30}};
    }
    if (extra == RectangleExtra::secondHorizontal) s.add<HorizontalConstraint>(ab);
    if (extra == RectangleExtra::secondLength) s.add<PointPointDistanceConstraint>(a, b, 45.0);
}

// A line from a point on one circle to a point on another, tangent to both; each circle's centre
// is fixed and its radius held by a fixed point on it.
EntityID heldCircle(SketchBuilder& s, double cx, double cy, double radius, double startRadius) {
    const EntityID centre = s.point(cx, cy);
    s.add<FixedPointConstraint>(centre, cx, cy);
    const EntityID circle = s.circle(centre, startRadius);
    const EntityID rim = s.point(cx + radius, cy);
    s.add<FixedPointConstraint>(rim, cx + radius, cy);
    s.add<PointOnCircleConstraint>(rim, circle);
    return circle;
}

std::vector<AcceptanceCase> cases() {
    return {
        {"RectangleLinesOnly", [](Sketch& k) { rectangle(k, 0, RectangleExtra::none); }, true, 1e-9, {}, {}, 8},
        {"RectangleHorizontalsAndVerticals", [](Sketch& k) { rectangle(k, 1, RectangleExtra::none); }, true, 1e-9,
         {}, {}, 4},
        {"RectangleCornerFixed", [](Sketch& k) { rectangle(k, 2, RectangleExtra::none); }, true, 1e-9, {}, {}, 2},
        {"RectangleFull", [](Sketch& k) { rectangle(k, 3, RectangleExtra::none); }, true, 1e-9, {}, {}, 0},
        {"RectangleSecondHorizontal", [](Sketch& k) { rectangle(k, 3, RectangleExtra::secondHorizontal); }, true,
         1e-9, {}, ids({1, 8}), 0},
        {"RectangleConflictingLengths",
         [](Sketch& k) {
             rectangle(k, 3, RectangleExtra::secondLength);
             k.positions.clear();
         },
         false, 0, ids({6, 8}), ids({6, 8})},
        {"Triangle345",
         [](Sketch& k) {
             SketchBuilder& s = k.s;
             const EntityID a = s.point(0, 0), b = s.point(3.6, 0.4), c = s.point(4.3, 2.7);
             s.add<FixedPointConstraint>(a, 0.0, 0.0);
             s.add<HorizontalConstraint>(s.line(a, b));
             s.add<PointPointDistanceConstraint>(a, b, 4.0);
             s.add<PointPointDistanceConstraint>(b, c, 3.0);
             s.add<PointPointDistanceConstraint>(c, a, 5.0);
             k.positions = {{b, 4, 0}, {c, 4, 3}};
         },
         true, 1e-9, {}, {}, 0},
        {"CircleInscribedInAFixedTriangle",
         [](Sketch& k) {
             SketchBuilder& s = k.s;
             const EntityID a = s.point(0, 0), b = s.point(4, 0), c = s.point(0, 3);
             for (const auto& [p, x, y] : {std::tuple{a, 0.0, 0.0}, std::tuple{b, 4.0, 0.0}, std::tuple{c, 0.0, 3.0}}) {
                 s.add<FixedPointConstraint>(p, x, y);
             }
             const EntityID centre = s.point(1.2, 0.8);
             const EntityID circle = s.circle(centre, 0.7);
             for (const EntityID side : {s.line(a, b), s.line(b, c), s.line(c, a)}) {
                 s.add<TangentLineCircleConstraint>(side, circle);
             }
             k.positions = {{centre, 1, 1}};
             k.values = {{s.radius(circle), 1.0}};
         },
         true, 1e-9, {}, {}, 0},
        // Point on circle and tangency at the same point meet in a double root: the Jacobian is
        // singular there, so positions converge to about the square root of the residual.
        {"LineTangentToTwoCircles",
         [](Sketch& k) {
             SketchBuilder& s = k.s;
             const EntityID big = heldCircle(s, 0, 0, 10, 10);
             const EntityID small = heldCircle(s, 50, 0, 5, 5);
             const EntityID p = s.point(1.5, 9.5), q = s.point(50.8, 4.5);
             const EntityID line = s.line(p, q);
             s.add<PointOnCircleConstraint>(p, big);
             s.add<PointOnCircleConstraint>(q, small);
             s.add<TangentLineCircleConstraint>(line, big);
             s.add<TangentLineCircleConstraint>(line, small);
             k.positions = {{p, 1, 9.9498743710662}, {q, 50.5, 4.9749371855331}};
         },
         true, 1e-4},
        {"MirrorAndEqualRadius",
         [](Sketch& k) {
             SketchBuilder& s = k.s;
             const EntityID a = s.point(1, 2), b = s.point(8.5, 2.6);
             const EntityID bottom = s.point(5, 0), top = s.point(5, 1);
             s.add<FixedPointConstraint>(a, 1.0, 2.0);
             s.add<FixedPointConstraint>(bottom, 5.0, 0.0);
             s.add<FixedPointConstraint>(top, 5.0, 1.0);
             s.add<SymmetricConstraint>(a, b, s.line(bottom, top));
             const EntityID held = heldCircle(s, 20, 0, 3, 3);
             const EntityID centre = s.point(30, 0);
             s.add<FixedPointConstraint>(centre, 30.0, 0.0);
             const EntityID free = s.circle(centre, 2.2);
             s.add<EqualRadiusConstraint>(s.radius(free), s.radius(held));
             k.positions = {{b, 9, 2}};
             k.values = {{s.radius(free), 3.0}};
         },
         true, 1e-9, {}, {}, 0},
    };
}

TEST(SolverAcceptance, SketchesSolveAsAUserExpects) {
    const ConstraintSolver solver;
    for (const AcceptanceCase& t : cases()) {
        SCOPED_TRACE(t.name);
        Sketch k;
        t.build(k);
        ConstraintSystem& system = k.s.system;
        const SolveResult result = solver.solve(system);
        if (!t.solved) {
            const auto* failed = std::get_if<SolveResult::DidNotConverge>(&result.value);
            ASSERT_TRUE(failed) << text(result);
            EXPECT_EQ(failed->constraints, t.unsatisfied);
        } else {
            const auto* done = std::get_if<SolveResult::Solved>(&result.value);
            ASSERT_TRUE(done) << text(result);
            EXPECT_LT(solvertest::largestResidual(k.s), 1e-10);
            EXPECT_EQ(done->paramValues, system.params.values);
            EXPECT_EQ(done->dof, solver.degreesOfFreedom(system));
            if (t.dof) {
                EXPECT_EQ(done->dof, *t.dof);
            }
        }
        for (const Expected& e : k.positions) {
            EXPECT_NEAR(k.s.valueX(e.point), e.x, t.positionTolerance) << e.point.description();
            EXPECT_NEAR(k.s.valueY(e.point), e.y, t.positionTolerance) << e.point.description();
        }
        for (const auto& [id, value] : k.values) EXPECT_NEAR(system.params.get(id), value, t.positionTolerance);
        EXPECT_EQ(solver.findRedundantConstraints(system), t.redundant);
    }
}

}  // namespace
}  // namespace zintrel::solveracceptancetests
