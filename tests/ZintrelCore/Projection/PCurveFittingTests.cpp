#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/HintTestSupport.hpp"
#include "ZintrelCore/Geometry/CurveInterpolation.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"

namespace zintrel::pcurvefittingtests {
namespace {

using errortest::thrownCase;
using hinttest::arc;
using hinttest::expectNear;
using hinttest::extrudedFace;
using hinttest::HintedFace;
using hinttest::pi;
using hinttest::planarFace;
using hinttest::revolvedFace;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const Axis zAxis{{0, 0, 0}, {0, 0, 1}};

// ---------------------------------------------------------------------------------------------
// Curves lying exactly on faces. Affine maps of control points keep a rational curve exact, and
// these keep the surfaces: a shear z += a·x + b·y keeps every cylinder about z (a circle becomes an
// ellipse on it); a boost in the (x, w) plane, w the cone's radius at the height, keeps the cone
// x² + y² = w² (a circle becomes a conic on it).

NURBSCurve withControlPoints(const NURBSCurve& curve, std::vector<Vec3d> points) {
    return NURBSCurve(curve.degree(), std::move(points), curve.weights(), curve.knots(), curve.tolerance());
}

// The arc of `radius` about `center` in the plane normal to `normal`, angles in the makers' frame.
NURBSCurve planarArc(Vec3d center, double radius, double fromDegrees, double toDegrees, Vec3d normal) {
    return NURBSCurve::arc(center, radius, Angle::deg(fromDegrees), Angle::deg(toDegrees),
                           Plane{normal, center}, hinttest::tolerance);
}

// A horizontal arc about (cx, cy, cz) sheared by z += a·(x − cx) + b·(y − cy).
NURBSCurve shearedArc(Vec3d center, double radius, double fromDegrees, double toDegrees, double a, double b) {
    const NURBSCurve arc = planarArc(center, radius, fromDegrees, toDegrees, {0, 0, 1});
    std::vector<Vec3d> points = copiedList(arc.controlPoints());
    for (Vec3d& p : points) p.z += a * (p.x - center.x) + b * (p.y - center.y);
    return withControlPoints(arc, std::move(points));
}

// A horizontal arc at height z on the cone about z whose radius is w = slope·z + offset, boosted
// by velocity beta in the (x, w) plane.
NURBSCurve boostedConeArc(double z, double slope, double offset, double fromDegrees, double toDegrees,
                          double beta) {
    const NURBSCurve arc = planarArc({0, 0, z}, slope * z + offset, fromDegrees, toDegrees, {0, 0, 1});
    const double gamma = 1 / std::sqrt(1 - beta * beta);
    std::vector<Vec3d> points = copiedList(arc.controlPoints());
    for (Vec3d& p : points) {
        const double w = slope * p.z + offset;
        const double x = gamma * (p.x - beta * w);
        const double boostedW = gamma * (w - beta * p.x);
        p = {x, p.y, (boostedW - offset) / slope};
    }
    return withControlPoints(arc, std::move(points));
}

struct CurveOnFace {
    HintedFace face;
    NURBSCurve curve;
    bool crossesSeam;
};

const CurveElementType meridian = arc({0, 0, 0}, 1.5, 270, 90, {0, -1, 0});
const CurveElementType coneLine = CurveElementType::Line{{1, 0, 0}, {2, 0, 1}};
const CurveElementType cylinderLine = CurveElementType::Line{{1, 0, 0}, {1, 0, 2}};
const Vec3d sphereTilt = normalize(Vec3d{0, -0.5, 1});
const double draftSlope = std::tan(Angle::deg(10).radians());
const double stripSlope = std::tan(Angle::deg(-20).radians());
const Vec3d stripNormal = normalize(Vec3d{1, 0, -2 * stripSlope});

HintedFace planeFace() {
    return planarFace("Plane", {1, 2, 3}, {2, 0, 0}, {0, 0.6, 0.8}, {-1, 3}, {2, 4.5});
}
const Vec3d planeCentre = Vec3d{1, 2, 3} + Vec3d{1, 0, 0} + Vec3d{0, 0.6, 0.8} * 3.25;
const Vec3d planeNormal{0, -0.8, 0.6};

HintedFace draftedStrip() {
    return extrudedFace("DraftedStrip", CurveElementType::Line{{2, 0, 0}, {2, 3, 0}}, {0, 0, 2},
                        Angle::deg(-20), Vec3d{0, 1, 0});
}

// Curves on each kind of face (none through a pole or an apex) that stay within one rational piece
// of the face's arcs and are one piece themselves: their (u, v) are smooth functions of the curve
// parameter.
std::vector<CurveOnFace> smoothCurvesOnFaces() {
    return {
        {planeFace(), planarArc(planeCentre, 0.9, 20, 100, planeNormal), false},
        {extrudedFace("Cylinder", arc({1, 2, 3}, 2, 30, 250, {0, 0, 1}), {0, 0, 4}),
         shearedArc({1, 2, 5}, 2, 40, 100, 0.3, 0.2), false},
        {revolvedFace("RevolvedCylinder", cylinderLine, zAxis, Angle::deg(300)),
         shearedArc({0, 0, 1}, 1, 10, 70, 0.3, 0.2), false},
        {revolvedFace("Sphere", meridian, zAxis, Angle::rad(2 * pi)),
         planarArc({0, 0, 0}, 1.5, 10, 80, sphereTilt), false},
        {revolvedFace("SphereTurnedBackwards", meridian, zAxis, Angle::deg(-270)),
         planarArc({0, 0, 0}, 1.5, 280, 350, sphereTilt), false},
        {revolvedFace("Cone", coneLine, zAxis, Angle::rad(2 * pi)), boostedConeArc(0.5, 1, 1, 10, 70, 0.2),
         false},
        {revolvedFace("ConeTurnedBackwards", coneLine, zAxis, Angle::deg(-100)),
         boostedConeArc(0.5, 1, 1, -40, -5, 0.1), false},
        {extrudedFace("DraftedCone", arc({0, 0, 0}, 2, 0, 270, {0, 0, 1}), {0, 0, 3}, Angle::deg(10)),
         boostedConeArc(1.5, 2 * draftSlope, 2, 10, 80, 0.1), false},
        {draftedStrip(), planarArc({2 + 2 * stripSlope, 1, 1}, 0.4, 0, 80, stripNormal), false},
        // The circle maker's parameter law (two half circles), not that of equal quarter arcs.
        {hinttest::circleMakerWall("WallOfTheCircleMaker", Angle::zero()),
         shearedArc({0, 0, 1.5}, 2, 20, 75, 0.3, 0.2), false},
    };
}

// Wider curves that pass joints of the face's arcs or of their own (the seam of a full turn is
// such a joint too): there the (u, v) keep their slope but change their bending abruptly.
std::vector<CurveOnFace> curvesAcrossJoints() {
    return {
        {planeFace(), planarArc(planeCentre, 0.9, 20, 300, planeNormal), false},
        {extrudedFace("Cylinder", arc({1, 2, 3}, 2, 30, 250, {0, 0, 1}), {0, 0, 4}),
         shearedArc({1, 2, 5}, 2, 60, 220, 0.3, 0.2), false},
        {revolvedFace("Sphere", meridian, zAxis, Angle::rad(2 * pi)),
         planarArc({0, 0, 0}, 1.5, 40, 160, sphereTilt), false},
        {revolvedFace("ConeTurnedBackwards", coneLine, zAxis, Angle::deg(-100)),
         boostedConeArc(0.5, 1, 1, -80, -15, 0.2), false},
        {extrudedFace("DraftedCone", arc({0, 0, 0}, 2, 0, 270, {0, 0, 1}), {0, 0, 3}, Angle::deg(10)),
         boostedConeArc(1.5, 2 * draftSlope, 2, 30, 240, 0.1), false},
        {draftedStrip(), planarArc({2 + 2 * stripSlope, 1, 1}, 0.4, 0, 300, stripNormal), false},
        {extrudedFace("FullCylinder", arc({0, 0, 0}, 1, 0, 360, {0, 0, 1}), {0, 0, 2}),
         shearedArc({0, 0, 1}, 1, -60, 60, 0.3, 0.2), true},
        {revolvedFace("FullSphere", meridian, zAxis, Angle::rad(2 * pi)),
         planarArc({0, 0, 0}, 1.5, -50, 50, normalize(Vec3d{0, -0.5, 0.866})), true},
        {revolvedFace("FullTurnBackwards", cylinderLine, zAxis, Angle::rad(-2 * pi)),
         shearedArc({0, 0, 1}, 1, -60, 60, 0.3, 0.2), true},
    };
}

std::vector<CurveOnFace> allCurvesOnFaces() {
    std::vector<CurveOnFace> all = smoothCurvesOnFaces();
    for (CurveOnFace& c : curvesAcrossJoints()) all.push_back(std::move(c));
    return all;
}

const CurveOnFace& curveOnFace(const std::vector<CurveOnFace>& curves, const std::string& name) {
    for (const CurveOnFace& c : curves) {
        if (c.face.name == name) return c;
    }
    throw std::invalid_argument("no face " + name);
}

// Between samples a cubic through them cannot follow an abrupt change of bending: for these
// unit-sized curves, sampled 81 times at most, the curve and the face part by up to this much there
// (model units), whatever the tolerance.
constexpr double jointInterpolationError = 2e-4;

// The surface at the pcurve's (u, v); on a face closed in u, u is taken modulo the u range.
Vec3d pointOnFace(const NURBSSurface& surface, Vec2d uv, bool periodic) {
    const ClosedRange ru = surface.parameterRangeU();
    if (periodic && uv.x > ru.upper) uv.x -= ru.width();
    if (periodic && uv.x < ru.lower) uv.x += ru.width();
    return surface.point(uv.x, uv.y);
}

// The largest distance between the 3D curve and the face at the pcurve's (u, v), both taken at the
// same fractions of their ranges (what the pcurve promises: the same parameter, the same point).
double maxDeviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface,
                    const std::vector<double>& fractions, bool periodic) {
    const ClosedRange range = curve.parameterRange();
    const ClosedRange pcurveRange = pcurve.parameterRange();
    double worst = 0;
    for (const double f : fractions) {
        const Vec3d onFace =
            pointOnFace(surface, pcurve.point(pcurveRange.lower + pcurveRange.width() * f), periodic);
        worst = std::max(worst, length(curve.point(range.lower + range.width() * f) - onFace));
    }
    return worst;
}

std::vector<double> evenFractions(int intervals) {
    std::vector<double> fractions;
    for (int i = 0; i <= intervals; ++i) fractions.push_back(static_cast<double>(i) / intervals);
    return fractions;
}

// The fractions of the curve's range at which the pcurve paths sample it.
std::vector<double> sampleFractions(const NURBSCurve& curve, double tolerance) {
    const ClosedRange range = curve.parameterRange();
    std::vector<double> fractions;
    for (const double t : generateAdaptiveSampleParams(curve, tolerance / 2)) {
        fractions.push_back((t - range.lower) / range.width());
    }
    return fractions;
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST(PCurveError, DescribesItsCases) {
    using E = PCurveError;
    EXPECT_EQ(E(E::CannotAchieveTolerance{1.5e-05, 1e-06}).description(),
              "Cannot achieve tolerance: max error 1.5e-05, required 1e-06");
    EXPECT_EQ(E(E::InversionFailed{{1, 2.5, -3}}).description(),
              "Failed to invert point (1.0, 2.5, -3.0) to UV");
    EXPECT_EQ(E(E::NotIsoParameterCurve{0.25, 1e-07}).description(),
              "Curve is not an iso-parameter line: midpoint deviates by 0.25, tolerance is 1e-07");
    EXPECT_EQ(E(E::InsufficientSamples{}).description(), "Insufficient samples for pcurve fitting");
    EXPECT_STREQ(E(E::InsufficientSamples{}).what(), "Insufficient samples for pcurve fitting");
    EXPECT_EQ(E(E::NotIsoParameterCurve{0.25, 1e-07}), E(E::NotIsoParameterCurve{0.25, 1e-07}));
    EXPECT_FALSE(E(E::CannotAchieveTolerance{nan, 1}) == E(E::CannotAchieveTolerance{nan, 1}));
    EXPECT_FALSE(E(E::InsufficientSamples{}) == E(E::InversionFailed{{0, 0, 0}}));
}

// ---------------------------------------------------------------------------------------------
// Sample placement

TEST(GenerateAdaptiveSampleParams, StraightLineGivesTheElevenStations) {
    const NURBSCurve line = NURBSCurve::line({0, 0, 0}, {3, 4, 0}, 1e-9);
    const std::vector<double> expected{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1};
    EXPECT_EQ(generateAdaptiveSampleParams(line, 1e-6), expected);
}

TEST(GenerateAdaptiveSampleParams, SplitsEachTenthByItsCurvature) {
    // A unit circle bends by curvature 1 everywhere. Chords of parameter length √(8·tol) stray tol
    // from it: 0.1 / √(8·2e-4) = 2.5 gives 3 chords per tenth; at tol 1e-6 the count caps at 8; at a
    // tolerance above the curvature nothing is added.
    const NURBSCurve circle = NURBSCurve::circle(1, std::nullopt, 1e-9);
    struct Case {
        double tolerance;
        int chordsPerTenth;
    };
    for (const Case c : {Case{2, 1}, Case{2e-4, 3}, Case{1e-6, 8}, Case{1e-300, 8}}) {
        SCOPED_TRACE(c.tolerance);
        const std::vector<double> params = generateAdaptiveSampleParams(circle, c.tolerance);
        ASSERT_EQ(params.size(), static_cast<std::size_t>(10 * c.chordsPerTenth + 1));
        for (int j = 0; j < 10; ++j) {
            const double from = j / 10.0;
            const double to = (j + 1) / 10.0;
            for (int l = 0; l < c.chordsPerTenth; ++l) {
                EXPECT_EQ(params[j * c.chordsPerTenth + l],
                          from + (static_cast<double>(l) / c.chordsPerTenth) * (to - from));
            }
        }
        EXPECT_EQ(params.back(), 1);
    }
}

TEST(GenerateAdaptiveSampleParams, CoversTheCurvesOwnRange) {
    // An interpolated curve on [2, 7]: ascending, from exactly 2 to exactly 7.
    const NURBSCurve curve = NURBSCurve::interpolating({{0, 0, 0}, {1, 2, 0}, {3, -1, 1}, {4, 0, 0}},
                                                       std::vector<double>{2, 3, 5, 7}, 3, 1e-9);
    const std::vector<double> params = generateAdaptiveSampleParams(curve, 1e-4);
    EXPECT_EQ(params.front(), 2);
    EXPECT_EQ(params.back(), 7);
    EXPECT_TRUE(std::is_sorted(params.begin(), params.end()));
    EXPECT_GT(params.size(), 11u);
}

TEST(GenerateAdaptiveSampleParams, TinySpanFallsBackToTheUniformStations) {
    // The range is a thousandth of the tolerance long: everything after lo is a near-duplicate.
    const NURBSCurve tiny(1, {{0, 0, 0}, {1, 0, 0}}, {1, 1}, {5, 5, 5 + 1e-12, 5 + 1e-12}, 1e-9);
    const std::vector<double> params = generateAdaptiveSampleParams(tiny, 1e-6);
    ASSERT_EQ(params.size(), 11u);
    EXPECT_EQ(params.front(), 5);
    EXPECT_EQ(params.back(), 5 + 1e-12);
    EXPECT_EQ(params[5], 5 + ((5 + 1e-12) - 5) * 0.5);
}

TEST(GenerateAdaptiveSampleParams, RefusesAToleranceThatIsNotPositive) {
    // No chord is short enough for a tolerance of 0 (the count would be infinite).
    const NURBSCurve circle = NURBSCurve::circle(1, std::nullopt, 1e-9);
    for (const double tolerance : {0.0, -0.0, -1e-6, -inf, nan}) {
        SCOPED_TRACE(tolerance);
        EXPECT_EQ(thrownCase<PCurveError>([&] { generateAdaptiveSampleParams(circle, tolerance); }),
                  PCurveError::Case{PCurveError::InsufficientSamples{}});
    }
}

// ---------------------------------------------------------------------------------------------
// Interpolation with degree fallback

std::vector<Vec2d> wavePoints(int count) {
    std::vector<Vec2d> points;
    for (int i = 0; i < count; ++i) points.push_back({i * 0.1, std::sin(i * 0.7)});
    return points;
}

TEST(FitPCurveWithFallback, InterpolatesAtTheTargetDegreeAsFarAsThePointsAllow) {
    struct Case {
        int points;
        int64_t targetDegree;
        int64_t expectedDegree;
    };
    const Case cases[] = {{5, 3, 3}, {3, 3, 2},  {2, 3, 1},
                          {6, 0, 1}, {6, -4, 1}, {12, std::numeric_limits<int64_t>::max(), 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.points << " points, target " << c.targetDegree);
        const std::vector<Vec2d> points = wavePoints(c.points);
        std::vector<double> params;
        for (int i = 0; i < c.points; ++i) params.push_back(static_cast<double>(i) / (c.points - 1));
        const NURBSCurve2D pcurve = fitPCurveWithFallback(points, params, c.targetDegree, 1e-7);
        EXPECT_EQ(pcurve.degree(), c.expectedDegree);
        EXPECT_EQ(pcurve.tolerance(), 1e-7);
        for (int i = 0; i < c.points; ++i) expectNear(pcurve.point(params[i]), points[i], 1e-12);
    }
}

TEST(FitPCurveWithFallback, LowersTheDegreeWhenTheSystemIsSingular) {
    // The second parameter sits 1e-13 after the first: at degree 2 its basis row barely differs from
    // the first row and elimination meets a pivot below 1e-12; the polyline has no system to solve.
    const std::vector<Vec2d> points{{0, 0}, {0.5, 1}, {1, 0}};
    const std::vector<double> params{0, 1e-13, 1};
    EXPECT_EQ(thrownCase<InterpolationError>([&] { NURBSCurve2D::interpolating(points, params, 2, 1e-9); }),
              InterpolationError::Case{InterpolationError::SingularSystem{}});
    EXPECT_EQ(fitPCurveWithFallback(points, params, 3, 1e-9).degree(), 1);
}

TEST(FitPCurveWithFallback, TheFailureAtDegreeOnePropagates) {
    using IE = InterpolationError;
    EXPECT_EQ(thrownCase<IE>([] {
                  fitPCurveWithFallback(wavePoints(4), {0, 0.5, 0.5, 1}, 3, 1e-9);
              }),
              IE::Case{IE::InvalidParameters{}});
    EXPECT_EQ(thrownCase<IE>([] {
                  fitPCurveWithFallback(wavePoints(4), {0, 0.5, 1}, 3, 1e-9);
              }),
              IE::Case{IE::ParameterCountMismatch{}});
    EXPECT_EQ(thrownCase<IE>([] { fitPCurveWithFallback(wavePoints(1), {0}, 3, 1e-9); }),
              IE::Case{IE::InsufficientPoints{}});
    EXPECT_EQ(thrownCase<IE>([] { fitPCurveWithFallback({}, {}, 3, 1e-9); }),
              IE::Case{IE::InsufficientPoints{}});
}

// ---------------------------------------------------------------------------------------------
// Numerical path

// Each sample is inverted only until it lies within the tolerance, and a cubic spline through
// values off by up to that much strays at most about one and a half times as far between them.
constexpr double numericalSampleSpread = 2;

TEST(InvertCurveToUVNewton, FindsThePCurveOnATwistedPatch) {
    // On (u, v, u·v) the cubic (s, s², s³) has the pcurve (s, s²), which a cubic holds exactly.
    const NURBSSurface patch(1, 1, {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 1}}}, {{1, 1}, {1, 1}},
                             {0, 0, 1, 1}, {0, 0, 1, 1}, 1e-9);
    const NURBSCurve cubic(3, {{0, 0, 0}, {1.0 / 3, 0, 0}, {2.0 / 3, 1.0 / 3, 0}, {1, 1, 1}}, {1, 1, 1, 1},
                           {0, 0, 0, 0, 1, 1, 1, 1}, 1e-9);
    const double tolerance = 1e-7;
    const NURBSCurve2D pcurve = invertCurveToUVNewton(cubic, patch, tolerance, 3);
    for (const double s : evenFractions(200)) expectNear(pcurve.point(s), {s, s * s}, 1e-6);
    EXPECT_LE(maxDeviation(pcurve, cubic, patch, evenFractions(2000), false),
              numericalSampleSpread * tolerance);
}

TEST(InvertCurveToUVNewton, ReproducesCurvesOnEveryKindOfFace) {
    // Checked far more densely than the fit verifies itself (51 fractions).
    const double tolerance = 1e-6;
    for (const CurveOnFace& c : smoothCurvesOnFaces()) {
        SCOPED_TRACE(c.face.name);
        const NURBSCurve2D pcurve = invertCurveToUVNewton(c.curve, c.face.surface, tolerance, 3);
        EXPECT_LE(maxDeviation(pcurve, c.curve, c.face.surface, evenFractions(2000), false),
                  numericalSampleSpread * tolerance);
    }
}

TEST(InvertCurveToUVNewton, AcrossJointsMeetsItsOwnCheck) {
    // What the fit promises: within ten tolerances at its 51 check fractions after the refits.
    const double tolerance = 1e-5;
    for (const CurveOnFace& c : curvesAcrossJoints()) {
        if (c.crossesSeam) continue;  // the numerical path keeps (u, v) inside the ranges
        SCOPED_TRACE(c.face.name);
        const NURBSCurve2D pcurve = invertCurveToUVNewton(c.curve, c.face.surface, tolerance, 3);
        EXPECT_LE(maxDeviation(pcurve, c.curve, c.face.surface, evenFractions(50), false), 10 * tolerance);
        EXPECT_LE(maxDeviation(pcurve, c.curve, c.face.surface, evenFractions(2000), false),
                  jointInterpolationError);
    }
}

TEST(InvertCurveToUVNewton, ReportsTheFirstSampleOffTheSurface) {
    const NURBSSurface square(1, 1, {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}}, {{1, 1}, {1, 1}},
                              {0, 0, 1, 1}, {0, 0, 1, 1}, 1e-9);
    const NURBSCurve above = NURBSCurve::line({0.2, 0.2, 1}, {0.8, 0.5, 1}, 1e-9);
    try {
        invertCurveToUVNewton(above, square, 1e-6, 3);
        ADD_FAILURE() << "no error";
    } catch (const PCurveError& error) {
        EXPECT_EQ(error.value(), (PCurveError::Case{PCurveError::InversionFailed{{0.2, 0.2, 1}}}));
        EXPECT_EQ(error.description(), "Failed to invert point (0.2, 0.2, 1.0) to UV");
    }
}

TEST(InvertCurveToUVNewton, AcceptsUpToTenTolerancesAfterTheRefits) {
    // A line hovering h above the unit square: every sample inverts (h < 100·tol) onto the foot
    // point, so the pcurve strays exactly h. Within ten tolerances the last refit is accepted, beyond
    // them the error carries the deviation and the tolerance itself.
    const NURBSSurface square(1, 1, {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}}, {{1, 1}, {1, 1}},
                              {0, 0, 1, 1}, {0, 0, 1, 1}, 1e-9);
    const double tolerance = 1e-6;
    const auto hovering = [](double h) { return NURBSCurve::line({0.1, 0.2, h}, {0.9, 0.7, h}, 1e-9); };
    const NURBSCurve2D accepted = invertCurveToUVNewton(hovering(5 * tolerance), square, tolerance, 3);
    expectNear(accepted.point(0.5), {0.5, 0.45}, 1e-12);

    const auto failure = thrownCase<PCurveError>(
        [&] { invertCurveToUVNewton(hovering(50 * tolerance), square, tolerance, 3); });
    ASSERT_TRUE(failure.has_value());
    const auto* cannot = std::get_if<PCurveError::CannotAchieveTolerance>(&*failure);
    ASSERT_NE(cannot, nullptr);
    EXPECT_NEAR(cannot->maxError, 50 * tolerance, 1e-15);
    EXPECT_EQ(cannot->required, tolerance);
}

TEST(InvertCurveToUVNewton, NeedsAPositiveToleranceAndACurveWithLength) {
    const NURBSSurface square(1, 1, {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}}, {{1, 1}, {1, 1}},
                              {0, 0, 1, 1}, {0, 0, 1, 1}, 1e-9);
    const NURBSCurve line = NURBSCurve::line({0.1, 0.2, 0}, {0.9, 0.7, 0}, 1e-9);
    const PCurveError::Case insufficient = PCurveError::InsufficientSamples{};
    for (const double tolerance : {0.0, -1e-6, nan}) {
        SCOPED_TRACE(tolerance);
        EXPECT_EQ(thrownCase<PCurveError>([&] { invertCurveToUVNewton(line, square, tolerance, 3); }),
                  insufficient);
    }
    // A curve whose parameter range is a single value has no fractions to fit against.
    const NURBSCurve point(1, {{0.5, 0.5, 0}, {0.6, 0.5, 0}}, {1, 1}, {3, 3, 3, 3}, 1e-9);
    EXPECT_EQ(thrownCase<PCurveError>([&] { invertCurveToUVNewton(point, square, 1e-6, 3); }), insufficient);
    // A curve of non-numbers does not invert.
    const NURBSCurve lost = NURBSCurve::line({nan, 0.2, 0}, {0.9, 0.7, 0}, 1e-9);
    const auto failure = thrownCase<PCurveError>([&] { invertCurveToUVNewton(lost, square, 1e-6, 3); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(std::holds_alternative<PCurveError::InversionFailed>(*failure));
}

// ---------------------------------------------------------------------------------------------
// Analytic path

TEST(InvertCurveToUVAnalytical, PassesThroughTheFacesOwnParametersAtEverySample) {
    // At the sampled fractions the pcurve holds the exact parameters of the face (those of its
    // rational arcs, drafts and turning sense), so the face leads back onto the curve there.
    const double tolerance = 1e-6;
    for (const CurveOnFace& c : allCurvesOnFaces()) {
        SCOPED_TRACE(c.face.name);
        const NURBSCurve2D pcurve =
            invertCurveToUVAnalytical(c.curve, c.face.surface, c.face.hint, tolerance, 3, true);
        EXPECT_LE(
            maxDeviation(pcurve, c.curve, c.face.surface, sampleFractions(c.curve, tolerance), c.crossesSeam),
            1e-9);
    }
}

TEST(InvertCurveToUVAnalytical, ReproducesTheCurveBetweenSamples) {
    const double tolerance = 1e-6;
    const auto expectWithin = [&](const std::vector<CurveOnFace>& curves, double bound) {
        for (const CurveOnFace& c : curves) {
            SCOPED_TRACE(c.face.name);
            const NURBSCurve2D pcurve =
                invertCurveToUVAnalytical(c.curve, c.face.surface, c.face.hint, tolerance, 3, true);
            EXPECT_LE(maxDeviation(pcurve, c.curve, c.face.surface, evenFractions(2000), c.crossesSeam),
                      bound);
        }
    };
    expectWithin(smoothCurvesOnFaces(), tolerance);
    expectWithin(curvesAcrossJoints(), jointInterpolationError);
}

TEST(InvertCurveToUVAnalytical, PlanarPCurveIsTheProjectionScaledToTheRanges) {
    // The rectangle 10 × 5 from (1, 2, 3) along +X and +Y (axes given at other lengths): the line
    // from (2, 3, 3) to (10, 6, 3) projects to (1, 1) → (9, 4), so its pcurve runs (0.1, 0.2) →
    // (0.9, 0.8), straight and in step with the line.
    const HintedFace plane = planarFace("Plane", {1, 2, 3}, {2, 0, 0}, {0, 3, 0}, {0, 10}, {0, 5});
    const NURBSCurve line = NURBSCurve::line({2, 3, 3}, {10, 6, 3}, 1e-9);
    for (const int64_t degree : {int64_t{1}, int64_t{3}}) {
        SCOPED_TRACE(degree);
        const NURBSCurve2D pcurve =
            invertCurveToUVAnalytical(line, plane.surface, plane.hint, 1e-6, degree, true);
        EXPECT_EQ(pcurve.degree(), degree);
        for (const double f : evenFractions(100))
            expectNear(pcurve.point(f), {0.1 + 0.8 * f, 0.2 + 0.6 * f}, 1e-14);
        for (const double w : pcurve.weights()) EXPECT_EQ(w, 1);
    }
}

TEST(InvertCurveToUVAnalytical, UnwrapsOnlyWhenAsked) {
    // Across the seam of a full cylinder the face's u jumps from near 1 to near 0: unwrapped, the
    // pcurve runs on past 1; not unwrapped, its samples jump back by a whole range.
    const std::vector<CurveOnFace> curves = curvesAcrossJoints();
    const CurveOnFace& c = curveOnFace(curves, "FullCylinder");
    const std::vector<double> fractions = sampleFractions(c.curve, 1e-6);
    const auto largestStep = [&](const NURBSCurve2D& pcurve) {
        double largest = 0;
        for (std::size_t i = 1; i < fractions.size(); ++i) {
            largest =
                std::max(largest, std::abs(pcurve.point(fractions[i]).x - pcurve.point(fractions[i - 1]).x));
        }
        return largest;
    };
    const NURBSCurve2D unwrapped =
        invertCurveToUVAnalytical(c.curve, c.face.surface, c.face.hint, 1e-6, 3, true);
    EXPECT_LT(largestStep(unwrapped), 0.05);
    // From −60° (u in the last quarter of the range) round to 60° (past its end).
    EXPECT_GT(unwrapped.point(0).x, 0.75);
    EXPECT_LT(unwrapped.point(0).x, 1);
    EXPECT_GT(unwrapped.point(1).x, 1);
    EXPECT_LT(unwrapped.point(1).x, 1.25);
    const NURBSCurve2D raw = invertCurveToUVAnalytical(c.curve, c.face.surface, c.face.hint, 1e-6, 1, false);
    EXPECT_GT(largestStep(raw), 0.9);
}

TEST(InvertCurveToUVAnalytical, ClosedCircleFromTheSeamStaysInsideTheRange) {
    // An iso-circle at mid-height starting on the seam, once each way round: forwards u runs 0 → 1,
    // backwards 1 → 0 (not 0 → −1, off the face's parameter range).
    const HintedFace cylinder = extrudedFace("FullCylinder", arc({0, 0, 0}, 1, 0, 360, {0, 0, 1}), {0, 0, 2});
    struct Case {
        const char* name;
        double toDegrees;
        double startU;
    };
    for (const Case c : {Case{"Forwards", 360, 0}, Case{"Backwards", -360, 1}}) {
        SCOPED_TRACE(c.name);
        const NURBSCurve circle = planarArc({0, 0, 1}, 1, 0, c.toDegrees, {0, 0, 1});
        const NURBSCurve2D pcurve =
            invertCurveToUVAnalytical(circle, cylinder.surface, cylinder.hint, 1e-6, 3, true);
        for (const double f : evenFractions(100)) {
            const Vec2d uv = pcurve.point(f);
            EXPECT_GE(uv.x, -1e-9);
            EXPECT_LE(uv.x, 1 + 1e-9);
            EXPECT_NEAR(uv.y, 0.5, 1e-12);
        }
        EXPECT_NEAR(pcurve.point(0).x, c.startU, 1e-9);
        EXPECT_NEAR(pcurve.point(1).x, 1 - c.startU, 1e-9);
        EXPECT_LE(maxDeviation(pcurve, circle, cylinder.surface, evenFractions(2000), false), 1e-5);
    }
}

TEST(InvertCurveToUVAnalytical, NeverUnwrapsFacesWithoutASeam) {
    // A polyline that leaves the face between its ends: only its first and last stations invert,
    // at u 0.1 and 0.9. On a face without a seam that jump is the curve's, not a wrap-around.
    const std::vector<Vec3d> corners{{0.1, 0.5, 0}, {0.1, 0.5, 1}, {0.9, 0.5, 1}, {0.9, 0.5, 0}};
    const NURBSCurve polyline(1, corners, {1, 1, 1, 1}, {0, 0, 1.0 / 3, 2.0 / 3, 1, 1}, 1e-9);
    const std::vector<HintedFace> faces{
        planarFace("Plane", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 1}),
        extrudedFace("Strip", CurveElementType::Line{{0, 0.5, 0}, {1, 0.5, 0}}, {0, 0, -1}),
    };
    for (const HintedFace& face : faces) {
        SCOPED_TRACE(face.name);
        const NURBSCurve2D pcurve =
            invertCurveToUVAnalytical(polyline, face.surface, face.hint, 1e-6, 3, true);
        EXPECT_NEAR(pcurve.point(0).x, 0.1, 1e-12);
        EXPECT_NEAR(pcurve.point(1).x, 0.9, 1e-12);
    }
    // A 270° revolution has no seam either: the circle's samples beyond the face are skipped, and
    // its end (back at angle 0) stays at u = 0 instead of moving to a u the face does not have.
    const HintedFace partial =
        revolvedFace("Partial", CurveElementType::Line{{1, 0, 0}, {1, 0, 2}}, zAxis, Angle::deg(270));
    const NURBSCurve circle = planarArc({0, 0, 1}, 1, 0, 360, {0, 0, 1});
    const NURBSCurve2D pcurve =
        invertCurveToUVAnalytical(circle, partial.surface, partial.hint, 1e-6, 1, true);
    EXPECT_NEAR(pcurve.point(1).x, 0, 1e-9);
}

TEST(InvertCurveToUVAnalytical, AFullTurnBackwardsIsPeriodicToo) {
    // A revolution by −2π has a seam like one by 2π: across it the pcurve continues.
    const std::vector<CurveOnFace> curves = curvesAcrossJoints();
    const CurveOnFace& c = curveOnFace(curves, "FullTurnBackwards");
    const NURBSCurve2D pcurve =
        invertCurveToUVAnalytical(c.curve, c.face.surface, c.face.hint, 1e-6, 3, true);
    // Turning backwards, the curve's angles −60° … 60° are turns of 60° … −60°: from u in the first
    // quarter of the range to as far before its start.
    EXPECT_GT(pcurve.point(0).x, 0);
    EXPECT_LT(pcurve.point(0).x, 0.25);
    EXPECT_NEAR(pcurve.point(1).x, -pcurve.point(0).x, 1e-9);
}

TEST(InvertCurveToUVAnalytical, FailsSoTheCallerCanFallBack) {
    const PCurveError::Case insufficient = PCurveError::InsufficientSamples{};
    // Ranges of no width have no fractions: no sample has a closed form.
    const HintedFace plane = planarFace("Plane", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 1});
    const SurfaceGeometry flat = SurfaceGeometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0.5, 0.5}};
    const NURBSCurve line = NURBSCurve::line({0.1, 0.2, 0}, {0.9, 0.7, 0}, 1e-9);
    EXPECT_EQ(
        thrownCase<PCurveError>([&] { invertCurveToUVAnalytical(line, plane.surface, flat, 1e-6, 3, true); }),
        insufficient);
    // The numerical path still finds that pcurve on the same surface.
    expectNear(invertCurveToUVNewton(line, plane.surface, 1e-6, 3).point(0.5), {0.5, 0.45}, 1e-9);
    // A curve off the face, a tolerance that is not positive, a curve without length.
    const NURBSCurve above = NURBSCurve::line({0.1, 0.2, 1}, {0.9, 0.7, 1}, 1e-9);
    EXPECT_EQ(thrownCase<PCurveError>(
                  [&] { invertCurveToUVAnalytical(above, plane.surface, plane.hint, 1e-6, 3, true); }),
              insufficient);
    EXPECT_EQ(thrownCase<PCurveError>(
                  [&] { invertCurveToUVAnalytical(line, plane.surface, plane.hint, 0, 3, true); }),
              insufficient);
    const NURBSCurve point(1, {{0.5, 0.5, 0}, {0.6, 0.5, 0}}, {1, 1}, {3, 3, 3, 3}, 1e-9);
    EXPECT_EQ(thrownCase<PCurveError>(
                  [&] { invertCurveToUVAnalytical(point, plane.surface, plane.hint, 1e-6, 3, true); }),
              insufficient);
}

}  // namespace
}  // namespace zintrel::pcurvefittingtests
