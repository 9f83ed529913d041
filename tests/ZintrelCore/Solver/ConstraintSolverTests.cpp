// The solve: substitution of equal parameters, regularisation of under-determined systems, step
// clamping, backtracking, limits, the unsatisfied report, and the sound answers where a literal
// reading would fail: residuals that are not numbers, eliminated parameters after a failed solve,
// cycles of equalities.
#include <cmath>
#include <limits>

#include "ZintrelCore/Solver/ConstraintSolver.hpp"
#include "ZintrelCore/Solver/SketchConstraints.hpp"
#include "ZintrelCore/Solver/SolverError.hpp"
#include "ZintrelCore/Support/SolverTestSupport.hpp"

namespace zintrel {

// Reaches the build-time switch of the statistics report.
struct SolverTestAccess {
    static void enableReport(ConstraintSolver& solver) { solver.debugTimingEnabled_ = true; }
};

namespace {

using E = ConstraintExpression;
using solvertest::ids;

// A constraint stating the residuals it is given.
class Equations final : public IdentifiedConstraint {
public:
    Equations(ConstraintID id, std::vector<E> equations) : IdentifiedConstraint(id), equations_(std::move(equations)) {}
    std::vector<E> generateEquations(const EntityStore&) const override { return equations_; }
    std::vector<EntityID> referencedEntities() const override { return {}; }

private:
    std::vector<E> equations_;
};

// Plain parameters and equation constraints, C1, C2, … in order.
struct Scalars {
    ConstraintSystem system;
    std::uint32_t next = 1;

    ParamID add(double value) { return system.params.add(value); }
    ConstraintID equations(std::vector<E> eqs) {
        const ConstraintID id{next++};
        system.constraints.push_back(std::make_shared<const Equations>(id, std::move(eqs)));
        return id;
    }
    double operator[](ParamID id) const { return system.params.get(id); }
};

E P(ParamID id) { return E::parameter(id); }
E c(double v) { return E::constant(v); }

const SolveResult::Solved& solved(const SolveResult& r) {
    static const SolveResult::Solved none{};
    const auto* s = std::get_if<SolveResult::Solved>(&r.value);
    EXPECT_TRUE(s) << text(r);
    return s ? *s : none;
}

std::vector<ConstraintID> unsatisfied(const SolveResult& r) {
    const auto* d = std::get_if<SolveResult::DidNotConverge>(&r.value);
    EXPECT_TRUE(d) << text(r);
    return d ? d->constraints : std::vector<ConstraintID>{};
}

TEST(ConstraintSolver, SettingsAreTheGivenValues) {
    const ConstraintSolver solver;
    EXPECT_EQ(solver.maxIterations(), 100);
    EXPECT_EQ(solver.convergenceTolerance(), 1e-10);
    EXPECT_EQ(solver.divergenceThreshold(), 1e10);
    EXPECT_EQ(solver.dragScale(), 0.05);
    EXPECT_EQ(solver.regularizationLambda(), 0.01);
    EXPECT_EQ(solver.maxStepSize(), 50.0);
    EXPECT_EQ(solver.maxBacktrackSteps(), 8);
}

TEST(ConstraintSolver, WithoutEquationsEveryParameterIsAFreedom) {
    Scalars s;
    const ParamID a = s.add(3.0);
    s.add(-1.0);
    s.equations({});
    const SolveResult r = ConstraintSolver().solve(s.system);
    EXPECT_EQ(solved(r).dof, 2);
    EXPECT_EQ(s[a], 3.0);
    EXPECT_EQ(solved(r).paramValues, s.system.params.values);
}

TEST(ConstraintSolver, EqualitiesAloneAreSubstitutedWithoutIterating) {
    struct Case {
        const char* name;
        bool dragP;
        double expected;
    };
    for (const Case k : {Case{"EliminatesP", false, 5.0}, Case{"KeepsADraggedP", true, 1.0}}) {
        SCOPED_TRACE(k.name);
        Scalars s;
        const ParamID p = s.add(1.0);
        const ParamID q = s.add(5.0);
        if (k.dragP) s.system.draggedParams.insert(p);
        s.equations({P(p) - P(q)});
        const SolveResult r = ConstraintSolver().solve(s.system, 0);  // no iteration is needed
        EXPECT_EQ(solved(r).dof, 1);
        EXPECT_EQ(s[p], k.expected);
        EXPECT_EQ(s[q], k.expected);
    }
    // A chain p − q, q − r, s − r: every parameter takes the end of its chain.
    Scalars s;
    const ParamID p = s.add(1), q = s.add(2), r = s.add(3), t = s.add(4);
    s.equations({P(p) - P(q), P(q) - P(r)});
    s.equations({P(t) - P(r)});
    EXPECT_EQ(solved(ConstraintSolver().solve(s.system)).dof, 1);
    EXPECT_EQ((std::vector<double>{s[p], s[q], s[r], s[t]}), (std::vector<double>{3, 3, 3, 3}));
}

// Following a cycle of equalities would never end; the equation that closes it stays an ordinary
// (zero) row instead.
TEST(ConstraintSolver, CyclesOfEqualitiesTerminate) {
    Scalars s;
    const ParamID p = s.add(1), q = s.add(2), r = s.add(3);
    s.equations({P(p) - P(q), P(q) - P(r), P(r) - P(p), P(q) - P(q)});
    const SolveResult result = ConstraintSolver().solve(s.system);
    EXPECT_EQ(solved(result).dof, 1);
    EXPECT_EQ(s[p], 3.0);
    EXPECT_EQ(s[q], 3.0);
    EXPECT_EQ(s[r], 3.0);

    // The same equation twice: the copy reads q − q, a zero row, and the solve still succeeds.
    Scalars twice;
    const ParamID a = twice.add(1), b = twice.add(5);
    twice.equations({P(a) - P(b)});
    twice.equations({P(a) - P(b)});
    EXPECT_EQ(solved(ConstraintSolver().solve(twice.system)).dof, 1);
    EXPECT_EQ(twice[a], 5.0);
}

TEST(ConstraintSolver, ASatisfiedSystemConvergesInTheFirstIteration) {
    Scalars s;
    const ParamID x = s.add(2.0), y = s.add(3.0);
    s.equations({P(x) * P(y) - c(6)});
    ConstraintSolver solver;
    SolverTestAccess::enableReport(solver);
    ::testing::internal::CaptureStdout();
    const SolveResult r = solver.solve(s.system);
    const std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(solved(r).dof, 1);
    EXPECT_EQ(s[x], 2.0);
    EXPECT_EQ(s[y], 3.0);
    EXPECT_EQ(report.rfind("[ConstraintSolver] \u2500\u2500 solve stats \u2500\u2500\n  result:          CONVERGED (dof=1)\n", 0), 0u)
        << report;
    EXPECT_NE(report.find("(1 iterations)"), std::string::npos) << report;
    EXPECT_EQ(report.back(), '\n');
}

// For x + y − c with y dragged, the step shares the correction in inverse proportion to the squared
// weights, 1 : 400, so x takes 400/401 of it.
TEST(ConstraintSolver, RegularisationMovesTheParametersThatAreNotDragged) {
    Scalars s;
    const ParamID x = s.add(1.0), y = s.add(2.0);
    s.system.draggedParams.insert(y);
    s.equations({P(x) + P(y) - c(13)});
    ASSERT_TRUE(ConstraintSolver().solve(s.system).isSolved());
    EXPECT_NEAR(s[x] + s[y], 13.0, 1e-10);
    EXPECT_NEAR((s[x] - 1.0) / 10.0, 400.0 / 401.0, 1e-6);
}

TEST(ConstraintSolver, StepsAreClampedPerComponent) {
    Scalars s;
    const ParamID x = s.add(0.0);
    const ConstraintID id = s.equations({P(x) - c(120)});
    EXPECT_EQ(unsatisfied(ConstraintSolver().solve(s.system, 1)), (std::vector<ConstraintID>{id}));
    EXPECT_EQ(s[x], 50.0);
    EXPECT_TRUE(ConstraintSolver().solve(s.system).isSolved());
    EXPECT_NEAR(s[x], 120.0, 1e-12);
}

// sqrt(x) + 1 from x = 1: the Newton step −4 lands on −3 and then −1 (residual NaN), so the step is
// halved twice, to x = 0. With fewer tries the iteration does not move at all.
TEST(ConstraintSolver, BacktrackingHalvesStepsUntilOneIsTaken) {
    struct Case {
        const char* name;
        std::int64_t backtracks;
        double expected;
    };
    const Case cases[] = {{"ThirdTryTaken", 8, 0.0}, {"TwoTriesBothRefused", 2, 1.0}, {"NegativeMeansNone", -3, 1.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scalars s;
        const ParamID x = s.add(1.0);
        const ConstraintID id = s.equations({P(x).sqrt() + c(1)});
        const ConstraintSolver solver(100, 1e-10, 1e10, 0.05, 0.01, 50.0, k.backtracks);
        EXPECT_EQ(unsatisfied(solver.solve(s.system, 1)), (std::vector<ConstraintID>{id}));
        EXPECT_EQ(s[x], k.expected);
    }
}

TEST(ConstraintSolver, IterationLimitZeroReportsTheInitialViolations) {
    Scalars s;
    const ParamID x = s.add(1.0), y = s.add(2.0);
    const ConstraintID violated = s.equations({P(x) - c(3)});
    s.equations({P(y) - c(2)});
    for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{-5}}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(unsatisfied(ConstraintSolver().solve(s.system, limit)), (std::vector<ConstraintID>{violated}));
        EXPECT_EQ(s[x], 1.0);
    }
    Scalars satisfied;
    const ParamID z = satisfied.add(2.0);
    satisfied.equations({P(z) - c(2)});
    EXPECT_TRUE(unsatisfied(ConstraintSolver(-1).solve(satisfied.system)).empty());
}

// The report of a failed solve uses the stored tolerance, not the one the call asked for.
TEST(ConstraintSolver, UnsatisfiedConstraintsAreJudgedByTheStoredTolerance) {
    Scalars s;
    const ParamID x = s.add(1e-7);
    const ConstraintID small = s.equations({P(x)});
    EXPECT_EQ(unsatisfied(ConstraintSolver().solve(s.system, 0, 1e-5)), (std::vector<ConstraintID>{small}));
    EXPECT_TRUE(ConstraintSolver().solve(s.system, 5, 1e-5).isSolved());
    EXPECT_EQ(s[x], 1e-7) << "already within the tolerance asked for";
}

// A residual that is not a number must never pass for converged, wherever its row is, and its
// constraint is named.
TEST(ConstraintSolver, ResidualsThatAreNotNumbersAreFailuresAndAreListed) {
    struct Case {
        const char* name;
        bool nanFirst;
    };
    for (const Case k : {Case{"FirstRow", true}, Case{"LaterRow", false}}) {
        SCOPED_TRACE(k.name);
        Scalars s;
        const ParamID x = s.add(-4.0), y = s.add(1.0);
        const E undefined = P(x).sqrt();  // NaN at x = −4, with no step that can leave the domain
        const E fine = P(y) - c(1);
        ConstraintID bad;
        if (k.nanFirst) {
            bad = s.equations({undefined});
            s.equations({fine});
        } else {
            s.equations({fine});
            bad = s.equations({undefined});
        }
        EXPECT_EQ(unsatisfied(ConstraintSolver().solve(s.system)), (std::vector<ConstraintID>{bad}));
        EXPECT_EQ(s[x], -4.0);
    }
    Scalars huge;
    const ParamID h = huge.add(2e10);
    const ConstraintID id = huge.equations({P(h) - c(1)});
    EXPECT_EQ(unsatisfied(ConstraintSolver().solve(huge.system)), (std::vector<ConstraintID>{id}));
}

// A horizontal line's eliminated end must follow its partner even when the solve stops early, or
// the stopped geometry written back would tilt the line.
TEST(ConstraintSolver, EliminatedParametersFollowTheirReplacementsOnEveryReturn) {
    struct Case {
        const char* name;
        std::int64_t limit;
        double start;  // of the end's x, 1e11 makes the residual diverge at once
    };
    const Case cases[] = {{"IterationLimit", 1, 0.0}, {"Divergence", 100, 1e11}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        solvertest::SketchBuilder s;
        const EntityID a = s.point(k.start, 0.0);
        const EntityID b = s.point(0.0, 5.0);
        const EntityID line = s.line(a, b);
        s.add<HorizontalConstraint>(line);
        s.add<FixedPointConstraint>(b, 10.0, 7.0);
        s.add<PointPointDistanceConstraint>(a, b, 4.0);
        EXPECT_FALSE(ConstraintSolver().solve(s.system, k.limit).isSolved());
        EXPECT_EQ(s.valueY(a), s.valueY(b));
    }
}

TEST(ConstraintSolver, SystemsNamingMissingEntitiesOrParametersAreRefusedUnchanged) {
    solvertest::SketchBuilder s;
    const EntityID a = s.point(1.0, 2.0);
    s.add<FixedPointConstraint>(a, 0.0, 0.0);
    s.add<CoincidentConstraint>(a, EntityID{42});
    const ParamStore before = s.system.params;
    EXPECT_THROW(ConstraintSolver().solve(s.system), SolverError);
    EXPECT_EQ(s.system.params.values, before.values);

    Scalars p;
    const ParamID x = p.add(1.0);
    p.equations({P(x) - P(ParamID{9})});
    EXPECT_THROW(ConstraintSolver().solve(p.system), SolverError);
    EXPECT_EQ(p[x], 1.0);
}

TEST(SolveStats, ReportTextIsFixed) {
    using std::chrono::microseconds;
    using std::chrono::nanoseconds;
    SolveStats stats;
    stats.total = nanoseconds(12'346'999);  // whole microseconds: 12.346 ms
    stats.equationGeneration = microseconds(1500);
    stats.substitution = nanoseconds(999);
    stats.jacobianBuild = microseconds(2);
    stats.residualEvaluation = microseconds(10'004);
    stats.jacobianEvaluation = microseconds(0);
    stats.qrSolve = microseconds(1'234'567);
    stats.lineSearch = microseconds(5);
    stats.equationCount = 12;
    stats.activeEquationCount = 8;
    stats.substitutionCount = 4;
    stats.parameterCount = 20;
    stats.freeParameterCount = 16;
    stats.jacobianEntryCount = 31;
    stats.iterationCount = 3;
    EXPECT_EQ(formatSolveStats(stats, "DID NOT CONVERGE"),
              "[ConstraintSolver] \u2500\u2500 solve stats \u2500\u2500\n"
              "  result:          DID NOT CONVERGE\n"
              "  total time:      12.35 ms\n"
              "  \u2500\u2500 system size \u2500\u2500\n"
              "  constraints:     12 eqs (8 active, 4 substituted)\n"
              "  params:          20 total, 16 free\n"
              "  jacobian NNZ:    31 symbolic entries\n"
              "  \u2500\u2500 phase breakdown \u2500\u2500\n"
              "  eq generation:   1.50 ms\n"
              "  substitution:    0.00 ms\n"
              "  jacobian build:  0.00 ms\n"
              "  \u2500\u2500 per-iteration totals (3 iterations) \u2500\u2500\n"
              "  residual eval:   10.00 ms\n"
              "  jacobian eval:   0.00 ms\n"
              "  QR solve:        1234.57 ms\n"
              "  line search:     0.01 ms");
}

TEST(ConstraintSolver, TheReportOfALimitCountsTheLimit) {
    Scalars s;
    const ParamID x = s.add(1.0);
    s.equations({P(x).sqrt() + c(1)});
    ConstraintSolver solver;
    SolverTestAccess::enableReport(solver);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(solver.solve(s.system, 4).isSolved());
    const std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("  result:          DID NOT CONVERGE\n"), std::string::npos) << report;
    EXPECT_NE(report.find("(4 iterations)"), std::string::npos) << report;
    EXPECT_FALSE(ConstraintSolver().debugTimingEnabled()) << "off unless the build turns it on";
}

}  // namespace
}  // namespace zintrel

namespace zintrel {
namespace {

// p − q with q not a number: p takes q's value and the eliminated equation reads NaN − NaN. It must
// be named, whether nothing is left to iterate or the other equations fail beside it (a step over
// a column whose value is not a number is never taken).
TEST(ConstraintSolver, EliminationsOntoValuesThatAreNotNumbersAreNotSolved) {
    for (const bool withOthers : {false, true}) {
        SCOPED_TRACE(withOthers);
        Scalars s;
        const ParamID p = s.add(1.0), q = s.add(std::numeric_limits<double>::quiet_NaN()), r = s.add(2.0);
        const ConstraintID tie = s.equations({P(p) - P(q)});
        std::vector<ConstraintID> expected{tie};
        if (withOthers) expected.push_back(s.equations({P(r) - c(3.0)}));  // its step never comes
        EXPECT_EQ(unsatisfied(ConstraintSolver().solve(s.system)), expected);
    }
}

}  // namespace
}  // namespace zintrel
