// The surface services as a user meets them: faces built by the kernel's own extrude and revolve
// entry points (walls of circles made by the circle maker and by the arc maker, drafted walls, round
// holes, tori, cones, spheres), with the hints those entry points store. Points sampled on every
// face invert analytically and numerically to the parameters they were sampled at, and every answer
// leads back to the point or is absent; seeded random rays meet every face at the same points by
// the analytic and the numerical route.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Intersection/RaySurfaceIntersection.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"
#include "ZintrelCore/Modeling/Revolution.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

namespace zintrel::surfaceservicesonbuiltfacestests {
namespace {

constexpr double tolerance = 1e-9;
constexpr double pi = std::numbers::pi;
const Plane xyPlane{{0, 0, 1}, {0, 0, 0}};
const Plane xzPlane{{0, -1, 0}, {0, 0, 0}};  // (x, z) counter-clockwise seen from −y
const Axis zAxis{{0, 0, 0}, {0, 0, 1}};

using Hint = CurveElementType;

Hint lineHint(Vec3d from, Vec3d to) {
    return Hint::Line{from, to};
}

// A full circle about `centre` in z = 0, counter-clockwise from angle 0, or clockwise (a hole).
Hint circleHint(Vec3d centre, double radius, ArcDirection direction) {
    return Hint::Arc{centre, radius, Angle::zero(), Angle::fullRotation(), Plane{{0, 0, 1}, centre}, direction};
}

// The same circle as the circle maker (seven points) or the arc maker (quarter arcs) makes it.
NURBSCurve circleCurve(Vec3d centre, double radius, bool circleMaker, ArcDirection direction) {
    const bool clockwise = direction == ArcDirection::clockwise;
    if (circleMaker) {
        const NURBSCurve circle = NURBSCurve::circle(radius, Plane{{0, 0, 1}, centre}, tolerance);
        return clockwise ? circle.reversed() : circle;
    }
    return NURBSCurve::arc(centre, radius, Angle::zero(), Angle::rad(clockwise ? -2 * pi : 2 * pi),
                           Plane{{0, 0, 1}, centre}, tolerance);
}

struct Loop {
    std::vector<NURBSCurve> curves;
    std::vector<Hint> hints;
};

Loop polygon(const std::vector<Vec3d>& corners) {
    Loop loop;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vec3d from = corners[i];
        const Vec3d to = corners[(i + 1) % corners.size()];
        loop.curves.push_back(NURBSCurve::line(from, to, tolerance));
        loop.hints.push_back(lineHint(from, to));
    }
    return loop;
}

Loop circleLoop(Vec3d centre, double radius, bool circleMaker, ArcDirection direction) {
    return {{circleCurve(centre, radius, circleMaker, direction)}, {circleHint(centre, radius, direction)}};
}

// A face's surface record, copied out of the store of the solid it was built for.
struct BuiltFace {
    std::string name;
    NURBSSurface surface;
    std::optional<SurfaceGeometry> hint;
};

void collectFaces(const std::string& name, const BRepDocument& store, std::vector<BuiltFace>& faces) {
    for (const auto& [id, record] : store.allSurfaces()) faces.push_back({name, record.geometry, record.geometryHint});
}

void extruded(std::vector<BuiltFace>& faces, const std::string& name, const Loop& boundary,
              const std::vector<Loop>& holes, double height, Angle draft) {
    BRepDocument store(tolerance);
    std::vector<std::vector<NURBSCurve>> holeCurves;
    std::vector<std::vector<Hint>> holeHints;
    for (const Loop& hole : holes) {
        holeCurves.push_back(hole.curves);
        holeHints.push_back(hole.hints);
    }
    extrude(store, boundary.curves, holeCurves, xyPlane, height, draft, boundary.hints, holeHints);
    collectFaces(name, store, faces);
}

void revolved(std::vector<BuiltFace>& faces, const std::string& name, const Loop& profile, Angle angle) {
    BRepDocument store(tolerance);
    revolve(store, profile.curves, {}, xzPlane, zAxis, angle, profile.hints);
    collectFaces(name, store, faces);
}

std::vector<BuiltFace> builtFaces() {
    using D = ArcDirection;
    const Loop plate = polygon({{-3, -3, 0}, {3, -3, 0}, {3, 3, 0}, {-3, 3, 0}});
    // The torus's circle of radius 1 about (3, 0, 0) in the plane of normal −y.
    const Plane tube{{0, -1, 0}, {3, 0, 0}};
    const Loop torusProfile{{NURBSCurve::circle(1, tube, tolerance)},
                            {Hint::Arc{{3, 0, 0}, 1, Angle::zero(), Angle::fullRotation(), tube,
                                       ArcDirection::counterclockwise}}};
    // The right half of the unit disc in (x, z): the meridian from the south pole, up the axis.
    Loop halfDisc{{NURBSCurve::arc({0, 0, 0}, 1, Angle::deg(270), Angle::deg(450), xzPlane, tolerance),
                   NURBSCurve::line({0, 0, 1}, {0, 0, -1}, tolerance)},
                  {Hint::Arc{{0, 0, 0}, 1, Angle::deg(270), Angle::deg(90), xzPlane, D::counterclockwise},
                   lineHint({0, 0, 1}, {0, 0, -1})}};
    std::vector<BuiltFace> faces;
    extruded(faces, "CylinderOfTheCircleMaker", circleLoop({0, 0, 0}, 2, true, D::counterclockwise), {}, 3,
             Angle::zero());
    extruded(faces, "CylinderOfTheArcMaker", circleLoop({0, 0, 0}, 2, false, D::counterclockwise), {}, 3,
             Angle::zero());
    extruded(faces, "DraftedCylinderOfTheCircleMaker", circleLoop({0, 0, 0}, 2, true, D::counterclockwise), {},
             3, Angle::deg(5));
    extruded(faces, "PlateWithHolesOfBothMakers", plate,
             {circleLoop({-1.2, 0, 0}, 0.8, true, D::clockwise), circleLoop({1.2, 0.5, 0}, 0.6, false, D::clockwise)},
             1, Angle::zero());
    revolved(faces, "Torus", torusProfile, Angle::fullRotation());
    revolved(faces, "Cone", polygon({{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}), Angle::fullRotation());
    revolved(faces, "PartialCone", polygon({{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}), Angle::deg(-130));
    revolved(faces, "Sphere", halfDisc, Angle::fullRotation());
    return faces;
}

// Whether two parameter points name the same surface point: on a face closed in u or v either end
// of the range will do, and on a row collapsed to a point (a pole, an apex) any u.
bool sameParameters(const NURBSSurface& surface, Vec2d a, Vec2d b, double within) {
    return length(surface.point(a.x, a.y) - surface.point(b.x, b.y)) < 100 * tolerance &&
           (std::abs(a.x - b.x) < within || surface.isClosedInU() ||
            length(surface.point(surface.parameterRangeU().lower, b.y) -
                   surface.point(surface.parameterRangeU().upper, b.y)) < tolerance ||
            length(surface.point(a.x, b.y) - surface.point(b.x, b.y)) < 100 * tolerance) &&
           (std::abs(a.y - b.y) < within || surface.isClosedInV() ||
            length(surface.point(a.x, a.y) - surface.point(a.x, b.y)) < 100 * tolerance);
}

TEST(SurfaceServicesOnBuiltFaces, SampledPointsInvertToTheirParameters) {
    for (const BuiltFace& face : builtFaces()) {
        {
            SCOPED_TRACE(face.name);
            const NURBSSurface& surface = face.surface;
            const ClosedRange ru = surface.parameterRangeU();
            const ClosedRange rv = surface.parameterRangeV();
            ASSERT_TRUE(face.hint.has_value());
            for (const double s : {0.0, 0.07, 0.125, 0.3, 0.5, 0.81, 1.0}) {
                for (const double t : {0.0, 0.125, 0.45, 0.9, 1.0}) {
                    const Vec2d uv{ru.lower + ru.width() * s, rv.lower + rv.width() * t};
                    SCOPED_TRACE(::testing::Message() << "u " << uv.x << ", v " << uv.y);
                    const Vec3d p = surface.point(uv.x, uv.y);
                    const auto analytic = invertPointAnalytical(surface, p, face.hint, tolerance);
                    ASSERT_TRUE(analytic.has_value());
                    EXPECT_LE(length(surface.point(analytic->x, analytic->y) - p), 100 * tolerance);
                    EXPECT_TRUE(sameParameters(surface, *analytic, uv, 1e-9));
                    const Vec2d numerical = invertPoint(surface, p, tolerance, 50);
                    EXPECT_LE(length(surface.point(numerical.x, numerical.y) - p), 100 * tolerance);
                    EXPECT_TRUE(sameParameters(surface, numerical, uv, 1e-7));
                }
            }
        }
    }
}

TEST(SurfaceServicesOnBuiltFaces, RandomRaysHitTheSameByEitherRoute) {
    for (const BuiltFace& face : builtFaces()) {
        {
            SCOPED_TRACE(face.name);
            const NURBSSurface& surface = face.surface;
            std::mt19937 rng{5};
            std::uniform_real_distribution<double> box(-4.5, 4.5);
            int compared = 0;
            for (int i = 0; i < 300; ++i) {
                const Vec3d origin{box(rng), box(rng), box(rng)};
                const Vec3d target{box(rng) * 0.7, box(rng) * 0.7, box(rng) * 0.5};
                const Vec3d direction = normalize(target - origin);
                const auto analytic = intersectRayAnalytical(origin, direction, surface, face.hint, tolerance);
                if (!analytic) continue;  // a torus: the numerical route is the only one
                ++compared;
                const auto numerical = intersectRaySurfaceNumerical(origin, direction, surface, tolerance);
                SCOPED_TRACE(::testing::Message() << "ray " << i);
                ASSERT_EQ(numerical.size(), analytic->size());
                for (std::size_t k = 0; k < numerical.size(); ++k) {
                    EXPECT_GE(numerical[k].t, -tolerance);
                    EXPECT_NEAR(numerical[k].t, (*analytic)[k].t, 1e-7);
                    EXPECT_LE(length(surface.point((*analytic)[k].uv.x, (*analytic)[k].uv.y) - (*analytic)[k].point),
                              100 * tolerance);
                }
            }
            const bool torus = std::holds_alternative<AnalyticSurfaceKind::Torus>(
                classifySurface(face.hint).value());
            EXPECT_EQ(compared == 0, torus);
        }
    }
}

}  // namespace
}  // namespace zintrel::surfaceservicesonbuiltfacestests
