// Solving the steps of a drag without redoing the symbolic work: a system prepared once and solved
// from many parameter values gives exactly what a fresh solve gives; the sketch bridge's cache
// reuses a translation only while the sketch's constraints and drag stay the same, again with the
// fresh result; the weighted least squares of under-determined steps, rotated in row by row, agree
// with the sparse QR of the stacked matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ZintrelCore/Solver/ConstraintSolver.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"
#include "ZintrelCore/Solver/SketchConstraints.hpp"
#include "ZintrelCore/Solver/SolverError.hpp"
#include "ZintrelCore/Solver/internal/Jacobian.hpp"
#include "ZintrelCore/Solver/internal/RowwiseQR.hpp"
#include "ZintrelCore/Solver/internal/SparseQRPaths.hpp"
#include "ZintrelCore/Support/SketchTestSupport.hpp"
#include "ZintrelCore/Support/SolverTestSupport.hpp"

namespace zintrel {
namespace {

using DOdi::EndpointRef;
using DOdi::ProfileSegment;
using DOdi::Sketch;
using DOdi::SketchConstraint;

// Cells of the solver benchmark's kind: a rectangle held horizontal, vertical, parallel,
// perpendicular and measured, a circle on its first side's midpoint through its first corner;
// with fixed corners (as many equations as unknowns) or without (fewer), the first corner dragged.
ConstraintSystem cells(int count, bool fixedCorners, bool dragged) {
    std::mt19937 rng{7};
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    ConstraintSystem s;
    std::uint32_t next = 1;
    const auto add = [&](auto constraint) { s.constraints.push_back(std::make_shared<const decltype(constraint)>(constraint)); };
    const auto point = [&](double x, double y) { return s.entities.addPoint(x + jitter(rng), y + jitter(rng), s.params).id; };
    for (int i = 0; i < count; ++i) {
        const double ox = i * 100.0;
        const EntityID a = point(ox, 0), b = point(ox + 40, 0), c = point(ox + 40, 30), d = point(ox, 30);
        const EntityID ab = s.entities.addLine(a, b).id, bc = s.entities.addLine(b, c).id, cd = s.entities.addLine(c, d).id,
                       da = s.entities.addLine(d, a).id;
        const EntityID centre = point(ox + 20, 0);
        const EntityID circle = s.entities.addCircle(centre, 20 + jitter(rng), s.params).id;
        add(HorizontalConstraint(ConstraintID{next++}, ab));
        add(VerticalConstraint(ConstraintID{next++}, bc));
        add(ParallelConstraint(ConstraintID{next++}, cd, ab));
        add(PerpendicularConstraint(ConstraintID{next++}, da, cd));
        add(PointPointDistanceConstraint(ConstraintID{next++}, a, b, 40));
        add(PointPointDistanceConstraint(ConstraintID{next++}, b, c, 30));
        if (fixedCorners) add(FixedPointConstraint(ConstraintID{next++}, a, ox, 0));
        add(MidpointConstraint(ConstraintID{next++}, centre, ab));
        add(PointOnCircleConstraint(ConstraintID{next++}, a, circle));
        // The circle's centre tied to a point of its own by p − q equations, which substitution removes.
        const EntityID twin = point(ox + 20, 0);
        add(CoincidentConstraint(ConstraintID{next++}, centre, twin));
        if (dragged && i == 0) {
            const Point2D& p = s.entities.requirePoint(c);
            s.draggedParams = {p.xParam, p.yParam};
        }
    }
    return s;
}

void expectSameResult(const SolveResult& fresh, const SolveResult& prepared) {
    EXPECT_EQ(text(fresh), text(prepared));
    if (const auto* f = std::get_if<SolveResult::Solved>(&fresh.value)) {
        const auto* p = std::get_if<SolveResult::Solved>(&prepared.value);
        ASSERT_TRUE(p);
        EXPECT_EQ(f->paramValues, p->paramValues);
    }
}

TEST(PreparedSolve, GivesWhatAFreshSolveGivesFromEveryStart) {
    const struct {
        const char* name;
        ConstraintSystem system;
        std::optional<std::int64_t> iterations;
        std::optional<double> tolerance;
    } cases[] = {
        {"fewer equations than unknowns, a dragged corner, drag settings", cells(3, false, true), 15, 1e-5},
        {"fewer equations than unknowns, full settings", cells(3, false, false), std::nullopt, std::nullopt},
        {"as many equations as unknowns", cells(3, true, false), std::nullopt, std::nullopt},
        {"stopped after two iterations", cells(2, false, true), 2, 1e-12},
    };
    const ConstraintSolver solver;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PreparedSystem prepared = solver.prepare(k.system);
        EXPECT_GT(prepared.equationCount(), prepared.activeEquationCount());  // the twins were substituted
        std::mt19937 rng{11};
        std::uniform_real_distribution<double> move(-2, 2);
        for (int step = 0; step < 4; ++step) {
            ConstraintSystem fresh = k.system;
            for (auto& [id, value] : fresh.params.values) value += step == 0 ? 0.0 : move(rng);
            ParamStore reused = fresh.params;
            const SolveResult freshResult = solver.solve(fresh, k.iterations, k.tolerance);
            const SolveResult preparedResult = solver.solve(prepared, reused, k.iterations, k.tolerance);
            expectSameResult(freshResult, preparedResult);
            EXPECT_EQ(fresh.params.values, reused.values);
        }
    }

    // Values without a parameter the equations read are refused before anything changes.
    const ConstraintSystem system = cells(1, false, false);
    PreparedSystem prepared = solver.prepare(system);
    ParamStore missing = system.params;
    missing.values.erase(missing.values.begin());
    const ParamStore kept = missing;
    EXPECT_THROW(solver.solve(prepared, missing), SolverError);
    EXPECT_EQ(missing.values, kept.values);
}

// A random sparse J (rows of two to five entries) with positive weights: min |J·δ − b|² + Σ w²(δ − t)²
// rotated in row by row against the block QR of the stacked matrix [diag(w); J].
TEST(RowwiseLeastSquares, AgreesWithTheSparseQROfTheStackedMatrix) {
    std::mt19937 rng{5};
    std::uniform_real_distribution<double> value(-3, 3);
    for (const auto& [m, n, smallWeights] : {std::tuple{5, 12, false}, std::tuple{40, 60, false}, std::tuple{40, 60, true},
                                            std::tuple{90, 100, false}, std::tuple{0, 8, false}}) {
        SCOPED_TRACE(std::to_string(m) + " × " + std::to_string(n) + (smallWeights ? ", weights near 1e-8" : ""));
        std::vector<std::vector<std::pair<int, double>>> columns(static_cast<std::size_t>(n));
        std::uniform_int_distribution<int> column(0, n - 1);
        std::uniform_int_distribution<int> width(2, 5);
        for (int r = 0; r < m; ++r) {
            std::set<int> picked;
            const int k = width(rng);
            // Rows mostly near the diagonal band, with a few far entries, as sketch systems have.
            while (static_cast<int>(picked.size()) < k) picked.insert(rng() % 4 == 0 ? column(rng) : std::min(n - 1, r * n / std::max(m, 1) + static_cast<int>(rng() % 6)));
            for (const int c : picked) columns[static_cast<std::size_t>(c)].emplace_back(r, value(rng));
        }
        detail::CscMatrix j;
        j.clear(m, n);
        for (auto& entries : columns) {
            std::sort(entries.begin(), entries.end());
            j.startColumn();
            for (const auto& [r, v] : entries) j.push(r, v);
        }
        j.finish();
        std::vector<double> b(static_cast<std::size_t>(m)), w(static_cast<std::size_t>(n)), t(static_cast<std::size_t>(n));
        for (double& x : b) x = value(rng);
        for (double& x : t) x = value(rng);
        for (std::size_t c = 0; c < w.size(); ++c) w[c] = (smallWeights ? 1e-8 : 0.01) * (c % 7 == 0 ? 20.0 : 1.0);

        detail::RowwiseLeastSquares rowwise;
        std::vector<double> solution;
        const std::vector<std::int32_t> order = detail::fillReducingColumnOrder(j);
        ASSERT_TRUE(rowwise.solve(j, b, w, t, order, 0.0, solution));

        detail::CscMatrix stacked;
        stacked.clear(n + m, n);
        std::vector<double> rhs;
        for (int c = 0; c < n; ++c) {
            stacked.startColumn();
            stacked.push(c, w[static_cast<std::size_t>(c)]);
            rhs.push_back(w[static_cast<std::size_t>(c)] * t[static_cast<std::size_t>(c)]);
            for (const auto& [r, v] : columns[static_cast<std::size_t>(c)]) stacked.push(n + r, v);
        }
        stacked.finish();
        rhs.insert(rhs.end(), b.begin(), b.end());
        const SparseSolveResult reference = detail::solveSparseQRBy(
            detail::SparseQRPath::wholeMatrixColamd, stacked.values.data(), stacked.rowIndices.data(),
            stacked.colPointers.data(), static_cast<std::int32_t>(stacked.rows), static_cast<std::int32_t>(stacked.cols),
            stacked.nnz(), rhs.data());
        ASSERT_EQ(reference.success, 1);
        // The problem's conditioning is about |J| / w; the two agree to rounding scaled by it.
        const double scale = smallWeights ? 1e-2 : 1e-8;
        double largest = 0;
        for (int c = 0; c < n; ++c) largest = std::max(largest, std::abs(reference.solution[c]));
        for (int c = 0; c < n; ++c) EXPECT_NEAR(solution[static_cast<std::size_t>(c)], reference.solution[c], scale * (1 + largest)) << c;
        freeSolveResult(reference);

        // Without weights, the rows of J alone: the rank a column-by-column QR finds.
        const std::int32_t rank = computeSparseRank(j.values.data(), j.rowIndices.data(), j.colPointers.data(),
                                                    static_cast<std::int32_t>(m), static_cast<std::int32_t>(n), j.nnz());
        EXPECT_EQ(rowwise.rank(j, order, 1e-10), rank);
    }

    // Dependent rows and columns: ranks below the sizes.
    detail::CscMatrix dependent;
    dependent.clear(3, 3);  // rows (1, 1, 0), (2, 2, 0), (0, 0, 1)
    for (const auto& column : std::vector<std::vector<std::pair<int, double>>>{{{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}, {{2, 1}}}) {
        dependent.startColumn();
        for (const auto& [r, v] : column) dependent.push(r, v);
    }
    dependent.finish();
    detail::RowwiseLeastSquares rowwise;
    EXPECT_EQ(rowwise.rank(dependent, detail::fillReducingColumnOrder(dependent), 1e-10), 2);
}

// A row that is a combination of earlier rows plus more: rotated against them it keeps, where it
// met no pivot yet, rounding (here -1.4e-17) in front of what it adds. That rounding is passed by,
// as a column QR passes a column whose remainder is below its threshold, so the row still makes its
// pivot: J = (0.1, 0.1, 0), (0.3, 0.3, 1) has rank 2, and only its first two columns move freely.
TEST(RowwiseLeastSquares, PassesByTheRoundingThatEarlierRowsLeave) {
    detail::CscMatrix j;
    j.clear(2, 3);
    for (const auto& column : std::vector<std::vector<std::pair<int, double>>>{{{0, 0.1}, {1, 0.3}}, {{0, 0.1}, {1, 0.3}}, {{1, 1}}}) {
        j.startColumn();
        for (const auto& [r, v] : column) j.push(r, v);
    }
    j.finish();
    const std::vector<std::int32_t> order{0, 1, 2};
    detail::RowwiseLeastSquares rowwise;
    EXPECT_EQ(rowwise.rank(j, order, detail::defaultPivotThreshold(j)), 2);
    std::vector<std::int32_t> free;
    ASSERT_TRUE(rowwise.nullSpaceColumns(j, order, detail::defaultPivotThreshold(j), free));
    EXPECT_EQ(free, (std::vector<std::int32_t>{0, 1}));
}

// Random sparse matrices made rank deficient (rows repeated as combinations of others, columns
// scaled copies of others, empty columns): the row-wise triangle in a fill-reducing order finds the
// rank and the columns the null space moves that the column QR of the whole matrix finds.
TEST(RowwiseLeastSquares, FindsTheRankAndNullSpaceColumnsOfTheColumnQR) {
    std::mt19937 rng{11};
    std::uniform_real_distribution<double> value(-3, 3);
    for (const auto& [m, n, repeatedRows, copiedColumns] :
         {std::tuple{6, 10, 1, 1}, std::tuple{30, 50, 5, 3}, std::tuple{60, 60, 8, 6}, std::tuple{80, 50, 10, 4},
          std::tuple{40, 90, 0, 10}}) {
        SCOPED_TRACE(std::to_string(m) + " × " + std::to_string(n));
        std::vector<std::vector<double>> rows(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(n), 0.0));
        std::uniform_int_distribution<int> column(0, n - 1);
        for (int r = 0; r < m - repeatedRows; ++r) {
            for (int k = 0; k < 3; ++k) rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(std::min(n - 1, r * n / m + static_cast<int>(rng() % 5)))] = value(rng);
            if (rng() % 3 == 0) rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(column(rng))] = value(rng);
        }
        std::uniform_int_distribution<int> earlier(0, m - repeatedRows - 1);
        for (int r = m - repeatedRows; r < m; ++r) {
            const int a = earlier(rng), b = earlier(rng);
            const double x = value(rng), y = value(rng);
            for (int c = 0; c < n; ++c)
                rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                    x * rows[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)] + y * rows[static_cast<std::size_t>(b)][static_cast<std::size_t>(c)];
        }
        for (int k = 0; k < copiedColumns; ++k) {
            const int from = column(rng), to = column(rng);
            const double scale = k % 3 == 2 ? 0.0 : value(rng);
            for (auto& row : rows) row[static_cast<std::size_t>(to)] = scale * row[static_cast<std::size_t>(from)];
        }
        detail::CscMatrix j;
        j.clear(m, n);
        for (int c = 0; c < n; ++c) {
            j.startColumn();
            for (int r = 0; r < m; ++r)
                if (rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] != 0) j.push(r, rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
        }
        j.finish();
        const std::vector<std::int32_t> order = detail::fillReducingColumnOrder(j);
        const double threshold = detail::defaultPivotThreshold(j);
        detail::RowwiseLeastSquares rowwise;
        const SparseColumnsResult reference = detail::computeSparseNullSpaceColumnsBy(
            detail::SparseQRPath::wholeMatrixColamd, j.values.data(), j.rowIndices.data(), j.colPointers.data(),
            static_cast<std::int32_t>(m), static_cast<std::int32_t>(n), j.nnz());
        ASSERT_EQ(reference.success, 1);
        EXPECT_EQ(rowwise.rank(j, order, threshold), reference.rank);
        std::vector<std::int32_t> free;
        ASSERT_TRUE(rowwise.nullSpaceColumns(j, order, threshold, free));
        EXPECT_EQ(free, std::vector<std::int32_t>(reference.columns, reference.columns + reference.count));
        freeColumnsResult(reference);
    }
}

// ---- The bridge's cache -------------------------------------------------------------------------------

const SketchConstraintBridge bridge{ConstraintSolver()};

// Twelve lines in a zigzag, joined, the first start fixed, every third line measured, plus a
// circle tangent to the last line.
Sketch zigzag() {
    std::vector<ProfileSegment> segments;
    std::vector<SketchConstraint> constraints;
    for (int k = 0; k < 12; ++k) {
        segments.push_back(ProfileSegment::line({5.0 * k, 3.0 * (k % 2)}, {5.0 * (k + 1), 3.0 * ((k + 1) % 2)}));
        if (k > 0) constraints.push_back(SketchConstraint::coincident(EndpointRef::end(k - 1), EndpointRef::start(k)));
        if (k % 3 == 0) constraints.push_back(SketchConstraint::lineLength(k, 6));
    }
    segments.push_back(ProfileSegment::circle({58, 8}, 4));
    constraints.push_back(SketchConstraint::fixed(EndpointRef::start(0)));
    constraints.push_back(SketchConstraint::tangent(11, 12));
    return Sketch(sketchtest::fixedUUID("6F9619FF-8B86-D011-B42D-00C04FC964FF"), "Zigzag", DOdi::SketchPlane::xy,
                  std::move(segments), std::move(constraints), {}, {});
}

TEST(SketchSolveCache, ADragReusesOneTranslationAndSolvesAsAFreshOne) {
    Sketch cached = zigzag();
    bridge.solve(cached);
    Sketch fresh = cached;
    SketchSolveCache cache;
    const EndpointRef dragged = EndpointRef::end(11);
    const std::map<EndpointRef, Vec2d> pinned{{EndpointRef::start(0), cached.position(EndpointRef::start(0))}};
    for (int step = 0; step < 8; ++step) {
        const Vec2d by{0.7 * std::cos(step), 0.9 * std::sin(step)};
        cached.moveEndpoint(dragged, by);
        fresh.moveEndpoint(dragged, by);
        EXPECT_EQ(bridge.solve(cached, {dragged}, pinned, 15, 1e-5, &cache), bridge.solve(fresh, {dragged}, pinned, 15, 1e-5));
        EXPECT_EQ(cached, fresh) << "step " << step;
    }
    EXPECT_EQ(cache.translations(), 1);

    // The release solves without drag: a new translation, then reused while nothing changes.
    EXPECT_EQ(bridge.solve(cached, {}, {}, std::nullopt, std::nullopt, &cache), bridge.solve(fresh));
    EXPECT_EQ(bridge.solve(cached, {}, {}, std::nullopt, std::nullopt, &cache), bridge.solve(fresh));
    EXPECT_EQ(cached, fresh);
    EXPECT_EQ(cache.translations(), 2);

    // Another value, another kind of segment, another dragged point: each translates anew.
    Sketch edited = cached;
    edited.replaceConstraint(1, SketchConstraint::lineLength(0, 7));
    bridge.solve(edited, {}, {}, std::nullopt, std::nullopt, &cache);
    EXPECT_EQ(cache.translations(), 3);
    bridge.solve(edited, {EndpointRef::end(5)}, {}, 15, 1e-5, &cache);
    EXPECT_EQ(cache.translations(), 4);
    edited.updateSegment(12, ProfileSegment::arc({54, 8}, {62, 8}, 4, ArcDirection::counterclockwise));
    bridge.solve(edited, {EndpointRef::end(5)}, {}, 15, 1e-5, &cache);
    EXPECT_EQ(cache.translations(), 5);

    // A line whose ends met is reopened with a length of its own for that solve alone; the next
    // solve starts from a clean translation and matches a fresh one.
    Sketch collapsing = zigzag();
    bridge.solve(collapsing);
    SketchSolveCache second;
    Sketch reference = collapsing;
    const Vec2d onto = collapsing.position(EndpointRef::start(4)) - collapsing.position(EndpointRef::end(4));
    for (const Vec2d by : {onto, Vec2d{0.5, 0.5}, Vec2d{0.5, -0.5}}) {
        collapsing.moveEndpoint(EndpointRef::end(4), by);
        reference.moveEndpoint(EndpointRef::end(4), by);
        EXPECT_EQ(bridge.solve(collapsing, {EndpointRef::end(4)}, {}, 15, 1e-5, &second),
                  bridge.solve(reference, {EndpointRef::end(4)}, {}, 15, 1e-5));
        EXPECT_EQ(collapsing, reference);
    }
    EXPECT_EQ(second.translations(), 2);

    // A copy of a cache starts empty.
    const SketchSolveCache copy = cache;
    EXPECT_EQ(copy.translations(), 0);
}

}  // namespace
}  // namespace zintrel
