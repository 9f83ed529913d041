// The kernel's tolerance decisions asked directly, each against lengths worked out from the curve's
// own formula: a judgement in model units gives the same answer for one stretch of space however the
// curve's parameter runs over it and whatever the part's size.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel {
namespace {

constexpr double storeTolerance = 1e-9;
const std::vector<double> scales{1e-4, 1e-2, 1, 1e3, 3e4};

// A curve, and the parameter at which it lies `distance` (model units) from its upper end, from its
// closed formula.
struct Stretched {
    std::string name;
    NURBSCurve curve;
    std::function<double(double distance)> parameterAt;
};

std::vector<Stretched> curvesAt(double s) {
    const Vec3d from{s, 2 * s, -3 * s};
    const Vec3d along = Vec3d{1, 2, 2} / 3.0;
    const double length = 20 * s;
    const Vec3d to = from + along * length;
    // The same segment with its parameter running over its length (knots 0 … length): a stretch of
    // it is the same length of space as on the segment running over 0 … 1.
    NURBSCurve overLength(1, {from, to}, {1, 1}, {0, 0, length, length}, storeTolerance);
    // A half circle of radius 5s about the origin in z = 0, from angle 0 to π: the point at angle
    // π − φ lies 2·5s·sin(φ/2) from its end (−5s, 0, 0).
    const double radius = 5 * s;
    NURBSCurve half = NURBSCurve::arc({0, 0, 0}, radius, Angle::rad(0), Angle::rad(std::numbers::pi), std::nullopt,
                                      storeTolerance);
    const auto halfAt = [half, radius](double distance) {
        // The angle short of π whose chord to the end is `distance`, then the parameter whose point
        // lies at that angle (bisection: the angle grows with the parameter).
        const double phi = 2 * std::asin(distance / (2 * radius));
        const double target = std::numbers::pi - phi;
        double lo = 0.5, hi = 1;
        for (int i = 0; i < 200; ++i) {
            const double m = (lo + hi) / 2;
            const Vec3d p = half.point(m);
            (std::atan2(p.y, p.x) < target && p.y > 0 ? lo : hi) = m;
        }
        return (lo + hi) / 2;
    };
    return {
        {"segment over 0..1", NURBSCurve::line(from, to, storeTolerance),
         [length](double distance) { return 1 - distance / length; }},
        {"segment over its length", overLength, [length](double distance) { return length - distance; }},
        {"half circle", half, halfAt},
    };
}

TEST(NoLengthBetween, JudgesAStretchByItsLengthInSpaceForEveryParameterAndSize) {
    const double within = coincidenceDistance(storeTolerance);
    for (const double s : scales)
        for (const Stretched& c : curvesAt(s)) {
            SCOPED_TRACE(c.name + " at scale " + std::to_string(s));
            const double upper = c.curve.parameterRange().upper;
            for (const double share : {0.25, 0.5, 0.9}) {
                const double a = c.parameterAt(share * within);
                EXPECT_TRUE(noLengthBetween(c.curve, a, upper, storeTolerance)) << share << " of the distance";
                EXPECT_TRUE(noLengthBetween(c.curve, upper, a, storeTolerance)) << share << " of the distance";
            }
            for (const double times : {1.2, 3.0, 100.0}) {
                const double a = c.parameterAt(times * within);
                EXPECT_FALSE(noLengthBetween(c.curve, a, upper, storeTolerance)) << times << " times the distance";
                EXPECT_FALSE(spansWholeRange(c.curve, c.curve.parameterRange().lower, a, storeTolerance))
                    << times << " times the distance";
            }
            EXPECT_TRUE(spansWholeRange(c.curve, c.curve.parameterRange().lower, c.parameterAt(0.5 * within),
                                        storeTolerance));
        }
}

TEST(NoLengthBetween, KeepsAClosedCurvesTwoEndsApartThoughTheyMeet) {
    for (const double s : scales) {
        const NURBSCurve circle = NURBSCurve::circle(5 * s, std::nullopt, storeTolerance);
        const ClosedRange r = circle.parameterRange();
        EXPECT_FALSE(noLengthBetween(circle, r.lower, r.upper, storeTolerance)) << s;
        EXPECT_TRUE(spansWholeRange(circle, r.lower, r.upper, storeTolerance)) << s;
    }
}

// Two points are one within the coincidence distance of the store tolerance, whichever comes first,
// wherever they lie up to a million units from the origin; beyond that the rounding of their
// coordinates (four units in the last place) decides.
TEST(SamePoint, JudgesTheDistanceBetweenTwoPointsInEitherOrderWherever) {
    const double within = coincidenceFactor * storeTolerance;
    const Vec3d along = Vec3d{2, -3, 6} / 7.0;
    for (const Vec3d at : {Vec3d{0, 0, 0}, Vec3d{12.5, -3, 40}, Vec3d{2e4, 1e4, -3e4}, Vec3d{1e6, -1e6, 1e6}})
        // Clear of the coincidence distance by more than the rounding of the coordinates (9e-10 a
        // million units out), which widens it.
        for (const double share : {0.0, 0.5, 0.95, 1.1, 2.0, 1e3}) {
            const Vec3d other = at + along * (share * within);
            const bool expected = share < 1;
            EXPECT_EQ(samePoint(at, other, storeTolerance), expected) << share << " at " << at.x;
            EXPECT_EQ(samePoint(other, at, storeTolerance), expected) << share << " at " << at.x;
        }
    // A tolerance of nothing still finds a point the same as itself.
    EXPECT_TRUE(samePoint({1, 2, 3}, {1, 2, 3}, 0));
    // Ten million units out, a distance below the rounding of the coordinates is no distance.
    const Vec3d far{1e7, 0, 0};
    const double rounding = 4 * std::numeric_limits<double>::epsilon() * 1e7;
    EXPECT_TRUE(samePoint(far, far + Vec3d{0, 0.9 * rounding, 0}, 0));
    EXPECT_FALSE(samePoint(far, far + Vec3d{0, 1.1 * rounding, 0}, 0));
}

// A curve's end lies on its vertex within the loop tolerance it was joined by, wherever the two lie
// up to a million units from the origin and whichever is given first; an end that is not a number,
// or not finite, lies on no vertex.
TEST(EndsOnVertex, JudgesAnEndByTheLoopToleranceWherever) {
    const Vec3d along = Vec3d{-6, 2, 3} / 7.0;
    for (const double loop : {1e-4, 1e-6, 2e-2})
        for (const Vec3d at : {Vec3d{0, 0, 0}, Vec3d{12.5, -3, 40}, Vec3d{2e4, 1e4, -3e4}, Vec3d{1e6, -1e6, 1e6}})
            for (const double share : {0.0, 0.5, 0.99, 1.01, 2.0, 1e3}) {
                const Vec3d end = at + along * (share * loop);
                const bool expected = share < 1;
                EXPECT_EQ(endsOnVertex(end, at, loop), expected) << share << " of " << loop << " at " << at.x;
                EXPECT_EQ(endsOnVertex(at, end, loop), expected) << share << " of " << loop << " at " << at.x;
            }
    EXPECT_TRUE(endsOnVertex({1, 2, 3}, {1, 2, 3}, 0));
    const Vec3d far{1e7, 0, 0};
    const double rounding = 4 * std::numeric_limits<double>::epsilon() * 1e7;
    EXPECT_TRUE(endsOnVertex(far + Vec3d{0, 0.9 * rounding, 0}, far, 0));
    EXPECT_FALSE(endsOnVertex(far + Vec3d{0, 1.1 * rounding, 0}, far, 0));
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const double infinite = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(endsOnVertex({notANumber, 0, 0}, {0, 0, 0}, 1e-4));
    EXPECT_FALSE(endsOnVertex({infinite, 0, 0}, {0, 0, 0}, 1e-4));
    EXPECT_FALSE(endsOnVertex({infinite, 0, 0}, {infinite, 0, 0}, 1e-4));
}

// A line turned a whole turn about an axis it starts e from: the surface's first row is a circle of
// radius e, whose points at a quarter, a half and three quarters of the turn lie up to 2e (its
// diameter) from its first. It is a pole where 2e is within the coincidence distance, wherever the
// axis lies and whichever way it points; the other rows, and the columns, are curves of some length.
TEST(CollapsedEdge, IsAPoleWhereTheRowsDiameterIsWithinTheCoincidenceDistance) {
    const double within = coincidenceFactor * storeTolerance;
    const std::vector<Axis> axes{{{0, 0, 0}, {0, 0, 1}}, {{1e3, -2e3, 1.5e3}, Vec3d{1, 2, 2} / 3.0}};
    for (const Axis& axis : axes)
        for (const double share : {0.0, 0.2, 0.49, 0.51, 1.0, 100.0}) {
            const double e = share * within;
            const Vec3d across = normalize(cross(axis.direction, Vec3d{1, 0, 0}));
            const NURBSCurve profile = NURBSCurve::line(axis.origin + across * e,
                                                        axis.origin + across * (e + 3) + axis.direction * 4, 1e-15);
            const NURBSSurface surface = NURBSSurface::revolved(profile, axis, Angle::rad(2 * std::numbers::pi), 1e-15);
            const std::optional<Vec3d> pole = collapsedEdge(surface, SurfaceEdge::vMin, storeTolerance);
            EXPECT_EQ(pole.has_value(), 2 * e <= within) << "e = " << e << " about " << axis.origin.x;
            if (pole) {
                EXPECT_LE(length(*pole - (axis.origin + across * e)), 1e-12 * std::max(1.0, length(axis.origin)));
            }
            EXPECT_FALSE(collapsedEdge(surface, SurfaceEdge::vMax, storeTolerance)) << e;
            EXPECT_FALSE(collapsedEdge(surface, SurfaceEdge::uMin, storeTolerance)) << e;
        }
}

// The wall of a cylinder of radius 5s and height 4s about z, turned a whole turn from +X.
struct Wall {
    double radius;
    double height;
    NURBSSurface surface;
    double vMiddle;

    explicit Wall(double s)
        : radius(5 * s),
          height(4 * s),
          surface(NURBSSurface::revolved(NURBSCurve::line({radius, 0, 0}, {radius, 0, height}, 1e-15),
                                         {{0, 0, 0}, {0, 0, 1}}, Angle::rad(2 * std::numbers::pi), 1e-15)),
          vMiddle((surface.parameterRangeV().lower + surface.parameterRangeV().upper) / 2) {}

    // The u whose point lies at angle φ from the seam, by bisection (the angle grows with u).
    double uAt(double phi) const {
        const ClosedRange ru = surface.parameterRangeU();
        double lo = ru.lower, hi = (ru.lower + ru.upper) / 2;
        for (int i = 0; i < 200; ++i) {
            const double m = (lo + hi) / 2;
            const Vec3d p = surface.point(m, vMiddle);
            (std::atan2(p.y, p.x) < phi ? lo : hi) = m;
        }
        return (lo + hi) / 2;
    }
};

// Two parameters of a curve of the wall's parameter plane, a quarter turn round it to the seam, are
// one place when the chord between their points, worked out from the angle, is within the
// coincidence distance: at every size, though the same gap in its parameter is a different length
// of space at each. (Not above everyday sizes: there the surface evaluates a point that near its
// seam on the seam, as for OnSurfaceEdge below.)
TEST(NoLengthBetween, JudgesAParameterCurveByItsLengthOnTheSurfaceForEverySize) {
    const double within = coincidenceDistance(storeTolerance);
    for (const double s : {1e-4, 1e-2, 1.0}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        const Wall wall(s);
        const ClosedRange ru = wall.surface.parameterRangeU();
        const double from = ru.lower + ru.width() / 4;
        const NURBSCurve2D pcurve = NURBSCurve2D::line({from, wall.vMiddle}, {ru.lower, wall.vMiddle}, 1e-15);
        const double upper = pcurve.parameterRange().upper;
        for (const double share : {0.25, 0.5, 0.9, 1.2, 3.0, 100.0}) {
            const double u = wall.uAt(2 * std::asin(share * within / (2 * wall.radius)));
            const double a = (u - from) / (ru.lower - from);
            EXPECT_EQ(noLengthBetween(wall.surface, pcurve, a, upper, storeTolerance), share <= 1) << share;
            EXPECT_EQ(noLengthBetween(wall.surface, pcurve, upper, a, storeTolerance), share <= 1) << share;
        }
    }
}

// A cylinder of radius 5s and height 4s, turned a whole turn about z: the point at angle φ past its
// seam lies 2·5s·sin(φ/2) from the seam along its circle, the point h above its bottom h from the
// bottom circle along its line. Each lies on the edge where that distance is within the coincidence
// distance, at every size, whatever gap in parameter units it is (a gap of one part in 1e9 of the
// turn was 3e-4 of space at scale 3e4 and 3e-13 at 1e-4); the seam's other copy lies on the other
// edge, and more than half the range from this one, however near in space. Up to everyday sizes:
// beyond them the surface's evaluation takes a parameter within evaluationEdgeDistance of an edge for
// the edge, more than the coincidence distance of space there, so no point that near an edge and
// off it can be made from its parameters.
TEST(OnSurfaceEdge, JudgesAPointByTheLengthItLeavesAlongTheIsoLineForEverySize) {
    const double within = coincidenceDistance(storeTolerance);
    for (const double s : {1e-4, 1e-2, 1.0}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        const Wall wall(s);
        const double radius = wall.radius;
        const double height = wall.height;
        const NURBSSurface& surface = wall.surface;
        const ClosedRange ru = surface.parameterRangeU();
        const ClosedRange rv = surface.parameterRangeV();
        const double vMiddle = wall.vMiddle;
        const auto uAt = [&](double phi) { return wall.uAt(phi); };
        // The v whose point lies h above the bottom (the wall's points run linearly up it).
        const auto vAt = [&](double h) { return rv.lower + rv.width() * h / height; };
        for (const double share : {0.0, 0.25, 0.5, 0.9, 1.2, 3.0, 100.0}) {
            const double distance = share * within;
            const bool on = share <= 1;
            const double u = uAt(2 * std::asin(distance / (2 * radius)));
            EXPECT_EQ(onSurfaceEdge(surface, {u, vMiddle}, SurfaceEdge::uMin, storeTolerance), on) << share;
            EXPECT_EQ(onSeamOf(surface, {u, vMiddle}, storeTolerance), on) << share;
            EXPECT_EQ(onSurfaceEdge(surface, {ru.lower + ru.upper - u, vMiddle}, SurfaceEdge::uMax, storeTolerance),
                      on)
                << share;
            EXPECT_EQ(onSurfaceEdge(surface, {u, vAt(distance)}, SurfaceEdge::vMin, storeTolerance), on) << share;
            EXPECT_FALSE(onSurfaceEdge(surface, {u, vMiddle}, SurfaceEdge::uMax, storeTolerance)) << share;
            // Along the wall the surface is open: its bottom is an edge, never a seam.
            EXPECT_FALSE(onSeamOf(surface, {ru.lower + ru.width() / 3, vAt(distance)}, storeTolerance)) << share;
        }
        EXPECT_TRUE(onSurfaceEdge(surface, {ru.upper, vMiddle}, SurfaceEdge::uMax, storeTolerance));
        EXPECT_FALSE(onSurfaceEdge(surface, {ru.upper, vMiddle}, SurfaceEdge::uMin, storeTolerance));
    }
}

// Where the edge collapses to a pole (a cone's apex), every point on it lies on each edge across it:
// the apex is on the seam whatever its u.
TEST(OnSurfaceEdge, FindsAPoleOnTheSeamWhateverItsOtherParameter) {
    for (const double s : scales) {
        const NURBSCurve side = NURBSCurve::line({0, 0, 4 * s}, {3 * s, 0, 0}, 1e-15);
        const NURBSSurface cone =
            NURBSSurface::revolved(side, {{0, 0, 0}, {0, 0, 1}}, Angle::rad(2 * std::numbers::pi), 1e-15);
        const ClosedRange ru = cone.parameterRangeU();
        const double v = cone.parameterRangeV().lower;
        for (const double f : {0.25, 0.5, 0.75})
            EXPECT_TRUE(onSeamOf(cone, {ru.lower + ru.width() * f, v}, storeTolerance)) << s << " " << f;
        EXPECT_FALSE(onSeamOf(cone, {ru.lower + ru.width() / 2, cone.parameterRangeV().upper}, storeTolerance)) << s;
    }
}

// A parameter of the plane itself: which end of the range it lies within the distance of, both in
// parameter units, the lower where both are; none for a number that is not one.
TEST(RangeEndWithin, FindsTheEndAParameterLiesWithinTheDistanceOf) {
    const ClosedRange range{2, 6};
    struct Case {
        double x;
        double within;
        RangeEnd end;
    };
    for (const Case& c : std::vector<Case>{{2, 0, RangeEnd::lower},
                                           {6, 0, RangeEnd::upper},
                                           {2.5, 0.5, RangeEnd::lower},
                                           {1.5, 0.5, RangeEnd::lower},
                                           {1.4, 0.5, RangeEnd::none},
                                           {5.7, 0.5, RangeEnd::upper},
                                           {6.6, 0.5, RangeEnd::none},
                                           {4, 0.5, RangeEnd::none},
                                           {4, 2, RangeEnd::lower},
                                           {std::nan(""), 1, RangeEnd::none}})
        EXPECT_EQ(rangeEndWithin(c.x, range, c.within), c.end) << c.x << " within " << c.within;
}

}  // namespace
}  // namespace zintrel
