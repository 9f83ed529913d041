// The damped Gauss-Newton solve: substitution, symbolic Jacobian, iterations, and the report.
#include "ZintrelCore/Solver/ConstraintSolver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Solver/SolverError.hpp"
#include "ZintrelCore/Solver/SparseQR.hpp"
#include "ZintrelCore/Solver/internal/Jacobian.hpp"
#include "ZintrelCore/Solver/internal/RowwiseQR.hpp"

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
// A solve is cycling when its largest residual is still above this share of what it was this many
// iterations before; its steps must then achieve this share of their predicted decrease.
constexpr std::size_t stagnationWindow = 4;
constexpr double stagnationShare = 0.5;
constexpr double sufficientDecrease = 0.25;
constexpr std::int64_t dampedBacktrackSteps = 30;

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

std::optional<std::uint32_t> slotOf(const std::vector<ParamID>& columns, ParamID id) {
    const auto at = std::lower_bound(columns.begin(), columns.end(), id);
    if (at == columns.end() || *at != id) return std::nullopt;
    return static_cast<std::uint32_t>(at - columns.begin());
}

// The active equations and their Jacobian compiled for evaluation over the free parameters, with
// the free parameters' columns and which of them are dragged. An eliminated parameter reads its
// replacement's slot: the equations evaluate as they would with the replacement written in, and the
// derivative by the replacement gathers both parameters' shares, without a substituted copy of the
// trees being built.
struct CompiledEquations {
    CompiledEquations(const std::vector<ConstraintExpression>& active, const std::vector<ParamID>& freeParams,
                      const Substitutions& substitutions, const std::set<ParamID>& draggedParams)
        : m(static_cast<std::int64_t>(active.size())), n(static_cast<std::int64_t>(freeParams.size())),
          jacobian(active, n, [&](ParamID id) { return slotOf(freeParams, finalReplacement(id, substitutions)); }) {
        dragged.reserve(freeParams.size());
        for (const ParamID id : freeParams) dragged.push_back(draggedParams.contains(id));
        if (m < n) columnOrder = detail::fillReducingColumnOrder(jacobian.pattern(m));
    }

    std::int64_t m;
    std::int64_t n;
    NumericJacobian jacobian;  // also gives the residuals, from the forward pass of its rows
    std::vector<bool> dragged;
    // Under-determined systems: the order in which the weighted steps eliminate the columns, and
    // the workspace of those steps.
    std::vector<std::int32_t> columnOrder;
    detail::RowwiseLeastSquares weightedSteps;
};

// The working state of one solve after the symbolic phase.
class Iteration {
public:
    Iteration(const ConstraintSolver& settings, CompiledEquations& compiled, const std::vector<ParamID>& freeParams,
              const ParamStore& params, SolveStats& stats)
        : settings_(settings), stats_(stats), compiled_(compiled), m_(compiled.m), n_(compiled.n) {
        residuals_.resize(static_cast<std::size_t>(m_));
        x_.reserve(freeParams.size());
        for (const ParamID id : freeParams) x_.push_back(params.get(id));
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
        noteProgress(X);
        Clock::time_point lap = Clock::now();
        if (m_ < n_) {
            assembleWeighted(X);
            accumulate(stats_.jacobianEvaluation, lap);
            if (!matrix_.fitsIn32Bits()) return false;
            lap = Clock::now();
            const bool solved = compiled_.weightedSteps.solve(matrix_, rhs_, weights_, targets_, compiled_.columnOrder, 0.0,
                                                              solution_);
            accumulate(stats_.qrSolve, lap);
            if (!solved) return false;
        } else {
            assemble();
            accumulate(stats_.jacobianEvaluation, lap);
            if (!matrix_.fitsIn32Bits()) return false;
            lap = Clock::now();
            const SolveResultOwner solved{solveSparseQR(matrix_.values.data(), matrix_.rowIndices.data(),
                                                        matrix_.colPointers.data(),
                                                        static_cast<std::int32_t>(matrix_.rows),
                                                        static_cast<std::int32_t>(matrix_.cols), matrix_.nnz(),
                                                        rhs_.data())};
            accumulate(stats_.qrSolve, lap);
            if (solved.result.success == 0 || solved.result.solution == nullptr) return false;
            solution_.assign(solved.result.solution, solved.result.solution + x_.size());
        }
        delta_.resize(x_.size());
        if (damped_) {
            // Clamping components one by one turns the step away from the descent it was; a cycling
            // solve shortens the whole step instead, so that the line search walks along it.
            double largest = 0;
            for (const double v : solution_) largest = std::max(largest, std::abs(v));
            const double scale = largest > settings_.maxStepSize() ? settings_.maxStepSize() / largest : 1.0;
            for (std::size_t c = 0; c < x_.size(); ++c) delta_[c] = scale * solution_[c];
        } else {
            for (std::size_t c = 0; c < x_.size(); ++c) {
                delta_[c] = std::max(std::min(solution_[c], settings_.maxStepSize()), -settings_.maxStepSize());
            }
        }
        lap = Clock::now();
        if (damped_) {
            dampedLineSearch();
        } else {
            lineSearch(X);
        }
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
        layOutJacobian();
        if (!matrix_.fitsIn32Bits()) return 0;
        if (m_ < n_) {
            // The row-wise triangle with the pivot threshold the sparse QR would take.
            return compiled_.weightedSteps.rank(matrix_, compiled_.columnOrder, detail::defaultPivotThreshold(matrix_));
        }
        return computeSparseRank(matrix_.values.data(), matrix_.rowIndices.data(), matrix_.colPointers.data(),
                                 static_cast<std::int32_t>(m_), static_cast<std::int32_t>(n_), matrix_.nnz());
    }

private:
    void evaluateResidualsAt(std::span<const double> x, std::vector<double>& into) {
        compiled_.jacobian.residuals(x, into);
    }

    // J at x, m × n, into matrix_.
    void layOutJacobian() {
        NumericJacobian& jacobian = compiled_.jacobian;
        jacobian.evaluate(x_);
        matrix_.clear(m_, n_);
        for (std::int64_t c = 0; c < n_; ++c) {
            matrix_.startColumn();
            jacobian.appendColumn(c, matrix_, [](std::int64_t row) { return row; });
        }
        matrix_.finish();
    }

    // A step of a system with at least as many equations as unknowns: J and the residuals alone.
    void assemble() {
        layOutJacobian();
        rhs_.clear();
        for (const double r : residuals_) rhs_.push_back(-r);
    }

    // An under-determined step: J and the residuals as they are, with one weight per column pulling
    // it toward its anchor (dragged columns twenty times harder), for the row-wise rotations.
    void assembleWeighted(double X) {
        assemble();
        const double w = std::max(std::min(X, 1.0) * settings_.regularizationLambda(), smallestRegularizationWeight);
        const double wDragged = (1.0 / settings_.dragScale()) * w;
        weights_.resize(x_.size());
        targets_.resize(x_.size());
        for (std::size_t c = 0; c < x_.size(); ++c) {
            weights_[c] = compiled_.dragged[c] ? wDragged : w;
            targets_[c] = -(x_[c] - anchors_[c]);
        }
    }

    // A solve whose largest residual has not halved in the last few iterations is cycling or stuck:
    // its full steps overshoot by about as much as they correct (a long stretch of a measured side
    // swings the far corner from one side of its circle to the other), or its clamped steps lead
    // nowhere the line search accepts (a radius asked to grow a hundredfold). From then on a step
    // keeps its direction when it is shortened and must achieve a fair share of the decrease its
    // linear model promised.
    void noteProgress(double X) {
        history_.push_back(X);
        const std::size_t n = history_.size();
        if (!damped_ && n > stagnationWindow && X > stagnationShare * history_[n - 1 - stagnationWindow]) damped_ = true;
    }

    // Step lengths 1, 1/2, 1/4, … until the sum of squared residuals falls by at least a quarter of
    // what the linearisation predicts for that length; when none does, the parameters stay.
    void dampedLineSearch() {
        // J·δ, from the J this step laid out.
        jdelta_.assign(residuals_.size(), 0.0);
        for (std::int64_t c = 0; c < n_; ++c) {
            for (std::int32_t e = matrix_.colPointers[c]; e < matrix_.colPointers[c + 1]; ++e) {
                const auto k = static_cast<std::size_t>(e);
                jdelta_[static_cast<std::size_t>(matrix_.rowIndices[k])] += matrix_.values[k] * delta_[c];
            }
        }
        double before = 0;
        for (const double r : residuals_) before += r * r;
        // Near a configuration where the constraints' directions line up the linear model holds
        // only for short steps: halve further than an ordinary step would.
        backtrack(std::max(settings_.maxBacktrackSteps(), dampedBacktrackSteps), [&](double alpha) {
            double after = 0;
            double modelled = 0;
            for (std::size_t row = 0; row < trial_.size(); ++row) {
                after += trial_[row] * trial_[row];
                const double linear = residuals_[row] + alpha * jdelta_[row];
                modelled += linear * linear;
            }
            const double predicted = before - modelled;
            return std::isfinite(after) && predicted > 0 && after <= before - sufficientDecrease * predicted;
        });
    }

    // Step lengths 1, 1/2, 1/4, …: taken when the largest residual stays below 1.5 X.
    void lineSearch(double X) {
        backtrack(std::max(settings_.maxBacktrackSteps(), std::int64_t{0}), [&](double) {
            const bool finite = std::all_of(trial_.begin(), trial_.end(), [](double r) { return std::isfinite(r); });
            return finite && largestMagnitude(trial_) < acceptedResidualGrowth * X;
        });
    }

    // Step lengths 1, 1/2, 1/4, … for at most `tries`: a try fails on a parameter that is not finite
    // or beyond the threshold; otherwise the residuals there go into trial_ and `taken(alpha)`
    // decides. When no try is taken the parameters stay where they were.
    template <class Taken>
    void backtrack(std::int64_t tries, Taken taken) {
        old_ = x_;
        trial_.resize(residuals_.size());
        double alpha = 1.0;
        for (std::int64_t attempt = 0; attempt < tries; ++attempt, alpha *= 0.5) {
            bool valid = true;
            for (std::size_t c = 0; c < x_.size() && valid; ++c) {
                const double value = old_[c] + alpha * delta_[c];
                valid = std::isfinite(value) && std::abs(value) <= settings_.divergenceThreshold();
                x_[c] = value;
            }
            if (valid) {
                evaluateResidualsAt(x_, trial_);
                if (taken(alpha)) return;
            }
            x_ = old_;
        }
        x_ = old_;
    }

    const ConstraintSolver& settings_;
    SolveStats& stats_;
    CompiledEquations& compiled_;
    std::int64_t m_;
    std::int64_t n_;
    std::vector<double> x_;
    std::vector<double> old_;
    std::vector<double> anchors_;
    std::vector<double> residuals_;
    std::vector<double> trial_;
    std::vector<double> delta_;
    std::vector<double> rhs_;
    std::vector<double> weights_;
    std::vector<double> targets_;
    std::vector<double> solution_;
    std::vector<double> jdelta_;
    std::vector<double> history_;  // the largest residual of each iteration so far
    bool damped_ = false;
    CscMatrix matrix_;
};

// Every parameter occurrence of the tree, repeats included.
void appendParameters(const ConstraintExpression& e, std::vector<ParamID>& into) {
    switch (e.kind()) {
        case ExpressionKind::constant:
            return;
        case ExpressionKind::parameter:
            into.push_back(e.parameterID());
            return;
        case ExpressionKind::add:
        case ExpressionKind::subtract:
        case ExpressionKind::multiply:
        case ExpressionKind::divide:
            appendParameters(e.left(), into);
            appendParameters(e.right(), into);
            return;
        default:
            appendParameters(e.operand(), into);
    }
}

// Throws before anything changes when an equation reads a parameter the store does not hold; else
// the parameters the equations read, ascending. The occurrences are gathered in a vector and
// sorted once: a set took an insertion per occurrence, some tenth of a drag step's preparation.
std::vector<ParamID> requireStoredParameters(const std::vector<ConstraintExpression>& equations,
                                             const ParamStore& params) {
    std::vector<ParamID> referenced;
    for (const ConstraintExpression& e : equations) appendParameters(e, referenced);
    std::sort(referenced.begin(), referenced.end());
    referenced.erase(std::unique(referenced.begin(), referenced.end()), referenced.end());
    for (const ParamID id : referenced) {
        if (!params.values.contains(id)) throw SolverError(SolverError::MissingParameter{id});
    }
    return referenced;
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

// Everything a solve works out before it iterates, for one set of constraints and dragged parameters.
struct PreparedSystem::Compiled {
    std::vector<ConstraintExpression> equations;
    std::vector<ConstraintID> eqToConstraint;
    SubstitutionResult substitution;
    std::vector<ConstraintID> activeEqToConstraint;
    // Every parameter the equations read, and every parameter of the store they were built over.
    std::vector<ParamID> referencedParams;
    std::int64_t parameterCount = 0;
    std::optional<CompiledEquations> compiled;  // none when no equation stays active
    SolveStats symbolic;                         // the counts and the durations of this phase
};

PreparedSystem::PreparedSystem() = default;
PreparedSystem::PreparedSystem(std::shared_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
PreparedSystem::PreparedSystem(const PreparedSystem&) = default;
PreparedSystem::PreparedSystem(PreparedSystem&&) noexcept = default;
PreparedSystem& PreparedSystem::operator=(const PreparedSystem&) = default;
PreparedSystem& PreparedSystem::operator=(PreparedSystem&&) noexcept = default;
PreparedSystem::~PreparedSystem() = default;

std::int64_t PreparedSystem::equationCount() const {
    return compiled_ ? static_cast<std::int64_t>(compiled_->equations.size()) : 0;
}
std::int64_t PreparedSystem::activeEquationCount() const {
    return compiled_ ? compiled_->symbolic.activeEquationCount : 0;
}
std::int64_t PreparedSystem::freeParameterCount() const {
    return compiled_ ? compiled_->symbolic.freeParameterCount : 0;
}

PreparedSystem ConstraintSolver::prepare(const ConstraintSystem& system) const {
    const Clock::time_point start = Clock::now();
    auto prepared = std::make_shared<PreparedSystem::Compiled>();
    PreparedSystem::Compiled& p = *prepared;
    p.parameterCount = static_cast<std::int64_t>(system.params.count());
    for (const ConstraintRef& constraint : system.constraints) {
        for (ConstraintExpression& e : constraint->generateEquations(system.entities)) {
            p.equations.push_back(std::move(e));
            p.eqToConstraint.push_back(constraint->id());
        }
    }
    p.referencedParams = requireStoredParameters(p.equations, system.params);
    if (p.equations.empty()) return PreparedSystem(std::move(prepared));

    const Clock::time_point t1 = Clock::now();
    p.substitution = performSubstitution(p.equations, system.params.allIDs(), system.draggedParams);
    std::vector<ConstraintExpression> active;
    for (std::size_t i = 0; i < p.equations.size(); ++i) {
        if (p.substitution.removed[i]) continue;
        active.push_back(p.equations[i]);
        p.activeEqToConstraint.push_back(p.eqToConstraint[i]);
    }
    const Clock::time_point t2 = Clock::now();
    SolveStats& stats = p.symbolic;
    stats.equationCount = static_cast<std::int64_t>(p.equations.size());
    stats.activeEquationCount = static_cast<std::int64_t>(active.size());
    stats.substitutionCount = static_cast<std::int64_t>(p.substitution.substitutions.size());
    stats.parameterCount = p.parameterCount;
    stats.freeParameterCount = static_cast<std::int64_t>(p.substitution.freeParams.size());
    if (!active.empty()) {
        p.compiled.emplace(active, p.substitution.freeParams, p.substitution.substitutions, system.draggedParams);
        stats.jacobianEntryCount = static_cast<std::int64_t>(p.compiled->jacobian.entryCount());
    }
    stats.equationGeneration = t1 - start;
    stats.substitution = t2 - t1;
    stats.jacobianBuild = Clock::now() - t2;
    return PreparedSystem(std::move(prepared));
}

SolveResult ConstraintSolver::solve(ConstraintSystem& system, std::optional<std::int64_t> maxIterationsOverride,
                                    std::optional<double> convergenceToleranceOverride) const {
    PreparedSystem prepared = prepare(system);
    return solvePrepared(prepared, system.params, maxIterationsOverride, convergenceToleranceOverride, true);
}

SolveResult ConstraintSolver::solve(PreparedSystem& prepared, ParamStore& params,
                                    std::optional<std::int64_t> maxIterationsOverride,
                                    std::optional<double> convergenceToleranceOverride) const {
    return solvePrepared(prepared, params, maxIterationsOverride, convergenceToleranceOverride, false);
}

SolveResult ConstraintSolver::solvePrepared(PreparedSystem& prepared, ParamStore& params,
                                            std::optional<std::int64_t> maxIterationsOverride,
                                            std::optional<double> convergenceToleranceOverride,
                                            bool reportSymbolicPhase) const {
    const Clock::time_point start = Clock::now();
    if (!prepared.compiled_) return {SolveResult::Solved{params.values, static_cast<std::int64_t>(params.count())}};
    PreparedSystem::Compiled& p = *prepared.compiled_;
    for (const ParamID id : p.referencedParams) {
        if (!params.values.contains(id)) throw SolverError(SolverError::MissingParameter{id});
    }
    const std::int64_t limit = std::max(maxIterationsOverride.value_or(maxIterations_), std::int64_t{0});
    const double tolerance = convergenceToleranceOverride.value_or(convergenceTolerance_);
    if (p.equations.empty()) {
        return {SolveResult::Solved{params.values, static_cast<std::int64_t>(params.count())}};
    }

    const SubstitutionResult& substitution = p.substitution;
    const std::vector<ParamID>& freeParams = substitution.freeParams;
    // An eliminated equation reads r − r, zero unless its replacement's value is not a number; such
    // an equation must not pass for satisfied.
    const auto brokenEliminations = [&]() {
        std::set<ConstraintID> broken;
        for (std::size_t i = 0; i < p.equations.size(); ++i) {
            if (substitution.removed[i] && !std::isfinite(p.equations[i].evaluate(params.values))) {
                broken.insert(p.eqToConstraint[i]);
            }
        }
        return std::vector<ConstraintID>(broken.begin(), broken.end());
    };
    if (!p.compiled) {
        applySubstitutionsToStore(params, substitution.substitutions);
        std::vector<ConstraintID> broken = brokenEliminations();
        if (!broken.empty()) return {SolveResult::DidNotConverge{std::move(broken)}};
        return {SolveResult::Solved{params.values, static_cast<std::int64_t>(freeParams.size())}};
    }

    // A solve on a system prepared earlier did none of the symbolic work: its report shows none.
    SolveStats stats = p.symbolic;
    if (!reportSymbolicPhase) stats.equationGeneration = stats.substitution = stats.jacobianBuild = {};
    const SolveStats::Duration symbolic = stats.equationGeneration + stats.substitution + stats.jacobianBuild;
    Iteration iteration(*this, *p.compiled, freeParams, params, stats);
    iteration.keepAnchors();

    // Every return writes the free parameters and then the eliminated ones, so the store is
    // consistent whatever the outcome.
    const auto writeBack = [&] {
        for (std::size_t c = 0; c < freeParams.size(); ++c) params.set(freeParams[c], iteration.x()[c]);
        applySubstitutionsToStore(params, substitution.substitutions);
    };
    const auto failed = [&](std::span<const double> residuals) {
        writeBack();
        const std::vector<ConstraintID> listed =
            findUnsatisfiedConstraints(residuals, p.activeEqToConstraint, convergenceTolerance_);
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
        stats.total = symbolic + (Clock::now() - start);
        if (debugTimingEnabled_) printReport(stats, "CONVERGED (dof=" + std::to_string(dof) + ")");
        return {SolveResult::Solved{params.values, dof}};
    }
    stats.total = symbolic + (Clock::now() - start);
    stats.iterationCount = limit;
    if (debugTimingEnabled_) printReport(stats, "DID NOT CONVERGE");
    iteration.evaluateResiduals();
    return failed(iteration.residuals());
}

}  // namespace zintrel
