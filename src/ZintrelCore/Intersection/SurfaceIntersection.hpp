// Surface-surface intersection: where the surfaces of two faces meet, as curves with their images
// in both parameter planes (SSIResult). computeSSI recognises the pair of analytic surface kinds
// from the faces' hints and solves it in closed form (planes, cylinders, spheres, shared circles of
// coaxial surfaces of revolution), by tracing the generators of a swept quadric, or by marching
// along the intersection numerically. The curves run across the whole surfaces; cutting them to
// the faces' loops is the boolean's next stage. A routine that fails falls back to a more general
// one; a failure none absorbs is thrown, never answered as the disjoint result (surfaces that do not
// meet). Pure functions, safe to run concurrently.
#pragma once

#include <optional>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Intersection/SSIResult.hpp"

namespace zintrel {

// The intersection of surface A and surface B, each with its optional analytic hint; pcurveA lies
// on A. tolerance: the store's tolerance (model units) of which every threshold is a multiple. A
// tolerance that is not a positive finite number, or a hint whose points, directions or radii are
// not finite, gives the disjoint result. Throws the ZintrelError of a routine that failed with no
// more general routine to fall back to.
SSIResult computeSSI(const NURBSSurface& surfaceA, const std::optional<SurfaceGeometry>& hintA,
                     const NURBSSurface& surfaceB, const std::optional<SurfaceGeometry>& hintB, double tolerance);

// Whether the surface lies wholly on one side of the plane, every control point more than the
// tolerance off it (and every weight positive, so that the surface lies within their hull): then it
// never meets the plane. Beyond the coincidence distance of its tolerance, computeSSI answers
// disjoint for it and any face in the plane without looking further, and a boolean pairs no such
// faces: one decision, so that faces paired are intersected.
bool surfaceBesidePlane(const AnalyticSurfaceKind::Plane& plane, const NURBSSurface& surface, double tolerance);

// Whether the surface lies in the plane, every control point within `distance` of it (and every
// weight positive): a flat face whose corners lie that near another's plane lies in it.
bool surfaceInPlane(const AnalyticSurfaceKind::Plane& plane, const NURBSSurface& surface, double distance);

// ---- The routines computeSSI chooses from, for tests and benchmarks. Each returns its pcurves in
// its own argument order and throws only what computeSSI throws; directions need not be of unit
// length.

// One face of a pair: its surface and hint.
struct SSIFace {
    const NURBSSurface& surface;
    const std::optional<SurfaceGeometry>& hint;
};

// Any two surfaces, numerically: seeds from a sample grid and the parameter boundaries, each traced
// by a predictor-corrector march along the intersection to the parameter boundary, a tangent
// contact, or back to itself (a closed loop).
SSIResult ssiNumerical(const NURBSSurface& surfaceA, const NURBSSurface& surfaceB, double tolerance);

// Two planes: one line (pieces split at the seam and pole of a disk-shaped face), coincident or
// disjoint.
SSIResult ssiPlanePlane(const AnalyticSurfaceKind::Plane& planeA, SSIFace faceA,
                        const AnalyticSurfaceKind::Plane& planeB, SSIFace faceB, double tolerance);

// A plane and a cylinder (plane first): circle halves split at the seam, an ellipse in two halves
// from the seam, two lines or one tangent line.
SSIResult ssiPlaneCylinder(const AnalyticSurfaceKind::Plane& plane, SSIFace planeFace,
                           const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace cylinderFace, double tolerance);

// Two spheres: one circle, coincident or disjoint.
SSIResult ssiSphereSphere(const AnalyticSurfaceKind::Sphere& sphere1, SSIFace face1,
                          const AnalyticSurfaceKind::Sphere& sphere2, SSIFace face2, double tolerance);

// The quadric pairs by sweeping the generators of a cylinder (or cone) about its axis.
SSIResult ssiCylinderCylinderGeneral(const AnalyticSurfaceKind::Cylinder& cylinder1, SSIFace face1,
                                     const AnalyticSurfaceKind::Cylinder& cylinder2, SSIFace face2,
                                     double tolerance);
SSIResult ssiCylinderSphereGeneral(const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace cylinderFace,
                                   const AnalyticSurfaceKind::Sphere& sphere, SSIFace sphereFace, double tolerance);
SSIResult ssiConeCylinderGeneral(const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace cylinderFace,
                                 const AnalyticSurfaceKind::Cone& cone, SSIFace coneFace, double tolerance);
SSIResult ssiConeSphereGeneral(const AnalyticSurfaceKind::Cone& cone, SSIFace coneFace,
                               const AnalyticSurfaceKind::Sphere& sphere, SSIFace sphereFace, double tolerance);
// A plane and a cone (cone first) off its axis: each generator meets the plane once, so the conic
// (an ellipse, parabola or hyperbola branch) is traced over the cone's sweep and cut to its face.
SSIResult ssiConePlaneGeneral(const AnalyticSurfaceKind::Cone& cone, SSIFace coneFace,
                              const AnalyticSurfaceKind::Plane& plane, SSIFace planeFace, double tolerance);

// The planar description of a planar surface for pcurve fitting: origin at its (uMin, vMin) corner,
// the axes as given, ranges 0 … the surface's extent along each axis. An axis pointing against the
// surface's parameter direction is turned round, so the ranges are never inverted.
SurfaceType makePlanarSurfaceType(Vec3d uAxis, Vec3d vAxis, const NURBSSurface& surface);

}  // namespace zintrel
