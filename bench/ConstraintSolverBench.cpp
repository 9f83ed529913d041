// Speed of the constraint solver on 40 sketch cells: each a rectangle of four lines held by
// horizontal, vertical, parallel, perpendicular, two lengths and a fixed corner, with a circle
// centred on the first side's midpoint through that side's start corner. In all 200 segments,
// 360 constraints and 440 parameters, every point started up to 0.3 away from its solution.
//
// - solveCells: the full solve with the settings every caller uses.
// - dragStep: the cells without their fixed corners (two freedoms each), solved once; then one
//   corner moved by (0.5, 0.3) and dragged, solved as the sketch editor does on each pointer move
//   (at most 15 iterations, tolerance 1e-5) on the system a drag prepares once at its start.
//   Goal: under 1 ms.
// - dragStepUnprepared: the same step with the symbolic work (residuals, substitution, derivatives)
//   done anew, as the first step of a drag does it.
// - dragFactorisation/*: one least-squares solve of the drag step's first linearisation (all
//   residuals by all parameters, before substitution) with a regularisation row per column: by
//   blocks in column order with those rows first (what the solver does), and whole under COLAMD with
//   the rows first or last.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ZintrelCore/Solver/ConstraintSolver.hpp"
#include "ZintrelCore/Solver/SketchConstraints.hpp"
#include "ZintrelCore/Solver/internal/Jacobian.hpp"
#include "ZintrelCore/Solver/internal/SparseQRPaths.hpp"

namespace {

using namespace zintrel;

constexpr int cellCount = 40;
constexpr double width = 40;
constexpr double height = 30;

struct Cells {
    ConstraintSystem system;
    EntityID draggedCorner;
};

Cells buildCells(bool fixCorners) {
    std::mt19937 rng{1};
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    Cells cells;
    ConstraintSystem& s = cells.system;
    std::uint32_t next = 1;
    const auto add = [&](auto constraint) {
        s.constraints.push_back(std::make_shared<const decltype(constraint)>(constraint));
    };
    const auto point = [&](double x, double y) { return s.entities.addPoint(x + jitter(rng), y + jitter(rng), s.params).id; };
    for (int i = 0; i < cellCount; ++i) {
        const double ox = (i % 8) * 100.0;
        const double oy = (i / 8) * 100.0;
        const EntityID a = point(ox, oy), b = point(ox + width, oy), c = point(ox + width, oy + height),
                       d = point(ox, oy + height);
        const EntityID ab = s.entities.addLine(a, b).id, bc = s.entities.addLine(b, c).id,
                       cd = s.entities.addLine(c, d).id, da = s.entities.addLine(d, a).id;
        const EntityID centre = point(ox + width / 2, oy);
        const EntityID circle = s.entities.addCircle(centre, width / 2 + jitter(rng), s.params).id;
        add(HorizontalConstraint(ConstraintID{next++}, ab));
        add(VerticalConstraint(ConstraintID{next++}, bc));
        add(ParallelConstraint(ConstraintID{next++}, cd, ab));
        add(PerpendicularConstraint(ConstraintID{next++}, da, cd));
        add(PointPointDistanceConstraint(ConstraintID{next++}, a, b, width));
        add(PointPointDistanceConstraint(ConstraintID{next++}, b, c, height));
        if (fixCorners) add(FixedPointConstraint(ConstraintID{next++}, a, ox, oy));
        add(MidpointConstraint(ConstraintID{next++}, centre, ab));
        add(PointOnCircleConstraint(ConstraintID{next++}, a, circle));
        if (i == 0) cells.draggedCorner = c;
    }
    return cells;
}

// The drag's starting state: the unfixed cells solved, then one corner moved and marked dragged.
Cells dragStart() {
    Cells cells = buildCells(false);
    if (!ConstraintSolver().solve(cells.system).isSolved()) std::abort();
    const Point2D corner = *cells.system.entities.point(cells.draggedCorner);
    ParamStore& params = cells.system.params;
    params.set(corner.xParam, params.get(corner.xParam) + 0.5);
    params.set(corner.yParam, params.get(corner.yParam) + 0.3);
    cells.system.draggedParams = {corner.xParam, corner.yParam};
    return cells;
}

void solveCells(benchmark::State& state) {
    const Cells cells = buildCells(true);
    for (auto _ : state) {
        state.PauseTiming();
        ConstraintSystem system = cells.system;
        state.ResumeTiming();
        const SolveResult result = ConstraintSolver().solve(system);
        if (!result.isSolved()) state.SkipWithError("did not converge");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(solveCells)->Unit(benchmark::kMillisecond);

void dragStep(benchmark::State& state) {
    Cells cells = dragStart();
    const ConstraintSolver solver;
    PreparedSystem prepared = solver.prepare(cells.system);
    for (auto _ : state) {
        state.PauseTiming();
        ParamStore params = cells.system.params;
        state.ResumeTiming();
        const SolveResult result = solver.solve(prepared, params, 15, 1e-5);
        if (!result.isSolved()) state.SkipWithError("did not converge");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(dragStep)->Unit(benchmark::kMillisecond);

void dragStepUnprepared(benchmark::State& state) {
    const Cells cells = dragStart();
    for (auto _ : state) {
        state.PauseTiming();
        ConstraintSystem system = cells.system;
        state.ResumeTiming();
        const SolveResult result = ConstraintSolver().solve(system, 15, 1e-5);
        if (!result.isSolved()) state.SkipWithError("did not converge");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(dragStepUnprepared)->Unit(benchmark::kMillisecond);

// The first linearisation of the drag step with one weight-0.01 row per column, first or last.
struct Linearisation {
    detail::CscMatrix matrix;
    std::vector<double> rhs;
};

Linearisation dragLinearisation(bool weightsFirst) {
    const Cells cells = dragStart();
    const ConstraintSystem& s = cells.system;
    std::vector<ConstraintExpression> rows;
    for (const ConstraintRef& c : s.constraints) {
        for (ConstraintExpression& e : c->generateEquations(s.entities)) rows.push_back(std::move(e));
    }
    const std::vector<ParamID> columns = s.params.allIDs();
    detail::NumericJacobian jacobian(rows, static_cast<std::int64_t>(columns.size()), [](ParamID id) {
                                         return std::optional<std::uint32_t>(id.rawValue - 1);
                                     });
    std::vector<double> values;
    for (const auto& [id, v] : s.params.values) values.push_back(v);
    jacobian.evaluate(values);
    const auto m = static_cast<std::int64_t>(rows.size());
    const auto n = static_cast<std::int64_t>(columns.size());
    Linearisation l;
    l.matrix.clear(m + n, n);
    for (std::int64_t c = 0; c < n; ++c) {
        l.matrix.startColumn();
        const bool dragged = s.draggedParams.contains(columns[c]);
        const double weight = dragged ? 0.2 : 0.01;
        if (weightsFirst) l.matrix.push(c, weight);
        jacobian.appendColumn(c, l.matrix, [&](std::int64_t r) { return weightsFirst ? r + n : r; });
        if (!weightsFirst) l.matrix.push(m + c, weight);
    }
    l.matrix.finish();
    std::vector<double> residuals;
    for (const ConstraintExpression& e : rows) residuals.push_back(-e.evaluate(s.params.values));
    if (weightsFirst) l.rhs.assign(static_cast<std::size_t>(n), 0.0);
    l.rhs.insert(l.rhs.end(), residuals.begin(), residuals.end());
    if (!weightsFirst) l.rhs.resize(static_cast<std::size_t>(m + n), 0.0);
    return l;
}

void dragFactorisation(benchmark::State& state, detail::SparseQRPath path, bool weightsFirst) {
    const Linearisation l = dragLinearisation(weightsFirst);
    const detail::CscMatrix& a = l.matrix;
    for (auto _ : state) {
        const SparseSolveResult r =
            detail::solveSparseQRBy(path, a.values.data(), a.rowIndices.data(), a.colPointers.data(),
                                    static_cast<std::int32_t>(a.rows), static_cast<std::int32_t>(a.cols), a.nnz(),
                                    l.rhs.data());
        if (r.success != 1) state.SkipWithError("factorisation failed");
        freeSolveResult(r);
    }
}
BENCHMARK_CAPTURE(dragFactorisation, blocksWeightsFirst, detail::SparseQRPath::blocksInColumnOrder, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dragFactorisation, colamdWeightsFirst, detail::SparseQRPath::wholeMatrixColamd, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dragFactorisation, colamdWeightsLast, detail::SparseQRPath::wholeMatrixColamd, false)
    ->Unit(benchmark::kMillisecond);

}  // namespace
