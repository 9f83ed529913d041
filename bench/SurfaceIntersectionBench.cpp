// Speed of surface-surface intersection, per face pair, through computeSSI as the boolean calls it:
// a plane across a cylinder (the two half circles), two perpendicular cylinders (branch tracing),
// a torus against its equatorial plane (numerical marching), the same plane-cylinder pair without
// hints (marching), and splitting a rational curve by knot insertion. The boolean that frames them,
// a box minus a cylinder, should take about 1.4 ms in all.
#include <benchmark/benchmark.h>

#include <numbers>
#include <optional>
#include <utility>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"

namespace {

using zintrel::Angle;
using zintrel::ArcDirection;
using zintrel::Axis;
using zintrel::ClosedRange;
using zintrel::computeSSI;
using zintrel::CurveElementType;
using zintrel::NURBSCurve;
using zintrel::NURBSSurface;
using zintrel::Plane;
using zintrel::SeamHint;
using zintrel::SurfaceGeometry;
using zintrel::Vec3d;

constexpr double tolerance = 1e-9;
constexpr double pi = std::numbers::pi;

// A surface with its analytic description, which run passes to computeSSI or withholds. The two
// must describe the same shape.
struct Face {
    NURBSSurface surface;
    std::optional<SurfaceGeometry> hint;
};

CurveElementType::Arc fullCircle(Vec3d center, double radius, Vec3d normal) {
    return {center, radius, Angle::rad(0), Angle::rad(2 * pi), Plane{normal, center}, ArcDirection::counterclockwise};
}

// The plane is rebuilt with the arc's centre as its origin, so only the normal of the arc's own
// plane counts.
NURBSCurve arcCurve(const CurveElementType::Arc& arc) {
    return NURBSCurve::arc(arc.center, arc.radius, arc.startAngle, arc.endAngle, Plane{arc.plane.normal, arc.center},
                           tolerance);
}

// A full circle about `base` normal to `direction`, extruded by `direction`.
Face cylinder(Vec3d base, Vec3d direction, double radius) {
    // The length of `direction` is the cylinder's height, so only the circle's normal is
    // normalized: {0, 0, 4} from z = -2 gives a unit normal and a top at z = 2.
    const auto arc = fullCircle(base, radius, zintrel::normalize(direction));
    return {NURBSSurface::draftedSweep(arcCurve(arc), NURBSCurve::line({0, 0, 0}, direction, tolerance), Angle::zero(),
                                       base, tolerance),
            SurfaceGeometry::Extruded{arc, direction, Angle::zero(), base}};
}

Face plane(double z, double half) {
    const Vec3d o{0, 0, z};
    // A bilinear patch: degree 1 both ways, unit weights, four corners. Its parameters run over
    // [0, 1], while the hint below measures from the centre in lengths, from -half to half.
    NURBSSurface surface(1, 1, {{{-half, -half, z}, {half, -half, z}}, {{-half, half, z}, {half, half, z}}},
                         {{1, 1}, {1, 1}}, {0, 0, 1, 1}, {0, 0, 1, 1}, tolerance);
    return {std::move(surface), SurfaceGeometry::Plane{o, {1, 0, 0}, {0, 1, 0}, {-half, half}, {-half, half}}};
}

Face torus(double major, double minor) {
    // The tube's circle stands in the plane normal to y, `major` away from the z axis it is
    // revolved about. Its end angle is its start plus a full turn, so the profile closes.
    const CurveElementType::Arc arc{{major, 0, 0},           minor, Angle::rad(pi / 2), Angle::rad(pi / 2 + 2 * pi),
                                    Plane{{0, 1, 0}, {major, 0, 0}}, ArcDirection::counterclockwise};
    const Axis axis{{0, 0, 0}, {0, 0, 1}};
    return {NURBSSurface::revolved(arcCurve(arc), axis, Angle::rad(2 * pi), tolerance),
            SurfaceGeometry::Revolved{arc, axis, Angle::rad(2 * pi), SeamHint::none}};
}

// The callers build both faces as arguments, so only computeSSI is timed. The counter shows the
// curve count of the last iteration, whose input is the same as in the others.
void run(benchmark::State& state, const Face& a, const Face& b, bool hints) {
    const std::optional<SurfaceGeometry> none;
    size_t curves = 0;
    for (auto _ : state) {
        const auto result = computeSSI(a.surface, hints ? a.hint : none, b.surface, hints ? b.hint : none, tolerance);
        curves = result.curves.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["curves"] = static_cast<double>(curves);
}

void BM_PlaneCylinder(benchmark::State& state) {
    // The plane cuts at z = 0.5, between the cylinder's ends at -2 and 2, and its 10 by 10 square
    // holds the whole unit circle.
    run(state, plane(0.5, 5), cylinder({0, 0, -2}, {0, 0, 4}, 1), true);
}
BENCHMARK(BM_PlaneCylinder)->Unit(benchmark::kMicrosecond);

void BM_PerpendicularCylinders(benchmark::State& state) {
    // The thinner cylinder passes right through the thicker one. Where they meet, |y| is at most
    // 1, so |z| lies between the square root of 3 and 2, well inside both lengths: two separate
    // loops.
    run(state, cylinder({0, 0, -4}, {0, 0, 8}, 1), cylinder({-4, 0, 0}, {8, 0, 0}, 2), true);
}
BENCHMARK(BM_PerpendicularCylinders)->Unit(benchmark::kMicrosecond);

void BM_TorusPlane(benchmark::State& state) {
    // The plane z = 0 meets this torus in circles of radius 8 and 12, both inside the square that
    // reaches 20 each way.
    run(state, torus(10, 2), plane(0, 20), true);
}
BENCHMARK(BM_TorusPlane)->Unit(benchmark::kMicrosecond);

void BM_PlaneCylinderMarched(benchmark::State& state) {
    run(state, plane(0.5, 5), cylinder({0, 0, -2}, {0, 0, 4}, 1), false);
}
BENCHMARK(BM_PlaneCylinderMarched)->Unit(benchmark::kMicrosecond);

void BM_SplitRationalCurve(benchmark::State& state) {
    const NURBSCurve circle = NURBSCurve::circle(2, std::nullopt, tolerance);
    const ClosedRange r = circle.parameterRange();
    double at = 0.1;
    for (auto _ : state) {
        auto pieces = circle.split(r.lower + r.width() * at);
        benchmark::DoNotOptimize(pieces);
        // The split point moves on each time instead of repeating one place: 0.1, 0.17, 0.24 and
        // so on. A step is taken only from 0.8 or less, so the fraction stays below 0.88 and the
        // split falls strictly inside the range.
        at = at > 0.8 ? 0.1 : at + 0.07;
    }
}
BENCHMARK(BM_SplitRationalCurve)->Unit(benchmark::kNanosecond);

}  // namespace
