// Speed of the sampled pcurve fit, whose cost is the point inversion of every sample: an ellipse
// (an arc of radius 2 sheared in z) on a wall of radius 2 extruded from the circle maker's circle.
#include <benchmark/benchmark.h>

#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"

namespace {

using zintrel::Angle;
using zintrel::NURBSCurve;
using zintrel::NURBSSurface;
using zintrel::Plane;
using zintrel::Vec3d;

constexpr double tolerance = 1e-9;
// The fit's own tolerance: the samples are still inverted to the surface's tolerance above.
constexpr double fitTolerance = 1e-6;

void fit(benchmark::State& state, const NURBSCurve& curve, const NURBSSurface& surface) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(zintrel::invertCurveToUVNewton(curve, surface, fitTolerance, 3));
    }
}

void ellipseOnWall(benchmark::State& state) {
    const Plane base{{0, 0, 1}, {0, 0, 0}};
    const NURBSSurface wall =
        NURBSSurface::draftedSweep(NURBSCurve::circle(2, base, tolerance),
                                   NURBSCurve::line({0, 0, 0}, {0, 0, 3}, tolerance), Angle::zero(), {0, 0, 0},
                                   tolerance);
    // Shearing the arc's control points keeps it exact: its points lie on the wall.
    const NURBSCurve arc = NURBSCurve::arc({0, 0, 0}, 2, Angle::deg(20), Angle::deg(160), base, tolerance);
    std::vector<Vec3d> points = copiedList(arc.controlPoints());
    for (Vec3d& p : points) p.z = 1.5 + 0.3 * p.x + 0.2 * p.y;
    fit(state, NURBSCurve(arc.degree(), points, arc.weights(), arc.knots(), tolerance), wall);
}

BENCHMARK(ellipseOnWall)->Unit(benchmark::kMicrosecond);

}  // namespace
