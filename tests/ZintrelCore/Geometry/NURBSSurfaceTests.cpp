#include "ZintrelCore/Geometry/NURBSSurface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZintrelCore/Geometry/NURBSSurfaceKernels.hpp"
#include "ZintrelCore/Support/SurfaceTestSupport.hpp"

namespace zintrel::nurbssurfacetests {

namespace {

using surfacetest::bilinear;
using surfacetest::expectNear;
using surfacetest::unitSquare;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------------------------
// Construction and validation

TEST(NURBSSurfaceConstruction, CachesHomogeneousPointsAndRanges) {
    const NURBSSurface square = unitSquare();
    EXPECT_EQ(square.parameterRangeU(), (ClosedRange{0, 1}));
    EXPECT_EQ(square.parameterRangeV(), (ClosedRange{0, 1}));
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 2; ++j) {
            const Vec3d p = square.controlPoints()[i][j];
            EXPECT_EQ(square.homogeneousControlPoints()[i][j], (Vec4d{p.x, p.y, p.z, 1}));
        }
    }
    EXPECT_TRUE(square.isValid());

    const NURBSSurface weighted(1, 1, {{{1, 2, 3}, {0, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}}, {{2, 1}, {1, 1}},
                                {0, 0, 1, 1}, {0, 0, 1, 1}, 1e-9);
    EXPECT_EQ(weighted.homogeneousControlPoints()[0][0], (Vec4d{2, 4, 6, 2}));

    // Degree 2 in u with four points per row, degree 1 in v with two rows, unclamped v start.
    const std::vector<Vec3d> row(4, Vec3d{});
    const NURBSSurface ranged(2, 1, {row, row}, {{1, 1, 1, 1}, {1, 1, 1, 1}}, {0, 0, 0, 2, 3, 3, 3},
                              {1, 1, 2, 2}, 0.5);
    EXPECT_EQ(ranged.parameterRangeU(), (ClosedRange{0, 3}));
    EXPECT_EQ(ranged.parameterRangeV(), (ClosedRange{1, 2}));
    EXPECT_EQ(ranged.tolerance(), 0.5);
}

TEST(NURBSSurfaceConstruction, RejectsMalformedInputWithTheFirstFailingCheck) {
    using E = NURBSSurfaceError;
    const Vec3d o{};
    const std::vector<Vec3d> pair{o, o};
    const std::vector<double> linear{0, 0, 1, 1};
    struct Case {
        const char* name;
        int64_t degreeU, degreeV;
        NURBSSurface::ControlNet net;
        NURBSSurface::WeightNet weights;
        std::vector<double> knotsU, knotsV;
        E::Case expected;
    };
    // clang-format off
    const Case cases[] = {
        // The degree checks come first, whatever else is wrong.
        {"DegreeUZero", 0, 10, {}, {}, {}, {}, E::InvalidDegreeU{0}},
        {"DegreeUTen", 10, 1, {{o, o}, {o}}, {}, {}, {}, E::InvalidDegreeU{10}},
        {"DegreeUNegative", -1, 1, {}, {}, {}, {}, E::InvalidDegreeU{-1}},
        {"DegreeVTen", 1, 10, {}, {}, {}, {}, E::InvalidDegreeV{10}},
        {"NoRows", 1, 1, {}, {}, linear, linear, E::EmptyControlPoints{}},
        {"EmptyFirstRow", 1, 1, {{}, pair}, {}, linear, linear, E::EmptyControlPoints{}},
        {"Ragged", 1, 1, {pair, {o}}, {{1, 1}, {1}}, linear, linear, E::NonRectangularControlPoints{}},
        // Knot counts come before the weights.
        {"TooFewKnotsU", 1, 1, {pair, pair}, {{1, 1}}, {0, 0, 1}, linear, E::InvalidRelationU{1, 3, 2}},
        {"TooManyKnotsV", 1, 1, {pair, pair}, {{1, 1}}, linear, {0, 0, 0, 1, 1}, E::InvalidRelationV{1, 5, 2}},
        {"ThreeWeightRows", 1, 1, {pair, pair}, {{1, 1}, {1, 1}, {1, 1}}, linear, linear, E::WeightRowCountMismatch{3, 2}},
        {"ShortWeightRow", 1, 1, {pair, pair}, {{1, 1}, {1}}, linear, linear, E::WeightColumnCountMismatch{1, 1, 2}},
        {"DecreasingKnotsU", 1, 1, {pair, pair}, {{1, 1}, {1, 1}}, {0, 0, 1, 0.5}, linear, E::NonMonotonicKnotsU{}},
        {"DecreasingKnotsV", 1, 1, {pair, pair}, {{1, 1}, {1, 1}}, linear, {0, 1, 0.5, 1}, E::NonMonotonicKnotsV{}},
        // No parameter range: degree 2 with one point per row puts knotsU[2] = 1 above knotsU[1] = 0.
        {"InvertedRangeU", 2, 1, {{o}, {o}}, {{1}, {1}}, {0, 0, 1, 1}, linear, E::NonMonotonicKnotsU{}},
        {"InvertedRangeV", 1, 2, {pair}, {{1, 1}}, linear, {0, 0, 1, 1}, E::NonMonotonicKnotsV{}},
        // A NaN passes the order test but leaves no range end.
        {"NaNEndKnotU", 1, 1, {pair, pair}, {{1, 1}, {1, 1}}, {0, 0, nan, 1}, linear, E::NonMonotonicKnotsU{}},
        {"NaNEndKnotV", 1, 1, {pair, pair}, {{1, 1}, {1, 1}}, linear, {0, nan, 1, 1}, E::NonMonotonicKnotsV{}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            NURBSSurface(c.degreeU, c.degreeV, c.net, c.weights, c.knotsU, c.knotsV, 1e-9);
            ADD_FAILURE() << "accepted";
        } catch (const NURBSSurfaceError& error) {
            EXPECT_EQ(error.value(), c.expected) << error.description();
        }
    }
}

TEST(NURBSSurfaceConstruction, AcceptsRepeatedKnotsAnyWeightAndAnyTolerance) {
    const Vec3d o{};
    const std::vector<Vec3d> four{o, o, o, o};
    EXPECT_NO_THROW(NURBSSurface(1, 1, {four, four}, {{1, 0, -1, 2}, {1, 1, 1, 1}}, {0, 0, 0.5, 0.5, 1, 1},
                                 {0, 0, 1, 1}, -1));
    // Interior NaN knots pass the order test, as on curves.
    EXPECT_NO_THROW(NURBSSurface(1, 1, {four, four}, {{1, 1, 1, 1}, {1, 1, 1, 1}}, {0, 0, nan, 0.5, 1, 1},
                                 {0, 0, 1, 1}, 0));
    // Degree 2 over a single point per row with knots [0, 1, 1, 1]: the one-value range 1 ... 1.
    const NURBSSurface shortNet(2, 1, {{o}, {o}}, {{1}, {1}}, {0, 1, 1, 1}, {0, 0, 1, 1}, 1e-9);
    EXPECT_EQ(shortNet.parameterRangeU(), (ClosedRange{1, 1}));
}

TEST(NURBSSurfaceConstruction, NegativeZeroEqualsZero) {
    EXPECT_EQ(unitSquare(), bilinear({-0.0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}));
}

// The nets lie row after row in one list: two rows of three and three rows of two hold the same six
// points in the same order, and are still different nets and different surfaces.
TEST(NURBSSurfaceConstruction, NetsCompareByTheirRowsNotTheirEntriesAlone) {
    const Vec3d p[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    const NURBSSurface::ControlNet wideNet{{p[0], p[1], p[2]}, {p[3], p[4], p[5]}};
    const NURBSSurface::ControlNet tallNet{{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}};
    const NURBSSurface wide(1, 1, wideNet, {{1, 1, 1}, {1, 1, 1}}, {0, 0, 0.5, 1, 1}, {0, 0, 1, 1}, 1e-9);
    const NURBSSurface tall(1, 1, tallNet, {{1, 1}, {1, 1}, {1, 1}}, {0, 0, 1, 1}, {0, 0, 0.5, 1, 1}, 1e-9);
    EXPECT_EQ(wide.controlPoints(), wideNet);
    EXPECT_EQ(tall.controlPoints(), tallNet);
    EXPECT_FALSE(wide.controlPoints() == tallNet);
    EXPECT_FALSE(wide.controlPoints() == tall.controlPoints());
    EXPECT_NE(wide, tall);
    ASSERT_EQ(tall.controlPoints().size(), 3u);
    EXPECT_EQ(tall.controlPoints()[2][0], p[4]);
    EXPECT_EQ(tall.homogeneousControlPoints()[1][1], (Vec4d{0, 1, 0, 1}));
    // Copied out into rows of its own, a net makes the same surface again.
    EXPECT_EQ(NURBSSurface(1, 1, copiedNet(tall.controlPoints()), copiedNet(tall.weights()),
                           copiedList(tall.knotsU()), copiedList(tall.knotsV()), 1e-9),
              tall);
}

// Code written when the readers returned vectors (a function taking `const std::vector<double>&`, a
// vector or a net of vectors initialised from a reader) still compiles and reads the values the
// curve or surface was made from, while the curve and surface keep their one block and no vector.
TEST(NURBSSurfaceConstruction, ReadersStillServeCodeThatTakesVectors) {
    const auto sum = [](const std::vector<double>& list) {
        double total = 0;
        for (const double x : list) total += x;
        return total;
    };
    const auto corner = [](const NURBSSurface::ControlNet& net) { return net.back().back(); };
    const std::vector<double> knotsU{0, 0, 0.25, 1, 1};
    const std::vector<double> knotsV{0, 0, 1, 1};
    const NURBSSurface::ControlNet net{{{0, 0, 0}, {1, 0, 0}, {2, 0, 1}}, {{0, 1, 0}, {1, 1, 2}, {2, 1, 3}}};
    const NURBSSurface::WeightNet weights{{1, 2, 1}, {1, 0.5, 1}};
    const NURBSSurface surface(1, 1, net, weights, knotsU, knotsV, 1e-9);
    const void* const surfaceBlock = surface.listsBlock();
    EXPECT_EQ(sum(surface.knotsU()), 2.25);
    EXPECT_EQ(sum(surface.knotsV()), 2);
    EXPECT_EQ(corner(surface.controlPoints()), (Vec3d{2, 1, 3}));
    const std::vector<double> readU = surface.knotsU();
    const NURBSSurface::WeightNet readWeights = surface.weights();
    EXPECT_EQ(readU, knotsU);
    EXPECT_EQ(readWeights, weights);

    const NURBSCurve curve(2, net[1], weights[1], {0, 0, 0, 1, 1, 1}, 1e-9);
    const void* const curveBlock = curve.listsBlock();
    EXPECT_EQ(sum(curve.knots()), 3);
    EXPECT_EQ(sum(curve.weights()), 2.5);
    const std::vector<Vec3d> readPoints = curve.controlPoints();
    EXPECT_EQ(readPoints, net[1]);

    EXPECT_EQ(surface.listsBlock(), surfaceBlock);
    EXPECT_EQ(curve.listsBlock(), curveBlock);
}

TEST(NURBSSurfaceConstruction, StructuralCheckNamesTheFirstProblem) {
    const NURBSSurface good = surfacetest::randomSurface(3, 2, 5, 4, 7);
    const auto check = [&](int64_t degreeU, int64_t degreeV, const NURBSSurface::ControlNet& net,
                           const NURBSSurface::WeightNet& weights, const std::vector<double>& knotsU,
                           const std::vector<double>& knotsV,
                           const NURBSSurface::HomogeneousNet& homogeneous) {
        return NURBSSurface::structuralProblem(degreeU, degreeV, net, weights, knotsU, knotsV, homogeneous);
    };
    const auto net = copiedNet(good.controlPoints());
    const auto weights = copiedNet(good.weights());
    const auto hom = copiedNet(good.homogeneousControlPoints());
    const auto ku = copiedList(good.knotsU());
    const auto kv = copiedList(good.knotsV());
    EXPECT_EQ(check(3, 2, net, weights, ku, kv, hom), std::nullopt);

    auto ragged = net;
    ragged[2].pop_back();
    auto shortWeights = weights;
    shortWeights.pop_back();
    auto shortHomRow = hom;
    shortHomRow[3].pop_back();
    auto fewerHomRows = hom;
    fewerHomRows.pop_back();
    std::vector<double> extraKnot = ku;
    extraKnot.push_back(1);
    struct Case {
        const char* name;
        std::optional<std::string> problem;
        const char* mentions;
    };
    const Case cases[] = {
        {"DegreeTwelve", check(12, 2, net, weights, ku, kv, hom), "degreeU"},
        {"DegreeVZero", check(3, 0, net, weights, ku, kv, hom), "degreeV"},
        {"EmptyNet", check(3, 2, {}, weights, ku, kv, hom), "empty"},
        {"RaggedNet", check(3, 2, ragged, weights, ku, kv, hom), "controlPoints"},
        {"KnotCountU", check(3, 2, net, weights, extraKnot, kv, hom), "knotsU"},
        {"KnotCountV", check(3, 2, net, weights, ku, ku, hom), "knotsV"},
        {"WeightRows", check(3, 2, net, shortWeights, ku, kv, hom), "weights"},
        {"HomogeneousRowLength", check(3, 2, net, weights, ku, kv, shortHomRow), "homogeneousControlPoints"},
        {"HomogeneousRowCount", check(3, 2, net, weights, ku, kv, fewerHomRows), "homogeneousControlPoints"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.problem.has_value());
        EXPECT_NE(c.problem->find(c.mentions), std::string::npos) << *c.problem;
    }
    // Values are not judged: unordered knots and disagreeing caches are structurally sound.
    const std::vector<double> unordered{1, 0, 0, 0, 0, 0.5, 1, 1, 1};
    EXPECT_EQ(check(3, 2, net, weights, unordered, kv, std::vector(4, std::vector(5, Vec4d{}))),
              std::nullopt);
}

TEST(NURBSSurfaceConstruction, StoredFieldsAreKeptAsReadOnceStructurallySound) {
    const NURBSSurface source = unitSquare();
    // A cache that disagrees with the net and knots out of order: kept, evaluated as stored, and
    // reported by isValid.
    NURBSSurface::HomogeneousNet doubled = copiedNet(source.homogeneousControlPoints());
    doubled[1][1] = {2, 2, 0, 2};
    const NURBSSurface stored = NURBSSurfaceTestAccess::stored(source, {0, 1, 0, 1}, doubled, 1);
    EXPECT_EQ(stored.homogeneousControlPoints(), doubled);
    EXPECT_FALSE(stored.isValid());
    for (double u : {-1.0, 0.25, 0.5, 0.75, 2.0, nan}) {
        for (double v : {0.3, 0.7}) {
            stored.point(u, v);
            stored.pointAndNormal(u, v);
            stored.curvatureMagnitude(u, v);
        }
    }
    // A record that would let evaluation read outside its tables never becomes a surface, even if
    // a decoder forgot to ask structuralProblem first.
    EXPECT_THROW(NURBSSurfaceTestAccess::stored(source, copiedList(source.knotsU()),
                                                copiedNet(source.homogeneousControlPoints()), 12),
                 std::logic_error);
    NURBSSurface::HomogeneousNet ragged = copiedNet(source.homogeneousControlPoints());
    ragged[0].pop_back();
    EXPECT_THROW(NURBSSurfaceTestAccess::stored(source, copiedList(source.knotsU()), ragged, 1),
                 std::logic_error);
}

// ---------------------------------------------------------------------------------------------
// Span search and basis functions

TEST(NURBSSurfaceKernels, SpanSearchFindsTheNonEmptySpanAndClampsOutside) {
    const std::vector<double> knots{0, 0, 0, 1, 2, 3, 3, 3};  // degree 2, five points
    struct Case {
        double t;
        int64_t span;
    };
    const Case cases[] = {{0, 2}, {0.5, 2}, {1, 3}, {2.5, 4}, {3, 4}, {7, 4}, {-5, 2}};
    for (const Case& c : cases) EXPECT_EQ(surfacekernels::findSpan(knots.data(), 5, 2, c.t), c.span) << c.t;
    // An interior knot of multiplicity 2: the span of non-zero length starting at 1.
    const std::vector<double> doubled{0, 0, 0, 1, 1, 2, 2, 2};
    EXPECT_EQ(surfacekernels::findSpan(doubled.data(), 5, 2, 1.0), 4);
}

TEST(NURBSSurfaceKernels, SpanSearchEndsOnNaNAndOnDisorderedKnots) {
    const std::vector<double> knots{0, 0, 0, 1, 2, 3, 3, 3};
    // A NaN parameter takes the first midpoint, (p + n) / 2.
    EXPECT_EQ(surfacekernels::findSpan(knots.data(), 5, 2, nan), 3);
    // Knots no validated surface holds (as a damaged file could bring): the result still indexes a
    // span of the net.
    const std::vector<std::vector<double>> damaged{{0, 0, 0, 5, -1, 3, 3, 3},
                                                   {0, 0, nan, nan, nan, 3, 3, 3},
                                                   {0, 0, 3, 2, 1, 0, 3, 3},
                                                   {nan, nan, nan, nan, nan, nan, nan, nan}};
    for (const auto& k : damaged) {
        for (double t : {-1.0, 0.5, 1.5, 2.5, 4.0, nan, inf, -inf}) {
            const int64_t span = surfacekernels::findSpan(k.data(), 5, 2, t);
            EXPECT_GE(span, 2);
            EXPECT_LE(span, 4);
        }
    }
}

TEST(NURBSSurfaceKernels, BasisFunctionsSumToOneInBothForms) {
    const std::vector<double> knots{0, 0, 0, 0, 0.2, 0.45, 0.45, 0.8, 1, 1, 1, 1};  // degree 3, 8 points
    const surfacekernels::Direction<int64_t> d{knots.data(), 12, 8, 3, {0, 1}};
    for (double t = 0.0; t <= 1.0; t += 0.0625) {
        const int64_t span = surfacekernels::findSpan(d, t);
        double direct[10];
        double guarded[10];
        surfacekernels::basisFunctions<surfacekernels::KnotAccess::direct>(d, span, t, direct);
        surfacekernels::basisFunctions<surfacekernels::KnotAccess::guarded>(d, span, t, guarded);
        double sum = 0;
        for (int r = 0; r <= 3; ++r) {
            sum += direct[r];
            // On spans longer than the guard the two forms are the same arithmetic.
            EXPECT_EQ(direct[r], guarded[r]);
        }
        EXPECT_NEAR(sum, 1.0, 4 * std::numeric_limits<double>::epsilon()) << t;
    }
}

TEST(NURBSSurfaceKernels, BasisDerivativesOfAQuadraticBezier) {
    const std::vector<double> knots{0, 0, 0, 1, 1, 1};
    const surfacekernels::Direction<int64_t> d{knots.data(), 6, 3, 2, {0, 1}};
    double ders[3][10];
    surfacekernels::basisFunctionDerivatives<2>(d, surfacekernels::findSpan(d, 0.5), 0.5, ders);
    const double expected[3][3] = {{0.25, 0.5, 0.25}, {-1, 0, 1}, {2, -4, 2}};
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 3; ++r) EXPECT_EQ(ders[k][r], expected[k][r]) << k << ", " << r;
    }
    // Degree 1 has no second derivative: that row is zero.
    const std::vector<double> linear{0, 0, 1, 1};
    const surfacekernels::Direction<int64_t> line{linear.data(), 4, 2, 1, {0, 1}};
    double lineDers[3][10];
    surfacekernels::basisFunctionDerivatives<2>(line, 1, 0.3, lineDers);
    EXPECT_EQ(lineDers[1][0], -1.0);
    EXPECT_EQ(lineDers[1][1], 1.0);
    EXPECT_EQ(lineDers[2][0], 0.0);
    EXPECT_EQ(lineDers[2][1], 0.0);
}

// ---------------------------------------------------------------------------------------------
// Point evaluation

TEST(NURBSSurfaceEvaluation, BilinearPatchInterpolatesItsCorners) {
    const NURBSSurface square = unitSquare();
    EXPECT_EQ(square.point(0.25, 0.5), (Vec3d{0.25, 0.5, 0}));
    EXPECT_EQ(square.point(1, 1), (Vec3d{1, 1, 0}));
    EXPECT_EQ(square.point(0, 1), (Vec3d{0, 1, 0}));
    // Outside the ranges the end spans are extended, not clamped.
    expectNear(square.point(-1, 0.5), {-1, 0.5, 0}, 1e-15);
    expectNear(square.point(0.5, 3), {0.5, 3, 0}, 1e-15);
}

TEST(NURBSSurfaceEvaluation, EdgeRuleEvaluatesTheBoundaryOfTheNet) {
    // Unclamped u knots: the tensor-product sum at u = 2 is the midpoint of the first two columns,
    // but the edge rule answers with the first column itself. Beside the edge the column lies a
    // unit from the sum, not the same point, so the sum is the answer there.
    const NURBSSurface s(2, 1, {{{0, 0, 0}, {2, 0, 0}, {4, 0, 1}}, {{0, 1, 0}, {2, 1, 0}, {4, 1, 1}}},
                         {{1, 1, 1}, {1, 1, 1}}, {0, 1, 2, 3, 4, 5}, {0, 0, 1, 1}, 1e-9);
    ASSERT_EQ(s.parameterRangeU(), (ClosedRange{2, 3}));
    EXPECT_EQ(s.point(2, 0.5), (Vec3d{0, 0.5, 0}));
    expectNear(s.point(2 + 5e-11, 0.5), {1, 0.5, 0}, 1e-9);
    expectNear(s.point(2 + 2e-10, 0.5), {1, 0.5, 0}, 1e-9);
    // Corners are control points exactly.
    EXPECT_EQ(s.point(3, 1), (Vec3d{4, 1, 1}));

    const NURBSSurface twisted = surfacetest::twistedPatch();
    EXPECT_EQ(twisted.point(1 - 5e-11, 0.3), twisted.point(1, 0.3));
    EXPECT_NE(twisted.point(1 - 2e-10, 0.3), twisted.point(1, 0.3));
    EXPECT_EQ(twisted.point(0.7, 5e-11), twisted.point(0.7, 0));
}

TEST(NURBSSurfaceEvaluation, QuarterCylinderStaysOnItsCylinder) {
    const NURBSSurface cylinder = surfacetest::quarterCylinder();
    for (int i = 0; i <= 20; ++i) {
        for (int j = 0; j <= 4; ++j) {
            const Vec3d p = cylinder.point(i / 20.0, j / 4.0);
            EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 4e-16) << i << ", " << j;
            EXPECT_NEAR(p.z, j / 4.0, 2e-16);
        }
    }
}

TEST(NURBSSurfaceKernels, GuardedFormDropsTermsOfZeroLengthSpans) {
    // An end knot repeated beyond degree + 1 leaves a last span of zero length, which evaluation
    // reaches past the range end. The guarded (v) form gives zero terms there; the direct (u) form
    // divides by the zero knot sums.
    const std::vector<double> knots{0, 0, 1, 1, 1};  // degree 1, three points
    const surfacekernels::Direction<int64_t> d{knots.data(), 5, 3, 1, {0, 1}};
    const int64_t span = surfacekernels::findSpan(d, 1.5);
    ASSERT_EQ(span, 2);
    double guarded[10];
    double direct[10];
    surfacekernels::basisFunctions<surfacekernels::KnotAccess::guarded>(d, span, 1.5, guarded);
    surfacekernels::basisFunctions<surfacekernels::KnotAccess::direct>(d, span, 1.5, direct);
    EXPECT_EQ(guarded[0], 0.0);
    EXPECT_EQ(guarded[1], 0.0);
    EXPECT_FALSE(std::isfinite(direct[0]) && std::isfinite(direct[1]));
}

TEST(NURBSSurfaceEvaluation, ShortNetsEvaluateWithoutLeavingTheirTables) {
    // Degree 3 over two points per row, which the constructor accepts with the one-value range
    // 1 ... 1: every parameter must stay inside the knot and control tables (the sanitizers watch).
    const NURBSSurface s(3, 3, {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 1}}}, {{1, 1}, {1, 1}},
                         {0, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1}, 1e-9);
    ASSERT_EQ(s.parameterRangeU(), (ClosedRange{1, 1}));
    // Both ranges are the single value 1, so the lower edges answer first.
    EXPECT_EQ(s.point(1, 1), (Vec3d{0, 0, 0}));
    for (double u : {-1.0, 0.5, 1.0, 2.0, nan}) {
        for (double v : {-1.0, 0.5, 1.0, 2.0, nan}) {
            s.point(u, v);
            s.pointAndNormal(u, v);
            s.curvatureMagnitude(u, v);
        }
    }
}

TEST(NURBSSurfaceEvaluation, NonFiniteParametersReturnPromptly) {
    // NaN and infinite parameters must neither hang the span search nor read outside the tables.
    const NURBSSurface surfaces[] = {unitSquare(), surfacetest::randomSurface(3, 3, 8, 8, 1),
                                     surfacetest::randomSurface(5, 4, 7, 6, 2)};
    for (const NURBSSurface& s : surfaces) {
        for (double u : {nan, inf, -inf, 0.5}) {
            for (double v : {nan, inf, -inf, 0.2}) {
                if (u == 0.5 && v == 0.2) continue;
                s.point(u, v);
                s.partialDerivatives(u, v);
                s.secondDerivatives(u, v);
                s.pointAndNormal(u, v);
                s.curvatureMagnitude(u, v);
                const Vec3d n = s.normal(u, v);
                EXPECT_NEAR(length(n), 1.0, 1e-15);
            }
        }
    }
    const NURBSSurface square = unitSquare();
    EXPECT_TRUE(std::isnan(square.point(nan, 0.5).x));
    EXPECT_EQ(square.normal(nan, 0.2), (Vec3d{0, 0, 1}));
    EXPECT_EQ(square.pointAndNormal(nan, nan).normal, (Vec3d{0, 0, 1}));
}

// ---------------------------------------------------------------------------------------------
// Closedness, grids, copies

TEST(NURBSSurfaceEvaluation, ClosednessComparesTheOppositeEdges) {
    const NURBSSurface square = unitSquare();
    EXPECT_FALSE(square.isClosedInU());
    EXPECT_FALSE(square.isClosedInV(1e-9));
    // The edges lie 1 apart.
    EXPECT_TRUE(square.isClosedInU(2));
    EXPECT_FALSE(square.isClosedInU(0.999));
    // The default is the surface's own tolerance.
    EXPECT_TRUE(bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 1.5).isClosedInV());

    // Every row starts and ends at the same point with the same weight: a tube closed in u only.
    const NURBSSurface tube(2, 1,
                            {{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}},
                             {{1, 0, 2}, {0, 1, 2}, {-1, 0, 2}, {0, -1, 2}, {1, 0, 2}}},
                            {{1, 0.5, 1, 0.5, 1}, {1, 0.5, 1, 0.5, 1}}, {0, 0, 0, 0.3, 0.7, 1, 1, 1},
                            {0, 0, 1, 1}, 1e-9);
    EXPECT_TRUE(tube.isClosedInU());
    EXPECT_FALSE(tube.isClosedInV());
}

TEST(NURBSSurfaceEvaluation, SampleGridRunsInUOuterAndHandlesSmallCounts) {
    const NURBSSurface square = unitSquare();
    const std::vector<std::vector<Vec3d>> expected{
        {{0, 0, 0}, {0, 1, 0}}, {{0.5, 0, 0}, {0.5, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}};
    EXPECT_EQ(square.evenlySpacedPoints(3, 2), expected);
    EXPECT_TRUE(square.evenlySpacedPoints(0, 4).empty());
    EXPECT_EQ(square.evenlySpacedPoints(2, 0), (std::vector<std::vector<Vec3d>>(2)));
    // A single sample sits at the range start; negative counts give nothing.
    EXPECT_EQ(square.evenlySpacedPoints(1, 1), (std::vector<std::vector<Vec3d>>{{{0, 0, 0}}}));
    EXPECT_EQ(square.evenlySpacedPoints(1, 3),
              (std::vector<std::vector<Vec3d>>{{{0, 0, 0}, {0, 0.5, 0}, {0, 1, 0}}}));
    EXPECT_TRUE(square.evenlySpacedPoints(-3, 2).empty());
    EXPECT_EQ(square.evenlySpacedPoints(2, -1), (std::vector<std::vector<Vec3d>>(2)));
}

TEST(NURBSSurfaceEvaluation, KeptSampleGridsAreTheSurfacesPointsWhoeverAsksFirst) {
    // A waving rational surface over ranges that do not start at 0: each kept grid holds exactly
    // point(u_i, v_j), u outer, whichever thread asks first and however many ask at once; copies
    // share the grids, and a surface with grids equals one without.
    const double w = std::sqrt(2.0) / 2;
    const auto make = [w] {
        return NURBSSurface(2, 1, {{{1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}}, {{1, 0, 1}, {1, 1, 1.5}, {0, 1, 2}}},
                            {{1, w, 1}, {1, w, 1}}, {0.5, 0.5, 0.5, 2, 2, 2}, {-1, -1, 3, 3}, 1e-9);
    };
    const NURBSSurface surface = make();
    const NURBSSurface fresh = make();
    std::vector<std::thread> threads;
    std::vector<const std::vector<Vec3d>*> grids(8);
    for (std::size_t k = 0; k < grids.size(); ++k) {
        threads.emplace_back([&, k] { grids[k] = &surface.sampleGrid(k % 2 == 0 ? 4 : 7); });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t k = 0; k < grids.size(); ++k) {
        const int n = k % 2 == 0 ? 4 : 7;
        EXPECT_EQ(grids[k], &surface.sampleGrid(n));
        ASSERT_EQ(grids[k]->size(), static_cast<std::size_t>((n + 1) * (n + 1)));
        for (int i = 0; i <= n; ++i) {
            for (int j = 0; j <= n; ++j) {
                EXPECT_EQ((*grids[k])[i * (n + 1) + j], surface.point(0.5 + 1.5 * i / n, -1 + 4.0 * j / n));
            }
        }
    }
    const NURBSSurface copy = surface;
    EXPECT_EQ(&copy.sampleGrid(4), &surface.sampleGrid(4));
    EXPECT_EQ(fresh, surface);
    EXPECT_EQ(surface.scaled(2).sampleGrid(4)[5], surface.sampleGrid(4)[5] * 2.0);
}

TEST(NURBSSurfaceEvaluation, CopiesMadeBeforeAnyGridShareTheGridsMadeLater) {
    // A surface keeps nothing until it is first sampled, yet its copies, taken before that, find
    // the grids and derived data any of them made later, asked from several threads at once; a
    // surface made apart with equal fields keeps its own.
    const NURBSSurface surface = bilinear({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 1}, 0.5);
    const NURBSSurface first = surface;
    const NURBSSurface second = first;
    const NURBSSurface apart = bilinear({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 1}, 0.5);
    const std::vector<const NURBSSurface*> copies{&surface, &first, &second};
    std::vector<const std::vector<Vec3d>*> grids(6);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < grids.size(); ++k)
        threads.emplace_back([&, k] { grids[k] = &copies[k % copies.size()]->sampleGrid(3); });
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<Vec3d>* grid : grids) EXPECT_EQ(grid, grids.front());
    EXPECT_NE(&apart.sampleGrid(3), grids.front());
    EXPECT_EQ(apart.sampleGrid(3), *grids.front());

    static constexpr char kind = 0;
    const auto find = [](const NURBSSurface& s) {
        return s.findDerived<int>(&kind, [](int) { return true; });
    };
    const NURBSSurface late = bilinear({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 1}, 0.5);
    const NURBSSurface lateCopy = late;
    EXPECT_EQ(find(lateCopy), nullptr);
    const std::shared_ptr<const int> kept = late.keepDerived(&kind, std::make_shared<const int>(7));
    EXPECT_EQ(find(lateCopy), kept.get());
    EXPECT_EQ(find(apart), nullptr);
}

TEST(NURBSSurfaceEvaluation, DerivedDataIsKeptPerKindSharedByCopiesAndBounded) {
    // Two modules' kinds of data kept with one surface, from several threads at once: each finds
    // its own entries (the newest first), copies find them too, a kind keeps at most
    // maxDerivedEntries (the rest are handed back unkept), and the surface's value is untouched.
    const NURBSSurface surface = bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0.5);
    const NURBSSurface fresh = bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0.5);
    static constexpr char kindA = 0;
    static constexpr char kindB = 0;
    const auto findA = [&](const NURBSSurface& s, int key) {
        return s.findDerived<int>(&kindA, [key](int value) { return value / 100 == key; });
    };
    EXPECT_EQ(findA(surface, 1), nullptr);
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<const int>> handedBack(2 * NURBSSurface::maxDerivedEntries);
    for (std::size_t k = 0; k < handedBack.size(); ++k) {
        threads.emplace_back([&, k] {
            const int key = static_cast<int>(k);
            handedBack[k] = surface.keepDerived(k % 2 == 0 ? &kindA : &kindB, std::make_shared<const int>(100 * key + 7));
        });
    }
    for (std::thread& thread : threads) thread.join();
    const NURBSSurface copy = surface;
    int keptA = 0;
    int keptB = 0;
    for (std::size_t k = 0; k < handedBack.size(); ++k) {
        ASSERT_NE(handedBack[k], nullptr);
        EXPECT_EQ(*handedBack[k], 100 * static_cast<int>(k) + 7);
        const char* kind = k % 2 == 0 ? &kindA : &kindB;
        const int* found = copy.findDerived<int>(kind, [k](int value) { return value / 100 == static_cast<int>(k); });
        if (found == nullptr) continue;
        EXPECT_EQ(found, handedBack[k].get());
        ++(k % 2 == 0 ? keptA : keptB);
    }
    // Eight entries were offered, four of each kind: all kept.
    EXPECT_EQ(keptA, NURBSSurface::maxDerivedEntries);
    EXPECT_EQ(keptB, NURBSSurface::maxDerivedEntries);
    // A fifth of a kind is handed back unkept.
    const auto unkept = surface.keepDerived(&kindA, std::make_shared<const int>(9907));
    EXPECT_EQ(*unkept, 9907);
    EXPECT_EQ(findA(surface, 99), nullptr);
    // Another kind's entries are not the first kind's, even where the match would accept them.
    EXPECT_EQ(surface.findDerived<int>(&kindA, [](int value) { return value == 107; }), nullptr);
    EXPECT_EQ(fresh, surface);
    EXPECT_EQ(findA(fresh, 0), nullptr);
}

TEST(NURBSSurfaceEvaluation, BoundaryCurvesAreTheEdgesOfTheNet) {
    const NURBSSurface square = bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0.5);
    const NURBSCurve bottom = square.boundaryVMin();
    EXPECT_EQ(bottom.degree(), 1);
    EXPECT_EQ(bottom.controlPoints(), (std::vector<Vec3d>{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(bottom.knots(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(bottom.tolerance(), 1e-9);
    EXPECT_EQ(square.boundaryUMax().controlPoints(), (std::vector<Vec3d>{{1, 0, 0}, {1, 1, 0}}));

    // On a surface of different degrees and weights each edge takes its own direction's.
    const NURBSSurface s = surfacetest::randomSurface(3, 2, 5, 4, 17);
    const NURBSCurve uMin = s.boundaryUMin();
    const NURBSCurve vMax = s.boundaryVMax();
    EXPECT_EQ(uMin.degree(), 2);
    EXPECT_EQ(uMin.knots(), s.knotsV());
    EXPECT_EQ(uMin.controlPoints()[3], s.controlPoints()[3][0]);
    EXPECT_EQ(uMin.weights()[3], s.weights()[3][0]);
    EXPECT_EQ(vMax.degree(), 3);
    EXPECT_EQ(vMax.knots(), s.knotsU());
    EXPECT_EQ(vMax.controlPoints(), s.controlPoints().back());
    EXPECT_EQ(vMax.weights(), s.weights().back());
    EXPECT_EQ(s.boundaryUMax().controlPoints()[1], s.controlPoints()[1][4]);
    EXPECT_EQ(s.boundaryVMin().weights(), s.weights().front());
}

TEST(NURBSSurfaceEvaluation, ScaledAndTranslatedCopiesKeepWeightsAndKnots) {
    const NURBSSurface source = surfacetest::randomSurface(3, 2, 6, 5, 3);
    const NURBSSurface doubled = source.scaled(2);
    const NURBSSurface lifted = source.translated({0, 0, 1});
    for (const NURBSSurface* copy : {&doubled, &lifted}) {
        EXPECT_EQ(copy->weights(), source.weights());
        EXPECT_EQ(copy->knotsU(), source.knotsU());
        EXPECT_EQ(copy->knotsV(), source.knotsV());
        EXPECT_EQ(copy->degreeU(), 3);
        EXPECT_EQ(copy->tolerance(), 1e-9);
    }
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t j = 0; j < 6; ++j) {
            const Vec3d p = source.controlPoints()[i][j];
            EXPECT_EQ(doubled.controlPoints()[i][j], p * 2.0);
            EXPECT_EQ(lifted.controlPoints()[i][j], p + Vec3d(0, 0, 1));
        }
    }
    // Scaling and moving the net scales and moves every point.
    expectNear(doubled.point(0.3, 0.7), source.point(0.3, 0.7) * 2.0, 1e-15);
    expectNear(lifted.point(0.3, 0.7), source.point(0.3, 0.7) + Vec3d(0, 0, 1), 1e-15);
    EXPECT_EQ(bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0.25).scaled(1).tolerance(), 1e-9);
    EXPECT_EQ(unitSquare().translated({0, 0, 1}).point(0.25, 0.5), (Vec3d{0.25, 0.5, 1}));
}

}  // namespace
}  // namespace zintrel::nurbssurfacetests
