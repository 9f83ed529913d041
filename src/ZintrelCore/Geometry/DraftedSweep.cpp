// Drafted sweeps: a profile carried along a rail's control polygon and scaled about a centre with
// the straight distance travelled, so that the swept walls lean by a draft angle. The extrusion
// builds its drafted side faces with it; the scale law is public so that mapping surface points
// back to the profile undoes exactly the factor used here.
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace zintrel {

double NURBSSurface::draftedSweepScale(Angle draftAngle, double distance) {
    return std::tan(draftAngle.radians()) * distance + 1;
}

NURBSSurface NURBSSurface::draftedSweep(const NURBSCurve& profile, const NURBSCurve& rail, Angle draftAngle,
                                        Vec3d scalingCenter, std::optional<double> tolerance) {
    // Every row is placed relative to the rail's first control point; without one there is no sweep.
    if (rail.controlPoints().empty()) throw NURBSSurfaceError(NURBSSurfaceError::EmptyControlPoints{});
    const Vec3d railStart = rail.controlPoints().front();

    ControlNet net;
    WeightNet weights;
    net.reserve(rail.controlPoints().size());
    weights.reserve(rail.controlPoints().size());
    for (const Vec3d& railPoint : rail.controlPoints()) {
        const Vec3d offset = railPoint - railStart;
        const double k = draftedSweepScale(draftAngle, length(offset));
        std::vector<Vec3d> row;
        row.reserve(profile.controlPoints().size());
        // Scale about the centre first, then move: the row at the rail's start is the profile itself.
        for (const Vec3d& q : profile.controlPoints())
            row.push_back(((q - scalingCenter) * k + scalingCenter) + offset);
        net.push_back(std::move(row));
        weights.push_back(copiedList(profile.weights()));
    }
    return NURBSSurface(profile.degree(), rail.degree(), std::move(net), std::move(weights),
                        copiedList(profile.knots()), copiedList(rail.knots()),
                        tolerance.value_or(profile.tolerance()));
}

NURBSSurface NURBSSurface::draftedSweep(const NURBSCurve& profile, const NURBSCurve& rail, Angle draftAngle,
                                        std::optional<double> tolerance) {
    return draftedSweep(profile, rail, draftAngle, profile.controlPointCentroid(), tolerance);
}

}  // namespace zintrel
