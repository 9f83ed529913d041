// Degrees of freedom, free parameters and redundant constraints at the current values.
#include <algorithm>
#include <array>

#include "ZintrelCore/Solver/ConstraintSolver.hpp"
#include "ZintrelCore/Solver/SketchConstraints.hpp"
#include "ZintrelCore/Support/SolverTestSupport.hpp"

namespace zintrel {
namespace {

using solvertest::ids;
using solvertest::SketchBuilder;

TEST(RankAnalysis, WithoutConstraintsEveryParameterIsFree) {
    SketchBuilder s;
    const EntityID a = s.point(1, 2);
    s.circle(a, 3);
    const ConstraintSolver solver;
    EXPECT_EQ(solver.degreesOfFreedom(s.system), 3);
    EXPECT_EQ(solver.freeParameters(s.system), (std::set<ParamID>{ParamID{1}, ParamID{2}, ParamID{3}}));
    EXPECT_TRUE(solver.findRedundantConstraints(s.system).empty());
}

struct RedundancyCase {
    const char* name;
    std::function<void(SketchBuilder&)> build;
    std::int64_t dof;
    std::vector<ConstraintID> redundant;
    std::set<ParamID> free;
};

std::set<ParamID> params(std::initializer_list<std::uint32_t> raw) {
    std::set<ParamID> out;
    for (const std::uint32_t r : raw) out.insert(ParamID{r});
    return out;
}

TEST(RankAnalysis, RedundantConstraintsAreThoseWhoseRemovalKeepsTheRank) {
    const RedundancyCase cases[] = {
        {"TwoFixedPointsMadeCoincident",
         [](SketchBuilder& s) {
             const EntityID a = s.point(0, 0), b = s.point(0, 0);
             s.add<FixedPointConstraint>(a, 0.0, 0.0);
             s.add<FixedPointConstraint>(b, 0.0, 0.0);
             s.add<CoincidentConstraint>(a, b);
         },
         0, ids({1, 2, 3}), {}},
        {"SameFixEnteredTwice",
         [](SketchBuilder& s) {
             const EntityID a = s.point(1, 1);
             s.add<FixedPointConstraint>(a, 1.0, 1.0);
             s.add<FixedPointConstraint>(a, 1.0, 1.0);
         },
         0, ids({1, 2}), {}},
        // The line can slide anywhere without turning or stretching: every coordinate moves.
        {"HorizontalAndVertical",
         [](SketchBuilder& s) {
             const EntityID l = s.line(s.point(0, 0), s.point(2, 1));
             s.add<HorizontalConstraint>(l);
             s.add<VerticalConstraint>(l);
         },
         2, {}, params({1, 2, 3, 4})},
        {"SecondHorizontal",
         [](SketchBuilder& s) {
             const EntityID l = s.line(s.point(0, 0), s.point(2, 1));
             s.add<HorizontalConstraint>(l);
             s.add<VerticalConstraint>(l);
             s.add<HorizontalConstraint>(l);
         },
         2, ids({1, 3}), params({1, 2, 3, 4})},
        // A distance between coincident points has no gradient there: a zero row, so the system is
        // rank-deficient and that constraint (removing it changes nothing) is reported.
        {"DistanceAtCoincidence",
         [](SketchBuilder& s) {
             const EntityID a = s.point(1, 1), b = s.point(1, 1);
             s.add<PointPointDistanceConstraint>(a, b, 2.0);
             s.add<FixedPointConstraint>(a, 1.0, 1.0);
         },
         2, ids({1}), params({3, 4})},
        {"ConstraintWithoutRowsInADeficientSystem",
         [](SketchBuilder& s) {
             const EntityID a = s.point(1, 1);
             s.add<FixedPointConstraint>(a, 1.0, 1.0);
             s.add<FixedPointConstraint>(a, 1.0, 1.0);
             s.add<EqualRadiusConstraint>(ParamID{1}, ParamID{1});  // reads r − r: one zero row
         },
         0, ids({1, 2, 3}), {}},
    };
    const ConstraintSolver solver;
    for (const RedundancyCase& k : cases) {
        SCOPED_TRACE(k.name);
        SketchBuilder s;
        k.build(s);
        EXPECT_EQ(solver.degreesOfFreedom(s.system), k.dof);
        EXPECT_EQ(solver.freeParameters(s.system), k.free);
        EXPECT_EQ(solver.findRedundantConstraints(s.system), k.redundant);
    }
}

TEST(RankAnalysis, RedundantConstraintsComeSortedByIdentifier) {
    SketchBuilder s;
    const EntityID a = s.point(1, 1);
    s.system.constraints.push_back(std::make_shared<FixedPointConstraint>(ConstraintID{9}, a, 1.0, 1.0));
    s.system.constraints.push_back(std::make_shared<FixedPointConstraint>(ConstraintID{4}, a, 1.0, 1.0));
    EXPECT_EQ(ConstraintSolver().findRedundantConstraints(s.system), ids({4, 9}));
}

TEST(RankAnalysis, AParameterIsFreeWhenSomeMotionKeepingTheConstraintsMovesIt) {
    SketchBuilder s;
    const EntityID a = s.point(0, 0), b = s.point(3, 0);
    s.point(7, 7);  // untouched by any residual: always free
    s.add<FixedPointConstraint>(a, 0.0, 0.0);
    s.add<HorizontalConstraint>(s.line(a, b));
    const std::set<ParamID> free = ConstraintSolver().freeParameters(s.system);
    EXPECT_EQ(free, (std::set<ParamID>{s.x(b), ParamID{5}, ParamID{6}}));
}

// A rectangle of four points with horizontal and vertical sides and one corner fixed has two degrees
// of freedom, its width and height, and four coordinates move with them: the far corner's two, the x
// of the corner beside it on the bottom and the y of the one above it. Which columns come out as
// pivots depends on the order of the parameters; what is free must not, so every order of creating
// the corners gives the same answer.
TEST(RankAnalysis, FreeParametersDoNotDependOnTheOrderOfTheParameters) {
    const double corners[][2] = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    std::array<int, 4> order{0, 1, 2, 3};
    do {
        SCOPED_TRACE(::testing::PrintToString(order));
        SketchBuilder s;
        std::array<EntityID, 4> p;
        for (const int k : order) p[k] = s.point(corners[k][0], corners[k][1]);
        s.add<HorizontalConstraint>(s.line(p[0], p[1]));
        s.add<VerticalConstraint>(s.line(p[1], p[2]));
        s.add<HorizontalConstraint>(s.line(p[2], p[3]));
        s.add<VerticalConstraint>(s.line(p[3], p[0]));
        s.add<FixedPointConstraint>(p[0], 0.0, 0.0);
        const ConstraintSolver solver;
        EXPECT_EQ(solver.degreesOfFreedom(s.system), 2);
        EXPECT_EQ(solver.freeParameters(s.system), (std::set<ParamID>{s.x(p[1]), s.x(p[2]), s.y(p[2]), s.y(p[3])}));
    } while (std::next_permutation(order.begin(), order.end()));
}

// An entry of magnitude 1e-15 counts as zero. (A.y − B.y)² − 0 has the derivatives ±2 (A.y − B.y),
// exactly ±1e-15 when A.y is half of it.
TEST(RankAnalysis, EntriesOfMagnitudeAtMostTheFloorAreZero) {
    const auto dof = [](double height) {
        SketchBuilder s;
        s.add<VerticalDistanceConstraint>(s.point(0, height), s.point(0, 0), 0.0);
        return ConstraintSolver().degreesOfFreedom(s.system);
    };
    EXPECT_EQ(dof(1e-15 / 2), 4);
    EXPECT_EQ(dof(1e-15), 3);
}

}  // namespace
}  // namespace zintrel
