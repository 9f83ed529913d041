/*
 * Checks NURBS interpolation first through whole curves and then through the numerical steps
 * behind them. The curve tests build from points, with given or chord-length parameters, and
 * compare degree, knots and evaluated points, or the typed error when the input is refused. The
 * later tests call the span search, basis rows, knot averaging and linear solver directly, with
 * input that a finished curve would not show. Random data comes from generators seeded inside each
 * test, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"

namespace zintrel::curveinterpolationtests {
namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The tolerance is absolute and applies to each coordinate separately, not to the distance, so
// callers scale it with their points. A NaN coordinate fails, since no comparison with it holds.
void expectNear(Vec3d actual, Vec3d expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The typed error of the call, or a test failure when it throws nothing or something else.
template <class Error, class Call>
void expectError(Call call, const Error& expected) {
    // An exception of another type is not caught here. It leaves the helper and GoogleTest reports
    // it as a failure of the running test.
    try {
        call();
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e, expected) << e.description();
    }
}

// Leaving out the parameters asks for chord-length ones. The degree comes before the parameters
// here, the reverse of the call below, so that the parameters can have a default.
NURBSCurve interpolate(const std::vector<Vec3d>& points, int64_t degree,
                       std::optional<std::vector<double>> parameters = std::nullopt) {
    return NURBSCurve::interpolating(points, parameters, degree, 1e-9);
}

// The chord-length parameters, read back from the polyline through the points, whose knots are
// those parameters with the ends doubled.
std::vector<double> chordParameters(const std::vector<Vec3d>& points) {
    const std::vector<double> knots = copiedList(interpolate(points, 1).knots());
    // Dropping one knot at each end undoes the doubling: 0, 0, 0.25, 1, 1 becomes 0, 0.25, 1.
    return {knots.begin() + 1, knots.end() - 1};
}

// ---- Interpolation

TEST(CurveInterpolation, ThreePointsGiveTheQuadraticThroughThem) {
    // Chord lengths 1 and 3 give the parameters 0, 1/4, 1; a cubic is asked for, but three points
    // carry only a quadratic, whose middle control point the collocation puts at (2.5, −0.5, 0).
    const NURBSCurve curve = interpolate({{0, 0, 0}, {1, 0, 0}, {1, 3, 0}}, 3);
    EXPECT_EQ(curve.degree(), 2);
    EXPECT_EQ(curve.knots(), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(curve.weights(), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(curve.tolerance(), 1e-9);
    ASSERT_EQ(curve.controlPoints().size(), 3u);
    // At t = 1/4 the quadratic's basis values are 9/16, 6/16 and 1/16. The second point therefore
    // needs 0.375·x + 0.0625 = 1, so x = 2.5, and 0.375·y + 0.1875 = 0, so y = −0.5.
    expectNear(curve.controlPoints()[1], {2.5, -0.5, 0}, 8 * eps);
    expectNear(curve.point(0.25), {1, 0, 0}, 8 * eps);
    // No input point lies at 0.5, so this checks the shape between the points: x = 0.5·2.5 +
    // 0.25·1 = 1.5 and y = 0.5·(−0.5) + 0.25·3 = 0.5.
    expectNear(curve.point(0.5), {1.5, 0.5, 0}, 8 * eps);
}

TEST(CurveInterpolation, DegreeOneIsThePolylineWithTheParametersAsKnots) {
    const NURBSCurve polyline = interpolate({{0, 0, 0}, {1, 0, 0}, {1, 3, 0}}, 1);
    EXPECT_EQ(polyline.degree(), 1);
    EXPECT_EQ(polyline.knots(), (std::vector<double>{0, 0, 0.25, 1, 1}));
    EXPECT_EQ(polyline.point(0.25), (Vec3d{1, 0, 0}));

    // Given parameters become knots as they stand: the range stays 5 … 9 and is not rescaled to 0
    // … 1.
    const NURBSCurve given = interpolate({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}}, 1, {{5, 6, 8, 9}});
    EXPECT_EQ(given.knots(), (std::vector<double>{5, 5, 6, 8, 9, 9}));
}

TEST(CurveInterpolation, TwoPointsGiveTheUnitLineWhateverTheParameters) {
    const NURBSCurve line = interpolate({{0, 0, 0}, {1, 0, 0}}, 3);
    EXPECT_EQ(line, NURBSCurve::line({0, 0, 0}, {1, 0, 0}, 1e-9));
    // The range 2 … 7 does not reach the result, which still runs over 0 … 1. The parameters are
    // tested all the same: the case "Decreasing" below has two points and is refused.
    EXPECT_EQ(interpolate({{0, 0, 0}, {1, 0, 0}}, 3, {{2, 7}}), line);
}

TEST(CurveInterpolation, InteriorKnotsAverageTheParameters) {
    const std::vector<Vec3d> points{{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 1, 2}, {6, 0, 0}};
    const NURBSCurve curve = interpolate(points, 3);
    const CurveList<double> k = curve.knots();
    // Five control points and degree 3 need 5 + 3 + 1 = 9 knots. Four at each end leave a single
    // interior one.
    ASSERT_EQ(k.size(), 9u);
    const std::vector<double> t = chordParameters(points);
    // The comparison is exact, so the mean must be summed in this order and divided once at the
    // end; another order could differ in the last bit.
    EXPECT_EQ(k, (std::vector<double>{0, 0, 0, 0, (t[1] + t[2] + t[3]) / 3, 1, 1, 1, 1}));
}

// The defining property: C(t_i) = P_i, for every degree the points allow, on chord-length and on
// given parameters, at two scales.
TEST(CurveInterpolation, PassesThroughEveryPointAtItsParameter) {
    // One generator feeds all the combinations in turn, so adding or reordering a loop value
    // changes the points of every later combination.
    std::mt19937 rng{0};
    std::uniform_real_distribution<double> unit(-1, 1);
    for (double scale : {1.0, 1000.0}) {
        for (int64_t degree = 2; degree <= 5; ++degree) {
            for (bool given : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "scale " << scale << " degree " << degree << " given " << given);
                std::vector<Vec3d> points;
                std::vector<double> params;
                double t = 0;
                for (int i = 0; i < 9; ++i) {
                    // The noise moves x by at most 1 either way while the base advances by 2, both
                    // times the scale. Neighbours therefore do not coincide, which would repeat a
                    // chord-length parameter and be refused.
                    points.push_back(Vec3d{unit(rng), unit(rng), unit(rng)} * scale +
                                     Vec3d{2.0 * i * scale, 0, 0});
                    params.push_back(t);
                    // Each step lies between 0.5 and 2.5, which keeps the parameters strictly
                    // increasing as interpolation demands.
                    t += 0.5 + (unit(rng) + 1);
                }
                const NURBSCurve curve = interpolate(
                    points, degree, given ? std::optional<std::vector<double>>(params) : std::nullopt);
                EXPECT_EQ(curve.degree(), degree);
                const CurveList<double> k = curve.knots();
                const std::vector<double> used = given ? params : chordParameters(points);
                EXPECT_EQ(k.front(), used.front());
                EXPECT_EQ(k.back(), used.back());
                for (size_t i = 0; i < points.size(); ++i) {
                    // The bound grows with the coordinates: 2e-11 at scale 1 and 2e-8 at scale
                    // 1000.
                    expectNear(curve.point(used[i]), points[i], 1e-12 * scale * 20);
                }
            }
        }
    }
}

// Several cases carry two faults at once and expect the one that is tested first: the number of
// points, then the number of parameters, then their order, and the degree last.
TEST(CurveInterpolation, RefusesBadInputInOrder) {
    using IE = InterpolationError;
    const std::vector<Vec3d> three{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    struct Case {
        const char* name;
        std::vector<Vec3d> points;
        std::optional<std::vector<double>> parameters;
        int64_t degree;
        IE::Case expected;
    };
    // Without given parameters, bad points show up as bad parameters. The chords 1, 0, 1 of
    // "CoincidentNeighbours" give 0, 0.5, 0.5, 1, which repeats a value. Equal points have a total
    // length of zero to divide by, and a NaN point makes its chord lengths NaN.
    const Case cases[] = {
        {"NoPoints", {}, std::nullopt, 3, IE::InsufficientPoints{}},
        {"OnePoint", {{1, 2, 3}}, std::nullopt, 3, IE::InsufficientPoints{}},
        {"OnePointBeforeCount", {{1, 2, 3}}, std::vector<double>{0, 1}, 3, IE::InsufficientPoints{}},
        {"TwoParametersForThree", three, std::vector<double>{0, 1}, 3, IE::ParameterCountMismatch{}},
        {"CountBeforeOrder", three, std::vector<double>{1, 0}, 3, IE::ParameterCountMismatch{}},
        {"Decreasing", {{0, 0, 0}, {1, 0, 0}}, std::vector<double>{7, 2}, 3, IE::InvalidParameters{}},
        {"Repeated", three, std::vector<double>{0, 0.5, 0.5}, 3, IE::InvalidParameters{}},
        {"NaNParameter", three, std::vector<double>{0, nan, 1}, 3, IE::InvalidParameters{}},
        {"CoincidentNeighbours",
         {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}},
         std::nullopt,
         3,
         IE::InvalidParameters{}},
        {"AllPointsEqual", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, std::nullopt, 2, IE::InvalidParameters{}},
        {"NaNPoint", {{0, 0, 0}, {nan, 0, 0}, {2, 1, 0}}, std::nullopt, 2, IE::InvalidParameters{}},
        // Parameter problems come before the degree.
        {"ParametersBeforeDegree", three, std::vector<double>{1, 0, 2}, 0, IE::InvalidParameters{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectError([&] { NURBSCurve::interpolating(c.points, c.parameters, c.degree, 1e-9); },
                    InterpolationError(c.expected));
    }

    using CE = NURBSCurveError;
    // x rises by 1 from point to point, so no neighbours coincide and only the degree can be at
    // fault. Twelve points carry degrees up to 11, enough to go past the highest degree accepted.
    std::vector<Vec3d> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back({static_cast<double>(i), static_cast<double>(i * i % 5), 0});
    // The error reports the degree after it is limited to the number of points less one. Values
    // below 1 pass through unchanged, while the largest int64 comes back as 12 − 1 = 11. Two
    // points are refused at degree 0 too, although their line needs no system to be solved.
    const struct {
        const char* name;
        std::vector<Vec3d> points;
        int64_t degree;
        int64_t reported;
    } degreeCases[] = {
        {"DegreeZero", three, 0, 0},
        {"NegativeDegree", three, -4, -4},
        {"DegreeZeroForTwoPoints", {{0, 0, 0}, {1, 0, 0}}, 0, 0},
        {"LowestInt", three, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
        {"DegreeTen", twelve, 10, 10},
        {"HugeDegreeGivesTheWorkingDegree", twelve, std::numeric_limits<int64_t>::max(), 11},
    };
    for (const auto& c : degreeCases) {
        SCOPED_TRACE(c.name);
        expectError([&] { interpolate(c.points, c.degree); }, NURBSCurveError(CE::InvalidDegree{c.reported}));
    }
    // Degree 9 is the highest accepted; 10 is refused above although twelve points would carry it.
    EXPECT_NO_THROW(interpolate(twelve, 9));
}

// Parameters a hair apart make two collocation rows equal to within rounding.
TEST(CurveInterpolation, NearlyEqualParametersMakeASingularSystem) {
    expectError(
        [] {
            // 1 + 1e-15 is still greater than 1 in double, so the order test lets these parameters
            // through and the refusal has to come from the solver's pivot test.
            interpolate({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}, 2, {{0, 1, 1 + 1e-15, 2}});
        },
        InterpolationError(InterpolationError::SingularSystem{}));
}

// ---- The pieces

TEST(CurveInterpolationSolver, EliminatesWithPartialPivoting) {
    // The first pivot is zero, so this can be solved only by exchanging the rows. The equations
    // read y = 2 and x = 3, hence the answer {3, 2}.
    EXPECT_EQ(interpolationSolveLinearSystem({{0, 1}, {1, 0}}, {2, 3}), (std::vector<double>{3, 2}));
    EXPECT_EQ(interpolationSolveLinearSystem({}, {}), std::vector<double>{});
    // A pivot of exactly 1e-12 passes; anything smaller is singular.
    EXPECT_EQ(interpolationSolveLinearSystem({{1e-12}}, {1}), std::vector<double>{1e12});

    // A residual check on a random well-conditioned system.
    std::mt19937 rng{2};
    std::uniform_real_distribution<double> unit(-1, 1);
    const size_t n = 12;
    std::vector<std::vector<double>> a(n, std::vector<double>(n));
    std::vector<double> b(n);
    for (size_t i = 0; i < n; ++i) {
        // Diagonal entries lie between 3 and 5 and the others between −1 and 1, which keeps the
        // pivots far from the singular limit.
        for (size_t j = 0; j < n; ++j) a[i][j] = unit(rng) + (i == j ? 4 : 0);
        b[i] = unit(rng);
    }
    const std::vector<double> x = interpolationSolveLinearSystem(a, b);
    for (size_t i = 0; i < n; ++i) {
        // r ends as row i of a·x − b, which is zero for an exact solution.
        double r = -b[i];
        for (size_t j = 0; j < n; ++j) r += a[i][j] * x[j];
        EXPECT_NEAR(r, 0, 1e-14);
    }

    const auto singular = InterpolationError(InterpolationError::SingularSystem{});
    // Matrices of the wrong shape get the same error as singular ones. In "DependentRows" the row
    // (2, 4) becomes the pivot row, and half of it taken from (1, 2) leaves a second pivot of 0.
    // "ZeroLastPivot" shows that the last pivot is tested too, though nothing is left to eliminate
    // below it.
    const struct {
        const char* name;
        std::vector<std::vector<double>> matrix;
        std::vector<double> rhs;
    } refused[] = {
        {"DependentRows", {{1, 2}, {2, 4}}, {1, 2}}, {"PivotBelowTheMinimum", {{9.9e-13}}, {1}},
        {"ZeroLastPivot", {{1, 0}, {0, 0}}, {1, 1}}, {"TooFewRows", {{1, 0}}, {1, 1}},
        {"ShortRow", {{1, 0}, {1}}, {1, 1}},         {"LongRow", {{1, 0, 0}, {0, 1, 0}}, {1, 1}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        expectError([&] { interpolationSolveLinearSystem(c.matrix, c.rhs); }, singular);
    }
}

// The plain elimination over every entry, as the solver worked before it skipped zeros.
std::vector<double> denseReference(std::vector<std::vector<double>> a, std::vector<double> b) {
    // There is no test for a small pivot here, so callers must pass matrices that the solver
    // accepts.
    const size_t n = b.size();
    for (size_t i = 0; i < n; ++i) {
        size_t pivot = i;
        // The strict comparison keeps the upper row when two entries are equally large. The solver
        // has to settle ties the same way, or the results would differ in their last bits.
        for (size_t k = i + 1; k < n; ++k)
            if (std::fabs(a[k][i]) > std::fabs(a[pivot][i])) pivot = k;
        std::swap(a[i], a[pivot]);
        std::swap(b[i], b[pivot]);
        for (size_t k = i + 1; k < n; ++k) {
            const double factor = a[k][i] / a[i][i];
            for (size_t l = i; l < n; ++l) a[k][l] = a[k][l] - factor * a[i][l];
            b[k] = b[k] - factor * b[i];
        }
    }
    std::vector<double> x(n);
    // The decrement inside the condition lets an unsigned index run from n − 1 down to 0 and stop
    // there; with n = 0 the body is not entered.
    for (size_t i = n; i-- > 0;) {
        double value = b[i];
        for (size_t l = i + 1; l < n; ++l) value = value - a[i][l] * x[l];
        x[i] = value / a[i][i];
    }
    return x;
}

// Skipping the entries that stay zero changes no bit: collocation matrices of every degree (where
// pivoting moves rows), scattered sparse matrices, and several right-hand sides at once.
TEST(CurveInterpolationSolver, SkippingZerosGivesTheFullEliminationsBits) {
    std::mt19937 rng{7};
    std::uniform_real_distribution<double> unit(-1, 1);
    for (const int64_t degree : {1, 2, 3, 5}) {
        // With degree + 1 points there are no interior knots and the matrix is full. The larger
        // sizes leave at most degree + 1 nonzero entries in a row, so most of it can be skipped.
        for (const size_t n : {size_t(degree + 1), size_t(17), size_t(120)}) {
            std::vector<double> params(n);
            // Interior parameters move by at most 0.3 of a step, so neighbours stay at least 0.4
            // of a step apart. The condition multiplies the shift by 0 at both ends, which leaves
            // them exactly 0 and 1.
            for (size_t i = 0; i < n; ++i) params[i] = (static_cast<double>(i) + 0.3 * unit(rng) * (i > 0 && i + 1 < n)) / double(n - 1);
            std::vector<double> knots(static_cast<size_t>(degree) + 1, 0.0);
            // Adds n − degree − 1 interior knots, each the mean of the next `degree` parameters.
            // With the ends that makes n + degree + 1, the length a basis of n functions needs.
            for (size_t j = 1; j + static_cast<size_t>(degree) < n; ++j) {
                double sum = 0;
                for (int64_t k = 0; k < degree; ++k) sum += params[j + static_cast<size_t>(k)];
                knots.push_back(sum / static_cast<double>(degree));
            }
            knots.insert(knots.end(), static_cast<size_t>(degree) + 1, 1.0);
            std::vector<std::vector<double>> matrix;
            for (const double t : params)
                matrix.push_back(interpolationBasisFunctions(t, knots, degree, static_cast<int64_t>(n)));
            std::vector<std::vector<double>> rhs(3, std::vector<double>(n));
            for (auto& column : rhs)
                for (double& v : column) v = 10 * unit(rng);
            const auto all = interpolationSolveLinearSystems(matrix, rhs);
            for (size_t c = 0; c < 3; ++c) {
                // The comparison has no tolerance. Each column solved together with others must
                // equal both the reference and, below, the same column solved alone.
                EXPECT_EQ(all[c], denseReference(matrix, rhs[c])) << degree << " " << n << " " << c;
                EXPECT_EQ(interpolationSolveLinearSystem(matrix, rhs[c]), all[c]);
            }
        }
    }
    for (int trial = 0; trial < 20; ++trial) {
        const size_t n = 30;
        std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
        std::vector<double> b(n);
        for (size_t i = 0; i < n; ++i) {
            a[i][i] = 4 + unit(rng);
            // The three positions are drawn freely, so one may repeat or fall on the diagonal and
            // replace the large value there. Such rows can make the elimination pivot.
            for (int k = 0; k < 3; ++k) a[i][static_cast<size_t>(rng() % n)] = unit(rng);
            b[i] = unit(rng);
        }
        EXPECT_EQ(interpolationSolveLinearSystem(a, b), denseReference(a, b)) << trial;
    }
    // A value that is not a number spreads to every row below it, as in the full elimination
    // (a zero factor times it is not a number either).
    const std::vector<double> spread =
        interpolationSolveLinearSystem({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {std::nan(""), 1, 2});
    // The matrix is the identity, so a solver that simply passed over zero factors would return
    // NaN, 1, 2 here.
    for (const double v : spread) EXPECT_TRUE(std::isnan(v));
}

TEST(CurveInterpolationBasis, RowsHoldTheSpansValuesAndSumToOne) {
    const std::vector<double> knots{0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1};  // degree 2, six control points
    EXPECT_EQ(interpolationFindSpan(0, knots, 2, 6), 2);
    EXPECT_EQ(interpolationFindSpan(0.3, knots, 2, 6), 3);
    // A parameter equal to an interior knot belongs to the span that starts there: 0.5 is
    // knots[4], so the span is 4 and not 3.
    EXPECT_EQ(interpolationFindSpan(0.5, knots, 2, 6), 4);
    // The last parameter lands in the last span, so the row ends in a 1.
    EXPECT_EQ(interpolationFindSpan(1, knots, 2, 6), 5);
    EXPECT_EQ(interpolationBasisFunctions(1, knots, 2, 6), (std::vector<double>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(interpolationBasisFunctions(0, knots, 2, 6), (std::vector<double>{1, 0, 0, 0, 0, 0}));
    // 1/16 is exact in binary, so the sum reaches 1 without rounding and the last parameter is
    // tested too.
    for (double t = 0; t <= 1; t += 1.0 / 16) {
        double sum = 0;
        for (double value : interpolationBasisFunctions(t, knots, 2, 6)) sum += value;
        EXPECT_NEAR(sum, 1, 4 * eps);
    }
    // The knots: degree + 1 copies of each end, interior means of `degree` parameters.
    EXPECT_EQ(interpolationKnots({0, 0.2, 0.4, 1}, 2, 4),
              (std::vector<double>{0, 0, 0, 0.30000000000000004, 1, 1, 1}));
    // At degree 0 the single value is 1 without a look at the parameter: 0.7 lies outside span 3,
    // which covers 0.25 … 0.5.
    EXPECT_EQ(interpolationComputeBasis(0.7, 3, knots, 0), std::vector<double>{1});
}

// The pieces are kernel functions of their own: a knot list too short for the count, spans outside
// the list, NaN parameters and degrees no curve can have must not read outside the lists or hang.
TEST(CurveInterpolationBasis, OutOfContractInputStaysInsideTheLists) {
    // Seven knots at degree 2 fit exactly four control points, so the valid spans are 2 and 3.
    const std::vector<double> knots{0, 0, 0, 0.5, 1, 1, 1};
    EXPECT_EQ(interpolationFindSpan(0.5, knots, 2, 40), 2);  // knots too short: the degree
    EXPECT_EQ(interpolationFindSpan(0.5, knots, 2, 0), 2);
    // The count plus degree plus 1 would not fit in an int64 here. The answer must still be the
    // degree, as for the count of 40.
    EXPECT_EQ(interpolationFindSpan(0.5, knots, 2, std::numeric_limits<int64_t>::max()), 2);
    // Every ordering comparison with NaN is false, so no span is the right one. The test asks only
    // that the search ends on a valid span.
    const int64_t nanSpan = interpolationFindSpan(nan, knots, 2, 4);
    EXPECT_GE(nanSpan, 2);
    EXPECT_LE(nanSpan, 3);
    // Spans beyond either end read the missing knots as zero differences.
    EXPECT_EQ(interpolationComputeBasis(0.5, -7, knots, 2).size(), 3u);
    EXPECT_EQ(interpolationComputeBasis(0.5, 100, knots, 2).size(), 3u);
    EXPECT_EQ(interpolationBasisFunctions(0.5, knots, 2, -3), std::vector<double>{});
    // Degree 3 yields four values for a span, but the row has just one place per control point, so
    // it must stay at two entries.
    EXPECT_EQ(interpolationBasisFunctions(0.5, knots, 3, 2).size(), 2u);

    using CE = NURBSCurveError;
    // The lowest degree allowed depends on the function. The basis accepts 0, as shown above,
    // while the knots refuse it, since an interior knot is a mean of `degree` parameters.
    expectError([&] { interpolationFindSpan(0.5, knots, -1, 4); }, CE(CE::InvalidDegree{-1}));
    expectError([&] { interpolationComputeBasis(0.5, 2, knots, 10); }, CE(CE::InvalidDegree{10}));
    expectError([&] { interpolationKnots({0, 1}, 0, 2); }, CE(CE::InvalidDegree{0}));
    expectError([&] { interpolationKnots({}, 2, 0); },
                InterpolationError(InterpolationError::InsufficientPoints{}));
    expectError(
        [&] {
            // Two parameters cannot belong to five points, and the mismatch is reported instead of
            // averaging past the end of the list.
            interpolationKnots({0, 1}, 2, 5);
        },
        InterpolationError(InterpolationError::ParameterCountMismatch{}));
}

TEST(InterpolationError, HashGoesByCase) {
    using IE = InterpolationError;
    const std::hash<IE> hash;
    EXPECT_EQ(hash(IE(IE::InvalidParameters{})), hash(IE(IE::InvalidParameters{})));
    // Hashes of unequal values may in general collide; this test demands that these two cases do
    // not.
    EXPECT_NE(hash(IE(IE::InsufficientPoints{})), hash(IE(IE::ParameterCountMismatch{})));
    EXPECT_EQ(IE(IE::InsufficientPoints{}).description(), "InterpolationError.insufficientPoints");
}

}  // namespace
}  // namespace zintrel::curveinterpolationtests
