// Extrusion as a user meets it: the faces generated for straight and drafted prisms, whole solids
// built up and down, with and without draft and holes, checked for closed valid topology and for
// their volume integrated over the faces as stored; every profile error with its text, the refusal
// of drafts that close the profile, and input that is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Geometry/PlaneFrames.hpp"
#include "ZintrelCore/Modeling/ExtrudedFaces.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"
#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/CurveTestSupport.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Support/TrimmedFaceFixtures.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel::extrusiontests {
namespace {

using errortest::thrownCase;
using E = ExtrudeError;
using CurveLoop = std::vector<NURBSCurve>;

constexpr double storeTolerance = 1e-9;
constexpr double pi = std::numbers::pi;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

const Plane xyPlane{{0, 0, 1}, {0, 0, 0}};

NURBSCurve line(Vec3d from, Vec3d to) {
    return NURBSCurve::line(from, to, storeTolerance);
}

CurveLoop polygon(const std::vector<Vec3d>& corners) {
    return solidtest::polygon(corners, storeTolerance);
}

// The axis-aligned rectangle in z = 0, counter-clockwise seen from +z.
CurveLoop rectangle(double x0, double y0, double x1, double y1) {
    return polygon({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
}

CurveLoop centredSquare(double side) {
    return rectangle(-side / 2, -side / 2, side / 2, side / 2);
}

// The full circle in z = 0 as one closed curve, counter-clockwise seen from +z.
NURBSCurve circle(Vec3d centre, double radius) {
    return NURBSCurve::circle(radius, Plane{{0, 0, 1}, centre}, storeTolerance);
}

// The same circle run clockwise: a hole.
CurveLoop circularHole(Vec3d centre, double radius) {
    return {circle(centre, radius).reversed()};
}

// Clockwise seen from +z: a hole.
CurveLoop reversedLoop(const CurveLoop& loop) {
    CurveLoop reversed;
    for (auto curve = loop.rbegin(); curve != loop.rend(); ++curve) reversed.push_back(curve->reversed());
    return reversed;
}

// ---- Generated faces -----------------------------------------------------------------------------------

std::vector<TrimmedFace> facesOf(
    const CurveLoop& boundary, const std::vector<CurveLoop>& holes, double height, double tanDraft,
    const std::optional<std::vector<CurveElementType>>& boundaryHints = std::nullopt,
    const std::optional<std::vector<std::vector<CurveElementType>>>& holeHints = std::nullopt) {
    return generateTrimmedFaces(boundary, holes, xyPlane, height, Angle::rad(std::atan(tanDraft)),
                                boundaryHints, holeHints, storeTolerance);
}

void expectNear(Vec3d actual, Vec3d expected, double tolerance) {
    EXPECT_NEAR(length(actual - expected), 0, tolerance)
        << formatVector(actual) << " vs " << formatVector(expected);
}

// The unit square in z = 0 run up or down, straight or drafted: bottom cap, top cap, one wall per
// side. The bottom cap runs the square backwards, the top cap is its far copy, and each wall runs
// its side, up, the far side backwards and down, so every shared curve is run both ways. Each far
// curve is exactly the far row of its wall's surface, also below the plane with a draft.
TEST(ExtrudedFaces, CapsAndWallsAreBoundedByTheProfileAndItsFarCopy) {
    struct Case {
        std::string name;
        double height;
        double tanDraft;
    };
    const Case cases[] = {{"Up", 2, 0}, {"Down", -2, 0}, {"DraftedUp", 1.5, 0.2}, {"DraftedDown", -1.5, 0.2}};
    const CurveLoop square = rectangle(0, 0, 1, 1);
    const Vec3d centre{0.5, 0.5, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TrimmedFace> faces = facesOf(square, {}, c.height, c.tanDraft);
        ASSERT_EQ(faces.size(), 6u);
        const TrimmedFace& bottom = faces[0];
        const TrimmedFace& top = faces[1];
        const bool up = c.height > 0;
        EXPECT_EQ(bottom.normalOutward, !up);
        EXPECT_EQ(top.normalOutward, up);
        ASSERT_EQ(bottom.outerLoop.size(), 4u);
        ASSERT_EQ(top.outerLoop.size(), 4u);

        const auto* frame = std::get_if<SurfaceType::Planar>(&bottom.surfaceType.value());
        ASSERT_NE(frame, nullptr);
        // The cap's patch reaches twice the coincidence distance past its curves: beyond it, so that
        // a line reaching over the patch and the cap's edge are two places.
        const double margin = 2 * coincidenceDistance(storeTolerance);
        EXPECT_EQ(frame->uRange, (ClosedRange{-margin, 1 + margin}));
        EXPECT_EQ(frame->vRange, (ClosedRange{-margin, 1 + margin}));

        // The far profile: the square scaled about its centre by 1 + |h|·tan θ and moved by h·n.
        const double scale = 1 + std::abs(c.height) * c.tanDraft;
        const Vec3d farCentre = centre + Vec3d{0, 0, c.height};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(bottom.outerLoop[i], square[3 - i].reversed());
            for (std::size_t k = 0; k < 2; ++k)
                expectNear(top.outerLoop[i].controlPoints()[k],
                           farCentre + (square[i].controlPoints()[k] - centre) * scale, 1e-15);

            const TrimmedFace& wall = faces[2 + i];
            EXPECT_EQ(wall.normalOutward, up);
            ASSERT_EQ(wall.outerLoop.size(), 4u);
            EXPECT_EQ(wall.outerLoop[0], square[i]);
            EXPECT_EQ(curveAsRun(wall, 0, 2), top.outerLoop[i].reversed());
            EXPECT_EQ(curveAsRun(wall, 0, 1).startPoint(), square[i].endPoint());
            EXPECT_EQ(curveAsRun(wall, 0, 1).endPoint(), top.outerLoop[i].endPoint());
            EXPECT_EQ(curveAsRun(wall, 0, 3).startPoint(), top.outerLoop[i].startPoint());
            EXPECT_EQ(curveAsRun(wall, 0, 3).endPoint(), square[i].startPoint());
            // Its second uses are its neighbours' curves run backwards, not copies of their own: the
            // far curve is the top cap's, the down line the wall before's up line, and the last
            // wall's up line the first wall's down line.
            EXPECT_EQ(wall.outerLoopReversed, (std::vector<bool>{false, i == 3, true, i != 0}));
            EXPECT_EQ(wall.outerLoop[2], top.outerLoop[i]);
            if (i > 0) {
                EXPECT_EQ(wall.outerLoop[3], faces[1 + i].outerLoop[1]);
            }
            if (i == 3) {
                EXPECT_EQ(wall.outerLoop[1], faces[2].outerLoop[3]);
            }
            EXPECT_EQ(wall.surface.controlPoints().front(), square[i].controlPoints());
            EXPECT_EQ(wall.surface.controlPoints().back(), top.outerLoop[i].controlPoints());
            const auto* extruded = std::get_if<SurfaceType::Extruded>(&wall.surfaceType.value());
            ASSERT_NE(extruded, nullptr);
            EXPECT_EQ(extruded->direction, (Vec3d{0, 0, c.height}));
            EXPECT_EQ(extruded->scalingCenter, centre);
            EXPECT_FALSE(wall.outerLoopSeamHints.has_value());
        }
        // Caps carry their frame as a plane hint; nothing else carries a hint. Every loop comes with
        // its pcurves.
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const TrimmedFace& face = faces[f];
            if (f < 2) {
                const auto& cap = std::get<SurfaceType::Planar>(face.surfaceType.value());
                EXPECT_EQ(face.surfaceHint, SurfaceGeometry(SurfaceGeometry::Plane{
                                                cap.origin, cap.uAxis, cap.vAxis, cap.uRange, cap.vRange}));
            } else {
                EXPECT_FALSE(face.surfaceHint.has_value());
            }
            EXPECT_TRUE(face.holes.empty());
            EXPECT_FALSE(face.outerLoopHints.has_value());
            EXPECT_FALSE(face.holeHints.has_value());
            ASSERT_TRUE(face.outerLoopPcurves.has_value());
            EXPECT_EQ(face.outerLoopPcurves->size(), face.outerLoop.size());
            EXPECT_EQ(face.holePcurves.has_value(), f < 2);
        }
    }
}

// A closed profile curve gives one wall whose two vertical lines are the same seam run both ways,
// on the u-end side going up and the u-start side coming down.
// The walls of an extruded polygon, straight or drafted, all run round the same (u, v) square: the
// face list the builder is handed holds one copy of its four sides for all of them, as the body does
// (the build's peak holds the list and the body together).
TEST(ExtrudedFaces, WallsOfOneParameterSquareShareItsFourPcurves) {
    std::vector<Vec3d> corners;
    for (int i = 0; i < 24; ++i) {
        const double a = 2 * pi * i / 24;
        corners.push_back({5 * std::cos(a), 5 * std::sin(a), 0});
    }
    for (const double tanDraft : {0.0, 0.05}) {
        SCOPED_TRACE(tanDraft);
        std::set<const void*> blocks;
        const std::vector<TrimmedFace> faces = facesOf(polygon(corners), {}, 2, tanDraft);
        for (std::size_t f = 2; f < faces.size(); ++f)
            for (const NURBSCurve2D& pcurve : faces[f].outerLoopPcurves.value())
                blocks.insert(pcurve.curve3D().listsBlock());
        EXPECT_EQ(blocks.size(), 4U);
    }
}

// The builder takes a use that runs its curve backwards as it takes a reversed copy of that curve: the
// same face list with every such use replaced by the curve run backwards (a copy of its own, as the
// walls once had) builds the same body, byte for byte under one identifier seed. Straight and
// drafted, up and down, with a round hole, whose wall's far curve is a closed edge (its direction is
// read from the curves themselves, not from the vertices); with the (u, v) curves given, and with
// every one left to the builder to fit.
TEST(ExtrudedFaces, WallsRunningTheirNeighboursCurvesBackwardsBuildWhatCopiesBuild) {
    struct Case {
        std::string name;
        double height;
        double tanDraft;
    };
    const Case cases[] = {{"Up", 2, 0}, {"Down", -2, 0}, {"DraftedUp", 1.5, 0.1}, {"DraftedDown", -1.5, 0.1}};
    const CurveLoop boundary = rectangle(-2, -2, 3, 2);
    const std::vector<CurveLoop> holes{circularHole({0, 0, 0}, 1), reversedLoop(rectangle(1.5, -1, 2.5, 1))};
    const auto built = [](std::vector<TrimmedFace> faces) {
        const UUID::ScopedDeterministicSeed seed(42);
        BRepDocument store(storeTolerance);
        buildSolidWithTiming(store, std::move(faces), storeTolerance);
        return PayloadEncoder().encode(store.snapshot());
    };
    for (const Case& c : cases) {
        for (const bool fitted : {false, true}) {
            SCOPED_TRACE(c.name + (fitted ? " fitted" : ""));
            std::vector<TrimmedFace> shared = facesOf(boundary, holes, c.height, c.tanDraft);
            if (fitted) {
                for (TrimmedFace& face : shared) {
                    face.outerLoopPcurves.reset();
                    face.holePcurves.reset();
                }
            }
            std::vector<TrimmedFace> copies = shared;
            std::size_t backwards = 0;
            for (TrimmedFace& face : copies) {
                for (std::size_t i = 0; i < face.outerLoop.size(); ++i) {
                    if (!runsBackwards(face, 0, i)) continue;
                    face.outerLoop[i] = curveRunBackwards(face.outerLoop[i]);
                    ++backwards;
                }
                face.outerLoopReversed.clear();
            }
            // Per wall its far curve and its down line; the walls of a loop of n curves share n − 1
            // lines forwards and the last wall's up line with the first wall's down line.
            EXPECT_EQ(backwards, 2u * 9u);
            EXPECT_EQ(built(shared), built(copies));
        }
    }
}

TEST(ExtrudedFaces, ClosedCurveWallRunsUpAndDownItsSeam) {
    const std::vector<TrimmedFace> faces = facesOf({circle({0, 0, 0}, 1)}, {}, 2, 0);
    ASSERT_EQ(faces.size(), 3u);
    const TrimmedFace& wall = faces[2];
    EXPECT_EQ(wall.outerLoopSeamHints,
              (std::vector<SeamHint>{SeamHint::none, SeamHint::end, SeamHint::none, SeamHint::start}));
    EXPECT_EQ(curveAsRun(wall, 0, 3), wall.outerLoop[1].reversed());
    EXPECT_EQ(wall.outerLoop[1].startPoint(), (Vec3d{1, 0, 0}));
    EXPECT_EQ(wall.outerLoop[1].endPoint(), (Vec3d{1, 0, 2}));
}

// A closed polyline repeats its first control point last; the centre of the draft counts it once.
TEST(ExtrudedFaces, ScalingCentreCountsARepeatedClosingPointOnce) {
    const NURBSCurve closedSquare(1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}, {1, 1, 1, 1, 1},
                                  {0, 0, 0.25, 0.5, 0.75, 1, 1}, storeTolerance);
    const std::vector<TrimmedFace> faces = facesOf({closedSquare}, {}, 1, 0.1);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(std::get<SurfaceType::Extruded>(faces[2].surfaceType.value()).scalingCenter, (Vec3d{1, 1, 0}));
}

// Whether the hint describes the curve: a line from the curve's start to its end; an arc through
// samples of the curve, in its plane, between the curve's ends (either way round).
void expectHintDescribes(const CurveElementType& hint, const NURBSCurve& curve) {
    constexpr double tolerance = 1e-12;
    if (const CurveElementType::Line* segment = hint.line()) {
        expectNear(segment->start, curve.startPoint(), tolerance);
        expectNear(segment->end, curve.endPoint(), tolerance);
        return;
    }
    const CurveElementType::Arc& arc = *hint.arc();
    for (const Vec3d& p : curve.evenlySpacedPoints(9)) {
        EXPECT_NEAR(length(p - arc.center), arc.radius, tolerance);
        EXPECT_NEAR(dot(p - arc.center, normalize(arc.plane.normal)), 0, tolerance);
    }
    const ArcFrame frame = arcFrame(arc.plane.normal);
    const auto at = [&](Angle a) {
        return arc.center + (frame.xAxis * a.cos() + frame.yAxis * a.sin()) * arc.radius;
    };
    const bool forward = length(at(arc.startAngle) - curve.startPoint()) < tolerance;
    expectNear(at(forward ? arc.startAngle : arc.endAngle), curve.startPoint(), tolerance);
    expectNear(at(forward ? arc.endAngle : arc.startAngle), curve.endPoint(), tolerance);
}

void expectHintsDescribeTheirCurves(const TrimmedFace& face) {
    if (face.outerLoopHints) {
        ASSERT_EQ(face.outerLoopHints->size(), face.outerLoop.size());
        for (std::size_t i = 0; i < face.outerLoop.size(); ++i)
            if (const auto& hint = (*face.outerLoopHints)[i])
                expectHintDescribes(*hint, curveAsRun(face, 0, i));
    }
    if (face.holeHints) {
        ASSERT_EQ(face.holeHints->size(), face.holes.size());
        for (std::size_t h = 0; h < face.holes.size(); ++h) {
            ASSERT_EQ((*face.holeHints)[h].size(), face.holes[h].size());
            for (std::size_t i = 0; i < face.holes[h].size(); ++i)
                if (const auto& hint = (*face.holeHints)[h][i]) expectHintDescribes(*hint, face.holes[h][i]);
        }
    }
}

// A half disc (a line along the diameter and the arc back) with a round hole and a square one,
// drafted. Hints are given for the boundary, for the round hole and for none of the square hole's
// curves (its list stops short).
struct HalfDisc {
    CurveLoop boundary{
        line({-3, 0, 0}, {3, 0, 0}),
        NURBSCurve::arc({0, 0, 0}, 3, Angle::zero(), Angle::straightAngle(), std::nullopt, storeTolerance)};
    std::vector<CurveLoop> holes{circularHole({-1, 1, 0}, 0.5), reversedLoop(rectangle(0.5, 0.5, 1.5, 1.5))};
    CurveElementType::Line diameter{{-3, 0, 0}, {3, 0, 0}};
    CurveElementType::Arc rim{
        {0, 0, 0}, 3, Angle::zero(), Angle::straightAngle(), xyPlane, ArcDirection::counterclockwise};
    CurveElementType::Arc roundHole{{-1, 1, 0},
                                    0.5,
                                    Angle::zero(),
                                    Angle::fullRotation(),
                                    Plane{{0, 0, 1}, {-1, 1, 0}},
                                    ArcDirection::clockwise};
    std::vector<CurveElementType> boundaryHints{diameter, rim};
    std::vector<std::vector<CurveElementType>> holeHints{{roundHole}};
};

TEST(ExtrudedFaces, HintsFollowTheirCurvesOntoCapsAndWalls) {
    const HalfDisc disc;
    for (double height : {2.0, -2.0}) {
        SCOPED_TRACE(height);
        const std::vector<TrimmedFace> faces =
            facesOf(disc.boundary, disc.holes, height, 0.1, disc.boundaryHints, disc.holeHints);
        ASSERT_EQ(faces.size(), 9u);
        for (const TrimmedFace& face : faces) expectHintsDescribeTheirCurves(face);

        // The bottom cap runs the loops backwards: the diameter's ends exchanged, the arc as given.
        const TrimmedFace& bottom = faces[0];
        EXPECT_EQ(bottom.outerLoopHints,
                  (std::vector<std::optional<CurveElementType>>{
                      disc.rim, CurveElementType::Line{disc.diameter.end, disc.diameter.start}}));
        ASSERT_TRUE(bottom.holeHints.has_value());
        EXPECT_EQ((*bottom.holeHints)[0], std::vector<std::optional<CurveElementType>>{disc.roundHole});
        EXPECT_EQ((*bottom.holeHints)[1], std::vector<std::optional<CurveElementType>>(4));
        // The top cap carries them onto the far profile: the rim scaled by 1.2 about the centre.
        const TrimmedFace& top = faces[1];
        ASSERT_TRUE(top.outerLoopHints.has_value());
        EXPECT_NEAR((*top.outerLoopHints)[1]->arc()->radius, 3 * 1.2, 1e-15);
        EXPECT_EQ((*top.holeHints)[1], std::vector<std::optional<CurveElementType>>(4));

        // Walls of hinted curves: the extruded surface hint and four loop hints, the far curve's only
        // for a line; walls of curves without hints carry none.
        const Vec3d centre = std::get<SurfaceType::Extruded>(faces[2].surfaceType.value()).scalingCenter;
        EXPECT_EQ(faces[2].surfaceHint,
                  SurfaceGeometry(SurfaceGeometry::Extruded{
                      disc.diameter, {0, 0, height}, Angle::rad(std::atan(0.1)), centre}));
        ASSERT_TRUE(faces[2].outerLoopHints.has_value());
        EXPECT_TRUE((*faces[2].outerLoopHints)[2].has_value());
        ASSERT_TRUE(faces[3].outerLoopHints.has_value());
        EXPECT_EQ((*faces[3].outerLoopHints)[0], CurveElementType(disc.rim));
        EXPECT_FALSE((*faces[3].outerLoopHints)[2].has_value());
        EXPECT_TRUE(faces[4].surfaceHint.has_value());
        for (std::size_t wall = 5; wall < 9; ++wall) {
            EXPECT_FALSE(faces[wall].surfaceHint.has_value());
            EXPECT_FALSE(faces[wall].outerLoopHints.has_value());
        }
    }
}

TEST(ExtrudedFaces, BoundaryHintsAloneLeaveTheHoleListsAbsent) {
    const HalfDisc disc;
    const std::vector<TrimmedFace> faces = facesOf(disc.boundary, disc.holes, 1, 0, disc.boundaryHints);
    EXPECT_TRUE(faces[0].outerLoopHints.has_value());
    EXPECT_FALSE(faces[0].holeHints.has_value());
    EXPECT_FALSE(faces[1].holeHints.has_value());
    EXPECT_FALSE(faces[4].surfaceHint.has_value());
}

// ---- Whole solids ----------------------------------------------------------------------------------

struct SolidCase {
    std::string name;
    CurveLoop boundary;
    std::vector<CurveLoop> holes;
    Plane plane;
    double height;
    double tanDraft;
    solidtest::TopologyCounts counts;
    double volume;
};

// The frustum of a profile of area A whose far end is the profile scaled by s at distance h:
// h/3 · (A + s²A + sA).
double frustum(double area, double scale, double height) {
    return height / 3 * (area + scale * scale * area + scale * area);
}

// A rectangle w × d in the plane through `origin` with normal `normal`, counter-clockwise about it.
CurveLoop rectangleInPlane(Vec3d origin, Vec3d normal, double w, double d) {
    const PlaneBasis basis = planeBasis(normal);
    const auto at = [&](double u, double v) { return origin + basis.uAxis * u + basis.vAxis * v; };
    return polygon({at(0, 0), at(w, 0), at(w, d), at(0, d)});
}

std::vector<SolidCase> solidCases() {
    const double tilt = std::sqrt(1.0 / 3);
    return {
        {"UnitRectangleUp", rectangle(0, 0, 1, 1), {}, xyPlane, 1, 0, {6, 12, 8}, 1},
        {"UnitRectangleDown", rectangle(0, 0, 1, 1), {}, xyPlane, -1, 0, {6, 12, 8}, 1},
        {"CircleUp", {circle({0, 0, 0}, 1)}, {}, xyPlane, 2, 0, {3, 3, 2}, 2 * pi},
        {"CircleDown", {circle({0, 0, 0}, 1)}, {}, xyPlane, -2, 0, {3, 3, 2}, 2 * pi},
        {"SquareWithCircularHoleUp",
         centredSquare(4),
         {circularHole({0, 0, 0}, 1)},
         xyPlane,
         2,
         0,
         {7, 15, 10},
         32 - 2 * pi},
        {"SquareWithCircularHoleDown",
         centredSquare(4),
         {circularHole({0, 0, 0}, 1)},
         xyPlane,
         -2,
         0,
         {7, 15, 10},
         32 - 2 * pi},
        {"RectangleWithTwoHoles",
         rectangle(0, 0, 10, 4),
         {circularHole({2, 2, 0}, 1), reversedLoop(rectangle(5, 1, 8, 3))},
         xyPlane,
         0.5,
         0,
         {11, 27, 18},
         0.5 * (40 - pi - 6)},
        {"DraftedSquareUp", centredSquare(2), {}, xyPlane, 1, 0.1, {6, 12, 8}, frustum(4, 1.1, 1)},
        {"DraftedSquareDown", centredSquare(2), {}, xyPlane, -1, 0.1, {6, 12, 8}, frustum(4, 1.1, 1)},
        {"DraftedSquareInward", centredSquare(2), {}, xyPlane, 1, -0.3, {6, 12, 8}, frustum(4, 0.7, 1)},
        {"DraftedCircleUp", {circle({0, 0, 0}, 1)}, {}, xyPlane, 1, 0.2, {3, 3, 2}, pi / 3 * 3.64},
        {"DraftedCircleDown", {circle({0, 0, 0}, 1)}, {}, xyPlane, -1, 0.2, {3, 3, 2}, pi / 3 * 3.64},
        {"DraftedSquareWithHole",
         centredSquare(4),
         {circularHole({0, 0, 0}, 1)},
         xyPlane,
         1,
         0.1,
         {7, 15, 10},
         frustum(16, 1.1, 1) - frustum(pi, 1.1, 1)},
        {"TiltedPlaneLongNormal",
         rectangleInPlane({1, -2, 3}, {1, 1, 1}, 2, 3),
         {},
         Plane{{3 * tilt, 3 * tilt, 3 * tilt}, {1, -2, 3}},
         1.5,
         0,
         {6, 12, 8},
         9},
    };
}

TEST(Extrusion, BuildsClosedOutwardSolidsOfTheExpectedVolume) {
    for (const SolidCase& c : solidCases()) {
        SCOPED_TRACE(c.name);
        BRepDocument store(storeTolerance);
        const ShapeID shape =
            extrude(store, c.boundary, c.holes, c.plane, c.height, Angle::rad(std::atan(c.tanDraft)));
        solidtest::expectClosedValidSolid(store, c.counts, 1e-7);
        EXPECT_NEAR(solidtest::signedVolume(store, shape), c.volume, 1e-6 * c.volume);
    }
}

// Every wall of an extruded polygon is bounded by the same four sides of its (u, v) square, straight
// or drafted: the body keeps one copy of each distinct pcurve's lists, not one per wall.
TEST(Extrusion, EqualPcurvesOfTheWallsShareOneCopy) {
    for (const double tanDraft : {0.0, 0.05}) {
        SCOPED_TRACE(tanDraft);
        std::vector<Vec3d> corners;
        for (int i = 0; i < 24; ++i) {
            const double a = 2 * pi * i / 24;
            corners.push_back({5 * std::cos(a), 5 * std::sin(a), 0});
        }
        BRepDocument store(storeTolerance);
        extrude(store, polygon(corners), {}, xyPlane, 2, Angle::rad(std::atan(tanDraft)));
        std::set<Bytes> contents;
        std::set<const Vec3d*> copies;
        for (const auto& [id, pcurve] : store.allPcurves()) {
            contents.insert(PayloadEncoder().encode(pcurve.geometry));
            copies.insert(pcurve.geometry.curve3D().controlPoints().data());
        }
        EXPECT_EQ(store.pcurveCount(), 4 * 24 + 2 * 24);
        EXPECT_EQ(copies.size(), contents.size());
        EXPECT_LE(contents.size(), 4 + 2 * 24);
    }
}

// A wall runs along the far curve backwards. Making that backward copy must not leave the far curve,
// which becomes the top edge's curve, holding the copy for as long as the body lives: once the
// profile is dropped, no curve of the store keeps a reversal, whatever the profile (holes, draft, up
// or down).
TEST(Extrusion, TheEdgeCurvesKeepNoReversalOfTheWalls) {
    struct Case {
        const char* name;
        std::vector<CurveLoop> holes;
        double height;
        double tanDraft;
    };
    const std::vector<Case> cases{
        {"straight", {}, 2, 0},
        {"drafted", {}, 2, 0.05},
        {"downwards", {}, -2, 0},
        {"with holes", {circularHole({-1, 0, 0}, 0.5), reversedLoop(centredSquare(0.4))}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(storeTolerance);
        {
            const CurveLoop hexagon = polygon({{3, 0, 0}, {1.5, 2.6, 0}, {-1.5, 2.6, 0}, {-3, 0, 0},
                                               {-1.5, -2.6, 0}, {1.5, -2.6, 0}});
            std::vector<CurveLoop> holes = c.holes;
            extrude(store, hexagon, holes, xyPlane, c.height, Angle::rad(std::atan(c.tanDraft)));
        }
        for (const auto& [id, curve] : store.allCurves())
            EXPECT_FALSE(NURBSCurveTestAccess::keepsReversal(curve.geometry)) << id.description();
    }
}

// ---- Errors ------------------------------------------------------------------------------------------

E::Case builderError(SolidBuilderError::Case c) {
    return E::BuilderError{SolidBuilderError(std::move(c))};
}

// The ExtrudeError the call throws, or nothing when it returns.
std::optional<ExtrudeError> thrownExtrudeError(const std::function<void()>& call) {
    try {
        call();
    } catch (const ExtrudeError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(Extrusion, ReportsEachProfileFaultFirstComeWithItsText) {
    const CurveLoop square = rectangle(0, 0, 4, 4);
    const CurveLoop hole = reversedLoop(rectangle(1, 1, 2, 2));
    const CurveLoop counterClockwiseHole = rectangle(2.5, 2.5, 3, 3);
    CurveLoop openHole = hole;
    openHole.pop_back();
    CurveLoop openSquare = square;
    openSquare.pop_back();
    const Plane shortNormal{{0, 0, 1e-10}, {0, 0, 0}};

    struct Case {
        std::string name;
        std::function<ShapeID(BRepDocument&)> call;
        E::Case expected;
        std::string description;
    };
    const auto extrusion = [](CurveLoop boundary, std::vector<CurveLoop> holes, Plane plane, double height,
                              double tanDraft = 0) {
        return [=](BRepDocument& store) {
            return extrude(store, boundary, holes, plane, height, Angle::rad(std::atan(tanDraft)));
        };
    };
    const std::string clockwiseText =
        " has incorrect winding (should be clockwise when viewed from the plane normal).";
    const Case cases[] = {
        {"EmptyBeforeInvalidPlane", extrusion({}, {}, shortNormal, 1), E::EmptyCurves{},
         "No curves provided for extrusion."},
        {"ShortNormal", extrusion(square, {}, shortNormal, 1), E::InvalidPlane{},
         "Provided plane is invalid."},
        {"OpenBoundary", extrusion(openSquare, {hole}, xyPlane, 1), E::BoundaryNotClosed{},
         "Boundary curves do not form a closed loop."},
        {"EmptyHole", extrusion(square, {hole, {}}, xyPlane, 1), E::HoleNotClosed{1},
         "Hole 1 does not form a closed loop."},
        {"OpenHoleBeforeWrongBoundaryWinding", extrusion(reversedLoop(square), {openHole}, xyPlane, 1),
         E::HoleNotClosed{0}, "Hole 0 does not form a closed loop."},
        {"OpenHoleBeforeWrongHoleWinding", extrusion(square, {counterClockwiseHole, openHole}, xyPlane, 1),
         E::HoleNotClosed{1}, "Hole 1 does not form a closed loop."},
        {"ClockwiseBoundary", extrusion(reversedLoop(square), {}, xyPlane, 1), E::BoundaryWrongWinding{},
         "Boundary curves have incorrect winding (should be counter-clockwise when viewed from the plane "
         "normal)."},
        // Off the plane before the winding: the profile's plane lifted, a hole lifted off it.
        {"OffThePlaneBeforeWrongBoundaryWinding",
         extrusion(reversedLoop(square), {}, Plane{{0, 0, 1}, {0, 0, 1e-3}}, 1),
         E::CurveOffPlane{-1, 0, 1e-3, 1e-8},
         "Boundary curve 0 lies 0.001 off the profile plane, beyond the coincidence distance (1e-08): a "
         "profile "
         "must lie in its plane."},
        {"HoleOffThePlane",
         extrusion(square, {hole, polygon({{1, 1, 2e-8}, {1, 2, 2e-8}, {2, 2, 2e-8}, {2, 1, 2e-8}})}, xyPlane,
                   1),
         E::CurveOffPlane{1, 0, 2e-8, 1e-8},
         "Curve 0 of hole 1 lies 2e-08 off the profile plane, beyond the coincidence distance (1e-08): a "
         "profile "
         "must lie in its plane."},
        {"SecondHoleCounterClockwise", extrusion(square, {hole, counterClockwiseHole}, xyPlane, 1),
         E::HoleWrongWinding{1}, "Hole 1" + clockwiseText},
        {"HoleOfNoArea",
         extrusion(square, {{line({1, 1, 0}, {2, 2, 0}), line({2, 2, 0}, {1, 1, 0})}}, xyPlane, 1),
         E::HoleWrongWinding{0}, "Hole 0" + clockwiseText},
        // Zero-length walls: the first side face's line up from its curve's end.
        {"ZeroHeight", extrusion(square, {}, xyPlane, 0),
         builderError(SolidBuilderError::DegenerateEdge{2, 0, 1}),
         "BRep solid builder error: degenerateEdge(faceIndex: 2, loopIndex: 0, edgeIndex: 1)"},
        {"DraftClosesTheProfile", extrusion(square, {}, xyPlane, 2, -1),
         E::SurfaceCreationFailed{"draft angle closes the profile before the requested height"},
         "Surface creation failed: draft angle closes the profile before the requested height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(storeTolerance);
        const std::optional<ExtrudeError> error = thrownExtrudeError([&] { c.call(store); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->value(), c.expected);
        EXPECT_EQ(error->description(), c.description);
        EXPECT_STREQ(error->what(), c.description.c_str());
        // Only the builder writes, and only after every check has passed.
        if (!std::holds_alternative<E::BuilderError>(c.expected)) {
            EXPECT_EQ(store.vertexCount(), 0);
        }
    }
}

TEST(Extrusion, ProfileChecksAcceptAnyNormalLengthAndTheOppositeWindingUnderAFlippedNormal) {
    struct Case {
        std::string name;
        CurveLoop boundary;
        std::vector<CurveLoop> holes;
        Plane plane;
    };
    const Case cases[] = {
        {"LongNormal",
         rectangle(0, 0, 2, 1),
         {reversedLoop(rectangle(0.5, 0.25, 1, 0.75))},
         {{0, 0, 5}, {0, 0, 0}}},
        {"FlippedNormal",
         reversedLoop(rectangle(0, 0, 2, 1)),
         {rectangle(0.5, 0.25, 1, 0.75)},
         {{0, 0, -1}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(storeTolerance);
        const ShapeID shape = extrude(store, c.boundary, c.holes, c.plane, 3, Angle::zero());
        solidtest::expectClosedValidSolid(store, {10, 24, 16}, 1e-7);
        EXPECT_NEAR(solidtest::signedVolume(store, shape), 3 * (2 - 0.25), 1e-12);
    }
}

// The closure of holes is judged at a fixed 1e-9 whatever the store's tolerance: a gap of exactly
// 1e-9 closes, 2e-9 does not, in a store that would merge both.
TEST(Extrusion, HoleClosureUsesItsOwnFixedTolerance) {
    const auto holeWithGap = [](double gap) {
        return CurveLoop{line({1, 0, 0}, {1, 1, 0}), line({1, 1, 0}, {2, 1, 0}), line({2, 1, 0}, {2, 0, 0}),
                         line({2, 0, 0}, {1, gap, 0})};
    };
    const CurveLoop boundary = rectangle(0, -1, 3, 2);
    {
        BRepDocument store(1e-8);
        const ShapeID shape = extrude(store, boundary, {holeWithGap(1e-9)}, xyPlane, 1, Angle::zero());
        solidtest::expectClosedValidSolid(store, {10, 24, 16}, 1e-7);
        EXPECT_NEAR(solidtest::signedVolume(store, shape), 8, 1e-7);
    }
    BRepDocument store(1e-8);
    EXPECT_EQ(
        thrownCase<E>([&] { extrude(store, boundary, {holeWithGap(2e-9)}, xyPlane, 1, Angle::zero()); }),
        E::Case(E::HoleNotClosed{0}));
}

// The refusal, of the kind R, of the profile extruded into an empty store, which it leaves empty,
// its message starting with `head` and ending with `tail`; nothing where it is made or refused
// otherwise (a failure recorded).
template <class R>
std::optional<R> profileRefusal(const CurveLoop& boundary, const std::vector<CurveLoop>& holes,
                                const std::string& head, const std::string& tail) {
    BRepDocument store(storeTolerance);
    const std::optional<ExtrudeError> error =
        thrownExtrudeError([&] { extrude(store, boundary, holes, xyPlane, 1, Angle::zero()); });
    EXPECT_EQ(store.vertexCount(), 0);
    if (!error) {
        ADD_FAILURE() << "made";
        return std::nullopt;
    }
    const std::string text = error->what();
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_TRUE(text.ends_with(tail)) << text;
    const auto* refusal = std::get_if<R>(&error->value());
    if (!refusal) {
        ADD_FAILURE() << text;
        return std::nullopt;
    }
    return *refusal;
}

// A slot or hole sketched narrower than the store tolerance has a curve the builder would take for
// an edge of zero length: the profile check refuses it by name before anything is built (it came
// back as a builder error about an edge of the cap). One a little wider is built.
TEST(Extrusion, RefusesByNameACurveShorterThanTheStoreTolerance) {
    const std::string tail =
        " long, shorter than the store tolerance (1e-09): a feature smaller than the modelling tolerance.";
    struct Case {
        std::string name;
        CurveLoop boundary;
        std::vector<CurveLoop> holes;
        int64_t hole, index;
        double shortest, longest;  // bounds of the curve's length as a polyline measures it
        std::string head;
    };
    const Case cases[] = {
        // The slot's short sides are straight: ten chords measure them exactly.
        {"SlotBoundary",
         rectangle(-3, 0, 3, 1e-10),
         {},
         -1,
         1,
         1e-10 * (1 - 1e-6),
         1e-10 * (1 + 1e-6),
         "Boundary curve 1 is 1e-10"},
        // A circle 1e-10 across: the polyline round it lies between twice its diameter and its length.
        {"HoleInAPlate",
         rectangle(0, 0, 4, 4),
         {circularHole({1, 1, 0}, 5e-11)},
         0,
         0,
         2e-10,
         pi * 1e-10,
         "Curve 0 of hole 0 is "},
        {"SecondHole",
         rectangle(0, 0, 4, 4),
         {circularHole({3, 3, 0}, 0.5), reversedLoop(rectangle(1, 1, 1 + 5e-10, 2))},
         1,
         1,
         5e-10 * (1 - 1e-6),
         5e-10 * (1 + 1e-6),
         "Curve 1 of hole 1 is 5e-10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = profileRefusal<E::CurveShorterThanTolerance>(c.boundary, c.holes, c.head, tail);
        if (!refusal) continue;
        EXPECT_EQ(refusal->hole, c.hole);
        EXPECT_EQ(refusal->index, c.index);
        EXPECT_GE(refusal->length, c.shortest);
        EXPECT_LE(refusal->length, c.longest);
        EXPECT_EQ(refusal->tolerance, storeTolerance);
    }
    BRepDocument store(storeTolerance);
    const ShapeID slot = extrude(store, rectangle(-3, 0, 3, 2e-9), {}, xyPlane, 1, Angle::zero());
    EXPECT_NEAR(solidtest::signedVolume(store, slot), 6 * 2e-9, 1e-6 * 6 * 2e-9);
}

// A loop whose curves are each longer than the store tolerance, lying all within the coincidence
// distance (ten store tolerances) of its start: a boolean takes it for a point. A hole 1e-9 across
// drilled through a plate came back refused as the plate unchanged with a face of the tool left over.
TEST(Extrusion, RefusesByNameALoopWithinTheCoincidenceDistanceOfAPoint) {
    const double distance = 10 * storeTolerance;
    struct Case {
        std::string name;
        CurveLoop boundary;
        std::vector<CurveLoop> holes;
        int64_t hole;
        double nearest, farthest;  // bounds of the loop's reach from its start, its control points' included
        std::string head;
    };
    // A circle's control points run round the square about it: the farthest from its start lies
    // between the point across (2 r) and the corners across (√5 r), to the rounding of coordinates
    // near 1 (a few 1e-16).
    const double r = 5e-10;
    const double side = 5e-9;
    const Case cases[] = {
        {"HoleInAPlate",
         rectangle(0, 0, 4, 4),
         {circularHole({1, 1, 0}, r)},
         0,
         2 * r,
         std::sqrt(5.0) * r + 1e-15,
         "Hole 0"},
        {"PinAlone",
         {circle({0, 0, 0}, 4 * r)},
         {},
         -1,
         8 * r,
         4 * std::sqrt(5.0) * r + 1e-15,
         "The boundary"},
        // Straight sides: the corner across, exactly.
        {"SquareHole",
         rectangle(0, 0, 4, 4),
         {circularHole({3, 3, 0}, 0.5), reversedLoop(rectangle(1, 1, 1 + side, 1 + side))},
         1,
         std::sqrt(2.0) * side * (1 - 1e-6),
         std::sqrt(2.0) * side * (1 + 1e-6),
         "Hole 1"},
    };
    const std::string tail =
        " of one point, within the coincidence distance (1e-08): a feature smaller than the "
        "modelling tolerance.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = profileRefusal<E::LoopAtOnePoint>(c.boundary, c.holes, c.head, tail);
        if (!refusal) continue;
        EXPECT_EQ(refusal->hole, c.hole);
        EXPECT_GE(refusal->reach, c.nearest);
        EXPECT_LE(refusal->reach, c.farthest);
        EXPECT_EQ(refusal->distance, distance);
    }
    // A hole twice as wide as the distance reaches beyond it: made, of the plate's volume less the hole's.
    BRepDocument store(storeTolerance);
    const double wide = distance;
    const ShapeID plate =
        extrude(store, rectangle(0, 0, 4, 4), {circularHole({1, 1, 0}, wide)}, xyPlane, 1, Angle::zero());
    EXPECT_NEAR(solidtest::signedVolume(store, plate), 16 - pi * wide * wide, 1e-12);
}

TEST(ExtrudeError, BuilderErrorsCompareAsTheBuilderDoes) {
    using B = SolidBuilderError;
    EXPECT_EQ(E(E::BuilderError{B(B::LoopNotClosed{1, 0, 0.5})}),
              E(E::BuilderError{B(B::LoopNotClosed{1, 0, 7})}));
    EXPECT_NE(E(E::BuilderError{B(B::LoopNotClosed{1, 0, 0.5})}),
              E(E::BuilderError{B(B::LoopNotClosed{2, 0, 0.5})}));
    EXPECT_EQ(E(E::BuilderError{B(B::UnpairedEdge{{0, 0, 0}, {1, 0, 0}})}),
              E(E::BuilderError{B(B::UnpairedEdge{{5, 0, 0}, {6, 0, 0}})}));
    EXPECT_NE(E(E::HoleNotClosed{0}), E(E::HoleWrongWinding{0}));
    EXPECT_NE(E(E::SurfaceCreationFailed{"a"}), E(E::SurfaceCreationFailed{"b"}));
}

// ---- Drafts that close the profile ---------------------------------------------------------------------

// A draft whose walls meet at or before the requested height, on either side of the plane, is
// refused instead of building a body through its own apex; one that leaves a far profile of any
// positive size is built as usual.
TEST(Extrusion, RefusesDraftsThatCloseTheProfileAndBuildsNearlyClosedOnes) {
    // tan is exactly −1/4 here, so the walls meet exactly at a distance of 4.
    const Angle quarterSlope = Angle::rad(std::atan(-0.25));
    ASSERT_EQ(NURBSSurface::draftedSweepScale(quarterSlope, 4), 0);
    const E::Case refused =
        E::SurfaceCreationFailed{"draft angle closes the profile before the requested height"};
    for (double height : {4.0, -4.0, 5.0, -5.0}) {
        SCOPED_TRACE(height);
        BRepDocument store(storeTolerance);
        EXPECT_EQ(thrownCase<E>([&] { extrude(store, centredSquare(2), {}, xyPlane, height, quarterSlope); }),
                  refused);
        EXPECT_EQ(store.vertexCount(), 0);
    }

    // A far scale of about 1e-10: far edges of 2e-7 on a square of side 2000 still build ...
    const Angle nearlyClosing = Angle::rad(std::atan(-(1 - 1e-10)));
    const double scale = NURBSSurface::draftedSweepScale(nearlyClosing, 1);
    ASSERT_GT(scale, 0);
    ASSERT_LT(scale, storeTolerance);
    BRepDocument store(storeTolerance);
    const ShapeID shape = extrude(store, centredSquare(2000), {}, xyPlane, -1, nearlyClosing);
    solidtest::expectClosedValidSolid(store, {6, 12, 8}, 1e-7);
    const double volume = frustum(4e6, scale, 1);
    EXPECT_NEAR(solidtest::signedVolume(store, shape), volume, 1e-9 * volume);
    // ... while on a square of side 2 they fall below the tolerance: the top cap's first edge.
    BRepDocument small(storeTolerance);
    EXPECT_EQ(thrownCase<E>([&] { extrude(small, centredSquare(2), {}, xyPlane, 1, nearlyClosing); }),
              builderError(SolidBuilderError::DegenerateEdge{1, 0, 0}));
}

// ---- Input that is not finite --------------------------------------------------------------------------

TEST(Extrusion, InputThatIsNotFiniteGetsATypedError) {
    const CurveLoop square = rectangle(0, 0, 1, 1);
    const CurveLoop hole = reversedLoop(rectangle(0.25, 0.25, 0.75, 0.75));
    // The loop with its second curve bowed through a control point (or ending at a point) `p`.
    const auto throughPoint = [](CurveLoop loop, Vec3d p) {
        const NURBSCurve& side = loop[1];
        loop[1] = NURBSCurve(2, {side.startPoint(), p, side.endPoint()}, {1, 1, 1}, {0, 0, 0, 1, 1, 1},
                             storeTolerance);
        return loop;
    };
    const auto endingAt = [](CurveLoop loop, Vec3d p) {
        loop[1] = line(loop[1].startPoint(), p);
        return loop;
    };
    const E::Case openTopCap = builderError(SolidBuilderError::LoopEdgesDisconnected{1, 0, 0, nan});
    struct Case {
        std::string name;
        CurveLoop boundary;
        std::vector<CurveLoop> holes;
        Plane plane;
        double height;
        Angle draft;
        E::Case expected;
    };
    const Case cases[] = {
        {"NormalNotANumber", square, {}, {{0, nan, 1}, {0, 0, 0}}, 1, Angle::zero(), E::InvalidPlane{}},
        {"InfiniteNormal", square, {}, {{0, 0, inf}, {0, 0, 0}}, 1, Angle::zero(), E::InvalidPlane{}},
        {"InfinitePlanePoint", square, {}, {{0, 0, 1}, {0, -inf, 0}}, 1, Angle::zero(), E::InvalidPlane{}},
        {"BoundaryEndNotANumber",
         endingAt(square, {nan, 1, 0}),
         {},
         xyPlane,
         1,
         Angle::zero(),
         E::BoundaryNotClosed{}},
        {"BoundaryEndInfinite",
         endingAt(square, {1, inf, 0}),
         {},
         xyPlane,
         1,
         Angle::zero(),
         E::BoundaryNotClosed{}},
        {"BoundaryBowNotANumber",
         throughPoint(square, {nan, 0.5, 0}),
         {},
         xyPlane,
         1,
         Angle::zero(),
         E::BoundaryWrongWinding{}},
        {"HoleEndNotANumber",
         square,
         {endingAt(hole, {nan, 0.25, 0})},
         xyPlane,
         1,
         Angle::zero(),
         E::HoleNotClosed{0}},
        {"HoleBowNotANumber",
         square,
         {throughPoint(hole, {0.5, nan, 0})},
         xyPlane,
         1,
         Angle::zero(),
         E::HoleWrongWinding{0}},
        {"HeightNotANumber", square, {}, xyPlane, nan, Angle::zero(), openTopCap},
        {"HeightInfinite", square, {}, xyPlane, inf, Angle::zero(), openTopCap},
        {"HeightMinusInfinite", square, {}, xyPlane, -inf, Angle::rad(0.1), openTopCap},
        {"DraftNotANumber", square, {}, xyPlane, 1, Angle::rad(nan), openTopCap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(storeTolerance);
        EXPECT_EQ(thrownCase<E>([&] { extrude(store, c.boundary, c.holes, c.plane, c.height, c.draft); }),
                  c.expected);
    }

    // Corners so far out that a vertex-merge grid cell of 1e-9 has no 64-bit integer: the builder
    // merges them by distance alone. The faces hand over their pcurves, so nothing has to be fitted
    // to 1e-9 at a spacing of doubles near 2e-6, and the box comes out whole.
    BRepDocument store(storeTolerance);
    extrude(store, rectangle(1e10, 0, 1e10 + 1, 1), {}, xyPlane, 1, Angle::zero());
    solidtest::expectClosedValidSolid(store, {6, 12, 8}, 1e-5);
}

// Whatever stage an extrusion fails in (the profile checks, the draft, the builder), the store holds
// exactly what it held: here the earlier body that shares the failing profile's corners, which a
// later extrusion still reuses. (The builder's own table covers failures after the merge.)
TEST(Extrusion, EveryFailureLeavesTheStoreAsItWas) {
    const CurveLoop square = rectangle(0, 0, 1, 1);
    struct Case {
        const char* name;
        CurveLoop boundary;
        double height;
        double tanDraft;
    };
    const Case cases[] = {
        {"ClockwiseBoundary", reversedLoop(square), 1, 0},
        {"DraftClosesTheProfile", square, 2, -1},
        {"ZeroHeight", square, 0, 0},
        {"HeightNotANumber", square, nan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(storeTolerance);
        extrude(store, square, {}, xyPlane, -1, Angle::zero());
        const BRepSnapshot before = store.snapshot();
        EXPECT_TRUE(thrownExtrudeError([&] {
                        extrude(store, c.boundary, {}, xyPlane, c.height, Angle::rad(std::atan(c.tanDraft)));
                    }).has_value());
        breptest::expectSameStore(store, before);

        extrude(store, square, {}, xyPlane, 1, Angle::zero());
        EXPECT_EQ(store.vertexCount(), 12);
    }
}

// ---- Hints, chains
// ---------------------------------------------------------------------------------

// The builder stores each edge with the hint of its first use, so the caps' hints (the first faces)
// become the hints of the profile's edges at both ends: each must still describe its edge.
TEST(Extrusion, StoredEdgeHintsDescribeTheirEdges) {
    const HalfDisc disc;
    BRepDocument store(storeTolerance);
    const ShapeID shape = extrude(store, disc.boundary, disc.holes, xyPlane, 1.5, Angle::rad(std::atan(-0.1)),
                                  disc.boundaryHints, disc.holeHints);
    solidtest::expectClosedValidSolid(store, {9, 21, 14}, 1e-7);
    int64_t hinted = 0;
    for (const auto& [id, edge] : store.allEdges()) {
        const Curve curve = store.curve(edge.curve);
        if (!curve.geometryHint) continue;
        ++hinted;
        SCOPED_TRACE(id.description());
        expectHintDescribes(*curve.geometryHint, curve.geometry);
    }
    // Both ends of the diameter, the rim and the round hole, and the walls' vertical lines of the
    // hinted curves.
    EXPECT_EQ(hinted, 6 + 3);
    const double area = (pi * 9 / 2) - (pi * 0.25) - 1;
    EXPECT_NEAR(solidtest::signedVolume(store, shape), frustum(area, 0.85, 1.5), 1e-9);
}

TEST(Extrusion, ChainsExtrudeAsTheirMemberCurves) {
    const CurveLoop boundary = rectangle(0, 0, 3, 2);
    const CurveLoop hole = reversedLoop(rectangle(1, 0.5, 2, 1.5));
    BRepDocument fromLists(storeTolerance);
    const ShapeID listShape = extrude(fromLists, boundary, {hole}, xyPlane, 1, Angle::rad(0.05));
    BRepDocument fromChains(storeTolerance);
    const ShapeID chainShape = extrude(fromChains, CompositeNURBSCurve(boundary), {CompositeNURBSCurve(hole)},
                                       xyPlane, 1, Angle::rad(0.05));
    solidtest::expectClosedValidSolid(fromChains, {10, 24, 16}, 1e-7);
    EXPECT_EQ(solidtest::signedVolume(fromChains, chainShape), solidtest::signedVolume(fromLists, listShape));
}

}  // namespace
}  // namespace zintrel::extrusiontests
