// The constraint solver: damped Gauss-Newton over the residuals of a constraint system, each step
// the least-squares solution of the linearised equations, plus the rank analysis (degrees of
// freedom, the parameters still free to move, redundant constraints).
//
// One solve: generate the residuals once; eliminate parameters tied by equations p − q = 0;
// differentiate the rest symbolically once; then iterate. Each iteration evaluates residuals and
// Jacobian, solves |J·δ + r|² + Σ w_c²·(x_c + δ_c − anchor_c)² (the weighted terms only when there
// are fewer equations than unknowns: they pull an under-determined system toward its start,
// dragged parameters twenty times harder), clamps δ per component and halves it until the largest
// residual stays below 1.5 times its value before the step. The weighted problem is solved by
// rotating the rows of J into the diagonal the weights form, in a fill-reducing column order; the
// others by the sparse QR of SparseQR.hpp. A drag prepares the symbolic half once (prepare) and
// solves each step on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Solver/ConstraintSystem.hpp"

namespace zintrel {

// What one solve measured, for the statistics report.
struct SolveStats {
    using Duration = std::chrono::steady_clock::duration;
    Duration total{};
    Duration equationGeneration{};
    Duration substitution{};
    Duration jacobianBuild{};
    Duration residualEvaluation{};  // the four per-iteration totals
    Duration jacobianEvaluation{};
    Duration qrSolve{};
    Duration lineSearch{};
    std::int64_t equationCount = 0;
    std::int64_t activeEquationCount = 0;
    std::int64_t substitutionCount = 0;
    std::int64_t parameterCount = 0;
    std::int64_t freeParameterCount = 0;
    std::int64_t jacobianEntryCount = 0;  // symbolic entries
    std::int64_t iterationCount = 0;
};

// The report's text (without the final line break): durations in milliseconds with two decimals,
// counted from whole microseconds.
std::string formatSolveStats(const SolveStats& stats, std::string_view resultText);

// The symbolic half of a solve (the residuals generated, the parameters tied by p − q = 0
// eliminated, the rest differentiated and compiled for evaluation), worked out once for a system's
// constraints and dragged parameters and reused by every solve that only changes parameter values:
// the steps of a drag. A copy shares the work; solves on one prepared system (or its copies) must
// not run at the same time.
class PreparedSystem {
public:
    PreparedSystem();  // a system without equations
    PreparedSystem(const PreparedSystem&);
    PreparedSystem(PreparedSystem&&) noexcept;
    PreparedSystem& operator=(const PreparedSystem&);
    PreparedSystem& operator=(PreparedSystem&&) noexcept;
    ~PreparedSystem();

    std::int64_t equationCount() const;
    std::int64_t activeEquationCount() const;
    std::int64_t freeParameterCount() const;

private:
    friend class ConstraintSolver;
    struct Compiled;
    explicit PreparedSystem(std::shared_ptr<Compiled> compiled);
    std::shared_ptr<Compiled> compiled_;
};

// The free parameters and the redundant constraints of one system, as freeParameters and
// findRedundantConstraints give them.
struct FreedomAnalysis {
    std::set<ParamID> freeParameters;
    std::vector<ConstraintID> redundantConstraints;
};

class ConstraintSolver {
public:
    // The values every caller passes; sketch drags override the first two per call (15, 1e-5).
    explicit ConstraintSolver(std::int64_t maxIterations = 100, double convergenceTolerance = 1e-10,
                              double divergenceThreshold = 1e10, double dragScale = 0.05,
                              double regularizationLambda = 0.01, double maxStepSize = 50.0,
                              std::int64_t maxBacktrackSteps = 8);

    std::int64_t maxIterations() const { return maxIterations_; }
    // Converged when the largest absolute residual is below the effective tolerance; this stored
    // value (never the override) decides which constraints a failed solve lists.
    double convergenceTolerance() const { return convergenceTolerance_; }
    // A residual or parameter beyond it in magnitude, or not finite, counts as divergence.
    double divergenceThreshold() const { return divergenceThreshold_; }
    double dragScale() const { return dragScale_; }
    double regularizationLambda() const { return regularizationLambda_; }
    double maxStepSize() const { return maxStepSize_; }
    std::int64_t maxBacktrackSteps() const { return maxBacktrackSteps_; }
    // Prints the statistics report after each solve; set by the build option
    // ZINTREL_SOLVER_DEBUG_TIMING, off otherwise.
    bool debugTimingEnabled() const { return debugTimingEnabled_; }

    // Moves system.params (nothing else) until every residual is below the tolerance. Never throws for
    // numerical trouble: that ends didNotConverge with the constraints whose residuals exceed the
    // stored tolerance or are not finite. Throws SolverError, changing nothing, when a constraint names
    // an entity or parameter the stores lack. On every return eliminated parameters equal their
    // replacements. Negative limits count as 0.
    SolveResult solve(ConstraintSystem& system, std::optional<std::int64_t> maxIterationsOverride = std::nullopt,
                      std::optional<double> convergenceToleranceOverride = std::nullopt) const;
    // The symbolic half of solve(system); throws SolverError as solve does.
    PreparedSystem prepare(const ConstraintSystem& system) const;
    // The same solve on a system prepared earlier, moving `params` (the values of the system it was
    // prepared from, or of one with the same constraints, entities and dragged parameters) instead
    // of the system's own; the result is the one solve(system) gives with those values. Throws
    // SolverError, changing nothing, when `params` lacks a parameter the equations read.
    SolveResult solve(PreparedSystem& prepared, ParamStore& params,
                      std::optional<std::int64_t> maxIterationsOverride = std::nullopt,
                      std::optional<double> convergenceToleranceOverride = std::nullopt) const;

    // Rank analysis at the current values over all residual rows and all parameters as columns;
    // reads none of the settings and changes nothing.
    std::int64_t degreesOfFreedom(const ConstraintSystem& system) const;
    // The parameters some motion keeping every residual at zero (to first order) moves: none when the
    // degrees of freedom are 0, at least as many as there are degrees of freedom otherwise, and all
    // of them when there are no residuals or the factorisation fails.
    std::set<ParamID> freeParameters(const ConstraintSystem& system) const;
    // The constraints whose removal leaves the rank unchanged, ascending; empty at full row rank.
    std::vector<ConstraintID> findRedundantConstraints(const ConstraintSystem& system) const;
    // Both of the above from one Jacobian.
    FreedomAnalysis analyseFreedom(const ConstraintSystem& system) const;
    // The other constraints whose rows combine into a row of this one at the current values, so
    // that together they ask for one thing twice (and, with other numbers, for two things that
    // cannot both hold), ascending; empty when the constraint's rows add rank.
    std::vector<ConstraintID> constraintsDependentWith(const ConstraintSystem& system, ConstraintID constraint) const;

private:
    SolveResult solvePrepared(PreparedSystem& prepared, ParamStore& params,
                              std::optional<std::int64_t> maxIterationsOverride,
                              std::optional<double> convergenceToleranceOverride, bool reportSymbolicPhase) const;

    std::int64_t maxIterations_;
    double convergenceTolerance_;
    double divergenceThreshold_;
    double dragScale_;
    double regularizationLambda_;
    double maxStepSize_;
    std::int64_t maxBacktrackSteps_;
    bool debugTimingEnabled_;

    friend struct SolverTestAccess;
};

}  // namespace zintrel
