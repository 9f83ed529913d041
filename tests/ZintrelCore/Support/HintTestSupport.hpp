// Faces built in code together with their analytic hints, the way the solid builders make them:
// arc profiles by the curve makers, revolutions by the revolve construction, extrusions (drafted or
// not) by the drafted sweep along a straight rail, planar faces as bilinear patches.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Support/VectorPrinting.hpp"

namespace zintrel {

namespace hinttest {

inline constexpr double pi = std::numbers::pi;
inline constexpr double tolerance = 1e-9;

inline void expectNear(Vec3d actual, Vec3d expected, double within) {
    EXPECT_NEAR(actual.x, expected.x, within);
    EXPECT_NEAR(actual.y, expected.y, within);
    EXPECT_NEAR(actual.z, expected.z, within);
}

inline void expectNear(Vec2d actual, Vec2d expected, double within) {
    EXPECT_NEAR(actual.x, expected.x, within);
    EXPECT_NEAR(actual.y, expected.y, within);
}

inline CurveElementType::Arc arc(Vec3d center, double radius, double startDegrees, double endDegrees,
                                 Vec3d normal, ArcDirection direction = ArcDirection::counterclockwise) {
    return {center,   radius, Angle::deg(startDegrees), Angle::deg(endDegrees), Plane{normal, {0, 0, 0}},
            direction};
}

// The point of the arc at `angle` radians in the hint's frame.
inline Vec3d arcPoint(const CurveElementType::Arc& arc, double angle) {
    const ArcFrame frame = arcFrame(arc.plane.normal);
    return arc.center + (frame.xAxis * std::cos(angle) + frame.yAxis * std::sin(angle)) * arc.radius;
}

// The arc as the curve makers build it: placed in a plane through the centre with the hint's normal,
// from the start angle through the hint's sweep in the hint's direction.
inline NURBSCurve arcCurve(const CurveElementType::Arc& arc) {
    const double start = arc.startAngle.radians();
    const double signedSweep = arc.direction == ArcDirection::counterclockwise ? arc.sweep() : -arc.sweep();
    return NURBSCurve::arc(arc.center, arc.radius, arc.startAngle, Angle::rad(start + signedSweep),
                           Plane{arc.plane.normal, arc.center}, tolerance);
}

inline NURBSCurve profileCurve(const CurveElementType& profile) {
    if (const auto* line = profile.line()) return NURBSCurve::line(line->start, line->end, tolerance);
    return arcCurve(*profile.arc());
}

// The drafted sweep along the straight rail from the profile to profile + direction, as the
// extrusion builds its side faces.
inline NURBSSurface draftedSweep(const NURBSCurve& profile, Vec3d direction, Angle draft, Vec3d centre) {
    return NURBSSurface::draftedSweep(profile, NURBSCurve::line({0, 0, 0}, direction, tolerance), draft,
                                      centre, tolerance);
}

// A face with its hint; `name` for traces.
struct HintedFace {
    std::string name;
    SurfaceGeometry hint;
    NURBSSurface surface;
};

inline HintedFace extrudedFace(std::string name, const CurveElementType& profile, Vec3d direction,
                               Angle draft = Angle::zero(), std::optional<Vec3d> centre = std::nullopt) {
    const Vec3d scalingCenter =
        centre.value_or(profile.line() ? profile.line()->start : profile.arc()->center);
    return {std::move(name), SurfaceGeometry::Extruded{profile, direction, draft, scalingCenter},
            draftedSweep(profileCurve(profile), direction, draft, scalingCenter)};
}

inline HintedFace revolvedFace(std::string name, const CurveElementType& profile, Axis axis, Angle angle) {
    return {std::move(name), SurfaceGeometry::Revolved{profile, axis, angle, SeamHint::none},
            NURBSSurface::revolved(profileCurve(profile), axis, angle, tolerance)};
}

// The full circle of the circle maker (seven points, two half circles: not the equal quarter arcs of
// the arc maker, so another parameter law) of radius 2 about z, extruded to the height, as
// NURBSSurface::draftedSweep and the extrusion build it.
inline NURBSSurface circleMakerWallSurface(double height, Angle draft) {
    return NURBSSurface::draftedSweep(NURBSCurve::circle(2, Plane{{0, 0, 1}, {0, 0, 0}}, tolerance),
                                      NURBSCurve::line({0, 0, 0}, {0, 0, height}, tolerance), draft, {0, 0, 0},
                                      tolerance);
}

// That wall at height 3 with its exact hint.
inline HintedFace circleMakerWall(std::string name, Angle draft) {
    const Plane base{{0, 0, 1}, {0, 0, 0}};
    const CurveElementType::Arc circle{
        {0, 0, 0}, 2, Angle::zero(), Angle::fullRotation(), base, ArcDirection::counterclockwise};
    return {std::move(name), SurfaceGeometry::Extruded{circle, {0, 0, 3}, draft, {0, 0, 0}},
            circleMakerWallSurface(3, draft)};
}

// Hints that do not describe the wall of height 3: its hint with the circle centred 0.5 beside it
// (the hint of the wall at height 3 also misdescribes every wall of another height).
inline SurfaceGeometry circleMakerWallHintBeside() {
    auto hint = std::get<SurfaceGeometry::Extruded>(circleMakerWall("Wall", Angle::zero()).hint.value());
    auto arc = *hint.profile.arc();
    arc.center = {0.5, 0, 0};
    hint.profile = arc;
    return hint;
}

// The circle maker's circle of radius 1 about (3, 0, 0) in the plane of normal −y, turned about z.
inline HintedFace circleMakerTorus() {
    const Axis axis{{0, 0, 0}, {0, 0, 1}};
    const Plane plane{{0, -1, 0}, {3, 0, 0}};
    const CurveElementType::Arc circle{
        {3, 0, 0}, 1, Angle::zero(), Angle::fullRotation(), plane, ArcDirection::counterclockwise};
    return {"TorusOfTheCircleMaker", SurfaceGeometry::Revolved{circle, axis, Angle::fullRotation(), SeamHint::none},
            NURBSSurface::revolved(NURBSCurve::circle(1, plane, tolerance), axis, Angle::fullRotation(),
                                   tolerance)};
}

// The bilinear patch over the rectangle origin + s·û + t·v̂ (s in uRange, t in vRange), with the
// plane hint that describes it by the axes as given.
inline HintedFace planarFace(std::string name, Vec3d origin, Vec3d uAxis, Vec3d vAxis, ClosedRange uRange,
                             ClosedRange vRange) {
    const Vec3d u = normalize(uAxis);
    const Vec3d v = normalize(vAxis);
    const auto corner = [&](double s, double t) { return origin + u * s + v * t; };
    NURBSSurface surface(1, 1,
                         {{corner(uRange.lower, vRange.lower), corner(uRange.upper, vRange.lower)},
                          {corner(uRange.lower, vRange.upper), corner(uRange.upper, vRange.upper)}},
                         {{1, 1}, {1, 1}}, {0, 0, 1, 1}, {0, 0, 1, 1}, tolerance);
    return {std::move(name), SurfaceGeometry::Plane{origin, uAxis, vAxis, uRange, vRange},
            std::move(surface)};
}

}  // namespace hinttest
}  // namespace zintrel
