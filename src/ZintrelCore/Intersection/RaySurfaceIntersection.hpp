// Ray–surface intersection: every crossing of a ray origin + direction·t with one face's surface,
// with the surface parameters (u, v) of each so the caller can test them against the face's trims.
// The analytic route solves the closed form of the plane, cylinder, sphere or cone the face's hint
// classifies as; the numerical route works on any NURBS surface (box rejection, sampled starts,
// Newton refinement). Both give hits sorted by ascending t. Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Values/AABB.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

struct RaySurfaceHit {
    double t;     // ray parameter: the hit is origin + direction·t
    Vec2d uv;     // surface parameters of the hit
    Vec3d point;  // analytic route: the ray point origin + direction·t; numerical: the surface point at uv
    // A double root of the analytic route: the ray touches the surface here (a tangent ray, a ray
    // through a cone's apex), or crosses it twice closer than the tolerance tells apart (across a
    // tube thinner than the tolerance, as a section's side lying a rounding off its turn's axis
    // makes). Whether it passes from one side of the surface to the other is unknown: a count of
    // crossings learns nothing from it. Never set by the numerical route.
    bool doubleRoot = false;
};

// The hits of the ray with the canonical surface the hint classifies as (classifySurface): plane,
// cylinder, sphere or cone. Nothing at all (not an empty list) for a torus, a general surface or no
// hint: the caller then takes the numerical route. A discriminant within its rounding noise of 0 (a
// few units in the last place of its terms) is one double root: a tangent ray, a line through a
// cone's apex. A root counts when t > −tolerance (t ≥ −tolerance
// on a plane), its point inverts onto the face (invertHitPointAnalytical with 100·tolerance) and its
// (u, v) lie within 10·tolerance of the surface's ranges; on cylinders and cones a root within
// 100·tolerance of a kept one is the same contact. Such a hit, a double root and a sphere's tangent
// root are marked `doubleRoot`. A ray parallel to a plane or along a cylinder's
// axis gives an empty list. Cost: constant, at most two inversions per root.
std::optional<std::vector<RaySurfaceHit>> intersectRayAnalytical(Vec3d origin, Vec3d direction,
                                                                 const NURBSSurface& surface,
                                                                 const std::optional<SurfaceGeometry>& hint,
                                                                 double tolerance);

// The hits of the ray with any surface: nothing when the ray misses the control points' box (grown
// by the tolerance); else Newton (newtonRefineRaySurface, 20 iterations) from these starts on the
// 17 × 17 parameter grid: where the ray crosses the grid's triangles (two per cell, with a slack for
// the surface bulging between its samples), at most 20; then at most 20 samples ahead of the origin
// and near the ray (closer than max(10⁴·tolerance, an eighth of the surface's larger extent,
// measured along its middle grid row and column so that closed faces keep their size)), those
// nearer than their grid neighbours first; then, from every grazing hit, where the ray re-enters
// the surface curving back towards it (across the seam of a closed face). Hits behind the origin
// (t < −tolerance) are dropped; a hit within 100·tolerance in t of one already found, or closer to
// it than the start threshold with the surface still within the tolerance half-way between them
// (a tangent ray's touching point, where Newton stops anywhere), is the same crossing. The grid's
// ray projection takes the direction to be a unit vector. Cost: the 289 grid points (evaluated once
// per surface, NURBSSurface::sampleGrid), plus at most
// 40 Newton runs of 20 steps and one more per grazing hit.
std::vector<RaySurfaceHit> intersectRaySurfaceNumerical(Vec3d origin, Vec3d direction,
                                                        const NURBSSurface& surface, double tolerance);

// The roots of |origin + direction·t − center| = radius, tested as intersectRayAnalytical tests
// them: one root where the discriminant is within ±tolerance of 0 (a tangent ray), none below that.
// Beyond that the discriminant is a double root while within its rounding noise, as on cylinders
// and cones: a few units in the last place of the terms it is made of.
std::vector<RaySurfaceHit> intersectRaySphere(Vec3d origin, Vec3d direction, Vec3d center, double radius,
                                              const NURBSSurface& surface,
                                              const std::optional<SurfaceGeometry>& hint, double tolerance);

// The roots on the double cone of the lines through the apex at halfAngle to the axis (the axis
// direction used as passed), tested as intersectRayAnalytical tests them. A ray parallel to a
// generator has at most the one root of the linear equation.
std::vector<RaySurfaceHit> intersectRayCone(Vec3d origin, Vec3d direction, Vec3d apex, Vec3d axisDirection,
                                            Angle halfAngle, const NURBSSurface& surface,
                                            const std::optional<SurfaceGeometry>& hint, double tolerance);

// The parameters of a hit point: invertPointAnalytical with the given tolerance when that leads
// back to within 100·tolerance of the point, else invertPoint (50 iterations); nothing when that
// fails too, or at once where invertPoint could not succeed (isBeyondInversionReach).
std::optional<Vec2d> invertHitPointAnalytical(Vec3d hitPoint, const NURBSSurface& surface,
                                              const std::optional<SurfaceGeometry>& hint, double tolerance);

// Slab test in the order x, y, z: whether some part of the box lies on the ray at t ≥ 0. On an axis
// the direction barely moves along (|component| < 1e-14) the ray misses when the origin lies outside
// the box's slab.
bool rayIntersectsAABB(Vec3d origin, Vec3d direction, const AABB& aabb);

// Newton's method on S(u, v) = origin + direction·t from the given parameters: each step projects
// the surface point onto the ray for t, solves [Su, Sv, −direction]·(Δu, Δv, Δt) = −residual and
// clamps (u, v) to the ranges. A residual below the tolerance inside the loop gives the hit; where
// the surface crosses the ray at a grazing angle (the residual above tolerance·sin(angle), so t is
// less sure than the residual) up to two more steps polish it, keeping the first state below the
// tolerance should they leave it. After the last of maxIterations steps (a negative count is 0) a
// residual below 10·tolerance still gives the hit; a singular system (isSingularWith) or a residual
// still too large gives nothing.
std::optional<RaySurfaceHit> newtonRefineRaySurface(Vec3d origin, Vec3d direction,
                                                    const NURBSSurface& surface, double initialU,
                                                    double initialV, double tolerance, int64_t maxIterations);

}  // namespace zintrel
