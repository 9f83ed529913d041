#include "ZintrelCore/Geometry/NURBSCurve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "ZintrelCore/Support/CurveTestSupport.hpp"

namespace zintrel::nurbscurvetests {
namespace {

using Access = NURBSCurveTestAccess;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double eps = std::numeric_limits<double>::epsilon();
const double halfRootTwo = std::sqrt(2.0) / 2;

NURBSCurve line(Vec3d from, Vec3d to) {
    return NURBSCurve(1, {from, to}, {1, 1}, {0, 0, 1, 1}, 1e-9);
}

// The exact quarter of the unit circle in the xy-plane, from (1, 0, 0) to (0, 1, 0).
NURBSCurve quarterArc() {
    return NURBSCurve(2, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1, halfRootTwo, 1}, {0, 0, 0, 1, 1, 1}, 1e-9);
}

// A rational curve of the given degree with extra control points beyond degree + 1, weights in
// [0.5, 2], a clamped knot vector on [lower, lower + width] whose interior knots are random and
// sometimes repeated.
NURBSCurve randomCurve(int64_t degree, int64_t extra, std::mt19937& rng, double lower = 0, double width = 1) {
    std::uniform_real_distribution<double> coordinate(-5, 5);
    std::uniform_real_distribution<double> weight(0.5, 2);
    std::uniform_real_distribution<double> unit(0, 1);
    const int64_t n = degree + 1 + extra;
    std::vector<Vec3d> points;
    std::vector<double> weights;
    for (int64_t i = 0; i < n; ++i) {
        points.push_back({coordinate(rng), coordinate(rng), coordinate(rng)});
        weights.push_back(weight(rng));
    }
    std::vector<double> interior;
    for (int64_t i = 0; i < extra; ++i) {
        const bool repeat = !interior.empty() && unit(rng) < 0.2;
        interior.push_back(repeat ? interior.back() : lower + width * unit(rng));
    }
    std::sort(interior.begin(), interior.end());
    std::vector<double> knots(static_cast<size_t>(degree) + 1, lower);
    knots.insert(knots.end(), interior.begin(), interior.end());
    knots.insert(knots.end(), static_cast<size_t>(degree) + 1, lower + width);
    return NURBSCurve(degree, points, weights, knots, 1e-9);
}

uint64_t bits(double x) {
    return std::bit_cast<uint64_t>(x);
}

// Equal bits, or NaN on both sides (the sign and payload of a NaN carry no meaning and depend on
// which operand the processor propagates).
void expectSameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return;
    EXPECT_EQ(bits(a), bits(b)) << a << " vs " << b;
}

void expectSameBits(Vec3d a, Vec3d b) {
    expectSameBits(a.x, b.x);
    expectSameBits(a.y, b.y);
    expectSameBits(a.z, b.z);
}

void expectNear(Vec3d a, Vec3d b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// ---- Record

TEST(NURBSCurve, RejectsDefinitionsWithTheFirstFailingCheck) {
    using E = NURBSCurveError;
    struct Case {
        const char* name;
        int64_t degree;
        size_t pointCount;
        size_t weightCount;
        std::vector<double> knots;
        E::Case expected;
    };
    const Case cases[] = {
        {"DegreeZero", 0, 2, 2, {0, 0, 1, 1}, E::InvalidDegree{0}},
        {"DegreeTen", 10, 2, 2, {0, 0, 1, 1}, E::InvalidDegree{10}},
        {"NegativeDegree", -1, 2, 2, {0, 0, 1, 1}, E::InvalidDegree{-1}},
        {"KnotCount", 2, 3, 3, {0, 0, 1, 1, 1}, E::InvalidRelation{2, 5, 3}},
        {"KnotCountBeforeWeights", 2, 3, 1, {0, 0, 1, 1, 1}, E::InvalidRelation{2, 5, 3}},
        {"WeightCount", 2, 3, 2, {0, 0, 0, 1, 1, 1}, E::WeightCountMismatch{2, 3}},
        {"KnotDecreases", 1, 4, 4, {0, 0, 1, 0.5, 1, 1}, E::NonMonotonicKnots{}},
        // Passes the knot order, but the range would run from knots[2] = 1 down to knots[1] = 0.
        {"InvertedRange", 2, 1, 1, {0, 0, 1, 1}, E::NonMonotonicKnots{}},
        {"NaNRangeEnd", 1, 2, 2, {0, nan, 1, 1}, E::NonMonotonicKnots{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Vec3d> points(c.pointCount, Vec3d{1, 2, 3});
        const std::vector<double> weights(c.weightCount, 1.0);
        try {
            NURBSCurve(c.degree, points, weights, c.knots, 1e-9);
            ADD_FAILURE() << "accepted";
        } catch (const NURBSCurveError& e) {
            EXPECT_EQ(e, NURBSCurveError(c.expected));
            EXPECT_FALSE(e.description().empty());
        }
    }
    EXPECT_NE(NURBSCurveError(E::InvalidDegree{0}), NURBSCurveError(E::InvalidDegree{10}));
}

TEST(NURBSCurve, AcceptsWhatTheChecksLeaveOpen) {
    std::vector<double> degreeNineKnots(10, 0.0);
    degreeNineKnots.insert(degreeNineKnots.end(), 10, 1.0);
    EXPECT_NO_THROW(
        NURBSCurve(9, std::vector<Vec3d>(10), std::vector<double>(10, 1.0), degreeNineKnots, 1e-9));
    // Repeated interior knots, and a NaN knot, which never compares smaller than its neighbours.
    EXPECT_NO_THROW(NURBSCurve(1, std::vector<Vec3d>(4), {1, 1, 1, 1}, {0, 0, 0.5, 0.5, 1, 1}, 1e-9));
    EXPECT_NO_THROW(NURBSCurve(1, std::vector<Vec3d>(3), {1, 1, 1}, {0, 0, nan, 1, 1}, 1e-9));

    const NURBSCurve oddWeights(1, {{1, 2, 3}, {4, 5, 6}}, {0, -2}, {0, 0, 1, 1}, 1e-9);
    EXPECT_EQ(oddWeights.homogeneousControlPoints()[0], (Vec4d{0, 0, 0, 0}));
    EXPECT_EQ(oddWeights.homogeneousControlPoints()[1], (Vec4d{-8, -10, -12, -2}));

    const NURBSCurve onePoint(2, {{7, 8, 9}}, {1}, {0, 1, 1, 1}, 1e-9);
    EXPECT_EQ(onePoint.parameterRange(), (ClosedRange{1, 1}));
    const NURBSCurve noPoints(1, {}, {}, {3, 3}, 1e-9);
    EXPECT_EQ(noPoints.parameterRange(), (ClosedRange{3, 3}));
    EXPECT_TRUE(noPoints.isValid());
}

TEST(NURBSCurve, CachesHomogeneousPointsAndParameterRange) {
    const NURBSCurve c(1, {{1, 2, 3}, {4, 5, 6}}, {2, 1}, {0, 0, 1, 1}, 1e-9);
    EXPECT_EQ(c.homogeneousControlPoints(), (std::vector<Vec4d>{{2, 4, 6, 2}, {4, 5, 6, 1}}));
    EXPECT_EQ(c.parameterRange(), (ClosedRange{0, 1}));
    EXPECT_EQ(c.degree(), 1);
    EXPECT_EQ(c.weights(), (std::vector<double>{2, 1}));
    EXPECT_EQ(c.tolerance(), 1e-9);

    const std::vector<Vec3d> four(4);
    EXPECT_EQ(NURBSCurve(2, four, {1, 1, 1, 1}, {0, 0, 0, 2, 5, 5, 5}, 1e-9).parameterRange(),
              (ClosedRange{0, 5}));
    const std::vector<Vec3d> three(3);
    EXPECT_EQ(NURBSCurve(2, three, {1, 1, 1}, {0, 1, 2, 3, 4, 5}, 1e-9).parameterRange(),
              (ClosedRange{2, 3}));
}

TEST(NURBSCurve, NegativeZeroEqualsZeroAndNaNEqualsNothing) {
    const NURBSCurve a = line({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(a, NURBSCurve(1, {{-0.0, 0, 0}, {1, 0, 0}}, {1, 1}, {0, 0, 1, 1}, 1e-9));
    // A NaN never equals anything, so such a curve is not even equal to itself.
    const NURBSCurve withNaN(1, {{nan, 0, 0}, {1, 0, 0}}, {1, 1}, {0, 0, 1, 1}, 1e-9);
    EXPECT_NE(withNaN, withNaN);
}

TEST(NURBSCurve, StoredFieldsKeepTheirCacheAndRefuseStructuralFaults) {
    const NURBSCurve built = line({0, 0, 0}, {2, 0, 0});
    const auto problem = [&](int64_t degree, size_t weights, size_t knots, size_t homogeneous) {
        return NURBSCurve::structuralProblem(degree, built.controlPoints(), std::vector<double>(weights, 1.0),
                                             std::vector<double>(knots, 0.0),
                                             std::vector<Vec4d>(homogeneous));
    };
    EXPECT_FALSE(problem(1, 2, 4, 2).has_value());
    EXPECT_TRUE(problem(12, 2, 4, 2).has_value());
    EXPECT_TRUE(problem(0, 2, 4, 2).has_value());
    EXPECT_TRUE(problem(1, 2, 5, 2).has_value());
    EXPECT_TRUE(problem(1, 1, 4, 2).has_value());
    EXPECT_TRUE(problem(1, 2, 4, 1).has_value());
    EXPECT_THROW(Access::stored(12, copiedList(built.controlPoints()), {1, 1}, {0, 0, 1, 1},
                                std::vector<Vec4d>(2), {0, 1}),
                 std::logic_error);

    // A cache that disagrees with the control points is kept and evaluated: its end at x = 4 pulls
    // the midpoint to x = 2.
    const NURBSCurve altered =
        Access::stored(1, copiedList(built.controlPoints()), copiedList(built.weights()),
                       copiedList(built.knots()), {{0, 0, 0, 1}, {4, 0, 0, 1}}, {0, 1});
    EXPECT_TRUE(altered.isValid());
    EXPECT_NE(altered, built);
    EXPECT_EQ(altered.point(0.5), (Vec3d{2, 0, 0}));
    EXPECT_EQ(built.point(0.5), (Vec3d{1, 0, 0}));
}

// ---- Span search

TEST(NURBSCurveSpanSearch, FindsTheSpanHoldingEachParameter) {
    const NURBSCurve curve(2, std::vector<Vec3d>(4), {1, 1, 1, 1}, {0, 0, 0, 1, 2, 2, 2}, 1e-9);
    const std::pair<double, int64_t> cases[] = {{0, 2},
                                                {0.5, 2},
                                                {1, 3},
                                                {1.5, 3},
                                                {2, 3},
                                                {7, 3},
                                                {-5, 2},
                                                // NaN meets no comparison and takes the first midpoint.
                                                {nan, 3}};
    for (const auto& [u, span] : cases) EXPECT_EQ(Access::findSpan(curve, u), span) << "u = " << u;
}

// A damaged file can hold knots in any order. Every parameter must still land on a span whose
// basis reads only stored knots and control points (ASan watches the reads).
TEST(NURBSCurveSpanSearch, StaysInsideTheSpansForKnotsInAnyOrder) {
    std::mt19937 rng{0};
    std::uniform_real_distribution<double> value(-3, 3);
    std::uniform_int_distribution<int> kind(0, 9);
    const double specials[] = {nan, std::numeric_limits<double>::infinity(), -1e308, 0};
    for (int64_t degree = 1; degree <= NURBSCurve::maxDegree; ++degree) {
        for (int trial = 0; trial < 20; ++trial) {
            const int64_t n = degree + 1 + trial % 4;
            std::vector<double> knots(static_cast<size_t>(n + degree + 1));
            for (double& k : knots) k = kind(rng) == 0 ? specials[trial % 4] : value(rng);
            const NURBSCurve curve =
                Access::stored(degree, std::vector<Vec3d>(static_cast<size_t>(n)),
                               std::vector<double>(static_cast<size_t>(n), 1.0), knots,
                               std::vector<Vec4d>(static_cast<size_t>(n), Vec4d{1, 1, 1, 1}), {-1, 1});
            for (double u : {value(rng), value(rng), nan, -1.0, 1.0, 1e300}) {
                const int64_t span = Access::findSpan(curve, u);
                EXPECT_GE(span, degree);
                EXPECT_LE(span, n - 1);
                curve.point(u);
                curve.derivatives(u, 3);
            }
        }
    }
}

// ---- Points and derivatives

TEST(NURBSCurveEvaluation, PointIsTheExactEndControlPointAtTheRangeEnds) {
    std::mt19937 rng{0};
    for (int64_t degree = 1; degree <= NURBSCurve::maxDegree; ++degree) {
        SCOPED_TRACE(degree);
        const NURBSCurve curve = randomCurve(degree, 3, rng, 0.1, 0.6);
        EXPECT_EQ(curve.point(0.1), curve.controlPoints().front());
        EXPECT_EQ(curve.point(0.7), curve.controlPoints().back());
        EXPECT_EQ(curve.startPoint(), curve.controlPoints().front());
        EXPECT_EQ(curve.endPoint(), curve.controlPoints().back());
    }
    // Also where an unclamped knot vector keeps the curve away from its end control points.
    const NURBSCurve unclamped(2, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}, {1, 1, 1}, {0, 1, 2, 3, 4, 5}, 1e-9);
    EXPECT_EQ(unclamped.point(2), (Vec3d{0, 0, 0}));
    EXPECT_EQ(unclamped.point(3), (Vec3d{2, 0, 0}));
    expectNear(unclamped.point(2 + 1e-12), Vec3d{0.5, 1, 0}, 1e-11);
}

TEST(NURBSCurveEvaluation, ExtrapolatesTheEndPiecesOutsideTheRange) {
    const NURBSCurve straight = line({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(straight.point(1.5), (Vec3d{1.5, 0, 0}));
    EXPECT_EQ(straight.point(-0.5), (Vec3d{-0.5, 0, 0}));
    EXPECT_EQ(straight.midPoint(), (Vec3d{0.5, 0, 0}));
}

TEST(NURBSCurveEvaluation, QuarterArcIsOnTheUnitCircleWithUnitCurvature) {
    const NURBSCurve arc = quarterArc();
    expectNear(arc.point(0.5), Vec3d{halfRootTwo, halfRootTwo, 0}, 1e-15);
    for (int i = 1; i < 64; ++i) {
        const double t = i / 64.0;
        SCOPED_TRACE(t);
        EXPECT_NEAR(length(arc.point(t)), 1, 4 * eps);
        EXPECT_NEAR(arc.curvature(t), 1, 1e-12);
        // The principal normal points at the centre, the binormal along +z.
        const FrenetFrame frame = arc.frenetFrame(t);
        expectNear(frame.normal, -normalize(arc.point(t)), 1e-12);
        expectNear(frame.binormal, Vec3d{0, 0, 1}, 1e-12);
    }
}

TEST(NURBSCurveEvaluation, DerivativesPullTheParameterInsideTheRange) {
    const NURBSCurve arc = quarterArc();
    const std::vector<Vec3d> atStart = arc.derivatives(0, 0);
    ASSERT_EQ(atStart.size(), 1u);
    EXPECT_EQ(atStart[0], arc.point(1e-10));
    EXPECT_NE(atStart[0], arc.controlPoints().front());
    EXPECT_EQ(arc.derivatives(-3, 2), arc.derivatives(1e-10, 2));
    EXPECT_EQ(arc.derivatives(1, 2), arc.derivatives(1 - 1e-10, 2));
    EXPECT_EQ(arc.derivatives(5, 2), arc.derivatives(1 - 1e-10, 2));
    EXPECT_TRUE(arc.derivatives(0.5, -1).empty());
    // Orders above the degree come from the rational recursion and are not zero on a circle.
    const std::vector<Vec3d> many = arc.derivatives(0.3, 5);
    ASSERT_EQ(many.size(), 6u);
    EXPECT_GT(length(many[3]), 0);
    // Asking for more orders (past the small binomial table) leaves the lower ones unchanged.
    const std::vector<Vec3d> more = arc.derivatives(0.3, 20);
    ASSERT_EQ(more.size(), 21u);
    for (size_t k = 0; k < many.size(); ++k) EXPECT_EQ(more[k], many[k]);
}

// Central differences of point() against C′, and of C′ against C″ and C‴, on random rational curves.
// Parameters near a knot are skipped: across a knot the higher derivatives jump.
TEST(NURBSCurveEvaluation, DerivativesMatchFiniteDifferences) {
    std::mt19937 rng{1};
    std::uniform_real_distribution<double> parameter(0.01, 0.99);
    constexpr double h = 1e-5;
    for (int64_t degree = 1; degree <= 6; ++degree) {
        const NURBSCurve curve = randomCurve(degree, 4, rng);
        int checked = 0;
        while (checked < 20) {
            const double t = parameter(rng);
            const bool nearKnot = std::any_of(curve.knots().begin(), curve.knots().end(),
                                              [&](double k) { return std::fabs(k - t) < 4 * h; });
            if (nearKnot) continue;
            ++checked;
            SCOPED_TRACE(::testing::Message() << "degree " << degree << ", t = " << t);
            const std::vector<Vec3d> d = curve.derivatives(t, 3);
            const std::vector<Vec3d> before = curve.derivatives(t - h, 2);
            const std::vector<Vec3d> after = curve.derivatives(t + h, 2);
            // Truncation error h²/6·|next derivative| plus rounding, relative to the sizes involved.
            const auto tolerance = [&](int k) { return 1e-5 * (1 + length(d[k]) + length(d[k + 1])); };
            expectNear((curve.point(t + h) - curve.point(t - h)) / (2 * h), d[1], tolerance(1));
            expectNear((after[1] - before[1]) / (2 * h), d[2], tolerance(2));
            expectNear((after[2] - before[2]) / (2 * h), d[3], 10 * tolerance(2));
        }
    }
}

// The specialised kernels for low degrees must give exactly what the degree-generic code gives, at
// every kind of parameter: inside, on knots, at and beyond the ends, and NaN.
TEST(NURBSCurveEvaluation, SpecialisedKernelsMatchTheGeneralPathBitForBit) {
    std::mt19937 rng{2};
    std::uniform_real_distribution<double> parameter(-0.2, 1.2);
    for (int64_t degree = 1; degree <= NURBSCurve::maxDegree; ++degree) {
        for (int64_t extra : {0, 1, 5}) {
            const NURBSCurve curve = randomCurve(degree, extra, rng, -0.5, 1.5);
            std::vector<double> ts = copiedList(curve.knots());
            ts.push_back(nan);
            for (int i = 0; i < 200; ++i) ts.push_back(-0.5 + 1.5 * parameter(rng));
            for (double t : ts) {
                SCOPED_TRACE(::testing::Message() << "degree " << degree << ", t = " << t);
                expectSameBits(Access::point(curve, t, false), Access::point(curve, t, true));
                for (int64_t count = 0; count <= degree + 2; ++count) {
                    const std::vector<Vec3d> fast = Access::derivatives(curve, t, count, false);
                    const std::vector<Vec3d> general = Access::derivatives(curve, t, count, true);
                    for (size_t k = 0; k < fast.size(); ++k) expectSameBits(fast[k], general[k]);
                }
            }
        }
    }
}

// The derivative path's C(u) uses the same basis as point(): equal bits for every degree.
TEST(NURBSCurveEvaluation, DerivativePathPointEqualsPoint) {
    std::mt19937 rng{3};
    std::uniform_real_distribution<double> parameter(0.001, 0.999);
    for (int64_t degree = 1; degree <= NURBSCurve::maxDegree; ++degree) {
        const NURBSCurve curve = randomCurve(degree, 3, rng);
        for (int i = 0; i < 50; ++i) {
            const double t = parameter(rng);
            expectSameBits(curve.derivatives(t, 2)[0], curve.point(t));
        }
    }
}

// ---- Tangents, curvature, frames

// A straight line along x has no curvature, so its normal comes from the axis it leans on least;
// a curve whose control points all coincide has no first derivative and takes (1, 0, 0) as tangent.
// Both end in the frame (1, 0, 0), (0, 0, 1), (0, −1, 0).
TEST(NURBSCurveEvaluation, StraightAndCollapsedCurvesTakeTheFallbacks) {
    struct Case {
        const char* name;
        NURBSCurve curve;
    };
    const Case cases[] = {
        {"Straight", line({0, 0, 0}, {2, 0, 0})},
        {"Collapsed", NURBSCurve(3, std::vector<Vec3d>(5, Vec3d{1, 2, 3}), {1, 2, 1, 2, 1},
                                 {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 1e-9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (double t : {0.0, 0.4, 1.0}) {
            EXPECT_EQ(c.curve.tangent(t), (Vec3d{1, 0, 0}));
            EXPECT_EQ(c.curve.curvature(t), 0);
            const FrenetFrame frame = c.curve.frenetFrame(t);
            EXPECT_EQ(frame.tangent, (Vec3d{1, 0, 0}));
            EXPECT_EQ(frame.normal, (Vec3d{0, 0, 1}));
            EXPECT_EQ(frame.binormal, (Vec3d{0, -1, 0}));
        }
    }
    EXPECT_EQ(quarterArc().tangent(nan), (Vec3d{1, 0, 0}));
    EXPECT_TRUE(std::isnan(quarterArc().point(nan).x));
}

TEST(NURBSCurveEvaluation, TangentAndFrenetFrameAreOrthonormal) {
    std::mt19937 rng{4};
    std::uniform_real_distribution<double> parameter(0, 1);
    for (int64_t degree = 2; degree <= 5; ++degree) {
        const NURBSCurve curve = randomCurve(degree, 3, rng);
        for (int i = 0; i < 40; ++i) {
            const double t = parameter(rng);
            SCOPED_TRACE(::testing::Message() << "degree " << degree << ", t = " << t);
            const FrenetFrame f = curve.frenetFrame(t);
            EXPECT_EQ(f.tangent, curve.tangent(t));
            EXPECT_NEAR(length(f.tangent), 1, 4 * eps);
            EXPECT_NEAR(length(f.normal), 1, 4 * eps);
            EXPECT_NEAR(dot(f.tangent, f.normal), 0, 1e-12);
            EXPECT_EQ(f.binormal, cross(f.tangent, f.normal));
            EXPECT_NEAR(length(f.binormal), 1, 1e-12);
            // The normal lies in the osculating plane: the binormal is perpendicular to C″.
            const Vec3d d2 = curve.derivatives(t, 2)[2];
            EXPECT_NEAR(dot(f.binormal, d2), 0, 1e-10 * (1 + length(d2)));
        }
    }
}

TEST(NURBSCurveEvaluation, ArbitraryPerpendicularLeansOnTheSmallestAxis) {
    EXPECT_EQ(Access::arbitraryPerpendicular({0, 0, 1}), (Vec3d{0, 1, 0}));  // x and y tie: x wins
    EXPECT_EQ(Access::arbitraryPerpendicular({1, 0, 0}), (Vec3d{0, 0, 1}));
    EXPECT_EQ(Access::arbitraryPerpendicular({0, 0, 0}), (Vec3d{0, 0, 0}));
    // Too short for the first cross product, long enough for the fallback against the y-axis.
    EXPECT_EQ(Access::arbitraryPerpendicular({1e-12, 0, 0}), (Vec3d{0, 0, 1}));
    std::mt19937 rng{5};
    std::uniform_real_distribution<double> coordinate(-3, 3);
    for (int i = 0; i < 100; ++i) {
        const Vec3d v{coordinate(rng), coordinate(rng), coordinate(rng)};
        const Vec3d p = Access::arbitraryPerpendicular(v);
        EXPECT_NEAR(length(p), 1, 4 * eps);
        EXPECT_NEAR(dot(p, v), 0, 8 * eps * length(v));
    }
}

// ---- Arc length and sampling

TEST(NURBSCurveEvaluation, EstimatesArcLengthByChords) {
    const NURBSCurve straight = line({0, 0, 0}, {3, 4, 0});
    // Each chord carries a few ulps of rounding.
    for (int64_t samples : {2, 7, 100}) {
        EXPECT_NEAR(straight.estimateArcLength({}, {}, samples), 5, 4 * samples * eps * 5);
    }
    EXPECT_NEAR(straight.estimateArcLength(0.5, {}, 10), 2.5, 4 * 10 * eps * 5);
    EXPECT_EQ(straight.estimateArcLength({}, {}, 1), 0);
    EXPECT_EQ(straight.estimateArcLength({}, {}, 0), 0);
    EXPECT_EQ(straight.estimateArcLength(0.4, 0.4, 10), 0);
    EXPECT_EQ(straight.estimateArcLength(0.6, 0.4, 10), 0);
    EXPECT_EQ(straight.estimateArcLength(nan, {}, 10), 0);
    // Chords fall short of the arc by about L·δ²/24 for chord angle δ.
    EXPECT_NEAR(quarterArc().estimateArcLength({}, {}, 1000), std::acos(-1.0) / 2, 1e-6);
}

TEST(NURBSCurveEvaluation, EvenlySpacedPointsHonourTheirCount) {
    const NURBSCurve arc = quarterArc();
    EXPECT_TRUE(arc.evenlySpacedPoints(0).empty());
    EXPECT_TRUE(arc.evenlySpacedPoints(-3).empty());
    EXPECT_EQ(arc.evenlySpacedPoints(1), (std::vector<Vec3d>{{1, 0, 0}}));
    EXPECT_EQ(arc.evenlySpacedPoints(2), (std::vector<Vec3d>{{1, 0, 0}, {0, 1, 0}}));
    const NURBSCurve onePoint(2, {{7, 8, 9}}, {1}, {0, 1, 1, 1}, 1e-9);
    EXPECT_EQ(onePoint.evenlySpacedPoints(5).size(), 1u);
}

// lower + (count − 1)·step can round past the upper end: on [0.1, 0.7] with 16 points and on
// [0, 0.3] with 38 it does. Every count still gives that many points, the last exactly the end.
TEST(NURBSCurveEvaluation, EvenlySpacedPointsEndExactlyAtTheUpperEnd) {
    struct Case {
        double lower, upper;
        int64_t count;
    };
    std::vector<Case> cases{{0.1, 0.7, 16}, {0, 0.3, 38}, {1e15, 1e15 + 3, 1000}};
    std::mt19937 rng{6};
    std::uniform_real_distribution<double> end(-10, 10);
    std::uniform_int_distribution<int64_t> count(2, 300);
    for (int i = 0; i < 200; ++i) {
        const double a = end(rng), b = end(rng);
        cases.push_back({std::min(a, b), std::max(a, b), count(rng)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lower << " … " << c.upper << ", count " << c.count);
        // Along x the line runs from 0 to 1 over the range, so the points' x must never decrease.
        const NURBSCurve curve(1, {{0, 0, 0}, {1, 0, 0}}, {1, 1}, {c.lower, c.lower, c.upper, c.upper}, 1e-9);
        const std::vector<Vec3d> points = curve.evenlySpacedPoints(c.count);
        ASSERT_EQ(static_cast<int64_t>(points.size()), c.count);
        EXPECT_EQ(points.front(), (Vec3d{0, 0, 0}));
        EXPECT_EQ(points.back(), (Vec3d{1, 0, 0}));
        for (size_t k = 1; k < points.size(); ++k) EXPECT_LE(points[k - 1].x, points[k].x);
        // Inner parameters are one fused multiply-add from the lower end.
        const double step = (c.upper - c.lower) / static_cast<double>(c.count - 1);
        if (c.count > 2) {
            EXPECT_EQ(points[1], curve.point(std::fma(1.0, step, c.lower)));
        }
    }
}

// ---- Curves with fewer control points than degree + 1

// The constructor admits such curves when their range is a single value, and a file can hold them
// with any range. They evaluate to their first control point (the origin without one), with zero
// derivatives, and never read past their lists.
TEST(NURBSCurveEvaluation, CurvesWithoutAFullSpanGiveTheirFirstControlPoint) {
    struct Case {
        const char* name;
        NURBSCurve curve;
        Vec3d expected;
    };
    const Case cases[] = {
        {"NoPoints", NURBSCurve(1, {}, {}, {3, 3}, 1e-9), {0, 0, 0}},
        {"OnePointOfDegreeTwo", NURBSCurve(2, {{7, 8, 9}}, {1}, {0, 1, 1, 1}, 1e-9), {7, 8, 9}},
        {"StoredWithARange",
         Access::stored(3, {{1, 2, 3}, {4, 5, 6}}, {1, 1}, {0, 0, 0, 0, 1, 1}, {{1, 2, 3, 1}, {4, 5, 6, 1}},
                        {0, 1}),
         {1, 2, 3}},
        {"StoredEmptyWithARange", Access::stored(2, {}, {}, {0, 0, 1}, {}, {0, 1}), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClosedRange range = c.curve.parameterRange();
        for (double t : {range.lower, range.upper, 0.5, -4.0, 9.0, nan}) {
            EXPECT_EQ(c.curve.point(t), c.expected);
            EXPECT_EQ(c.curve.derivatives(t, 3), (std::vector<Vec3d>{c.expected, {}, {}, {}}));
            EXPECT_EQ(c.curve.tangent(t), (Vec3d{1, 0, 0}));
            EXPECT_EQ(c.curve.curvature(t), 0);
            EXPECT_EQ(c.curve.frenetFrame(t).normal, (Vec3d{0, 0, 1}));
        }
        EXPECT_EQ(c.curve.startPoint(), c.expected);
        EXPECT_EQ(c.curve.endPoint(), c.expected);
        EXPECT_EQ(c.curve.estimateArcLength({}, {}, 10), 0);
        for (const Vec3d& p : c.curve.evenlySpacedPoints(4)) EXPECT_EQ(p, c.expected);
    }
}

}  // namespace
}  // namespace zintrel::nurbscurvetests
