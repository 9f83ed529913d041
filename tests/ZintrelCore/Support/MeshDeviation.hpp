// How far a tessellated mesh strays from the exact surfaces of its solid, measured as a reader of the
// exported file would: the planes, cylinders, cones, spheres and tori the faces lie on, each by its
// distance from a point, and the farthest any triangle strays from the one it follows best. Free of
// GoogleTest, so that the tessellation benchmarks measure their meshes as the tests do.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Support/MeshChecks.hpp"

namespace zintrel::meshcheck {

// The exact surface a solid's faces lie on, by its distance from a point.
struct AnalyticSurface {
    enum class Kind { plane, cylinder, cone, sphere, torus } kind;
    Vec3d origin;     // a point of the plane; the axis origin; the cone's apex; the centre
    Vec3d direction;  // unit plane normal or axis
    double radius = 0;       // cylinder, sphere, torus tube
    double majorRadius = 0;  // torus
    double halfAngle = 0;    // cone (radians)

    double distance(Vec3d p) const;
};

inline AnalyticSurface plane(Vec3d point, Vec3d normal) {
    return {AnalyticSurface::Kind::plane, point, normalize(normal)};
}
inline AnalyticSurface cylinder(Vec3d axisPoint, Vec3d axis, double radius) {
    return {AnalyticSurface::Kind::cylinder, axisPoint, normalize(axis), radius};
}
inline AnalyticSurface cone(Vec3d apex, Vec3d axis, double halfAngle) {
    return {AnalyticSurface::Kind::cone, apex, normalize(axis), 0, 0, halfAngle};
}
inline AnalyticSurface sphere(Vec3d centre, double radius) {
    return {AnalyticSurface::Kind::sphere, centre, {0, 0, 1}, radius};
}
inline AnalyticSurface torus(Vec3d centre, Vec3d axis, double major, double minor) {
    return {AnalyticSurface::Kind::torus, centre, normalize(axis), minor, major};
}

// For every triangle, the farthest of its edges' points (fifths and middle) and its centroid from
// whichever of the surfaces the triangle follows best; the largest of these over the mesh. A surface
// is left at its first sample farther than the best found for the triangle, which cannot change
// the answer, and the surface the previous triangle followed is tried first: neighbouring triangles
// mostly lie on one face, so most surfaces are left after a sample or two.
double meshDeviation(const Mesh& mesh, const std::vector<AnalyticSurface>& surfaces);

// The same deviation found by dense sampling, as a second method: every triangle of the mesh as
// stored (single-precision corners) is sampled on a barycentric grid of `divisions` intervals a
// side, corners included, and then more finely around its farthest grid point, against whichever
// of the surfaces it follows best. It approaches the largest distance anywhere on the triangles,
// which the fifths, middles and centroids of meshDeviation can miss inside a triangle.
double denseMeshDeviation(const Mesh& mesh, const std::vector<AnalyticSurface>& surfaces, int divisions = 16);

}  // namespace zintrel::meshcheck
