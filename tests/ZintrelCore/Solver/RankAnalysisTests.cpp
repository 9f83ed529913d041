// Degrees of freedom, free parameters and redundant constraints at the current values.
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
};

TEST(RankAnalysis, RedundantConstraintsAreThoseWhoseRemovalKeepsTheRank) {
    const RedundancyCase cases[] = {
        {"TwoFixedPointsMadeCoincident",
         [](SketchBuilder& s) {
             const EntityID a = s.point(0, 0), b = s.point(0, 0);
             s.add<FixedPointConstraint>(a, 0.0, 0.0);
             s.add<FixedPointConstraint>(b, 0.0, 0.0);
             s.add<CoincidentConstraint>(a, b);
         },
         0, ids({1, 2, 3})},
        {"SameFixEnteredTwice",
         [](SketchBuilder& s) {
             const EntityID a = s.point(1, 1);
             s.add<FixedPointConstraint>(a, 1.0, 1.0);
             s.add<FixedPointConstraint>(a, 1.0, 1.0);
         },
         0, ids({1, 2})},
        {"HorizontalAndVertical",
         [](SketchBuilder& s) {
             const EntityID l = s.line(s.point(0, 0), s.point(2, 1));
             s.add<HorizontalConstraint>(l);
             s.add<VerticalConstraint>(l);
         },
         2, {}},
        {"SecondHorizontal",
         [](SketchBuilder& s) {
             const EntityID l = s.line(s.point(0, 0), s.point(2, 1));
             s.add<HorizontalConstraint>(l);
             s.add<VerticalConstraint>(l);
             s.add<HorizontalConstraint>(l);
         },
         2, ids({1, 3})},
        // A distance between coincident points has no gradient there: a zero row, so the system is
        // rank-deficient and that constraint (removing it changes nothing) is reported.
        {"DistanceAtCoincidence",
         [](SketchBuilder& s) {
             const EntityID a = s.point(1, 1), b = s.point(1, 1);
             s.add<PointPointDistanceConstraint>(a, b, 2.0);
             s.add<FixedPointConstraint>(a, 1.0, 1.0);
         },
         2, ids({1})},
        {"ConstraintWithoutRowsInADeficientSystem",
         [](SketchBuilder& s) {
             const EntityID a = s.point(1, 1);
             s.add<FixedPointConstraint>(a, 1.0, 1.0);
             s.add<FixedPointConstraint>(a, 1.0, 1.0);
             s.add<EqualRadiusConstraint>(ParamID{1}, ParamID{1});  // reads r − r: one zero row
         },
         0, ids({1, 2, 3})},
    };
    const ConstraintSolver solver;
    for (const RedundancyCase& k : cases) {
        SCOPED_TRACE(k.name);
        SketchBuilder s;
        k.build(s);
        EXPECT_EQ(solver.degreesOfFreedom(s.system), k.dof);
        EXPECT_EQ(static_cast<std::int64_t>(solver.freeParameters(s.system).size()), k.dof);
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

TEST(RankAnalysis, FreeParametersAreTheNonPivotColumns) {
    SketchBuilder s;
    const EntityID a = s.point(0, 0), b = s.point(3, 0);
    s.point(7, 7);  // untouched by any residual: always free
    s.add<FixedPointConstraint>(a, 0.0, 0.0);
    s.add<HorizontalConstraint>(s.line(a, b));
    const std::set<ParamID> free = ConstraintSolver().freeParameters(s.system);
    EXPECT_EQ(free, (std::set<ParamID>{s.x(b), ParamID{5}, ParamID{6}}));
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
