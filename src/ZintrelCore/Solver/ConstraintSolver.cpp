// The damped Gauss-Newton solve: substitution, symbolic Jacobian, iterations, and the report.
#include "ZintrelCore/Solver/ConstraintSolver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Solver/SolverError.hpp"
#include "ZintrelCore/Solver/SparseQR.hpp"
#include "ZintrelCore/Solver/internal/Jacobian.hpp"

#ifndef ZINTREL_SOLVER_DEBUG_TIMING
#define ZINTREL_SOLVER_DEBUG_TIMING 0
#endif

namespace zintrel {
namespace {

using Clock = std::chrono::steady_clock;
using detail::CscMatrix;
using detail::NumericJacobian;

// Below this the regularisation weight would leave large under-determined systems so poorly
// conditioned that they stall at residuals of a few 1e-10; it binds only once the largest residual
// is under 1e-6 (with the usual factor 0.01).
constexpr double smallestRegularizationWeight = 1e-8;
// A step is taken when the largest residual after it stays below this multiple of the one before.
constexpr double acceptedResidualGrowth = 1.5;

// Eliminated parameter → the parameter that replaces it; chains end at a parameter without entry.
using Substitutions = std::map<ParamID, ParamID>;

ParamID finalReplacement(ParamID id, const Substitutions& substitutions) {
    for (auto found = substitutions.find(id); found != substitutions.end(); found = substitutions.find(id)) {
        id = found->second;
    }
    return id;
}

struct SubstitutionResult {
    Substitutions substitutions;
    std::vector<bool> removed;      // per equation
    std::vector<ParamID> freeParams;  // ascending
};

// Eliminates one parameter for every equation that is literally p − q. An equation whose kept
// parameter already resolves to the one it would eliminate (p − p, or the last of p − q, q − r,
// r − p) is left active: recording it would make the map cyclic and the look-ups endless. It then
// reads r − r, a zero row.
SubstitutionResult performSubstitution(const std::vector<ConstraintExpression>& equations,
                                       std::vector<ParamID> freeParams, const std::set<ParamID>& draggedParams) {
    SubstitutionResult result{{}, std::vector<bool>(equations.size(), false), {}};
    std::set<ParamID> eliminated;
    for (std::size_t i = 0; i < equations.size(); ++i) {
        const ConstraintExpression& e = equations[i];
        if (e.kind() != ExpressionKind::subtract || e.left().kind() != ExpressionKind::parameter ||
            e.right().kind() != ExpressionKind::parameter) {
            continue;
        }
        const ParamID p = e.left().parameterID();
        const ParamID q = e.right().parameterID();
        const bool keepP = draggedParams.contains(p);
        const ParamID eliminate = keepP ? q : p;
        const ParamID keep = keepP ? p : q;
        if (!std::binary_search(freeParams.begin(), freeParams.end(), eliminate) || eliminated.contains(eliminate) ||
            result.substitutions.contains(eliminate)) {
            continue;
        }
        const ParamID replacement = finalReplacement(keep, result.substitutions);
        if (replacement == eliminate) continue;
        result.substitutions[eliminate] = replacement;
        eliminated.insert(eliminate);
        result.removed[i] = true;
    }
    std::erase_if(freeParams, [&eliminated](ParamID id) { return eliminated.contains(id); });
    result.freeParams = std::move(freeParams);
    return result;
}

// The tree with every parameter replaced by the end of its chain. Subtrees that mention no
// eliminated parameter are kept as they are, so most of a system costs no allocation here.
ConstraintExpression applySubstitutions(const ConstraintExpression& e, const Substitutions& substitutions) {
    if (substitutions.empty()) return e;
    switch (e.kind()) {
        case ExpressionKind::constant:
            return e;
        case ExpressionKind::parameter: {
            const ParamID to = finalReplacement(e.parameterID(), substitutions);
            return to == e.parameterID() ? e : ConstraintExpression::parameter(to);
        }
        case ExpressionKind::add:
        case ExpressionKind::subtract:
        case ExpressionKind::multiply:
        case ExpressionKind::divide: {
            const ConstraintExpression a = applySubstitutions(e.left(), substitutions);
            const ConstraintExpression b = applySubstitutions(e.right(), substitutions);
            if (a.isSameNode(e.left()) && b.isSameNode(e.right())) return e;
            switch (e.kind()) {
                case ExpressionKind::add:
                    return a + b;
                case ExpressionKind::subtract:
                    return a - b;
                case ExpressionKind::multiply:
                    return a * b;
                default:
                    return a / b;
            }
        }
        default:
            break;
    }
    const ConstraintExpression a = applySubstitutions(e.operand(), substitutions);
    if (a.isSameNode(e.operand())) return e;
    switch (e.kind()) {
        case ExpressionKind::negate:
            return -a;
        case ExpressionKind::sqrt:
            return a.sqrt();
        case ExpressionKind::square:
            return a.square();
        case ExpressionKind::sin:
            return a.sin();
        case ExpressionKind::cos:
            return a.cos();
        case ExpressionKind::asin:
            return a.asin();
        default:
            return a.acos();
    }
}

bool mentionsAny(const ConstraintExpression& e, const Substitutions& substitutions) {
    if (substitutions.empty()) return false;
    std::set<ParamID> ids;
    e.collectParameters(ids);
    return std::any_of(ids.begin(), ids.end(), [&](ParamID id) { return substitutions.contains(id); });
}

// Every eliminated parameter takes its final replacement's value.
void applySubstitutionsToStore(ParamStore& params, const Substitutions& substitutions) {
    for (const auto& [eliminated, replacement] : substitutions) {
        params.set(eliminated, params.get(finalReplacement(replacement, substitutions)));
    }
}

// The constraints of rows whose residual exceeds the tolerance or is not a number, ascending, once.
std::vector<ConstraintID> findUnsatisfiedConstraints(std::span<const double> residuals,
                                                     std::span<const ConstraintID> activeEqToConstraint,
                                                     double tolerance) {
    std::set<ConstraintID> unsatisfied;
    for (std::size_t row = 0; row < residuals.size(); ++row) {
        if (!(std::abs(residuals[row]) <= tolerance)) unsatisfied.insert(activeEqToConstraint[row]);
    }
    return {unsatisfied.begin(), unsatisfied.end()};
}

// A residual that is not finite or beyond the threshold ends the solve before any convergence test,
// so one NaN row can never hide behind small residuals elsewhere.
bool residualsDiverged(std::span<const double> residuals, double threshold) {
    return std::any_of(residuals.begin(), residuals.end(),
                       [threshold](double r) { return !std::isfinite(r) || std::abs(r) > threshold; });
}

double largestMagnitude(std::span<const double> values) {
    double largest = 0;
    for (const double v : values) largest = std::max(largest, std::abs(v));
    return largest;
}

void accumulate(SolveStats::Duration& total, Clock::time_point since) { total += Clock::now() - since; }

// The C results released on every path.
struct SolveResultOwner {
    SparseSolveResult result;
    ~SolveResultOwner() { freeSolveResult(result); }
};

// The working state of one solve after the symbolic phase.
class Iteration {
public:
    Iteration(const ConstraintSolver& settings, std::vector<ConstraintExpression> active,
              const std::vector<ParamID>& freeParams, const std::set<ParamID>& draggedParams,
              const ParamStore& params, SolveStats& stats)
        : settings_(settings), stats_(stats), m_(static_cast<std::int64_t>(active.size())),
          n_(static_cast<std::int64_t>(freeParams.size())),
          residualProgram_([&freeParams](ParamID id) { return slotOf(freeParams, id); }),
          jacobian_(detail::buildSymbolicJacobian(active, freeParams), n_,
                    [&freeParams](ParamID id) { return slotOf(freeParams, id); }) {
        for (const ConstraintExpression& e : active) residualRoots_.push_back(residualProgram_.add(e));
        residuals_.resize(active.size());
        x_.reserve(freeParams.size());
        for (const ParamID id : freeParams) {
            x_.push_back(params.get(id));
            dragged_.push_back(draggedParams.contains(id));
        }
        stats_.jacobianEntryCount = static_cast<std::int64_t>(jacobian_.entryCount());
    }

    void keepAnchors() {
        if (m_ < n_) anchors_ = x_;
    }
    const std::vector<double>& x() const { return x_; }
    const std::vector<double>& residuals() const { return residuals_; }

    // Residuals at x into residuals_.
    void evaluateResiduals() { evaluateResidualsAt(x_, residuals_); }

    // One step from the current residuals, whose largest magnitude is X. False when the least-squares
    // solve failed or the counts do not fit the solver's 32-bit indices.
    bool step(double X) {
        Clock::time_point lap = Clock::now();
        assemble(X);
        accumulate(stats_.jacobianEvaluation, lap);
        if (!matrix_.fitsIn32Bits()) return false;
        lap = Clock::now();
        const SolveResultOwner solved{solveSparseQR(matrix_.values.data(), matrix_.rowIndices.data(),
                                                    matrix_.colPointers.data(), static_cast<std::int32_t>(matrix_.rows),
                                                    static_cast<std::int32_t>(matrix_.cols), matrix_.nnz(),
                                                    rhs_.data())};
        accumulate(stats_.qrSolve, lap);
        if (solved.result.success == 0 || solved.result.solution == nullptr) return false;
        delta_.resize(x_.size());
        for (std::size_t c = 0; c < x_.size(); ++c) {
            delta_[c] = std::max(std::min(solved.result.solution[c], settings_.maxStepSize()), -settings_.maxStepSize());
        }
        lap = Clock::now();
        lineSearch(X);
        accumulate(stats_.lineSearch, lap);
        return true;
    }

    bool parametersDiverged() const {
        const double threshold = settings_.divergenceThreshold();
        return std::any_of(x_.begin(), x_.end(),
                           [threshold](double v) { return !std::isfinite(v) || std::abs(v) > threshold; });
    }

    // The rank of the unregularised Jacobian at x.
    std::int64_t rank() {
        jacobian_.evaluate(x_);
        matrix_.clear(m_, n_);
        for (std::int64_t c = 0; c < n_; ++c) {
            matrix_.startColumn();
            jacobian_.appendColumn(c, matrix_, [](std::int64_t row) { return row; });
        }
        matrix_.finish();
        if (!matrix_.fitsIn32Bits()) return 0;
        return computeSparseRank(matrix_.values.data(), matrix_.rowIndices.data(), matrix_.colPointers.data(),
                                 static_cast<std::int32_t>(m_), static_cast<std::int32_t>(n_), matrix_.nnz());
    }

private:
    static std::optional<std::uint32_t> slotOf(const std::vector<ParamID>& columns, ParamID id) {
        const auto at = std::lower_bound(columns.begin(), columns.end(), id);
        if (at == columns.end() || *at != id) return std::nullopt;
        return static_cast<std::uint32_t>(at - columns.begin());
    }

    void evaluateResidualsAt(std::span<const double> x, std::vector<double>& into) {
        residualProgram_.evaluate(x);
        for (std::size_t row = 0; row < residualRoots_.size(); ++row) into[row] = residualProgram_.value(residualRoots_[row]);
    }

    // J (and, when under-determined, the weighted rows above it: row c pins column c) and the
    // right-hand side.
    void assemble(double X) {
        jacobian_.evaluate(x_);
        const bool regularised = m_ < n_;
        const std::int64_t offset = regularised ? n_ : 0;
        const double w = std::max(std::min(X, 1.0) * settings_.regularizationLambda(), smallestRegularizationWeight);
        const double wDragged = (1.0 / settings_.dragScale()) * w;
        matrix_.clear(m_ + offset, n_);
        rhs_.clear();
        for (std::int64_t c = 0; c < n_; ++c) {
            matrix_.startColumn();
            if (regularised) {
                const double weight = dragged_[c] ? wDragged : w;
                matrix_.push(c, weight);
                rhs_.push_back(-weight * (x_[c] - anchors_[c]));
            }
            jacobian_.appendColumn(c, matrix_, [offset](std::int64_t row) { return row + offset; });
        }
        matrix_.finish();
        for (const double r : residuals_) rhs_.push_back(-r);
    }

    // Step lengths 1, 1/2, 1/4, …: a try fails on a parameter that is not finite or beyond the
    // threshold and on a residual that is not finite; it is taken when the largest residual stays
    // below 1.5 X. When no try is taken the parameters stay where they were.
    void lineSearch(double X) {
        const std::vector<double> old = x_;
        trial_.resize(residuals_.size());
        const std::int64_t tries = std::max(settings_.maxBacktrackSteps(), std::int64_t{0});
        double alpha = 1.0;
        for (std::int64_t attempt = 0; attempt < tries; ++attempt, alpha *= 0.5) {
            bool valid = true;
            for (std::size_t c = 0; c < x_.size() && valid; ++c) {
                const double value = old[c] + alpha * delta_[c];
                valid = std::isfinite(value) && std::abs(value) <= settings_.divergenceThreshold();
                x_[c] = value;
            }
            if (valid) {
                evaluateResidualsAt(x_, trial_);
                const bool finite = std::all_of(trial_.begin(), trial_.end(), [](double r) { return std::isfinite(r); });
                if (finite && largestMagnitude(trial_) < acceptedResidualGrowth * X) return;
            }
            x_ = old;
        }
        x_ = old;
    }

    const ConstraintSolver& settings_;
    SolveStats& stats_;
    std::int64_t m_;
    std::int64_t n_;
    detail::ExpressionProgram residualProgram_;
    std::vector<std::uint32_t> residualRoots_;
    NumericJacobian jacobian_;
    std::vector<double> x_;
    std::vector<bool> dragged_;
    std::vector<double> anchors_;
    std::vector<double> residuals_;
    std::vector<double> trial_;
    std::vector<double> delta_;
    std::vector<double> rhs_;
    CscMatrix matrix_;
};

// Throws before anything changes when an equation reads a parameter the store does not hold.
void requireStoredParameters(const std::vector<ConstraintExpression>& equations, const ParamStore& params) {
    std::set<ParamID> referenced;
    for (const ConstraintExpression& e : equations) e.collectParameters(referenced);
    for (const ParamID id : referenced) {
        if (!params.values.contains(id)) throw SolverError(SolverError::MissingParameter{id});
    }
}

void printReport(const SolveStats& stats, std::string_view resultText) {
    PlatformLog::console(formatSolveStats(stats, resultText));
}

std::string milliseconds(SolveStats::Duration d) {
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return formatFixed(static_cast<double>(microseconds) / 1000.0, 2);
}

}  // namespace

std::string formatSolveStats(const SolveStats& s, std::string_view resultText) {
    using std::to_string;
    std::string text = "[ConstraintSolver] \u2500\u2500 solve stats \u2500\u2500\n  result:          ";
    text += resultText;
    text += "\n  total time:      " + milliseconds(s.total) +
            " ms\n  \u2500\u2500 system size \u2500\u2500\n  constraints:     " + to_string(s.equationCount) + " eqs (" +
            to_string(s.activeEquationCount) + " active, " + to_string(s.substitutionCount) +
            " substituted)\n  params:          ";
    text += to_string(s.parameterCount) + " total, " + to_string(s.freeParameterCount) +
            " free\n  jacobian NNZ:    " + to_string(s.jacobianEntryCount) +
            " symbolic entries\n  \u2500\u2500 phase breakdown \u2500\u2500\n  eq generation:   ";
    text += milliseconds(s.equationGeneration) + " ms\n  substitution:    " + milliseconds(s.substitution) +
            " ms\n  jacobian build:  " + milliseconds(s.jacobianBuild) +
            " ms\n  \u2500\u2500 per-iteration totals (" + to_string(s.iterationCount) +
            " iterations) \u2500\u2500\n  residual eval:   ";
    text += milliseconds(s.residualEvaluation) + " ms\n  jacobian eval:   " + milliseconds(s.jacobianEvaluation) +
            " ms\n  QR solve:        " + milliseconds(s.qrSolve) + " ms\n  line search:     " +
            milliseconds(s.lineSearch) + " ms";
    return text;
}

ConstraintSolver::ConstraintSolver(std::int64_t maxIterations, double convergenceTolerance,
                                   double divergenceThreshold, double dragScale, double regularizationLambda,
                                   double maxStepSize, std::int64_t maxBacktrackSteps)
    : maxIterations_(maxIterations), convergenceTolerance_(convergenceTolerance),
      divergenceThreshold_(divergenceThreshold), dragScale_(dragScale),
      regularizationLambda_(regularizationLambda), maxStepSize_(maxStepSize),
      maxBacktrackSteps_(maxBacktrackSteps), debugTimingEnabled_(ZINTREL_SOLVER_DEBUG_TIMING != 0) {}

SolveResult ConstraintSolver::solve(ConstraintSystem& system, std::optional<std::int64_t> maxIterationsOverride,
                                    std::optional<double> convergenceToleranceOverride) const {
    const Clock::time_point start = Clock::now();
    const std::int64_t limit = std::max(maxIterationsOverride.value_or(maxIterations_), std::int64_t{0});
    const double tolerance = convergenceToleranceOverride.value_or(convergenceTolerance_);
    ParamStore& params = system.params;

    std::vector<ConstraintExpression> equations;
    std::vector<ConstraintID> eqToConstraint;
    for (const ConstraintRef& constraint : system.constraints) {
        for (ConstraintExpression& e : constraint->generateEquations(system.entities)) {
            equations.push_back(std::move(e));
            eqToConstraint.push_back(constraint->id());
        }
    }
    if (equations.empty()) {
        return {SolveResult::Solved{params.values, static_cast<std::int64_t>(params.count())}};
    }
    requireStoredParameters(equations, params);

    const Clock::time_point t1 = Clock::now();
    SubstitutionResult substitution = performSubstitution(equations, params.allIDs(), system.draggedParams);
    std::vector<ConstraintExpression> active;
    std::vector<ConstraintID> activeEqToConstraint;
    for (std::size_t i = 0; i < equations.size(); ++i) {
        if (substitution.removed[i]) continue;
        active.push_back(mentionsAny(equations[i], substitution.substitutions)
                             ? applySubstitutions(equations[i], substitution.substitutions)
                             : equations[i]);
        activeEqToConstraint.push_back(eqToConstraint[i]);
    }
    const Clock::time_point t2 = Clock::now();
    const std::vector<ParamID>& freeParams = substitution.freeParams;
    // An eliminated equation reads r − r, zero unless its replacement's value is not a number; such
    // an equation must not pass for satisfied.
    const auto brokenEliminations = [&]() {
        std::set<ConstraintID> broken;
        for (std::size_t i = 0; i < equations.size(); ++i) {
            if (substitution.removed[i] && !std::isfinite(equations[i].evaluate(params.values))) {
                broken.insert(eqToConstraint[i]);
            }
        }
        return std::vector<ConstraintID>(broken.begin(), broken.end());
    };
    if (active.empty()) {
        applySubstitutionsToStore(params, substitution.substitutions);
        std::vector<ConstraintID> broken = brokenEliminations();
        if (!broken.empty()) return {SolveResult::DidNotConverge{std::move(broken)}};
        return {SolveResult::Solved{params.values, static_cast<std::int64_t>(freeParams.size())}};
    }

    SolveStats stats;
    stats.equationCount = static_cast<std::int64_t>(equations.size());
    stats.activeEquationCount = static_cast<std::int64_t>(active.size());
    stats.substitutionCount = static_cast<std::int64_t>(substitution.substitutions.size());
    stats.parameterCount = static_cast<std::int64_t>(params.count());
    stats.freeParameterCount = static_cast<std::int64_t>(freeParams.size());
    Iteration iteration(*this, std::move(active), freeParams, system.draggedParams, params, stats);
    const Clock::time_point t3 = Clock::now();
    iteration.keepAnchors();
    stats.equationGeneration = t1 - start;
    stats.substitution = t2 - t1;
    stats.jacobianBuild = t3 - t2;

    // Every return writes the free parameters and then the eliminated ones, so the store is
    // consistent whatever the outcome.
    const auto writeBack = [&] {
        for (std::size_t c = 0; c < freeParams.size(); ++c) params.set(freeParams[c], iteration.x()[c]);
        applySubstitutionsToStore(params, substitution.substitutions);
    };
    const auto failed = [&](std::span<const double> residuals) {
        writeBack();
        const std::vector<ConstraintID> listed =
            findUnsatisfiedConstraints(residuals, activeEqToConstraint, convergenceTolerance_);
        const std::vector<ConstraintID> broken = brokenEliminations();
        std::set<ConstraintID> all(listed.begin(), listed.end());
        all.insert(broken.begin(), broken.end());
        return SolveResult{SolveResult::DidNotConverge{{all.begin(), all.end()}}};
    };

    bool converged = false;
    for (std::int64_t count = 1; count <= limit; ++count) {
        Clock::time_point lap = Clock::now();
        iteration.evaluateResiduals();
        stats.iterationCount = count;
        accumulate(stats.residualEvaluation, lap);
        const std::vector<double>& residuals = iteration.residuals();
        if (residualsDiverged(residuals, divergenceThreshold_)) return failed(residuals);
        const double X = largestMagnitude(residuals);
        if (X < tolerance) {
            converged = true;
            break;
        }
        if (!iteration.step(X) || iteration.parametersDiverged()) return failed(residuals);
    }

    if (converged) {
        const std::int64_t dof = static_cast<std::int64_t>(freeParams.size()) - iteration.rank();
        writeBack();
        std::vector<ConstraintID> broken = brokenEliminations();
        if (!broken.empty()) return {SolveResult::DidNotConverge{std::move(broken)}};
        stats.total = Clock::now() - start;
        if (debugTimingEnabled_) printReport(stats, "CONVERGED (dof=" + std::to_string(dof) + ")");
        return {SolveResult::Solved{params.values, dof}};
    }
    stats.total = Clock::now() - start;
    stats.iterationCount = limit;
    if (debugTimingEnabled_) printReport(stats, "DID NOT CONVERGE");
    iteration.evaluateResiduals();
    return failed(iteration.residuals());
}

}  // namespace zintrel
