// Surface-surface intersection as the boolean uses it: faces built by the kernel's makers with
// their hints, every returned curve checked against the closed-form distance to both surfaces, its
// pcurves checked against it at equal parameters, and the pair solved both ways round.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/HintTestSupport.hpp"
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Intersection/internal/SSIRoutines.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel::surfaceintersectiontests {
namespace {

using hinttest::HintedFace;
constexpr double tol = 1e-9;
constexpr double pi = std::numbers::pi;
// Analytic curves lie on both surfaces to rounding; traced and marched ones to the fitting tolerance.
constexpr double exact = 1e-6;
constexpr double fitted = 1e-5;

using Distance = std::function<double(Vec3d)>;

// ---- Faces and their closed-form distances -----------------------------------------------------

HintedFace planeFace(Vec3d origin, Vec3d uAxis, Vec3d vAxis, double half = 20) {
    return hinttest::planarFace("plane", origin, uAxis, vAxis, {-half, half}, {-half, half});
}
Distance planeDistance(Vec3d origin, Vec3d normal) {
    const Vec3d n = normalize(normal);
    return [=](Vec3d p) { return std::abs(dot(p - origin, n)); };
}

// A full cylinder about the axis through `base` along `direction` (its length is the height).
HintedFace cylinderFace(Vec3d base, Vec3d direction, double radius) {
    return hinttest::extrudedFace("cylinder", hinttest::arc(base, radius, 0, 360, normalize(direction)), direction);
}
Distance cylinderDistance(Vec3d base, Vec3d direction, double radius) {
    const Vec3d a = normalize(direction);
    return [=](Vec3d p) {
        const Vec3d w = p - base;
        return std::abs(length(w - a * dot(w, a)) - radius);
    };
}

// A full sphere: a half circle turned about the vertical axis through its centre.
HintedFace sphereFace(Vec3d center, double radius) {
    return hinttest::revolvedFace("sphere", hinttest::arc(center, radius, 270, 90, {0, 1, 0}), Axis{center, {0, 0, 1}},
                                  Angle::deg(360));
}
Distance sphereDistance(Vec3d center, double radius) {
    return [=](Vec3d p) { return std::abs(length(p - center) - radius); };
}

// The 45° cone about +z with its apex at the origin, between heights lo and hi.
HintedFace coneFace(double lo, double hi) {
    return hinttest::revolvedFace("cone", CurveElementType::Line{{lo, 0, lo}, {hi, 0, hi}}, Axis{{0, 0, 0}, {0, 0, 1}},
                                  Angle::deg(360));
}
Distance coneDistance() {
    return [](Vec3d p) { return std::abs(std::hypot(p.x, p.y) - std::abs(p.z)) / std::sqrt(2.0); };
}

HintedFace torusFace(double major, double minor) {
    return hinttest::revolvedFace("torus", hinttest::arc({major, 0, 0}, minor, 90, 90 + 360, {0, 1, 0}),
                                  Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
}
Distance torusDistance(double major, double minor) {
    return [=](Vec3d p) { return std::abs(std::hypot(std::hypot(p.x, p.y) - major, p.z) - minor); };
}

// ---- Checks ------------------------------------------------------------------------------------

std::vector<Vec3d> samplesOf(const SSIResult& result, int perCurve = 50) {
    std::vector<Vec3d> points;
    for (const auto& c : result.curves) {
        const ClosedRange r = c.curve3D.parameterRange();
        for (int i = 0; i < perCurve; ++i) points.push_back(c.curve3D.point(r.lower + r.width() * i / (perCurve - 1)));
    }
    return points;
}

// The length of the chords of each curve cut into `pieces` pieces, summed over the curves (never a
// chord from one curve's end to the next one's start); `check` sees every sample.
template <class Check>
double chordLengthOfEachCurve(const SSIResult& result, int pieces, Check check) {
    double length = 0;
    for (const SSIIntersectionCurve& curve : result.curves) {
        const ClosedRange range = curve.curve3D.parameterRange();
        Vec3d previous = curve.curve3D.point(range.lower);
        for (int k = 0; k <= pieces; ++k) {
            const Vec3d p = curve.curve3D.point(range.lower + range.width() * k / pieces);
            check(p);
            length += zintrel::length(p - previous);
            previous = p;
        }
    }
    return length;
}

// Curves and pcurves are fitted to this fraction of the curve's size (and a fit is accepted within
// ten times that).
constexpr double fitOfSize = 1e-7;

// How far a pcurve may map from its curve: ten fitting tolerances of the curve's size.
double pcurveTolerance(const NURBSCurve& curve) {
    return 10 * std::max(tol, fitOfSize * AABB(curve.controlPoints()).diagonalLength());
}

// Every curve at 200 parameters: on both surfaces within `within`, its pcurves mapping onto it at
// the same parameter within the fitting tolerance (as they are, not moved by a period onto the
// face: the boolean reads them there), all three sharing one parameter range, nothing that is not
// a number.
void expectOnBoth(const SSIResult& result, const HintedFace& a, const Distance& da, const HintedFace& b,
                  const Distance& db, double within) {
    for (size_t k = 0; k < result.curves.size(); ++k) {
        SCOPED_TRACE("curve " + std::to_string(k));
        const auto& c = result.curves[k];
        const ClosedRange r = c.curve3D.parameterRange();
        EXPECT_EQ(c.pcurveA.parameterRange(), r);
        EXPECT_EQ(c.pcurveB.parameterRange(), r);
        double worstA = 0, worstB = 0, worstPA = 0, worstPB = 0;
        for (int i = 0; i < 200; ++i) {
            const double t = r.lower + r.width() * i / 199;
            const Vec3d p = c.curve3D.point(t);
            ASSERT_TRUE(isFinite(p));
            const Vec2d uvA = c.pcurveA.point(t);
            const Vec2d uvB = c.pcurveB.point(t);
            ASSERT_TRUE(std::isfinite(uvA.x) && std::isfinite(uvA.y) && std::isfinite(uvB.x) && std::isfinite(uvB.y));
            worstA = std::max(worstA, da(p));
            worstB = std::max(worstB, db(p));
            worstPA = std::max(worstPA, length(a.surface.point(uvA.x, uvA.y) - p));
            worstPB = std::max(worstPB, length(b.surface.point(uvB.x, uvB.y) - p));
        }
        EXPECT_LE(worstA, within);
        EXPECT_LE(worstB, within);
        EXPECT_LE(worstPA, pcurveTolerance(c.curve3D));
        EXPECT_LE(worstPB, pcurveTolerance(c.curve3D));
    }
}

double distanceToPolyline(Vec3d p, const std::vector<Vec3d>& polyline) {
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < polyline.size(); ++i) {
        const Vec3d d = polyline[i + 1] - polyline[i];
        const double len2 = lengthSquared(d);
        const double f = len2 > 0 ? std::max(std::min(dot(p - polyline[i], d) / len2, 1.0), 0.0) : 0.0;
        best = std::min(best, length(polyline[i] + d * f - p));
    }
    return best;
}

// The curves' ends: each meets an end of another curve (or its own other end) within `within`, or
// satisfies `onBoundary` (an end on the rim of a face). An end meeting nothing is a curve left
// incomplete, which the boolean could not close into its faces' loops.
void expectChainsClose(const SSIResult& result, const std::function<bool(Vec3d)>& onBoundary, double within = 1e-6) {
    std::vector<Vec3d> ends;
    for (const auto& c : result.curves) {
        const ClosedRange r = c.curve3D.parameterRange();
        ends.push_back(c.curve3D.point(r.lower));
        ends.push_back(c.curve3D.point(r.upper));
    }
    for (size_t a = 0; a < ends.size(); ++a) {
        if (onBoundary && onBoundary(ends[a])) continue;
        bool met = false;
        for (size_t b = 0; b < ends.size() && !met; ++b) met = b != a && length(ends[a] - ends[b]) < within;
        EXPECT_TRUE(met) << "open end at " << ends[a].x << ' ' << ends[a].y << ' ' << ends[a].z;
    }
}

// Every end of a curve that lies near the plane y = y0 of a seam (within a thousandth) lies on it:
// cut where the curve crosses the seam, not where point inversion first reads the seam's value.
void expectSeamCutsOnThePlane(const SSIResult& result, double y0) {
    for (const auto& c : result.curves) {
        const ClosedRange r = c.curve3D.parameterRange();
        for (const Vec3d p : {c.curve3D.point(r.lower), c.curve3D.point(r.upper)}) {
            if (std::abs(p.y - y0) < 1e-3) {
                EXPECT_LT(std::abs(p.y - y0), 1e-9) << p.x << ' ' << p.y << ' ' << p.z;
            }
        }
    }
}

// Some curve ends near the point (within a ten-thousandth), and every end that does lies on it within
// a tenth of the tolerance: a point where the curve touches a seam, located exactly rather than
// where two roots that rounding parted lie on either side of it.
void expectEndsExactlyAt(const SSIResult& result, Vec3d point) {
    int near = 0;
    for (const auto& c : result.curves) {
        const ClosedRange r = c.curve3D.parameterRange();
        for (const Vec3d p : {c.curve3D.point(r.lower), c.curve3D.point(r.upper)}) {
            if (length(p - point) > 1e-4) continue;
            ++near;
            EXPECT_LE(length(p - point), 0.1 * tol) << p.x << ' ' << p.y << ' ' << p.z;
        }
    }
    EXPECT_GT(near, 0);
}

// The pair solved the other way round: the same points, with each curve's pcurves exchanged.
void expectSwappedAgrees(const SSIResult& forward, const HintedFace& a, const Distance& da, const HintedFace& b,
                         const Distance& db, double within) {
    const SSIResult backward = computeSSI(b.surface, b.hint, a.surface, a.hint, tol);
    ASSERT_EQ(backward.relation, forward.relation);
    expectOnBoth(backward, b, db, a, da, within);
    std::vector<std::vector<Vec3d>> lines;
    for (const auto& c : forward.curves) {
        SSIResult one{SSISurfaceRelation::intersecting, {c}};
        lines.push_back(samplesOf(one, 400));
    }
    for (const Vec3d& p : samplesOf(backward)) {
        double best = std::numeric_limits<double>::infinity();
        for (const auto& line : lines) best = std::min(best, distanceToPolyline(p, line));
        EXPECT_LE(best, 1e-3);
    }
}

struct PairCase {
    std::string name;
    HintedFace a;
    Distance da;
    HintedFace b;
    Distance db;
    SSISurfaceRelation relation;
    double within;                              // distance to the surfaces
    std::function<void(const SSIResult&)> shape;  // the expected curves
};

const double sqrt3 = std::sqrt(3.0);

std::vector<PairCase> pairCases() {
    const HintedFace cylinder = cylinderFace({0, 0, -2}, {0, 0, 4}, 1);
    const Distance onCylinder = cylinderDistance({0, 0, 0}, {0, 0, 1}, 1);
    const auto radiusAbout = [](Vec3d c, Vec3d n) {
        return [=](Vec3d p) {
            const Vec3d w = p - c;
            return length(w - normalize(n) * dot(w, normalize(n)));
        };
    };
    const auto everyPoint = [](std::function<bool(Vec3d)> test, double within = 1e-4) {
        return [=](const SSIResult& r) {
            ASSERT_FALSE(r.curves.empty());
            for (const Vec3d& p : samplesOf(r)) EXPECT_TRUE(test(p)) << p.x << ' ' << p.y << ' ' << p.z;
            (void)within;
        };
    };
    const auto near = [](double a, double b, double within = 1e-4) { return std::abs(a - b) <= within; };
    std::vector<PairCase> cases;
    cases.push_back({"PlanesMeetInTheYAxis", planeFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                     planeDistance({0, 0, 0}, {0, 0, 1}), planeFace({0, 0, 0}, {0, 1, 0}, {0, 0, 1}),
                     planeDistance({0, 0, 0}, {1, 0, 0}), SSISurfaceRelation::intersecting, exact,
                     [=](const SSIResult& r) {
                         ASSERT_EQ(r.curves.size(), 1u);
                         ASSERT_TRUE(r.curves[0].curveHint && r.curves[0].curveHint->line());
                         everyPoint([&](Vec3d p) { return near(p.x, 0, 1e-9) && near(p.z, 0, 1e-9); })(r);
                     }});
    cases.push_back({"PlaneAcrossCylinderGivesHalfCircles", planeFace({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}),
                     planeDistance({0, 0, 0.5}, {0, 0, 1}), cylinder, onCylinder, SSISurfaceRelation::intersecting,
                     exact, [=](const SSIResult& r) {
                         ASSERT_EQ(r.curves.size(), 2u);
                         // From the seam to mid-u and on: the pcurves on the cylinder stay in its range.
                         const ClosedRange ru = cylinder.surface.parameterRangeU();
                         const auto& first = r.curves[0].pcurveB;
                         EXPECT_NEAR(first.point(first.parameterRange().lower).x, ru.lower, 1e-6);
                         EXPECT_NEAR(first.point(first.parameterRange().upper).x, (ru.lower + ru.upper) / 2, 1e-6);
                         everyPoint([&](Vec3d p) { return near(p.z, 0.5, 1e-9); })(r);
                     }});
    // A cylinder swept from the seven-point circle, whose parameter is not proportional to the
    // angle: its pcurves must still meet the arcs at equal parameters.
    const NURBSCurve sevenPoint = NURBSCurve::circle(1, Plane{{0, 0, 1}, {0, 0, -2}}, tol);
    const HintedFace sevenPointCylinder{
        "sevenPoint",
        SurfaceGeometry::Extruded{hinttest::arc({0, 0, -2}, 1, 0, 360, {0, 0, 1}), {0, 0, 4}, Angle::zero(), {0, 0, -2}},
        hinttest::draftedSweep(sevenPoint, {0, 0, 4}, Angle::zero(), {0, 0, -2})};
    cases.push_back({"PlaneAcrossSevenPointCylinder", planeFace({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}),
                     planeDistance({0, 0, 0.5}, {0, 0, 1}), sevenPointCylinder, onCylinder,
                     SSISurfaceRelation::intersecting, exact,
                     everyPoint([=](Vec3d p) { return near(p.z, 0.5, 1e-9); })});
    cases.push_back(
        {"TiltedPlaneGivesEllipseHalvesFromTheSeam",
         planeFace({0, 0, 0}, {1, 0, 0}, {0, std::cos(pi / 3), -std::sin(pi / 3)}),
         planeDistance({0, 0, 0}, {0, std::sin(pi / 3), std::cos(pi / 3)}), cylinder, onCylinder,
         SSISurfaceRelation::intersecting, exact, [=](const SSIResult& r) {
             ASSERT_EQ(r.curves.size(), 2u);
             double longest = 0, shortest = 1e9;
             for (const Vec3d& p : samplesOf(r, 400)) {
                 longest = std::max(longest, length(p));
                 shortest = std::min(shortest, length(p));
             }
             EXPECT_NEAR(longest, 2, 1e-3);
             EXPECT_NEAR(shortest, 1, 1e-3);
         }});
    cases.push_back({"PlaneAlongCylinderGivesTwoLines", planeFace({0.5, 0, 0}, {0, 1, 0}, {0, 0, 1}),
                     planeDistance({0.5, 0, 0}, {1, 0, 0}), cylinder, onCylinder, SSISurfaceRelation::intersecting,
                     exact, [=](const SSIResult& r) {
                         ASSERT_EQ(r.curves.size(), 2u);
                         for (const auto& c : r.curves) EXPECT_EQ(c.classification, SSICurveClassification::transversal);
                         everyPoint([&](Vec3d p) { return near(std::abs(p.y), std::sqrt(0.75), 1e-9); })(r);
                     }});
    cases.push_back({"PlaneTouchingCylinderGivesATangentLine", planeFace({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
                     planeDistance({1, 0, 0}, {1, 0, 0}), cylinder, onCylinder, SSISurfaceRelation::intersecting,
                     exact, [=](const SSIResult& r) {
                         ASSERT_EQ(r.curves.size(), 1u);
                         EXPECT_EQ(r.curves[0].classification, SSICurveClassification::tangent);
                     }});
    cases.push_back({"PlanePastCylinder", planeFace({2, 0, 0}, {0, 1, 0}, {0, 0, 1}), planeDistance({2, 0, 0}, {1, 0, 0}),
                     cylinder, onCylinder, SSISurfaceRelation::disjoint, exact, nullptr});
    cases.push_back({"PlaneAcrossSphere", planeFace({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), planeDistance({0, 0, 1}, {0, 0, 1}),
                     sphereFace({0, 0, 0}, 2), sphereDistance({0, 0, 0}, 2), SSISurfaceRelation::intersecting, exact,
                     [=](const SSIResult& r) {
                         everyPoint([=](Vec3d p) { return near(radiusAbout({0, 0, 1}, {0, 0, 1})(p), sqrt3, 1e-9); })(r);
                         expectSeamCutsOnThePlane(r, 0);
                         expectChainsClose(r, nullptr, 1e-9);
                     }});
    // A rod r2 tilted 45° through the centre of a sphere r5 meets it in two circles; one crosses the
    // sphere's seam (in y = 0) twice, and is cut exactly there.
    const Vec3d tilt = normalize(Vec3d{1, 0, 1});
    cases.push_back({"TiltedRodThroughSphereGivesTwoCircles", cylinderFace(tilt * -7, tilt * 14, 2),
                     cylinderDistance({0, 0, 0}, tilt, 2), sphereFace({0, 0, 0}, 5), sphereDistance({0, 0, 0}, 5),
                     SSISurfaceRelation::intersecting, fitted, [=](const SSIResult& r) {
                         everyPoint([=](Vec3d p) { return near(std::abs(dot(p, tilt)), std::sqrt(21.0), 1e-4); })(r);
                         expectSeamCutsOnThePlane(r, 0);
                         expectChainsClose(r, nullptr);
                     }});
    // A sphere beside a cone's axis that some of its generators miss: the roots of the generators
    // meet and vanish at two turning points, where the near and the far branch are one curve. The
    // curve closes round the sphere, through both turns.
    cases.push_back({"ConeAndOffAxisSphereGiveOneClosedLoop", coneFace(0.1, 6), coneDistance(),
                     sphereFace({2.5, 0, 3.5}, 1.5), sphereDistance({2.5, 0, 3.5}, 1.5),
                     SSISurfaceRelation::intersecting, fitted, [=](const SSIResult& r) {
                         everyPoint([=](Vec3d p) { return near(length(p - Vec3d{2.5, 0, 3.5}), 1.5, 1e-4); })(r);
                         expectChainsClose(r, nullptr);
                     }});
    // A rod r2 tilted 45° about the middle of a shaft r5 of height 10, 14 long: its ends stay inside
    // the shaft, and the curves it traces on the shaft's wall run on past the wall's rims and the
    // rod's ends. They are cut there, within both faces, so each gets its pcurves; cut past a face
    // they would get none and be lost.
    cases.push_back({"TiltedRodEndingInsideAShaftIsCutAtTheRims", cylinderFace({0, 0, 0}, {0, 0, 10}, 5),
                     cylinderDistance({0, 0, 0}, {0, 0, 1}, 5),
                     cylinderFace(Vec3d{0, 0, 5} + tilt * -7, tilt * 14, 2), cylinderDistance({0, 0, 5}, tilt, 2),
                     SSISurfaceRelation::intersecting, fitted, [=](const SSIResult& r) {
                         const auto along = [=](Vec3d p) { return dot(p - Vec3d{0, 0, 5}, tilt); };
                         everyPoint([=](Vec3d p) {
                             return p.z > -1e-6 && p.z < 10 + 1e-6 && std::abs(along(p)) < 7 + 1e-6;
                         })(r);
                         const auto onRim = [=](Vec3d p) {
                             return near(p.z, 0, 1e-6) || near(p.z, 10, 1e-6) || near(std::abs(along(p)), 7, 1e-6);
                         };
                         expectChainsClose(r, onRim);
                         bool top = false, bottom = false;
                         for (const Vec3d& p : samplesOf(r)) {
                             top = top || p.z > 9.99;
                             bottom = bottom || p.z < 0.01;
                         }
                         EXPECT_TRUE(top && bottom);
                     }});
    cases.push_back({"PlaneTouchingSphere", planeFace({0, 0, 2}, {1, 0, 0}, {0, 1, 0}), planeDistance({0, 0, 2}, {0, 0, 1}),
                     sphereFace({0, 0, 0}, 2), sphereDistance({0, 0, 0}, 2), SSISurfaceRelation::disjoint, exact,
                     nullptr});
    cases.push_back({"UnitSpheres", sphereFace({0, 0, 0}, 1), sphereDistance({0, 0, 0}, 1), sphereFace({1, 0, 0}, 1),
                     sphereDistance({1, 0, 0}, 1), SSISurfaceRelation::intersecting, exact,
                     everyPoint([=](Vec3d p) {
                         return near(p.x, 0.5, 1e-9) && near(length(p - Vec3d{0.5, 0, 0}), sqrt3 / 2, 1e-9);
                     })});
    // Half a sphere (turned by 180° from the meridian in x < 0, through y < 0) holds only the arc
    // of the circle on its side.
    const HintedFace halfSphere = hinttest::revolvedFace("halfSphere", hinttest::arc({0, 0, 0}, 1, 270, 90, {0, 1, 0}),
                                                         Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(180));
    cases.push_back({"HalfSphereAndSphere", halfSphere, sphereDistance({0, 0, 0}, 1), sphereFace({1, 0, 0}, 1),
                     sphereDistance({1, 0, 0}, 1), SSISurfaceRelation::intersecting, fitted,
                     everyPoint([=](Vec3d p) { return near(p.x, 0.5, 1e-4) && p.y <= 1e-4; })});
    cases.push_back({"CylinderAndCoaxialSphere", cylinder, onCylinder, sphereFace({0, 0, 0}, 2),
                     sphereDistance({0, 0, 0}, 2), SSISurfaceRelation::intersecting, exact,
                     everyPoint([=](Vec3d p) { return near(std::abs(p.z), sqrt3, 1e-9); })});
    cases.push_back({"ConeAndSphereOnItsAxis", coneFace(0.1, 3), coneDistance(), sphereFace({0, 0, 2}, 1.5),
                     sphereDistance({0, 0, 2}, 1.5), SSISurfaceRelation::intersecting, exact,
                     everyPoint([=](Vec3d p) {
                         return (near(p.z, 1 + std::sqrt(2.0) / 4, 1e-9) || near(p.z, 1 - std::sqrt(2.0) / 4, 1e-9)) &&
                                near(std::hypot(p.x, p.y), p.z, 1e-9);
                     })});
    cases.push_back({"PerpendicularCylindersGiveTwoLoops", cylinderFace({0, 0, -4}, {0, 0, 8}, 1),
                     cylinderDistance({0, 0, 0}, {0, 0, 1}, 1), cylinderFace({-4, 0, 0}, {8, 0, 0}, 2),
                     cylinderDistance({0, 0, 0}, {1, 0, 0}, 2), SSISurfaceRelation::intersecting, fitted,
                     [=](const SSIResult& r) {
                         bool above = false, below = false;
                         for (const Vec3d& p : samplesOf(r)) {
                             above = above || p.z > 1;
                             below = below || p.z < -1;
                         }
                         EXPECT_TRUE(above && below);
                     }});
    cases.push_back({"EqualCylindersGiveEllipses", cylinderFace({0, 0, -8}, {0, 0, 16}, 5),
                     cylinderDistance({0, 0, 0}, {0, 0, 1}, 5), cylinderFace({-8, 0, 0}, {16, 0, 0}, 5),
                     cylinderDistance({0, 0, 0}, {1, 0, 0}, 5), SSISurfaceRelation::intersecting, fitted,
                     everyPoint([=](Vec3d p) { return near(std::abs(p.x), std::abs(p.z), 1e-3); })});
    // A boss r4 about the vertical through (5, 6) and a rod r1 along x through y = z = 5: the boss's
    // seam line x = 9, y = 6 touches the rod at (9, 6, 5), where the curve turns back on the seam.
    cases.push_back({"ABossWhoseSeamLineTouchesARod", cylinderFace({5, 6, 3}, {0, 0, 9}, 4),
                     cylinderDistance({5, 6, 0}, {0, 0, 1}, 4), cylinderFace({-1, 5, 5}, {12, 0, 0}, 1),
                     cylinderDistance({0, 5, 5}, {1, 0, 0}, 1), SSISurfaceRelation::intersecting, fitted,
                     [=](const SSIResult& r) { expectEndsExactlyAt(r, {9, 6, 5}); }});
    cases.push_back({"ShaftAndRadialHole", cylinderFace({0, 0, -10}, {0, 0, 20}, 50),
                     cylinderDistance({0, 0, 0}, {0, 0, 1}, 50), cylinderFace({-60, 0, 0}, {120, 0, 0}, 1),
                     cylinderDistance({0, 0, 0}, {1, 0, 0}, 1), SSISurfaceRelation::intersecting, fitted,
                     [=](const SSIResult& r) {
                         bool left = false, right = false;
                         for (const Vec3d& p : samplesOf(r)) {
                             left = left || p.x < -49;
                             right = right || p.x > 49;
                         }
                         EXPECT_TRUE(left && right);
                     }});
    cases.push_back({"TorusAndPlane", torusFace(10, 2), torusDistance(10, 2), planeFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                     planeDistance({0, 0, 0}, {0, 0, 1}), SSISurfaceRelation::intersecting, fitted,
                     [=](const SSIResult& r) {
                         bool inner = false, outer = false;
                         for (const Vec3d& p : samplesOf(r)) {
                             const double rho = std::hypot(p.x, p.y);
                             EXPECT_TRUE(near(rho, 8, 1e-4) || near(rho, 12, 1e-4)) << rho;
                             inner = inner || near(rho, 8, 1e-3);
                             outer = outer || near(rho, 12, 1e-3);
                         }
                         EXPECT_TRUE(inner && outer);
                         // A plane across the axis cuts exact circles, each in arcs that end on
                         // the torus's parameter bounds or half way round.
                         for (const Vec3d& p : samplesOf(r)) {
                             const double rho = std::hypot(p.x, p.y);
                             EXPECT_TRUE(near(rho, 8, 1e-9) || near(rho, 12, 1e-9)) << rho;
                         }
                         const ClosedRange ru = torusFace(10, 2).surface.parameterRangeU();
                         const ClosedRange rv = torusFace(10, 2).surface.parameterRangeV();
                         const auto onBound = [&](Vec2d uv) {
                             return near(uv.x, ru.lower, 1e-6) || near(uv.x, ru.upper, 1e-6) ||
                                    near(uv.x, (ru.lower + ru.upper) / 2, 1e-6) || near(uv.y, rv.lower, 1e-6) ||
                                    near(uv.y, rv.upper, 1e-6);
                         };
                         for (const auto& c : r.curves) {
                             const ClosedRange t = c.pcurveA.parameterRange();
                             EXPECT_TRUE(onBound(c.pcurveA.point(t.lower)));
                             EXPECT_TRUE(onBound(c.pcurveA.point(t.upper)));
                         }
                     }});
    // A rod r1 upright 1.5 beside the axis of a cone whose face runs through its apex (from 3 below
    // it to 6 above): it meets each nappe in a closed loop round the rod, one the other's mirror
    // image in the apex's plane, of equal length.
    cases.push_back({"RodBesideADoubleConeMeetsBothNappes",
                     hinttest::revolvedFace("doubleCone", CurveElementType::Line{{-3, 0, -3}, {6, 0, 6}},
                                            Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360)),
                     coneDistance(), cylinderFace({1.5, 0, -3}, {0, 0, 9}, 1), cylinderDistance({1.5, 0, 0}, {0, 0, 1}, 1),
                     SSISurfaceRelation::intersecting, fitted, [=](const SSIResult& r) {
                         expectChainsClose(r, nullptr);
                         double above = 0, below = 0;
                         for (const auto& c : r.curves) {
                             const auto points = samplesOf({SSISurfaceRelation::intersecting, {c}}, 2000);
                             double piece = 0;
                             for (size_t i = 1; i < points.size(); ++i) piece += length(points[i] - points[i - 1]);
                             (points[points.size() / 2].z > 0 ? above : below) += piece;
                         }
                         EXPECT_GT(below, 1);
                         EXPECT_NEAR(above, below, 1e-4);
                     }});
    cases.push_back({"ConeAndPlane", coneFace(0.1, 3), coneDistance(), planeFace({0, 0, 2}, {1, 0, 0}, {0, 1, 0}),
                     planeDistance({0, 0, 2}, {0, 0, 1}), SSISurfaceRelation::intersecting, exact,
                     everyPoint([=](Vec3d p) { return near(std::hypot(p.x, p.y), 2, 1e-9); })});
    // A plane along the axis cuts a hyperbola, each generator once: traced and cut at the face's
    // ends, z = 3 (and never below z = 1, where the plane leaves the cone).
    cases.push_back({"ConeAndPlaneAlongItsAxisGiveAHyperbola", coneFace(0.1, 3), coneDistance(),
                     planeFace({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), planeDistance({1, 0, 0}, {1, 0, 0}),
                     SSISurfaceRelation::intersecting, fitted, [=](const SSIResult& r) {
                         everyPoint([=](Vec3d p) { return near(p.x, 1, 1e-9) && p.z >= 1 - 1e-6 && p.z <= 3 + 1e-6; })(r);
                         expectChainsClose(r, [=](Vec3d p) { return near(p.z, 3, 1e-6); });
                     }});
    // A tilted plane cuts an ellipse, closed round the axis.
    cases.push_back({"ConeAndTiltedPlaneGiveAnEllipse", coneFace(0.1, 3), coneDistance(),
                     planeFace({0, 0, 2}, {1, 0, 0.3}, {0, 1, 0}), planeDistance({0, 0, 2}, {-0.3, 0, 1}),
                     SSISurfaceRelation::intersecting, fitted, [=](const SSIResult& r) {
                         everyPoint([=](Vec3d p) { return std::abs(dot(p - Vec3d{0, 0, 2}, normalize(Vec3d{-0.3, 0, 1}))) < 1e-9; })(r);
                         expectChainsClose(r, nullptr);
                     }});
    // Curves that cross a seam of either face, in both orders: cut there, every piece's pcurves on
    // their face's own parameter range, following the piece. A plane across a revolved disk meets
    // it in a line through the disk's seam; a hole through a revolved ring's top crosses the ring's
    // seam, or has its own seam on it; a rod beside a ball crosses the ball's seam.
    const HintedFace disk = hinttest::revolvedFace("disk", CurveElementType::Line{{0, 0, 0}, {5, 0, 0}},
                                                   Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
    const auto onRimOf = [=](double radius) {
        return [=](Vec3d p) { return near(std::hypot(p.x, p.y), radius, 1e-6); };
    };
    const auto lengthOf = [](const SSIResult& r) {
        double total = 0;
        for (const auto& c : r.curves) {
            const auto points = samplesOf({SSISurfaceRelation::intersecting, {c}}, 2000);
            for (size_t i = 1; i < points.size(); ++i) total += length(points[i] - points[i - 1]);
        }
        return total;
    };
    cases.push_back({"PlaneAcrossARevolvedDiskAndItsSeam", planeFace({2, 0, 0}, {0, 1, 0}, {0, 0, 1}),
                     planeDistance({2, 0, 0}, {1, 0, 0}), disk, planeDistance({0, 0, 0}, {0, 0, 1}),
                     SSISurfaceRelation::intersecting, exact, [=](const SSIResult& r) {
                         everyPoint([=](Vec3d p) { return near(p.x, 2, 1e-9) && near(p.z, 0, 1e-9); })(r);
                         expectChainsClose(r, onRimOf(5), 1e-9);
                         EXPECT_NEAR(lengthOf(r), 2 * std::sqrt(21.0), 1e-5);
                     }});
    // A plane 3e-4 inside a cone's base rim cuts a short hyperbola across the cone's seam, from the
    // rim up to the seam and down to the rim again: each half a piece whose end on the seam lies at
    // the end of the turning range on one of them and at its start on the other.
    const double flat = 5 - 3e-4;
    cases.push_back({"PlaneJustInsideAConesBaseAcrossItsSeam",
                     hinttest::revolvedFace("cone", CurveElementType::Line{{5, 0, 0}, {0, 0, 10}},
                                            Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360)),
                     [](Vec3d p) { return std::abs(2 * std::hypot(p.x, p.y) + p.z - 10) / std::sqrt(5.0); },
                     planeFace({flat, 0, 0}, {0, 1, 0}, {0, 0, 1}), planeDistance({flat, 0, 0}, {1, 0, 0}),
                     SSISurfaceRelation::intersecting, fitted, [=](const SSIResult& r) {
                         everyPoint([=](Vec3d p) { return near(p.x, flat, 1e-9) && p.z >= -1e-9; })(r);
                         expectChainsClose(r, [=](Vec3d p) { return near(p.z, 0, 1e-9) && onRimOf(5)(p); });
                         // The hyperbola z = 10 − 2·√(x² + y²) over the chord, by Simpson's rule.
                         const double half = std::sqrt(25 - flat * flat);
                         const auto speed = [&](double y) { return std::sqrt(1 + 4 * y * y / (flat * flat + y * y)); };
                         const int n = 1000;
                         double sum = speed(-half) + speed(half);
                         for (int k = 1; k < n; ++k) sum += (k % 2 == 1 ? 4 : 2) * speed(-half + 2 * half * k / n);
                         EXPECT_NEAR(lengthOf(r), sum * 2 * half / (3.0 * n), 1e-6);
                     }});
    const HintedFace ringTop = hinttest::revolvedFace("ringTop", CurveElementType::Line{{20, 0, 10}, {40, 0, 10}},
                                                      Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
    for (const double y : {0.0, 2.0}) {
        cases.push_back({y == 0 ? "RingTopAndAHoleWithItsSeamOnTheRingsSeam" : "RingTopAndAHoleAcrossTheRingsSeam",
                         ringTop, planeDistance({0, 0, 10}, {0, 0, 1}), cylinderFace({30, y, -1}, {0, 0, 12}, 3),
                         cylinderDistance({30, y, 0}, {0, 0, 1}, 3), SSISurfaceRelation::intersecting, exact,
                         [=](const SSIResult& r) {
                             everyPoint([=](Vec3d p) { return near(std::hypot(p.x - 30, p.y - y), 3, 1e-9); })(r);
                             expectChainsClose(r, nullptr, 1e-9);
                             EXPECT_NEAR(lengthOf(r), 6 * pi, 1e-5);
                         }});
    }
    cases.push_back({"RodBesideABallAcrossItsSeam", cylinderFace({-3, 0, 0}, {6, 1.2, 0}, 1),
                     cylinderDistance({-3, 0, 0}, {6, 1.2, 0}, 1), sphereFace({1.5, 0.4, 0.5}, 1),
                     sphereDistance({1.5, 0.4, 0.5}, 1), SSISurfaceRelation::intersecting, fitted,
                     [=](const SSIResult& r) { expectChainsClose(r, nullptr); }});
    // A plane through the axis of a cylinder lying across the coordinate axes, and a second
    // cylinder beside it, parallel: two exact lines each, as long as the cylinder, whose ends lie on
    // its rims. The box of a slanted cylinder reaches far past its rims along the axis.
    const Vec3d slant = normalize(Vec3d{1, 2, 3});
    const Vec3d slantBase{1, 2, 3};
    const Vec3d across = normalize(cross(slant, {1, 0, 0}));
    const HintedFace slantedCylinder = cylinderFace(slantBase, slant * 4, 1);
    const Distance onSlantedCylinder = cylinderDistance(slantBase, slant, 1);
    const auto alongTheSlantedCylinder = [=](const SSIResult& r) {
        ASSERT_EQ(r.curves.size(), 2u);
        for (const auto& c : r.curves) {
            EXPECT_TRUE(c.curveHint && c.curveHint->line());
            const ClosedRange range = c.curve3D.parameterRange();
            const double from = dot(c.curve3D.point(range.lower) - slantBase, slant);
            const double to = dot(c.curve3D.point(range.upper) - slantBase, slant);
            EXPECT_NEAR(std::min(from, to), 0, 1e-9);
            EXPECT_NEAR(std::max(from, to), 4, 1e-9);
        }
        EXPECT_NEAR(lengthOf(r), 8, 1e-9);
    };
    cases.push_back({"PlaneThroughTheAxisOfASlantedCylinder", planeFace(slantBase, slant, across),
                     planeDistance(slantBase, cross(slant, across)), slantedCylinder, onSlantedCylinder,
                     SSISurfaceRelation::intersecting, exact, alongTheSlantedCylinder});
    cases.push_back({"SlantedCylindersSideBySide", slantedCylinder, onSlantedCylinder,
                     cylinderFace(slantBase + across - slant * 2, slant * 8, 1),
                     cylinderDistance(slantBase + across, slant, 1), SSISurfaceRelation::intersecting, exact,
                     alongTheSlantedCylinder});
    return cases;
}

class SurfaceIntersectionPairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(SurfaceIntersectionPairs, CurvesLieOnBothSurfacesEitherWayRound) {
    const PairCase& c = GetParam();
    const SSIResult result = computeSSI(c.a.surface, c.a.hint, c.b.surface, c.b.hint, tol);
    ASSERT_EQ(result.relation, c.relation);
    if (c.relation == SSISurfaceRelation::intersecting) {
        ASSERT_FALSE(result.curves.empty());
    }
    expectOnBoth(result, c.a, c.da, c.b, c.db, c.within);
    if (c.shape) c.shape(result);
    expectSwappedAgrees(result, c.a, c.da, c.b, c.db, c.within);
}

INSTANTIATE_TEST_SUITE_P(Table, SurfaceIntersectionPairs, ::testing::ValuesIn(pairCases()),
                         [](const ::testing::TestParamInfo<PairCase>& param) { return param.param.name; });

// Cylinders of one radius whose axes cross meet in the two ellipses that the planes through the
// crossing halving the angles between the axes cut from either cylinder: built exactly, every curve
// lies in one of those planes and on both cylinders to rounding, the pieces end where the cylinders
// touch (r from the crossing along n1 × n2) or on a seam, and together they run once round both
// ellipses (lengths by quadrature of the ellipse's arc). Either way round, in several placements.
TEST(SurfaceIntersection, EqualCylindersWhoseAxesCrossMeetInTwoExactPlaneEllipses) {
    struct Case {
        const char* name;
        double angle;  // between the axes
        Vec3d centre;
        Vec3d first;
        Vec3d towards;
        double radius;
    };
    const std::vector<Case> cases{
        {"square", pi / 2, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 5},
        {"at 60 degrees", pi / 3, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 5},
        {"at 35 degrees, turned and moved", 35 * pi / 180, {1.5, -2, 0.7}, {0.3, -0.5, 0.8}, {0.2, 0.9, 0.1}, 5},
        {"small, at 75 degrees, far out", 75 * pi / 180, {120, -40, 65}, {1, 1, 0}, {0, 0, 1}, 0.25},
    };
    // The length of an ellipse of semi-axes a and b, by the trapezoidal rule on its (periodic) arc
    // element, which converges geometrically.
    const auto ellipseLength = [](double a, double b) {
        constexpr int steps = 4096;
        double sum = 0;
        for (int i = 0; i < steps; ++i) {
            const double t = 2 * pi * i / steps;
            sum += std::hypot(a * std::sin(t), b * std::cos(t));
        }
        return sum * 2 * pi / steps;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3d n1 = normalize(c.first);
        const Vec3d across = normalize(c.towards - n1 * dot(c.towards, n1));
        const Vec3d n2 = n1 * std::cos(c.angle) + across * std::sin(c.angle);
        const double r = c.radius;
        const HintedFace a = cylinderFace(c.centre - n1 * (5 * r), n1 * (10 * r), r);
        const HintedFace b = cylinderFace(c.centre - n2 * (5 * r), n2 * (10 * r), r);
        const Distance da = cylinderDistance(c.centre, n1, r);
        const Distance db = cylinderDistance(c.centre, n2, r);
        const Vec3d touch = normalize(cross(n1, n2)) * r;
        const double rounding = 1e-12 * (r + length(c.centre));
        const std::array<Vec3d, 2> planes{normalize(n1 + n2), normalize(n1 - n2)};
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(swapped ? "second first" : "first first");
            const SSIResult result = swapped ? computeSSI(b.surface, b.hint, a.surface, a.hint, tol)
                                             : computeSSI(a.surface, a.hint, b.surface, b.hint, tol);
            ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
            if (swapped) {
                expectOnBoth(result, b, db, a, da, rounding);
            } else {
                expectOnBoth(result, a, da, b, db, rounding);
            }
            std::array<double, 2> lengths{0, 0};
            for (const auto& curve : result.curves) {
                const ClosedRange range = curve.curve3D.parameterRange();
                // The plane the curve lies in: the one its middle lies in.
                const Vec3d middle = curve.curve3D.point(range.lower + range.width() / 2) - c.centre;
                const size_t k = std::abs(dot(middle, planes[0])) < std::abs(dot(middle, planes[1])) ? 0 : 1;
                for (int i = 0; i <= 100; ++i) {
                    const Vec3d p = curve.curve3D.point(range.lower + range.width() * i / 100) - c.centre;
                    EXPECT_LE(std::abs(dot(p, planes[k])), rounding);
                }
                lengths[k] += curve.curve3D.estimateArcLength(std::nullopt, std::nullopt, 20000);
            }
            // In the plane of normal m the ellipse's minor semi-axis is r and its major r / |m · n1|.
            for (size_t k = 0; k < 2; ++k)
                EXPECT_NEAR(lengths[k], ellipseLength(r / std::abs(dot(planes[k], n1)), r), 1e-6 * r);
            // Both points where the cylinders touch end curves.
            for (const Vec3d& point : {c.centre + touch, c.centre - touch}) {
                int ends = 0;
                for (const auto& curve : result.curves) {
                    const ClosedRange range = curve.curve3D.parameterRange();
                    for (const double t : {range.lower, range.upper})
                        ends += length(curve.curve3D.point(t) - point) <= rounding ? 1 : 0;
                }
                EXPECT_EQ(ends, 4);
            }
        }
    }
}

// A conic on a cylinder has a rational pcurve, which is built, not fitted: every pcurve of a plane's
// ellipse on a cylinder, or of equal cylinders' ellipses, maps onto its curve to rounding at every
// parameter (a fit holds a ten-millionth of the curve's size), however the cylinder is made: equal
// quarter arcs, the seven-point circle's thirds, a line turned about the axis; either way round.
TEST(SurfaceIntersection, ConicsOnCylindersHavePcurvesExactToRounding) {
    struct Case {
        const char* name;
        HintedFace a;
        HintedFace b;
    };
    const Vec3d far{130, -70, 45};
    const Vec3d slant = normalize(Vec3d{0.3, -0.2, 0.9});
    const NURBSCurve sevenPoint = NURBSCurve::circle(1, Plane{{0, 0, 1}, {0, 0, -2}}, tol);
    const HintedFace sevenPointCylinder{
        "sevenPoint",
        SurfaceGeometry::Extruded{hinttest::arc({0, 0, -2}, 1, 0, 360, {0, 0, 1}), {0, 0, 4}, Angle::zero(), {0, 0, -2}},
        hinttest::draftedSweep(sevenPoint, {0, 0, 4}, Angle::zero(), {0, 0, -2})};
    const HintedFace turnedLine = hinttest::revolvedFace("turnedLine", CurveElementType::Line{{1, 0, -2}, {1, 0, 2}},
                                                         Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
    const HintedFace tilted = planeFace({0, 0, 0.2}, {1, 0, 0.4}, {0.3, 1, -0.5});
    const std::vector<Case> cases{
        {"tilted plane, quarter arcs", tilted, cylinderFace({0, 0, -2}, {0, 0, 4}, 1)},
        {"tilted plane, seven-point circle", tilted, sevenPointCylinder},
        {"tilted plane, turned line", tilted, turnedLine},
        {"plane across a slanted cylinder far out", planeFace(far, {1, 0.2, 0}, {0, 0.5, 1}),
         cylinderFace(far - slant * 10, slant * 20, 3)},
        {"equal cylinders crossing square", cylinderFace({0, 0, -8}, {0, 0, 16}, 5),
         cylinderFace({-8, 0, 0}, {16, 0, 0}, 5)},
        {"equal cylinders crossing at 50 degrees far out", cylinderFace(far - slant * 10, slant * 20, 2),
         cylinderFace(far - normalize(Vec3d{1, 0.5, 0.1}) * 10, normalize(Vec3d{1, 0.5, 0.1}) * 20, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool swapped : {false, true}) {
            const HintedFace& first = swapped ? c.b : c.a;
            const HintedFace& second = swapped ? c.a : c.b;
            const SSIResult result = computeSSI(first.surface, first.hint, second.surface, second.hint, tol);
            ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
            ASSERT_FALSE(result.curves.empty());
            for (const auto& curve : result.curves) {
                const ClosedRange r = curve.curve3D.parameterRange();
                const double rounding = 1e-13 * (AABB(curve.curve3D.controlPoints()).diagonalLength() + length(far));
                double worst = 0;
                for (int i = 0; i <= 400; ++i) {
                    const double t = r.lower + r.width() * i / 400;
                    const Vec3d p = curve.curve3D.point(t);
                    const Vec2d uvA = curve.pcurveA.point(t);
                    const Vec2d uvB = curve.pcurveB.point(t);
                    worst = std::max({worst, length(first.surface.point(uvA.x, uvA.y) - p),
                                      length(second.surface.point(uvB.x, uvB.y) - p)});
                }
                EXPECT_LE(worst, rounding);
            }
        }
    }
}

TEST(SurfaceIntersection, ParallelPlanesCoincideOnlyWithinTolerance) {
    const HintedFace a = planeFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const HintedFace near = planeFace({0, 0, 0.5 * tol}, {1, 0, 0}, {0, 1, 0});
    const HintedFace apart = planeFace({0, 0, 2 * tol}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(computeSSI(a.surface, a.hint, near.surface, near.hint, tol).relation, SSISurfaceRelation::coincident);
    EXPECT_EQ(computeSSI(a.surface, a.hint, apart.surface, apart.hint, tol).relation, SSISurfaceRelation::disjoint);
}

// A wall 2 wide standing on a flat face, its edge a hair short of or past the face's plane (a
// keyway's side ending in the end disk of a part placed on custom planes written to ten decimals
// stops 1.1e-9 short): within the coincidence distance (10 t) it meets the plane along that edge,
// the line x = 8 in z = 0, over the whole width of the wall; farther off it never does. The flat
// face a disk turned about z (polar parameters) or a plate, in both operand orders.
TEST(SurfaceIntersection, AWallEndingAHairFromAPlaneMeetsItAlongItsEdge) {
    const HintedFace disk = hinttest::revolvedFace("disk", CurveElementType::Line{{6, 0, 0}, {30, 0, 0}},
                                                   Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
    const HintedFace plate = planeFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 40);
    struct GapCase {
        double gap;  // from the wall's edge to the plane, along the wall
        bool meets;
    };
    for (const GapCase c : {GapCase{0, true}, {0.5 * tol, true}, {2 * tol, true}, {5 * tol, true}, {9 * tol, true},
                            {20 * tol, false}, {1e-6, false}}) {
        for (const double side : {-1.0, 1.0}) {  // the wall below the plane, or above it
            const double nearEnd = side * c.gap;
            const double farEnd = side * 16;
            const HintedFace wall = hinttest::planarFace("wall", {8, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 1},
                                                         {std::min(nearEnd, farEnd), std::max(nearEnd, farEnd)});
            for (const auto* flat : {&disk, &plate}) {
                for (const bool flatFirst : {true, false}) {
                    SCOPED_TRACE(flat->name + (flatFirst ? " first" : " second") + ", gap " + std::to_string(c.gap / tol) +
                                 " t " + (side < 0 ? "below" : "above"));
                    const SSIResult result = flatFirst
                                                 ? computeSSI(flat->surface, flat->hint, wall.surface, wall.hint, tol)
                                                 : computeSSI(wall.surface, wall.hint, flat->surface, flat->hint, tol);
                    if (!c.meets) {
                        EXPECT_EQ(result.relation, SSISurfaceRelation::disjoint);
                        continue;
                    }
                    ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
                    ASSERT_FALSE(result.curves.empty());
                    double low = std::numeric_limits<double>::infinity();
                    double high = -low;
                    for (const SSIIntersectionCurve& curve : result.curves) {
                        const ClosedRange range = curve.curve3D.parameterRange();
                        for (int k = 0; k <= 8; ++k) {
                            const Vec3d p = curve.curve3D.point(range.lower + range.width() * k / 8);
                            EXPECT_NEAR(p.x, 8, 1e-12);
                            EXPECT_NEAR(p.z, 0, 1e-12);
                            low = std::min(low, p.y);
                            high = std::max(high, p.y);
                        }
                    }
                    EXPECT_LE(low, -1 + 1e-9);
                    EXPECT_GE(high, 1 - 1e-9);
                }
            }
        }
    }
}

// A plane across the axis of a cone or cylinder, a hair beyond the face's rim (a countersink's rim
// in the top of a plate placed on custom planes written to ten decimals): within the coincidence
// distance (10 t) it meets the face in that rim, the whole circle about the axis at height 3, of
// radius 3 on the 45° cone and 2 on the cylinder; farther off it never does. Both operand orders.
TEST(SurfaceIntersection, APlaneAHairBeyondARimMeetsTheFaceInIt) {
    struct Turned {
        HintedFace face;
        double radius;  // of the rim at height 3
    };
    const std::vector<Turned> faces{{coneFace(1, 3), 3}, {cylinderFace({0, 0, 0}, {0, 0, 3}, 2), 2}};
    for (const double gap : {0.0, 2 * tol, 5 * tol, 9 * tol, 20 * tol, 1e-6}) {
        const bool meets = gap < 10 * tol;
        const HintedFace plane = planeFace({0, 0, 3 + gap}, {1, 0, 0}, {0, 1, 0});
        for (const Turned& turned : faces) {
            for (const bool planeFirst : {true, false}) {
                SCOPED_TRACE(turned.face.name + ", gap " + std::to_string(gap / tol) + " t" +
                             (planeFirst ? ", plane first" : ""));
                const HintedFace& first = planeFirst ? plane : turned.face;
                const HintedFace& second = planeFirst ? turned.face : plane;
                const SSIResult result = computeSSI(first.surface, first.hint, second.surface, second.hint, tol);
                if (!meets) {
                    EXPECT_EQ(result.relation, SSISurfaceRelation::disjoint);
                    continue;
                }
                ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
                const double around = chordLengthOfEachCurve(result, 64, [&](Vec3d p) {
                    EXPECT_NEAR(std::hypot(p.x, p.y), turned.radius, 1e-9);
                    EXPECT_NEAR(p.z, 3, 1e-12);
                });
                // Chords of 64 pieces a curve fall short of the arcs by less than 1e-3 of them.
                EXPECT_NEAR(around, 2 * pi * turned.radius, 1e-3 * 2 * pi * turned.radius);
            }
        }
    }
}

// The plane-cylinder circle with both hints dropped goes to the marcher: one curve per branch
// (the circle, cut only at the cylinder's seam), on both surfaces.
TEST(SurfaceIntersection, MarcherTracesTheCircleOnce) {
    const HintedFace cylinder = cylinderFace({0, 0, -2}, {0, 0, 4}, 1);
    const HintedFace plane = planeFace({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0});
    const std::optional<SurfaceGeometry> none;
    const SSIResult result = computeSSI(plane.surface, none, cylinder.surface, none, tol);
    ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
    ASSERT_EQ(result.curves.size(), 1u);
    expectOnBoth(result, plane, planeDistance({0, 0, 0.5}, {0, 0, 1}), cylinder,
                 cylinderDistance({0, 0, 0}, {0, 0, 1}, 1), fitted);
    double covered = 0;
    const auto points = samplesOf(result, 200);
    for (size_t i = 1; i < points.size(); ++i) covered += length(points[i] - points[i - 1]);
    EXPECT_NEAR(covered, 2 * pi, 1e-3);
}

// A ball just touching into a large cylinder from outside meets it over about two degrees of the
// cylinder's sweep, a handful of samples: the short run is traced again finely instead of being
// dropped. (Sphere first: the off-axis pair is traced over the cylinder.)
TEST(SurfaceIntersection, SmallContactOfABallAndALargeCylinderIsTraced) {
    const HintedFace ball = sphereFace({50.5, 0, 0}, 1);
    const HintedFace shaft = cylinderFace({0, 0, -10}, {0, 0, 20}, 50);
    const SSIResult result = computeSSI(ball.surface, ball.hint, shaft.surface, shaft.hint, tol);
    ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
    expectOnBoth(result, ball, sphereDistance({50.5, 0, 0}, 1), shaft, cylinderDistance({0, 0, 0}, {0, 0, 1}, 50),
                 fitted);
}

// A rod through a ball's centre meets it in two circles about its axis, whichever way it runs: the
// ball is round about every axis through its centre, not only the one it was turned about. They
// come back exact (on both surfaces to rounding, 2 × 2πr long), with pcurves that map onto them to
// 1e-8 (near the origin and a million units away alike). Off the ball's own axis they were traced
// and fitted (a ring's volume 1e-9 off), and a million units away the samples of the pcurve on the
// ball, placed a rounding's worth off it, were held to less than that rounding and the fit fell
// back to one 2.7e-5 off.
TEST(SurfaceIntersection, ARodThroughABallsCentreMeetsItInTwoExactCircles) {
    const double R = 5;
    const double r = 2;
    for (const Vec3d centre : {Vec3d{0, 0, 0}, Vec3d{1e3, -700, 300}, Vec3d{1e6, -7e5, 3e5}}) {
        for (const Vec3d direction : {Vec3d{0, 1, 0}, Vec3d{1, 0, 0}, Vec3d{1, 2, 3}, Vec3d{0, 0, 1}}) {
            SCOPED_TRACE(::testing::Message() << "centre " << centre.x << ", direction " << direction.x << " "
                                              << direction.y << " " << direction.z);
            const Vec3d a = normalize(direction);
            const HintedFace ball = sphereFace(centre, R);
            const HintedFace rod = cylinderFace(centre - a * 6.0, a * 12.0, r);
            const SSIResult result = computeSSI(rod.surface, rod.hint, ball.surface, ball.hint, tol);
            ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
            const double rounding = 1e-13 * (length(centre) + R);
            expectOnBoth(result, rod, cylinderDistance(centre, a, r), ball, sphereDistance(centre, R), 10 * rounding);
            double covered = 0;
            double worstPcurve = 0;
            for (const auto& c : result.curves) {
                const auto points = samplesOf({SSISurfaceRelation::intersecting, {c}}, 4000);
                for (size_t i = 1; i < points.size(); ++i) covered += length(points[i] - points[i - 1]);
                const ClosedRange range = c.curve3D.parameterRange();
                for (int i = 0; i <= 400; ++i) {
                    const double t = range.lower + range.width() * i / 400;
                    const Vec2d onRod = c.pcurveA.point(t);
                    const Vec2d onBall = c.pcurveB.point(t);
                    worstPcurve = std::max({worstPcurve, length(rod.surface.point(onRod.x, onRod.y) - c.curve3D.point(t)),
                                            length(ball.surface.point(onBall.x, onBall.y) - c.curve3D.point(t))});
                }
            }
            EXPECT_NEAR(covered, 2 * 2 * pi * r, 1e-6);
            EXPECT_LT(worstPcurve, 1e-8);
        }
    }
}

// Two surfaces without hints meeting in an oval inside both parameter ranges: the march comes back
// to its seed and stops there, so the loop is one closed curve covering the oval once.
// Two spheres meet in a circle, and the circle comes back exact (a rational arc on both spheres to
// rounding), whole (its pieces as long as the circle) and cut where it crosses either sphere's seam
// or passes through a pole, with pcurves on their pieces, in both orders. Random pairs, and a unit
// sphere against a ball whose circle passes at a distance δ from its poles, through them at δ = 0.
TEST(SurfaceIntersection, TwoSpheresMeetInTheirWholeExactCircle) {
    struct Pair {
        Vec3d c1;
        double r1;
        Vec3d c2;
        double r2;
    };
    std::vector<Pair> pairs;
    for (const double delta : {1e-1, 1e-2, 1e-3, 1e-5, 0.0}) pairs.push_back({{0, 0, 0}, 1, {1, 0, 0}, std::sqrt(2 - 2 * delta)});
    std::mt19937 random(67);
    std::uniform_real_distribution<double> unit(-1, 1);
    while (pairs.size() < 25) {
        const Vec3d c1{unit(random), unit(random), unit(random)};
        const Vec3d c2 = c1 + Vec3d{unit(random), unit(random), unit(random)};
        const double r1 = 0.5 + std::abs(unit(random));
        const double r2 = 0.5 + std::abs(unit(random));
        const double d = length(c2 - c1);
        if (d < r1 + r2 - 0.01 && d > std::abs(r1 - r2) + 0.01) pairs.push_back({c1, r1, c2, r2});
    }
    for (size_t k = 0; k < pairs.size(); ++k) {
        SCOPED_TRACE("pair " + std::to_string(k));
        const Pair& p = pairs[k];
        const HintedFace a = sphereFace(p.c1, p.r1);
        const HintedFace b = sphereFace(p.c2, p.r2);
        const double d = length(p.c2 - p.c1);
        const double h = (p.r1 * p.r1 - p.r2 * p.r2 + d * d) / (2 * d);
        const double rho = std::sqrt(p.r1 * p.r1 - h * h);
        const double rounding = 1e-13 * (length(p.c1) + length(p.c2) + p.r1 + p.r2);
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(swapped ? "second sphere first" : "first sphere first");
            const HintedFace& first = swapped ? b : a;
            const HintedFace& second = swapped ? a : b;
            const SSIResult result = computeSSI(first.surface, first.hint, second.surface, second.hint, tol);
            ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
            expectOnBoth(result, first, sphereDistance(swapped ? p.c2 : p.c1, swapped ? p.r2 : p.r1), second,
                         sphereDistance(swapped ? p.c1 : p.c2, swapped ? p.r1 : p.r2), 10 * rounding);
            double covered = 0;
            for (const auto& c : result.curves) {
                const auto points = samplesOf({SSISurfaceRelation::intersecting, {c}}, 4000);
                for (size_t i = 1; i < points.size(); ++i) covered += length(points[i] - points[i - 1]);
            }
            EXPECT_NEAR(covered, 2 * pi * rho, 1e-5 * rho);
            expectChainsClose(result, nullptr, 1e-9);
        }
    }
}

// A torus r2 about a circle r10, cut by the plane z = 1 with both hints dropped: the marcher traces
// the circles r = 10 ± √3 each from one side of the torus's seam to the other, once round. Near its
// seed the outer loop passes close to its own start across the seam; it is not closed there (its
// pcurve would jump back across the torus to the seed), but traced on to the seam.
TEST(SurfaceIntersection, MarcherTracesLoopsAcrossASeamToTheSeam) {
    const HintedFace torus = torusFace(10, 2);
    const HintedFace plane = planeFace({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
    const std::optional<SurfaceGeometry> none;
    const double inner = 10 - std::sqrt(3.0);
    const double outer = 10 + std::sqrt(3.0);
    const Distance onCircles = [=](Vec3d p) {
        const double rho = std::hypot(p.x, p.y);
        return std::min(std::abs(rho - inner), std::abs(rho - outer)) + std::abs(p.z - 1);
    };
    for (const bool torusFirst : {true, false}) {
        SCOPED_TRACE(torusFirst ? "torus first" : "plane first");
        const SSIResult result = torusFirst ? computeSSI(torus.surface, none, plane.surface, none, tol)
                                            : computeSSI(plane.surface, none, torus.surface, none, tol);
        ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
        if (torusFirst) {
            expectOnBoth(result, torus, onCircles, plane, planeDistance({0, 0, 1}, {0, 0, 1}), 1e-5);
        } else {
            expectOnBoth(result, plane, planeDistance({0, 0, 1}, {0, 0, 1}), torus, onCircles, 1e-5);
        }
        double covered = 0;
        for (const auto& c : result.curves) {
            const auto points = samplesOf({SSISurfaceRelation::intersecting, {c}}, 4000);
            for (size_t i = 1; i < points.size(); ++i) covered += length(points[i] - points[i - 1]);
            const NURBSCurve2D& onTorus = torusFirst ? c.pcurveA : c.pcurveB;
            const ClosedRange r = onTorus.parameterRange();
            EXPECT_NEAR(std::abs(onTorus.point(r.upper).x - onTorus.point(r.lower).x),
                        torus.surface.parameterRangeU().width(), 1e-9);
        }
        EXPECT_NEAR(covered, 2 * pi * (inner + outer), 1e-4);
    }
}

// A cone and a cylinder without its hint are marched. Wherever the cylinder crosses the cone's
// seam, the pieces' pcurves follow them within the fitting tolerance, in both orders.
TEST(SurfaceIntersection, MarchedPcurvesOfAConeAndAHintlessCylinderFollowTheirCurves) {
    const HintedFace cone = coneFace(0.1, 6);
    const std::optional<SurfaceGeometry> none;
    struct Rod {
        Vec3d base;
        Vec3d direction;
        double radius;
    };
    for (const Rod& rod : {Rod{{-8, 0, 3}, {16, 0, 0}, 1}, Rod{{-8, 0.5, 3}, {16, 0, 0}, 1},
                           Rod{{0, -8, 3}, {0, 16, 0}, 1.5}, Rod{{-8, 0, 3}, {16, 0, 1}, 1},
                           Rod{{2, 0, -1}, {0, 0, 8}, 1}, Rod{{0.5, 0.5, -1}, {0.2, 0.1, 8}, 0.7}}) {
        SCOPED_TRACE(rod.base.x + rod.base.y);
        const HintedFace cylinder = cylinderFace(rod.base, rod.direction, rod.radius);
        const HintedFace bare{"bare", cylinder.hint, cylinder.surface};
        const Distance onCylinder = cylinderDistance(rod.base, rod.direction, rod.radius);
        const SSIResult forward = computeSSI(cone.surface, cone.hint, cylinder.surface, none, tol);
        const SSIResult backward = computeSSI(cylinder.surface, none, cone.surface, cone.hint, tol);
        ASSERT_EQ(forward.relation, SSISurfaceRelation::intersecting);
        ASSERT_EQ(backward.relation, SSISurfaceRelation::intersecting);
        expectOnBoth(forward, cone, coneDistance(), bare, onCylinder, fitted);
        expectOnBoth(backward, bare, onCylinder, cone, coneDistance(), fitted);
    }
}

TEST(SurfaceIntersection, MarcherClosesALoopOnce) {
    // z = 1 − (x² + y²)-like dome over [−1, 1]², biquadratic, cut at z = 0.3.
    const NURBSSurface dome(2, 2, {{{-1, -1, 0}, {0, -1, 0}, {1, -1, 0}}, {{-1, 0, 0}, {0, 0, 2}, {1, 0, 0}},
                                   {{-1, 1, 0}, {0, 1, 0}, {1, 1, 0}}},
                            {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, tol);
    const NURBSSurface cut(1, 1, {{{-2, -2, 0.3}, {2, -2, 0.3}}, {{-2, 2, 0.3}, {2, 2, 0.3}}}, {{1, 1}, {1, 1}},
                           {0, 0, 1, 1}, {0, 0, 1, 1}, tol);
    const SSIResult result = computeSSI(dome, std::nullopt, cut, std::nullopt, tol);
    ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
    ASSERT_EQ(result.curves.size(), 1u);
    const auto& c = result.curves[0];
    const ClosedRange r = c.curve3D.parameterRange();
    EXPECT_LT(length(c.curve3D.point(r.lower) - c.curve3D.point(r.upper)), 1e-6);
    // The angle about the dome's top turns through one full turn, never back.
    double turned = 0;
    int forward = 0;
    int backward = 0;
    Vec3d previous = c.curve3D.point(r.lower);
    for (int i = 1; i <= 400; ++i) {
        const double t = r.lower + r.width() * i / 400;
        const Vec3d p = c.curve3D.point(t);
        EXPECT_NEAR(p.z, 0.3, 1e-4);
        const Vec2d uv = c.pcurveA.point(t);
        EXPECT_LT(length(dome.point(uv.x, uv.y) - p), 1e-4);
        const double step = std::atan2(previous.x * p.y - previous.y * p.x, previous.x * p.x + previous.y * p.y);
        (step > 0 ? forward : backward) += 1;
        turned += step;
        previous = p;
    }
    EXPECT_NEAR(std::abs(turned), 2 * pi, 1e-6);
    EXPECT_EQ(std::min(forward, backward), 0);
}

TEST(SurfaceIntersection, SwappingPcurvesTwiceGivesTheResultBack) {
    const HintedFace cylinder = cylinderFace({0, 0, -2}, {0, 0, 4}, 1);
    const HintedFace plane = planeFace({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0});
    const SSIResult result = computeSSI(plane.surface, plane.hint, cylinder.surface, cylinder.hint, tol);
    const SSIResult once = swapSSIPcurves(result);
    ASSERT_EQ(once.curves.size(), result.curves.size());
    for (size_t k = 0; k < result.curves.size(); ++k) {
        EXPECT_EQ(once.curves[k].pcurveA, result.curves[k].pcurveB);
        EXPECT_EQ(once.curves[k].curve3D, result.curves[k].curve3D);
    }
    const SSIResult twice = swapSSIPcurves(once);
    for (size_t k = 0; k < result.curves.size(); ++k) EXPECT_EQ(twice.curves[k].pcurveA, result.curves[k].pcurveA);
    EXPECT_TRUE(swapSSIPcurves(SSIResult::disjoint()).curves.empty());
    EXPECT_EQ(swapSSIPcurves(SSIResult::disjoint()).relation, SSISurfaceRelation::disjoint);
}

// A ball as the solids' maker turns it: the half circle from the south pole to the north one in
// y = 0, x > 0, turned about z (its seam there).
HintedFace ballFace(double radius) {
    return hinttest::revolvedFace("ball",
                                  CurveElementType::Arc{{0, 0, 0}, radius, Angle::rad(-pi / 2), Angle::rad(pi / 2),
                                                        Plane{{0, -1, 0}, {0, 0, 0}}, ArcDirection::counterclockwise},
                                  Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
}

// A plane x = c > 0 meets the ball in a circle whose top and bottom lie on its seam, at knots of the
// circle where its samples for the seam fall: each is read at either end of the ball's u range by
// rounding. The circle is cut there, on the seam to rounding (not by the inversion's snap, 2.5e-7
// past it at c = 2.5), so every piece's pcurve on the ball stays within its ranges; either order.
TEST(SurfaceIntersection, CircleThroughTheSeamAtASampleIsCutOnIt) {
    const HintedFace ball = ballFace(5);
    for (const double c : {2.5, 1.0, 4.5}) {
        const HintedFace cut = planeFace({c, 0, 0}, {0, 1, 0}, {0, 0, 1});
        for (const bool ballFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "x = " << c << (ballFirst ? ", ball first" : ", plane first"));
            const SSIResult result = ballFirst ? computeSSI(ball.surface, ball.hint, cut.surface, cut.hint, tol)
                                               : computeSSI(cut.surface, cut.hint, ball.surface, ball.hint, tol);
            ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
            EXPECT_EQ(result.curves.size(), 3u);
            for (const SSIIntersectionCurve& curve : result.curves) {
                const ClosedRange r = curve.curve3D.parameterRange();
                for (const double t : {r.lower, r.upper}) {
                    const Vec3d end = curve.curve3D.point(t);
                    if (std::abs(end.y) < 1e-3) {
                        EXPECT_LE(std::abs(end.y), 1e-12 * 5) << "a cut off the seam";
                    }
                }
                const NURBSCurve2D& onBall = ballFirst ? curve.pcurveA : curve.pcurveB;
                for (int i = 0; i <= 200; ++i) {
                    const double u = onBall.point(r.lower + r.width() * i / 200).x;
                    EXPECT_GE(u, -1e-12);
                    EXPECT_LE(u, 1 + 1e-12);
                }
            }
        }
    }
}

// The circle of the plane x = 2.5 on a sphere r5 cut where it crosses the sphere's seam (y = 0,
// x > 0) a hair late, as the cut of a sphere by a square rod makes it: the piece from the equator
// over the top ends 2.5e-7 past the seam, the piece from below starts as far before it. Placed
// continuously, the samples on one side of the seam lie a period outside the sphere's ranges. The
// sampled fit settles there within a few hundred samples (the pcurve's spans count them) and, moved
// onto the face, follows the curve within the distance it holds, a thousandth of its tolerance.
TEST(SurfaceIntersection, SampledPcurveOfACircleCutAHairPastASphereSeamSettles) {
    const HintedFace sphere = ballFace(5);
    const double r = std::sqrt(18.75);
    const double over = 0.25000000721687599;  // the parameter of the cut, 2.5e-7 past the seam
    const double rOff = 4.3301270189221865;   // the height there
    struct Case {
        const char* name;
        NURBSCurve curve;
    };
    const Case cases[] = {
        {"UpOverTheSeam",
         NURBSCurve(2, {{2.5, r, 0}, {2.5, r, r}, {2.5, -1.2499995882819803e-7, r}, {2.5, -2.4999991761984522e-7, rOff}},
                    {1, 0.5, 0.5, 0.50000000000000044}, {0, 0, 0, 0.25, over, over, over}, tol)},
        {"FromBeforeTheSeamDown",
         NURBSCurve(2, {{2.5, -2.4999991761984522e-7, -rOff}, {2.5, -1.2499995882819803e-7, -r}, {2.5, r, -r}, {2.5, r, 0}},
                    {0.50000000000000044, 0.5, 0.5, 1}, {1 - over, 1 - over, 1 - over, 0.75, 1, 1, 1}, tol)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double fitTolerance = ssi::fittingTolerance(AABB(c.curve.controlPoints()), tol);
        std::optional<NURBSCurve2D> pcurve;
        ASSERT_NO_THROW(pcurve = ssi::adaptivePcurve(c.curve, sphere.surface, sphere.hint, fitTolerance, tol));
        const size_t samples = (pcurve->controlPoints().size() + 2) / 3;
        EXPECT_LE(samples, 500u);
        const NURBSCurve2D onFace = ssi::intoRange(*pcurve, sphere.surface);
        EXPECT_LE(ssi::pcurveDeviation(onFace, c.curve, sphere.surface, 500), 1e-3 * fitTolerance);
    }
}

// A flat end of a revolved solid is a disk: u turns about the centre, v runs out from it. A cut
// across it is no straight line in (u, v), crosses the seam, and through the centre passes the
// pole. Each piece comes back separately with a finite pcurve that follows the line.
TEST(SurfaceIntersection, PlaneAcrossADiskGivesOnePiecePerSide) {
    const HintedFace disk = hinttest::revolvedFace("disk", CurveElementType::Line{{0, 0, 0}, {5, 0, 0}},
                                                   Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
    for (double x : {1.0, 0.0}) {
        SCOPED_TRACE(x);
        const HintedFace cut = planeFace({x, 0, 0}, {0, 1, 0}, {0, 0, 1});
        const SSIResult result = computeSSI(disk.surface, disk.hint, cut.surface, cut.hint, tol);
        ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
        EXPECT_EQ(result.curves.size(), 2u);
        expectOnBoth(result, disk, planeDistance({0, 0, 0}, {0, 0, 1}), cut, planeDistance({x, 0, 0}, {1, 0, 0}),
                     exact);
    }
    // The same disk against a sphere: the plane's pcurve cannot come from a planar map.
    const SSIResult sphere = computeSSI(disk.surface, disk.hint, sphereFace({0, 0, 0}, 2).surface,
                                        sphereFace({0, 0, 0}, 2).hint, tol);
    ASSERT_EQ(sphere.relation, SSISurfaceRelation::intersecting);
    expectOnBoth(sphere, disk, planeDistance({0, 0, 0}, {0, 0, 1}), sphereFace({0, 0, 0}, 2),
                 sphereDistance({0, 0, 0}, 2), exact);
}

// The pieces of a chord along the direction, from −half to half: where along it each runs, its
// ends within `ends` of the chord's, each piece meeting the next within `joins`.
void expectPiecesTileTheChord(const SSIResult& result, Vec3d along, double half, double ends,
                              std::optional<double> joins = std::nullopt) {
    std::vector<std::pair<double, double>> spans;
    for (const SSIIntersectionCurve& curve : result.curves) {
        const double a = dot(curve.curve3D.startPoint(), along);
        const double b = dot(curve.curve3D.endPoint(), along);
        spans.emplace_back(std::min(a, b), std::max(a, b));
    }
    ASSERT_FALSE(spans.empty());
    std::ranges::sort(spans);
    EXPECT_NEAR(spans.front().first, -half, ends);
    EXPECT_NEAR(spans.back().second, half, ends);
    for (size_t k = 0; k + 1 < spans.size(); ++k)
        EXPECT_NEAR(spans[k].second, spans[k + 1].first, joins.value_or(ends)) << "pieces " << k << " and " << k + 1;
}

// A plane a hair beside a disk's centre (where the disk's seam starts and its turning parameter is
// undefined) meets it along the whole chord: the turning parameter sweeps half a turn over a few
// times the hair, and the chord's pieces, cut where they cross the seam, still get pcurves that
// follow them. Hairs from a little past the pole's own snap (1e-8) to 3e-4 of the radius 5, on
// either side, the chord across the seam, slanted to it, and along it (there on the side where the
// turning starts: on the other, where it ends, the seam's snap takes the half beside it onto the
// seam, and the boolean moves the seam away first); both operand orders. The pieces tile the
// chord, whose length is 2 sqrt(25 - d^2). Before, the plane 2e-8 beside the centre along the seam
// came back disjoint: its chord's pcurve could not be fitted, and the chord was left out.
TEST(SurfaceIntersection, PlaneAHairBesideADisksCentreMeetsItAlongTheWholeChord) {
    const HintedFace disk = hinttest::revolvedFace("disk", CurveElementType::Line{{0, 0, 0}, {5, 0, 0}},
                                                   Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
    for (const double hair : {2e-8, 5e-8, 5e-7, 5e-6, 5e-5, 3e-4})
        for (const double side : {1.0, -1.0})
            for (const Vec3d along : {Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{0.8, 0.6, 0}, Vec3d{-0.6, 0.8, 0}}) {
                if (along.x == 1 && side < 0) continue;
                const double d = side * hair;
                const Vec3d off = cross(Vec3d{0, 0, 1}, along);  // the chord's distance from the centre
                SCOPED_TRACE(::testing::Message() << "hair " << d << " along (" << along.x << ", " << along.y << ")");
                const HintedFace cut = planeFace(off * d, along, {0, 0, 1});
                for (const bool diskFirst : {true, false}) {
                    SCOPED_TRACE(diskFirst ? "disk first" : "plane first");
                    SSIResult result;
                    try {
                        result = diskFirst ? computeSSI(disk.surface, disk.hint, cut.surface, cut.hint, tol)
                                           : computeSSI(cut.surface, cut.hint, disk.surface, disk.hint, tol);
                    } catch (const ZintrelError& error) {
                        ADD_FAILURE() << error.what();
                        continue;
                    }
                    ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
                    ASSERT_FALSE(result.curves.empty());
                    if (diskFirst) {
                        expectOnBoth(result, disk, planeDistance({0, 0, 0}, {0, 0, 1}), cut,
                                     planeDistance(off * d, off), exact);
                    } else {
                        expectOnBoth(result, cut, planeDistance(off * d, off), disk,
                                     planeDistance({0, 0, 0}, {0, 0, 1}), exact);
                    }
                    expectPiecesTileTheChord(result, along, std::sqrt(25 - d * d), 1e-12);
                }
            }
}

// A chord across a disk is cut, or the intersection says it cannot be made; it is never left out.
// The disk here has no analytic hint (a face read without one), so its chord's (u, v) curve is
// fitted numerically; a chord passing a hair beside the centre, where the turning parameter sweeps
// half a turn over a few times the hair, defeats that fit. Before, such a chord was dropped without
// a word and the planes came back as meeting nowhere, which a boolean reads as faces left uncut.
// The chord at distance h from the centre is 2 sqrt(25 - h^2) long; its pieces tile it, to the
// reach of the numerical placing on the disk (its ends on the rim to 1e-7).
TEST(SurfaceIntersection, AChordOverADiskIsCutOrRefusedNeverLeftOut) {
    const HintedFace disk = hinttest::revolvedFace("disk", CurveElementType::Line{{0, 0, 0}, {5, 0, 0}},
                                                   Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
    const std::optional<SurfaceGeometry> noHint;
    const AnalyticSurfaceKind::Plane diskPlane{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    const Vec3d along{0.8, 0.6, 0};
    const Vec3d off{-0.6, 0.8, 0};
    for (const double h : {0.0, 1e-8, 5e-8, 8e-8, 1e-7, 2e-7, 5e-7, 1e-3, 1.0, 4.9}) {
        SCOPED_TRACE(h);
        const HintedFace cut = planeFace(off * h, along, {0, 0, 1});
        const AnalyticSurfaceKind::Plane cutPlane{off * h, off, along, {0, 0, 1}};
        SSIResult result;
        try {
            result = ssiPlanePlane(diskPlane, SSIFace{disk.surface, noHint}, cutPlane, SSIFace{cut.surface, cut.hint},
                                   tol);
        } catch (const PCurveError&) {
            continue;  // said: the chord cannot be cut here
        }
        ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting) << "the chord was left out";
        ASSERT_FALSE(result.curves.empty()) << "the chord was left out";
        expectPiecesTileTheChord(result, along, std::sqrt(25 - h * h), 1e-6, 1e-9);
    }
}

// A line across a disk or a ring ends on its rims and, on a partial turn, on its straight ends to
// rounding, both operand orders: a piece reaching a little past the rim makes the face's region, and
// the volume of any solid cut so, too large (by 4e-9 of a revolved cylinder halved through its axis).
TEST(SurfaceIntersection, LinesAcrossDisksEndOnTheirBoundaries) {
    struct DiskCase {
        std::string name;
        double inner;
        double degrees;
        std::vector<std::pair<Vec3d, Vec3d>> planes;  // a point and the in-plane direction across the disk
    };
    const std::vector<DiskCase> cases{
        {"Disk", 0, 360, {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0.8, 0.6, 0}}, {{0, 2.5, 0}, {1, 0, 0}}}},
        {"QuarterRing", 2, 90, {{{3, 0, 0}, {0, 1, 0}}, {{4, 0, 0}, {-1, 1, 0}}, {{0, 0, 0}, {0.6, 0.8, 0}}}},
        {"HalfDisk", 0, 180, {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}}},
    };
    for (const DiskCase& c : cases) {
        const HintedFace disk = hinttest::revolvedFace(c.name, CurveElementType::Line{{c.inner, 0, 0}, {5, 0, 0}},
                                                       Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(c.degrees));
        const double end = c.degrees * pi / 180;
        for (const auto& [point, across] : c.planes) {
            SCOPED_TRACE(c.name + " across (" + std::to_string(across.x) + ", " + std::to_string(across.y) + ")");
            const HintedFace cut = planeFace(point, across, {0, 0, 1});
            for (const bool diskFirst : {true, false}) {
                const SSIResult result = diskFirst ? computeSSI(disk.surface, disk.hint, cut.surface, cut.hint, tol)
                                                   : computeSSI(cut.surface, cut.hint, disk.surface, disk.hint, tol);
                ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
                ASSERT_FALSE(result.curves.empty());
                for (const SSIIntersectionCurve& curve : result.curves) {
                    for (const Vec3d p : {curve.curve3D.startPoint(), curve.curve3D.endPoint()}) {
                        const double r = std::hypot(p.x, p.y);
                        // Within the disk, or on a rim or straight end to rounding.
                        EXPECT_LE(r - 5, 1e-13) << p.x << ", " << p.y;
                        EXPECT_GE(r - c.inner, -1e-13) << p.x << ", " << p.y;
                        if (c.degrees <= 180) {  // the turn lies between its two straight ends
                            EXPECT_GE(p.y, -1e-13) << p.x << ", " << p.y;
                            EXPECT_GE(std::sin(end) * p.x - std::cos(end) * p.y, -1e-13) << p.x << ", " << p.y;
                        }
                    }
                }
            }
        }
    }
}

// A rod's wall across a disk or ring turned about the z axis, either way round (polar parameters,
// which stop at its open ends) meets its plane in the rod's circle; the curves cover the arcs of it
// on the face, as much as a fine walk round the circle finds there, each point on the circle and on
// the face to rounding, in both operand orders. The rods' circles start at 37° so that their halves
// straddle the open ends: a half that ran past one was lost whole before.
TEST(SurfaceIntersection, RodCirclesCoverWhatTheyCrossOfATurnedDisk) {
    struct Rod {
        double x, y, radius;
    };
    struct DiskCase {
        std::string name;
        double inner;
        double degrees;
        std::vector<Rod> rods;
    };
    const std::vector<DiskCase> cases{
        {"DiskTurnedThreeQuarters", 0, 270, {{0, 0, 2}, {3, 0, 1}, {0.5, -0.5, 2}, {2, -2, 1}}},
        {"DiskTurnedThreeQuartersTheOtherWay", 0, -270, {{0, 0, 2}, {0, -3, 1}, {-2, 2, 1}}},
        {"QuarterRing", 2, 90, {{3, 0, 1}, {0, 0, 3}, {2.5, 2.5, 1}}},
    };
    for (const DiskCase& c : cases) {
        const HintedFace disk = hinttest::revolvedFace(c.name, CurveElementType::Line{{c.inner, 0, 0}, {5, 0, 0}},
                                                       Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(c.degrees));
        // How far a point lies outside the face: beyond a rim, or (on a partial turn) beyond the
        // nearer open end, a ray out of the axis at 0° or at the turn's end.
        const double end = c.degrees * pi / 180;
        const auto offFace = [&](Vec3d p) {
            const double r = std::hypot(p.x, p.y);
            double off = std::max({0.0, c.inner - r, r - 5});
            const auto fromRay = [&](double angle) {
                const double along = std::cos(angle) * p.x + std::sin(angle) * p.y;
                return along > 0 ? std::abs(std::sin(angle) * p.x - std::cos(angle) * p.y) : r;
            };
            // The turn covers the angles from min(0, end) through |end|.
            const double past = std::fmod(std::atan2(p.y, p.x) - std::min(0.0, end) + 4 * pi, 2 * pi);
            if (std::abs(end) < 2 * pi && past > std::abs(end)) off = std::max(off, std::min(fromRay(0), fromRay(end)));
            return off;
        };
        for (const Rod& rod : c.rods) {
            SCOPED_TRACE(c.name + " and a rod r" + std::to_string(rod.radius) + " at (" + std::to_string(rod.x) + ", " +
                         std::to_string(rod.y) + ")");
            const Vec3d centre{rod.x, rod.y, 0};
            const HintedFace wall =
                hinttest::extrudedFace("rod", hinttest::arc(centre - Vec3d{0, 0, 1}, rod.radius, 37, 397, {0, 0, 1}), {0, 0, 2});
            double expected = 0;
            constexpr int steps = 200000;
            for (int k = 0; k < steps; ++k) {
                const double a = 2 * pi * (k + 0.5) / steps;
                if (offFace(centre + Vec3d{std::cos(a), std::sin(a), 0} * rod.radius) == 0)
                    expected += 2 * pi * rod.radius / steps;
            }
            for (const bool diskFirst : {true, false}) {
                SCOPED_TRACE(diskFirst ? "disk first" : "rod first");
                const SSIResult result = diskFirst ? computeSSI(disk.surface, disk.hint, wall.surface, wall.hint, tol)
                                                   : computeSSI(wall.surface, wall.hint, disk.surface, disk.hint, tol);
                const double covered = chordLengthOfEachCurve(result, 2000, [&](Vec3d p) {
                    EXPECT_LE(std::abs(length(p - centre) - rod.radius), 1e-12) << p.x << ", " << p.y << ", " << p.z;
                    EXPECT_LE(offFace(p), 1e-12) << p.x << ", " << p.y << ", " << p.z;
                });
                const Distance toDisk = planeDistance({0, 0, 0}, {0, 0, 1});
                const Distance toWall = cylinderDistance(centre, {0, 0, 1}, rod.radius);
                if (diskFirst) {
                    expectOnBoth(result, disk, toDisk, wall, toWall, exact);
                } else {
                    expectOnBoth(result, wall, toWall, disk, toDisk, exact);
                }
                EXPECT_NEAR(covered, expected, 1e-4 * rod.radius);
            }
        }
    }
}

// ---- Circles wherever the pair lies ------------------------------------------------------------

// A rigid placement of a pair: p ↦ R·p + offset, R the turn by `degrees` about the unit `axis`.
struct Placement {
    std::string name;
    Vec3d axis;
    double degrees;
    Vec3d offset;
    Vec3d turned(Vec3d d) const {  // Rodrigues' formula
        const double a = degrees * pi / 180;
        return d * std::cos(a) + cross(axis, d) * std::sin(a) + axis * (dot(axis, d) * (1 - std::cos(a)));
    }
    Vec3d at(Vec3d p) const { return turned(p) + offset; }
};

struct Circle {
    Vec3d centre;
    double radius;
    Vec3d normal;
    // The share of the turn both faces hold: less than one where a face is turned part of the way.
    double held = 1;
};

// A pair of faces whose intersection is made of whole circles, built in the placed frame.
struct CirclePair {
    HintedFace a;
    HintedFace b;
    std::vector<Circle> circles;
    // Both pcurves of every curve map onto it to rounding: an iso-line of a surface of revolution, or
    // an image on a flat patch. Otherwise they are fitted.
    bool exactPcurves;
};

struct CircleCase {
    std::string name;
    std::function<CirclePair(const Placement&)> make;
};

void PrintTo(const CircleCase& c, std::ostream* os) { *os << c.name; }

// The degrees of a direction in the frame the arc maker takes for the normal.
double degreesIn(Vec3d normal, Vec3d direction) {
    const ArcFrame frame = arcFrame(normal);
    return std::atan2(dot(direction, frame.yAxis), dot(direction, frame.xAxis)) * 180 / pi;
}

// A full torus about `axis` through `centre`, its tube's circle of radius `minor` at `major` along `out`
// (where its turning starts: the seam).
HintedFace placedTorus(Vec3d centre, Vec3d axis, Vec3d out, double major, double minor) {
    const Vec3d tubeNormal = normalize(cross(axis, out));
    return hinttest::revolvedFace("torus", hinttest::arc(centre + out * major, minor, 0, 360, tubeNormal),
                                  Axis{centre, axis}, Angle::deg(360));
}

// A sphere about `axis`, its half circle turned from the side `out` by the degrees (a full turn
// unless told).
HintedFace placedSphere(Vec3d centre, Vec3d axis, Vec3d out, double radius, double degrees = 360) {
    const Vec3d n = normalize(cross(axis, out));
    const double south = degreesIn(n, -axis);
    return hinttest::revolvedFace("sphere", hinttest::arc(centre, radius, south, south + 180, n), Axis{centre, axis},
                                  Angle::deg(degrees));
}

std::vector<CircleCase> circleCases() {
    std::vector<CircleCase> cases;
    // A torus R10 r2 cut by planes through its axis: on its seam, at a quarter, at odd angles. Each
    // cuts two circles of the tube, one either side of the axis.
    for (const double degrees : {0.0, 90.0, 37.0, 211.3}) {
        cases.push_back({"TorusThroughItsAxisAt" + std::to_string(static_cast<int>(degrees)) + "Degrees",
                         [=](const Placement& p) {
                             const Vec3d o = p.at({0, 0, 0});
                             const Vec3d x = p.turned({1, 0, 0});
                             const Vec3d y = p.turned({0, 1, 0});
                             const Vec3d z = p.turned({0, 0, 1});
                             const double a = degrees * pi / 180;
                             const Vec3d along = x * std::cos(a) + y * std::sin(a);
                             const Vec3d n = normalize(cross(along, z));
                             return CirclePair{placedTorus(o, z, x, 10, 2), planeFace(o, along, z),
                                               {{o + along * 10, 2, n}, {o - along * 10, 2, n}}, true};
                         }});
    }
    // Planes across the torus's axis: at its middle, the circles r8 and r12; 1.3 above, two others.
    for (const double h : {0.0, 1.3}) {
        cases.push_back({h == 0 ? "TorusAcrossItsAxisAtItsMiddle" : "TorusAcrossItsAxisAbove", [=](const Placement& p) {
                             const Vec3d o = p.at({0, 0, 0});
                             const Vec3d x = p.turned({1, 0, 0});
                             const Vec3d z = p.turned({0, 0, 1});
                             const double across = std::sqrt(4 - h * h);
                             return CirclePair{placedTorus(o, z, x, 10, 2), planeFace(o + z * h, x, p.turned({0, 1, 0})),
                                               {{o + z * h, 10 - across, z}, {o + z * h, 10 + across, z}}, true};
                         }});
    }
    // A ball r5 cut across its axis 2 above its centre, and by a plane tilted off its axis.
    cases.push_back({"BallAcrossItsAxis", [](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         return CirclePair{placedSphere(o, z, p.turned({1, 0, 0}), 5),
                                           planeFace(o + z * 2, p.turned({1, 0, 0}), p.turned({0, 1, 0})),
                                           {{o + z * 2, std::sqrt(21.0), z}}, true};
                     }});
    cases.push_back({"BallByATiltedPlane", [](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d n = normalize(p.turned({1, 2, 3}));
                         const Vec3d u = normalize(p.turned({2, -1, 0}));
                         return CirclePair{placedSphere(o, p.turned({0, 0, 1}), p.turned({1, 0, 0}), 5),
                                           planeFace(o - n, u, cross(n, u)), {{o - n, std::sqrt(24.0), n}}, false};
                     }});
    // Surfaces of revolution on one axis: a ball r5 on a cylinder's axis meets it in two circles
    // r3, 4 either side of its centre; a plane across a cylinder's axis, one circle.
    cases.push_back({"BallOnACylindersAxis", [](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         return CirclePair{cylinderFace(o - z * 8, z * 16, 3), placedSphere(o, z, p.turned({1, 0, 0}), 5),
                                           {{o + z * 4, 3, z}, {o - z * 4, 3, z}}, false};
                     }});
    // The 45° cone about the axis with its apex 2 below a ball r5's centre meets the ball where
    // 2x² − 4x − 21 = 0 (x above the apex); a cylinder r3 on the cone's axis meets it 3 above the
    // apex; two balls r5 and r4 five apart, in a circle 3.4 from the first's centre.
    cases.push_back({"ConeAndABallOnItsAxis", [](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         const Vec3d x = p.turned({1, 0, 0});
                         const Vec3d apex = o - z * 2;
                         const double up = 1 + std::sqrt(11.5);
                         return CirclePair{hinttest::revolvedFace("cone", CurveElementType::Line{apex + (x + z) * 0.1, apex + (x + z) * 9},
                                                                  Axis{apex, z}, Angle::deg(360)),
                                           placedSphere(o, z, x, 5), {{apex + z * up, up, z}}, false};
                     }});
    // Faces turned part of the way hold the arcs of those circles within their turn: a ball turned
    // 90°, 200° or 330° on a whole cylinder's axis, or 200° the other way (a whole turn the other
    // way holds them whole); a ball on the axis of a cylinder drawn from an arc of 220°; a ball
    // turned 270° and a cylinder's arc from 240° to 390° past the ball's start, which share two arcs
    // of 30°; below, a cylinder on the axis of a cone turned 200°.
    for (const double degrees : {90.0, 200.0, 330.0, -200.0, -360.0}) {
        const std::string turn = std::to_string(static_cast<int>(std::abs(degrees))) + "Degrees";
        cases.push_back({"BallTurned" + turn + (degrees < 0 ? "TheOtherWay" : "") + "OnACylindersAxis",
                         [=](const Placement& p) {
                             const Vec3d o = p.at({0, 0, 0});
                             const Vec3d z = p.turned({0, 0, 1});
                             const double held = std::abs(degrees) / 360;
                             return CirclePair{cylinderFace(o - z * 8, z * 16, 3),
                                               placedSphere(o, z, p.turned({1, 0, 0}), 5, degrees),
                                               {{o + z * 4, 3, z, held}, {o - z * 4, 3, z, held}}, false};
                         }});
    }
    cases.push_back({"BallOnTheAxisOfACylindersArc", [](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         const HintedFace arcWall =
                             hinttest::extrudedFace("cylinder", hinttest::arc(o - z * 8, 3, 30, 250, z), z * 16);
                         const double held = 220.0 / 360;
                         return CirclePair{arcWall, placedSphere(o, z, p.turned({1, 0, 0}), 5),
                                           {{o + z * 4, 3, z, held}, {o - z * 4, 3, z, held}}, false};
                     }});
    cases.push_back({"BallTurnedAndACylindersArcSharingTwoArcs", [](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         const HintedFace ball = placedSphere(o, z, p.turned({1, 0, 0}), 5, 270);
                         const ClosedRange ru = ball.surface.parameterRangeU();
                         const ClosedRange rv = ball.surface.parameterRangeV();
                         const double start = degreesIn(z, ball.surface.point(ru.lower, (rv.lower + rv.upper) / 2) - o);
                         const HintedFace arcWall = hinttest::extrudedFace(
                             "cylinder", hinttest::arc(o - z * 8, 3, start + 240, start + 390, z), z * 16);
                         const double held = 60.0 / 360;
                         return CirclePair{arcWall, ball, {{o + z * 4, 3, z, held}, {o - z * 4, 3, z, held}}, false};
                     }});
    // A cylinder on a torus's axis (R10 r2): r11 crosses the tube in two circles √3 either side of
    // its middle; r8 and r12 touch it all round its inner and outer equator.
    for (const double radius : {11.0, 8.0, 12.0}) {
        const double h = std::sqrt(std::max(0.0, 4 - (radius - 10) * (radius - 10)));
        cases.push_back({radius == 11 ? "CylinderThroughATorussTube"
                                      : radius == 8 ? "CylinderTouchingATorusInside" : "CylinderTouchingATorusOutside",
                         [=](const Placement& p) {
                             const Vec3d o = p.at({0, 0, 0});
                             const Vec3d z = p.turned({0, 0, 1});
                             std::vector<Circle> circles{{o + z * h, radius, z}};
                             if (h > 0) circles.push_back({o - z * h, radius, z});
                             return CirclePair{cylinderFace(o - z * 8, z * 16, radius),
                                               placedTorus(o, z, p.turned({1, 0, 0}), 10, 2), circles, false};
                         }});
    }
    for (const double degrees : {360.0, 200.0}) {
        cases.push_back({degrees == 360 ? "CylinderAndAConeOnItsAxis" : "CylinderAndAConeTurned200DegreesOnItsAxis",
                         [=](const Placement& p) {
                             const Vec3d o = p.at({0, 0, 0});
                             const Vec3d z = p.turned({0, 0, 1});
                             const Vec3d x = p.turned({1, 0, 0});
                             return CirclePair{cylinderFace(o - z * 8, z * 16, 3),
                                               hinttest::revolvedFace("cone",
                                                                      CurveElementType::Line{o + (x + z) * 0.1, o + (x + z) * 6},
                                                                      Axis{o, z}, Angle::deg(degrees)),
                                               {{o + z * 3, 3, z, degrees / 360}}, false};
                         }});
    }
    // The cone's face may run through its apex onto the other nappe: a cylinder r1.5 on its axis
    // then meets it 1.5 above and 1.5 below the apex, a ball r3 about the apex at 3/√2 either side,
    // and a plane across the axis 1.5 below the apex, on the lower nappe.
    const auto doubleCone = [](const Placement& p) {
        const Vec3d o = p.at({0, 0, 0});
        const Vec3d x = p.turned({1, 0, 0});
        const Vec3d z = p.turned({0, 0, 1});
        return hinttest::revolvedFace("doubleCone", CurveElementType::Line{o - (x + z) * 3, o + (x + z) * 6}, Axis{o, z},
                                      Angle::deg(360));
    };
    cases.push_back({"CylinderAndADoubleConeOnItsAxis", [=](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         return CirclePair{cylinderFace(o - z * 8, z * 16, 1.5), doubleCone(p),
                                           {{o + z * 1.5, 1.5, z}, {o - z * 1.5, 1.5, z}}, false};
                     }});
    cases.push_back({"ADoubleConeAndABallAboutItsApex", [=](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         const double h = 3 / std::sqrt(2.0);
                         return CirclePair{doubleCone(p), placedSphere(o, z, p.turned({1, 0, 0}), 3),
                                           {{o + z * h, h, z}, {o - z * h, h, z}}, false};
                     }});
    cases.push_back({"ADoubleConeAcrossItsAxisBelowTheApex", [=](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         return CirclePair{doubleCone(p), planeFace(o - z * 1.5, p.turned({1, 0, 0}), p.turned({0, 1, 0})),
                                           {{o - z * 1.5, 1.5, z}}, false};
                     }});
    // Planes that graze a ball and a torus, 1e-4 inside them: a circle r0.0316 on the ball, and two
    // circles 0.04 apart about the torus's axis, across the top of its tube.
    cases.push_back({"ABallGrazedByATiltedPlane", [](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d n = normalize(p.turned({1, 2, 3}));
                         const Vec3d u = normalize(p.turned({2, -1, 0}));
                         const double d = 5 - 1e-4;
                         return CirclePair{placedSphere(o, p.turned({0, 0, 1}), p.turned({1, 0, 0}), 5),
                                           planeFace(o + n * d, u, cross(n, u)), {{o + n * d, std::sqrt(25 - d * d), n}},
                                           false};
                     }});
    cases.push_back({"ATorusGrazedAcrossItsAxis", [](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         const double h = 2 - 1e-4;
                         const double across = std::sqrt(4 - h * h);
                         return CirclePair{placedTorus(o, z, p.turned({1, 0, 0}), 10, 2),
                                           planeFace(o + z * h, p.turned({1, 0, 0}), p.turned({0, 1, 0})),
                                           {{o + z * h, 10 - across, z}, {o + z * h, 10 + across, z}}, false};
                     }});
    cases.push_back({"TwoBalls", [](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         const Vec3d x = p.turned({1, 0, 0});
                         const Vec3d along = normalize(p.turned({1, 1, 0.5}));
                         return CirclePair{placedSphere(o, z, x, 5), placedSphere(o + along * 5, z, x, 4),
                                           {{o + along * 3.4, std::sqrt(25 - 3.4 * 3.4), along}}, false};
                     }});
    cases.push_back({"CylinderAcrossItsAxis", [](const Placement& p) {
                         const Vec3d o = p.at({0, 0, 0});
                         const Vec3d z = p.turned({0, 0, 1});
                         return CirclePair{cylinderFace(o - z * 8, z * 16, 3),
                                           planeFace(o + z * 1.5, p.turned({1, 0, 0}), p.turned({0, 1, 0})),
                                           {{o + z * 1.5, 3, z}}, false};
                     }});
    return cases;
}

const std::vector<Placement> circlePlacements{
    {"as drawn", {0, 0, 1}, 0, {0, 0, 0}},
    {"turned 211 degrees about (3, -1, 0.5)", normalize(Vec3d{3, -1, 0.5}), 211, {0, 0, 0}},
    {"turned 77.7 degrees about (-2, 5, 1) and moved", normalize(Vec3d{-2, 5, 1}), 77.7, {-31.4, 15.9, 26.5}},
    {"turned 143.3 degrees about (0.3, 0.4, -1) and moved far", normalize(Vec3d{0.3, 0.4, -1}), 143.3,
     {1234.5, -678.9, 42}},
};

class ExactCircles : public ::testing::TestWithParam<CircleCase> {};

// Wherever the pair lies and in both orders, every curve is a piece of one of the circles to rounding
// (its radius, centre and normal to 1e-12 of the model's size), the pieces of each circle go once
// round it (or once over the arcs both faces hold), and the pcurves map onto their curves: to
// rounding where the surfaces allow it, within the fitting tolerance elsewhere.
TEST_P(ExactCircles, ComeOutAsTheirCirclesWhereverThePairLies) {
    for (const Placement& where : circlePlacements) {
        SCOPED_TRACE(where.name);
        const CirclePair pair = GetParam().make(where);
        const double size = length(where.offset) + 20;
        const double rounding = 1e-12 * size;
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(swapped ? "second face first" : "first face first");
            const HintedFace& first = swapped ? pair.b : pair.a;
            const HintedFace& second = swapped ? pair.a : pair.b;
            const SSIResult result = computeSSI(first.surface, first.hint, second.surface, second.hint, tol);
            ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
            std::vector<double> covered(pair.circles.size(), 0.0);
            for (size_t k = 0; k < result.curves.size(); ++k) {
                SCOPED_TRACE("curve " + std::to_string(k));
                const SSIIntersectionCurve& c = result.curves[k];
                const ClosedRange r = c.curve3D.parameterRange();
                const Vec3d middle = c.curve3D.point((r.lower + r.upper) / 2);
                const auto off = [&](const Circle& circle, Vec3d q) {
                    const Vec3d w = q - circle.centre;
                    return std::max(std::abs(length(w) - circle.radius), std::abs(dot(w, normalize(circle.normal))));
                };
                size_t nearest = 0;
                for (size_t i = 1; i < pair.circles.size(); ++i) {
                    if (off(pair.circles[i], middle) < off(pair.circles[nearest], middle)) nearest = i;
                }
                const Circle& circle = pair.circles[nearest];
                double worst = 0;
                Vec3d previous = c.curve3D.point(r.lower);
                for (int i = 0; i <= 4000; ++i) {
                    const Vec3d q = c.curve3D.point(r.lower + r.width() * i / 4000);
                    worst = std::max(worst, off(circle, q));
                    covered[nearest] += length(q - previous);
                    previous = q;
                }
                EXPECT_LE(worst, rounding);
                const double within = pair.exactPcurves ? rounding : pcurveTolerance(c.curve3D);
                const auto deviation = [&](const NURBSCurve2D& pcurve, const NURBSSurface& surface) {
                    double most = 0;
                    for (int i = 0; i <= 200; ++i) {
                        const double t = r.lower + r.width() * i / 200;
                        const Vec2d uv = pcurve.point(t);
                        most = std::max(most, length(surface.point(uv.x, uv.y) - c.curve3D.point(t)));
                    }
                    return most;
                };
                EXPECT_LE(deviation(c.pcurveA, first.surface), within);
                EXPECT_LE(deviation(c.pcurveB, second.surface), within);
            }
            for (size_t i = 0; i < pair.circles.size(); ++i) {
                const Circle& circle = pair.circles[i];
                EXPECT_NEAR(covered[i], 2 * pi * circle.radius * circle.held, 1e-6 * circle.radius) << "circle " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExactCircles, ::testing::ValuesIn(circleCases()),
                         [](const ::testing::TestParamInfo<CircleCase>& param) { return param.param.name; });

// A plane across a sphere's axis cuts it along one of its rows, a circle that starts and ends on the
// seam: at every height its pcurves on the sphere run along that row once round, from one side of
// the seam to the other, never from the seam back to it (an island of no area, which the booleans
// would keep or drop whole).
TEST(SurfaceIntersection, PlaneAcrossASpheresAxisCutsItAlongOneRowOnceRound) {
    const HintedFace plane = planeFace({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
    for (const double below : {-0.19, -0.1, -0.05, -0.01, 0.0, 0.01, 0.05, 0.1, 0.19}) {
        SCOPED_TRACE(below);
        const Vec3d centre{0.3, 0.3, 1 - below};
        const HintedFace sphere = sphereFace(centre, 0.2);
        const ClosedRange ru = sphere.surface.parameterRangeU();
        const SSIResult result = computeSSI(plane.surface, plane.hint, sphere.surface, sphere.hint, tol);
        ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
        expectOnBoth(result, plane, planeDistance({0, 0, 1}, {0, 0, 1}), sphere, sphereDistance(centre, 0.2), exact);
        double swept = 0;
        for (const SSIIntersectionCurve& c : result.curves) {
            const ClosedRange r = c.pcurveB.parameterRange();
            const Vec2d first = c.pcurveB.point(r.lower);
            for (int k = 1; k <= 8; ++k) EXPECT_NEAR(c.pcurveB.point(r.lower + r.width() * k / 8).y, first.y, 1e-9);
            swept += std::abs(c.pcurveB.point(r.upper).x - first.x);
        }
        EXPECT_NEAR(swept, ru.width(), 1e-9);
    }
}

// The pcurve of one piece of a line on a disk: a chord that misses the pole is curved in (u, v)
// (its radius parameter dips to the chord's distance from the centre) and still follows the chord
// at equal parameters; a piece out of the pole is the straight radial iso-line; a piece off the
// disk has no pcurve and says so.
TEST(SurfaceIntersection, DiskPcurvesFollowTheirPieces) {
    const HintedFace disk = hinttest::revolvedFace("disk", CurveElementType::Line{{0, 0, 0}, {5, 0, 0}},
                                                   Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
    const std::optional<SurfaceGeometry> hint = disk.hint;
    const SSIFace face{disk.surface, hint};
    const auto follows = [&](const NURBSCurve& piece, const NURBSCurve2D& pcurve) {
        const ClosedRange r = piece.parameterRange();
        EXPECT_EQ(pcurve.parameterRange(), r);
        for (int i = 0; i <= 20; ++i) {
            const double t = r.lower + r.width() * i / 20;
            const Vec2d uv = pcurve.point(t);
            ASSERT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
            EXPECT_LE(length(disk.surface.point(uv.x, uv.y) - piece.point(t)), fitted * 10) << t;
        }
    };
    const NURBSCurve chord = NURBSCurve::line({-1, -3, 0}, {-1, 3, 0}, tol);
    const NURBSCurve2D onChord = ssi::invertDiskPcurve(chord, face, tol);
    follows(chord, onChord);
    const ClosedRange r = chord.parameterRange();
    const Vec2d ends = (onChord.point(r.lower) + onChord.point(r.upper)) * 0.5;
    const Vec2d middle = onChord.point((r.lower + r.upper) / 2);
    EXPECT_GT(length(middle - ends), 0.1);

    for (const bool outOfPole : {true, false}) {
        SCOPED_TRACE(outOfPole);
        const NURBSCurve radial = outOfPole ? NURBSCurve::line({0, 0, 0}, {-3, -3, 0}, tol)
                                            : NURBSCurve::line({-3, -3, 0}, {0, 0, 0}, tol);
        const NURBSCurve2D onRadial = ssi::invertDiskPcurve(radial, face, tol);
        EXPECT_EQ(onRadial.degree(), 1);
        follows(radial, onRadial);
    }

    const NURBSCurve above = NURBSCurve::line({-1, -3, 1}, {-1, 3, 1}, tol);
    EXPECT_THROW(ssi::invertDiskPcurve(above, face, tol), ZintrelError);
}

// A drafted extrusion's cone may carry a negative half angle; the coaxial circles use its
// magnitude instead of discarding every circle as having a negative radius.
TEST(SurfaceIntersection, NegativeConeHalfAngleStillGivesCoaxialCircles) {
    const HintedFace cone = coneFace(0.1, 3);
    const HintedFace sphere = sphereFace({0, 0, 2}, 1.5);
    const AnalyticSurfaceKind::Cone negative{{0, 0, 0}, {0, 0, 1}, Angle::deg(-45)};
    const AnalyticSurfaceKind::Sphere ball{{0, 0, 2}, 1.5};
    const auto outcome = ssi::coaxialConeSphere(negative, {cone.surface, cone.hint}, ball, {sphere.surface, sphere.hint}, tol);
    ASSERT_TRUE(std::holds_alternative<SSIResult>(outcome));
    const SSIResult& result = std::get<SSIResult>(outcome);
    ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
    expectOnBoth(result, cone, coneDistance(), sphere, sphereDistance({0, 0, 2}, 1.5), exact);
}

// Bad numbers in the tolerance or a hint: the answer is disjoint or curves that are all finite,
// never an exception, a hang or a NaN.
TEST(SurfaceIntersection, BadInputGivesDisjointOrFiniteCurves) {
    const HintedFace cylinder = cylinderFace({0, 0, -2}, {0, 0, 4}, 1);
    const HintedFace plane = planeFace({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto expectSound = [](const SSIResult& r) {
        EXPECT_FALSE(r.relation == SSISurfaceRelation::intersecting && r.curves.empty());
        for (const auto& c : r.curves) {
            for (const Vec3d& p : c.curve3D.controlPoints()) EXPECT_TRUE(isFinite(p));
            for (const Vec2d& p : c.pcurveA.controlPoints()) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            for (const Vec2d& p : c.pcurveB.controlPoints()) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
    };
    for (double badTol : {0.0, -1e-9, nan, inf}) {
        SCOPED_TRACE(badTol);
        SSIResult r;
        EXPECT_NO_THROW(r = computeSSI(plane.surface, plane.hint, cylinder.surface, cylinder.hint, badTol));
        EXPECT_EQ(r.relation, SSISurfaceRelation::disjoint);
    }
    const std::vector<std::pair<std::string, SurfaceGeometry>> badHints{
        {"ZeroPlaneAxes", SurfaceGeometry::Plane{{0, 0, 0.5}, {0, 0, 0}, {0, 0, 0}, {-1, 1}, {-1, 1}}},
        {"NaNPlaneOrigin", SurfaceGeometry::Plane{{nan, 0, 0.5}, {1, 0, 0}, {0, 1, 0}, {-1, 1}, {-1, 1}}},
        {"InfiniteRadius", SurfaceGeometry::Extruded{hinttest::arc({0, 0, -2}, inf, 0, 360, {0, 0, 1}), {0, 0, 4},
                                                     Angle::zero(), {0, 0, -2}}},
        {"ZeroRadius", SurfaceGeometry::Extruded{hinttest::arc({0, 0, -2}, 0, 0, 360, {0, 0, 1}), {0, 0, 4},
                                                 Angle::zero(), {0, 0, -2}}},
        {"ZeroDirection", SurfaceGeometry::Extruded{hinttest::arc({0, 0, -2}, 1, 0, 360, {0, 0, 1}), {0, 0, 0},
                                                    Angle::zero(), {0, 0, -2}}},
        {"NaNSphereCentre", SurfaceGeometry::Revolved{hinttest::arc({nan, 0, 0}, 2, 270, 90, {0, 1, 0}),
                                                      Axis{{nan, 0, 0}, {0, 0, 1}}, Angle::deg(360), SeamHint::none}},
        {"ZeroAxis", SurfaceGeometry::Revolved{hinttest::arc({0, 0, 0}, 2, 270, 90, {0, 1, 0}), Axis{{0, 0, 0}, {0, 0, 0}},
                                               Angle::deg(360), SeamHint::none}},
    };
    for (const auto& [name, hint] : badHints) {
        SCOPED_TRACE(name);
        const std::optional<SurfaceGeometry> bad = hint;
        for (const HintedFace* other : {&plane, &cylinder}) {
            SSIResult r;
            EXPECT_NO_THROW(r = computeSSI(cylinder.surface, bad, other->surface, other->hint, tol));
            expectSound(r);
            EXPECT_NO_THROW(r = computeSSI(other->surface, other->hint, plane.surface, bad, tol));
            expectSound(r);
        }
    }
}

// A torus R10 r2 about z, its seam in the plane y = 0 (x > 0) and its tube's seam on the outer
// equator, less a rod r1 along x from (5, 0, 0), its circle the circle maker's (seam on y = 1,
// half way on y = −1): marched without hints. Its outer loop meets the tube's seam at (√143, ±1, 0),
// and on the side y < 0 the branch on one side of that point ended there while the other's only
// seeds lay on it, a period away in the tube's parameter, and were taken for the first branch's:
// a quarter of the loop was missing, a curve left open inside both faces.
TEST(SurfaceIntersection, MarcherTracesTheBranchesOnBothSidesOfASeamPoint) {
    const HintedFace torus = placedTorus({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10, 2);
    const NURBSSurface rod = NURBSSurface::draftedSweep(NURBSCurve::circle(1, Plane{{1, 0, 0}, {5, 0, 0}}, tol),
                                                        NURBSCurve::line({5, 0, 0}, {15, 0, 0}, tol), Angle::zero(),
                                                        {5, 0, 0}, tol);
    const std::optional<SurfaceGeometry> none;
    for (const bool torusFirst : {true, false}) {
        SCOPED_TRACE(torusFirst ? "torus first" : "rod first");
        const SSIResult result = torusFirst ? computeSSI(torus.surface, none, rod, none, tol)
                                            : computeSSI(rod, none, torus.surface, none, tol);
        ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
        expectChainsClose(result, nullptr, 1e-7);
        // Both loops all round: the rod's (u, v) images cover its turn twice.
        double turned = 0;
        for (const auto& c : result.curves) {
            const NURBSCurve2D& onRod = torusFirst ? c.pcurveB : c.pcurveA;
            const ClosedRange r = onRod.parameterRange();
            turned += std::abs(onRod.point(r.upper).x - onRod.point(r.lower).x);
        }
        EXPECT_NEAR(turned, 2 * rod.parameterRangeU().width(), 1e-6);
    }
}

// A plane through a ball's axis meets it in two half circles from pole to pole, exact and ending at
// the poles, however the ball and the plane are turned together: the circle started in the plane's
// own frame was cut where it started as well, a hair (r times the turn) from the equator where a
// box's edge runs in a ball less an octant, which was then refused as a feature below the modelling
// tolerance.
TEST(SurfaceIntersection, PlaneThroughABallsAxisMeetsItInTwoHalfCirclesFromPoleToPole) {
    const Vec3d turnAxis = normalize(Vec3d{1, 2, 3});
    for (const double radians : {0.0, 1e-7, 1e-5, 3e-5, 0.7}) {
        SCOPED_TRACE(radians);
        const auto turned = [&](Vec3d d) {
            return d * std::cos(radians) + cross(turnAxis, d) * std::sin(radians) +
                   turnAxis * (dot(turnAxis, d) * (1 - std::cos(radians)));
        };
        const Vec3d centre{1, -2, 3};
        const Vec3d axis = turned({0, 0, 1});
        const HintedFace ball = placedSphere(centre, axis, turned({1, 0, 0}), 5);
        for (const Vec3d across : {turned({0, 1, 0}), turned({1, 0, 0}), turned(normalize(Vec3d{1, 1, 0}))}) {
            const HintedFace plane = planeFace(centre, cross(across, axis), axis);
            const SSIResult result = computeSSI(plane.surface, plane.hint, ball.surface, ball.hint, tol);
            ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
            ASSERT_EQ(result.curves.size(), 2u);
            for (const auto& c : result.curves) {
                const ClosedRange r = c.curve3D.parameterRange();
                for (const Vec3d end : {c.curve3D.point(r.lower), c.curve3D.point(r.upper)})
                    EXPECT_LT(std::min(length(end - (centre + axis * 5)), length(end - (centre - axis * 5))), 1e-12);
                for (int k = 0; k <= 8; ++k) {
                    const Vec3d p = c.curve3D.point(r.lower + r.width() * k / 8);
                    EXPECT_NEAR(length(p - centre), 5, 1e-12);
                    EXPECT_LT(std::abs(dot(p - centre, across)), 1e-12);
                }
            }
        }
    }
}

// A plane through a ball's centre tilted away from its axis by an angle cuts it in the great circle
// of its own normal, whatever store tolerance the intersection is given: the axis lies in the plane
// only where the two are perpendicular as directions are (areParallel's sine), not where the cosine
// between axis and normal is below a hundred store tolerances, a length. At a store tolerance of
// 1e-6 a plane tilted 1e-5 rad came back as the ball's two columns, 5e-5 off the plane at the
// equator. Every curve lies on both within the tolerance given, its ends meet, and a plane through
// the axis (no tilt) still gives the two columns.
TEST(SurfaceIntersection, APlaneTiltedOffABallsAxisCutsItInItsGreatCircleAtEveryTolerance) {
    const Vec3d centre{1, -2, 3};
    const double radius = 5;
    const HintedFace ball = sphereFace(centre, radius);
    for (const double storeTolerance : {1e-9, 1e-7, 1e-6, 1e-5}) {
        for (const double tilt : {0.0, 1e-6, 1e-5, 1e-4}) {
            SCOPED_TRACE(::testing::Message() << "tolerance " << storeTolerance << ", tilt " << tilt);
            const Vec3d normal{0, std::cos(tilt), std::sin(tilt)};
            const HintedFace plane = planeFace(centre, {1, 0, 0}, cross(normal, Vec3d{1, 0, 0}));
            const SSIResult result =
                computeSSI(plane.surface, plane.hint, ball.surface, ball.hint, storeTolerance);
            ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
            ASSERT_FALSE(result.curves.empty());
            double worstOffPlane = 0;
            double worstOffBall = 0;
            const double length = chordLengthOfEachCurve(result, 400, [&](Vec3d p) {
                worstOffPlane = std::max(worstOffPlane, std::abs(dot(p - centre, normal)));
                worstOffBall = std::max(worstOffBall, std::abs(zintrel::length(p - centre) - radius));
            });
            EXPECT_LE(worstOffPlane, storeTolerance);
            EXPECT_LE(worstOffBall, storeTolerance);
            // The whole great circle, once.
            EXPECT_NEAR(length, 2 * pi * radius, 1e-3);
            expectChainsClose(result, nullptr);
        }
    }
}

// A plane across a torus's axis through its middle cuts it along its outer and inner equators,
// rows of the torus; with the tube's circle started on the outer equator (a sketched circle on the
// section's plane, turned about the axis), the outer one is the tube's seam row. Turned with the
// whole part, the point found on it inverts a rounding outside the torus's v range: the row there
// had a pcurve outside the face, was trimmed away, and a torus less the top of a quarter was
// refused as an open shell. Every pcurve lies on its face's ranges, and the rows cover both circles.
TEST(SurfaceIntersection, APlaneThroughATorussMiddleCutsItAlongItsSeamRowWhereverItLies) {
    const Vec3d turnAxis = normalize(Vec3d{-0.58, -0.57, 0.96});
    for (const double degrees : {0.0, 1.0, 30.0, 90.0, 314.0}) {
        SCOPED_TRACE(degrees);
        const double a = degrees * pi / 180;
        const auto turned = [&](Vec3d d) {
            return d * std::cos(a) + cross(turnAxis, d) * std::sin(a) + turnAxis * (dot(turnAxis, d) * (1 - std::cos(a)));
        };
        const Vec3d axis = turned({0, 0, 1});
        const DOdi::SketchPlane section{{0, 0, 0}, turned({0, -1, 0}), turned({1, 0, 0})};
        const booleantest::HintedLoop tube = booleantest::sketchedCircle(section, {5, 0}, 1.5);
        const std::optional<SurfaceGeometry> torusHint = SurfaceGeometry(
            SurfaceGeometry::Revolved{tube.hints.front(), Axis{{0, 0, 0}, axis}, Angle::fullRotation(), SeamHint::none});
        const NURBSSurface torus =
            NURBSSurface::revolved(tube.curves.front(), Axis{{0, 0, 0}, axis}, Angle::fullRotation(), 1e-9);
        const HintedFace plane = planeFace({0, 0, 0}, turned({1, 0, 0}), turned({0, 1, 0}));
        const SSIResult result = computeSSI(plane.surface, plane.hint, torus, torusHint, tol);
        ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
        double covered = 0;
        const ClosedRange ru = torus.parameterRangeU();
        const ClosedRange rv = torus.parameterRangeV();
        for (const auto& c : result.curves) {
            const ClosedRange r = c.curve3D.parameterRange();
            for (int k = 0; k <= 8; ++k) {
                const Vec2d uv = c.pcurveB.point(r.lower + r.width() * k / 8);
                EXPECT_TRUE(uv.x >= ru.lower && uv.x <= ru.upper && uv.y >= rv.lower && uv.y <= rv.upper)
                    << uv.x << ' ' << uv.y;
            }
            const auto points = samplesOf({SSISurfaceRelation::intersecting, {c}}, 4000);
            for (size_t i = 1; i < points.size(); ++i) covered += length(points[i] - points[i - 1]);
        }
        EXPECT_NEAR(covered, 2 * pi * (3.5 + 6.5), 1e-4);
    }
}

// A hole's wall drilled through a plate: the circle of the radius sketched about `from` on the plane
// across `axis`, as part evaluation makes a sketched circle, extruded along the axis by the length
// as the extrusion makes its side, with its hint.
HintedFace sketchedWall(Vec3d from, Vec3d axis, double radius, double length) {
    const booleantest::HintedLoop circle =
        booleantest::sketchedCircle(booleantest::sketchPlaneAt(from, axis), {0, 0}, radius);
    const Vec3d along = normalize(axis) * length;
    return {"wall", SurfaceGeometry::Extruded{circle.hints.front(), along, Angle::zero(), from},
            hinttest::draftedSweep(circle.curves.front(), along, Angle::zero(), from)};
}

// A plane square across a long thin cylinder, a hole's wall through the top of a plate, meets it in
// its circle made in closed form (not traced: a traced circle a micrometre across, 1e4 from the
// origin, did not close, and the plate's faces kept no hole), whatever the cylinder's radius
// against its length and the model's size: every curve lies on the circle and on both faces to the
// rounding of the coordinates, its pcurves map onto it, and the curves go once round, 2πr long.
TEST(SurfaceIntersection, APlaneSquareAcrossALongThinCylinderMeetsItInItsCircle) {
    for (const Vec3d direction : {Vec3d{0, 0, 1}, Vec3d{1, 2, 3}}) {
        const Vec3d a = normalize(direction);
        const Vec3d u = normalize(cross(a, {1, 0, 0}));
        const Vec3d v = cross(a, u);
        for (const double span : {1.0, 6e4, 1e5}) {
            for (const double radius : {1.5e-4, 1e-4, 5e-5, 3e-5, 1e-5, 1e-6, 1e-7, 1e-8}) {
                // Drilled at (1e4, 1e4) through a plate whose faces lie a tenth and nine tenths of the
                // way along the hole, as a hole through a plate 5e4 thick from 5e3 below it.
                const Vec3d from = Vec3d{1e4, 1e4, 0} - a * (0.1 * span);
                const HintedFace wall = sketchedWall(from, a, radius, span);
                for (const double share : {1.0 / 12, 0.1, 0.9, 11.0 / 12}) {
                    SCOPED_TRACE(::testing::Message() << "axis " << direction.z << ", length " << span
                                                      << ", radius " << radius << ", at " << share);
                    const Vec3d centre = from + a * (share * span);
                    const HintedFace plate = planeFace(centre - u * 3e4 + v * 1e4, u, v, 1e5);
                    const double rounding = 1e-15 * (length(centre) + span);
                    for (const bool plateFirst : {true, false}) {
                        const SSIResult result =
                            plateFirst ? computeSSI(plate.surface, plate.hint, wall.surface, wall.hint, tol)
                                       : computeSSI(wall.surface, wall.hint, plate.surface, plate.hint, tol);
                        ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
                        const HintedFace& first = plateFirst ? plate : wall;
                        const HintedFace& second = plateFirst ? wall : plate;
                        // The turn the curves sweep about the axis: the angles of their points
                        // carry the rounding of the coordinates over the radius, their sum does not.
                        double swept = 0;
                        for (const SSIIntersectionCurve& c : result.curves) {
                            const ClosedRange r = c.curve3D.parameterRange();
                            double off = 0;
                            double offA = 0;
                            double offB = 0;
                            const auto angleOf = [&](Vec3d p) {
                                return std::atan2(dot(p - centre, v), dot(p - centre, u));
                            };
                            double previous = angleOf(c.curve3D.point(r.lower));
                            for (int k = 0; k <= 64; ++k) {
                                const double t = r.lower + r.width() * k / 64;
                                const Vec3d p = c.curve3D.point(t);
                                const Vec3d w = p - centre;
                                off = std::max({off, std::abs(length(w) - radius), std::abs(dot(w, a))});
                                const Vec2d uvA = c.pcurveA.point(t);
                                const Vec2d uvB = c.pcurveB.point(t);
                                offA = std::max(offA, length(first.surface.point(uvA.x, uvA.y) - p));
                                offB = std::max(offB, length(second.surface.point(uvB.x, uvB.y) - p));
                                const double angle = angleOf(p);
                                swept += std::remainder(angle - previous, 2 * pi);
                                previous = angle;
                            }
                            EXPECT_LE(off, rounding);
                            EXPECT_LE(offA, pcurveTolerance(c.curve3D));
                            EXPECT_LE(offB, pcurveTolerance(c.curve3D));
                        }
                        EXPECT_NEAR(std::abs(swept), 2 * pi, 1e-9 + 10 * rounding / radius);
                    }
                }
            }
        }
    }
}

// The step that gathers a routine's curves into its result never leaves a curve out unsaid: one that
// is not finite (a point, weight or knot not a number, in its 3D curve or either pcurve) is a typed
// failure naming the curve and the part, which the routines' fallbacks catch as they catch a curve
// that cannot be made; finite curves are kept as they came.
TEST(SurfaceIntersection, CurvesThatAreNotFiniteAreATypedFailureNotDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const NURBSCurve line = NURBSCurve::line({0, 0, 0}, {1, 0, 0}, tol);
    const NURBSCurve spoilt(1, {{0, 0, 0}, {nan, 0, 0}}, {1, 1}, {0, 0, 1, 1}, tol);
    const NURBSCurve2D along(1, {{0, 0}, {1, 0}}, {1, 1}, {0, 0, 1, 1}, tol);
    const NURBSCurve2D spoiltAlong(1, {{0, 0}, {1, nan}}, {1, 1}, {0, 0, 1, 1}, tol);
    const NURBSCurve2D spoiltWeight(1, {{0, 0}, {1, 0}}, {1, nan}, {0, 0, 1, 1}, tol);
    const SSIIntersectionCurve good{line, along, along};
    struct Row {
        SSIIntersectionCurve bad;
        const char* part;
    };
    for (const Row& row : {Row{{spoilt, along, along}, "curve3D"}, Row{{line, spoiltAlong, along}, "pcurveA"},
                           Row{{line, along, spoiltWeight}, "pcurveB"}}) {
        for (const bool badFirst : {true, false}) {
            std::vector<SSIIntersectionCurve> curves{good, good};
            curves[badFirst ? 0 : 1] = row.bad;
            try {
                ssi::resultOf(curves);
                ADD_FAILURE() << row.part << ": no failure";
            } catch (const SSIError& error) {
                EXPECT_EQ(error.value(),
                          SSIError::Case(SSIError::NonFiniteCurve{badFirst ? 0 : 1, row.part}));
                EXPECT_EQ(std::string(error.what()), "SSIError.nonFiniteCurve(curve " +
                                                         std::to_string(badFirst ? 0 : 1) + ": " + row.part +
                                                         ")");
            }
            EXPECT_FALSE(ssi::unlessCurveFails([&] { return ssi::resultOf(curves); }).has_value())
                << row.part;
        }
    }
    const SSIResult kept = ssi::resultOf({good, good});
    EXPECT_EQ(kept.relation, SSISurfaceRelation::intersecting);
    EXPECT_EQ(kept.curves.size(), 2u);
    EXPECT_EQ(ssi::resultOf({}).relation, SSISurfaceRelation::disjoint);
}

}  // namespace
}  // namespace zintrel::surfaceintersectiontests

