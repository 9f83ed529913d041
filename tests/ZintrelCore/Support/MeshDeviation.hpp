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

    double distance(Vec3d p) const {
        const Vec3d q = p - origin;
        const double h = dot(q, direction);
        const double rho = length(q - direction * h);
        switch (kind) {
            case Kind::plane: return std::abs(h);
            case Kind::cylinder: return std::abs(rho - radius);
            case Kind::sphere: return std::abs(length(q) - radius);
            case Kind::torus: return std::abs(std::hypot(rho - majorRadius, h) - radius);
            case Kind::cone: {
                // Nearest of the two rays from the apex in the half-plane through the axis and p.
                double best = length(q);
                for (const double side : {1.0, -1.0}) {
                    const Vec2d ray{std::sin(halfAngle), side * std::cos(halfAngle)};
                    const double along = rho * ray.x + h * ray.y;
                    if (along > 0) best = std::min(best, std::abs(rho * ray.y - h * ray.x));
                }
                return best;
            }
        }
        return 0;
    }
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
inline double meshDeviation(const Mesh& mesh, const std::vector<AnalyticSurface>& surfaces) {
    double worst = 0;
    std::size_t previous = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::array<Vec3d, 3> p{widened(mesh.vertices[mesh.indices[t]]), widened(mesh.vertices[mesh.indices[t + 1]]),
                                     widened(mesh.vertices[mesh.indices[t + 2]])};
        std::array<Vec3d, 16> samples;
        samples[0] = (p[0] + p[1] + p[2]) / 3.0;
        std::size_t count = 1;
        for (int k = 0; k < 3; ++k)
            for (const double f : {0.2, 0.4, 0.5, 0.6, 0.8}) samples[count++] = p[k] + f * (p[(k + 1) % 3] - p[k]);
        double best = 1e300;
        std::size_t bestSurface = previous;
        const auto measure = [&](std::size_t i) {
            double own = 0;
            for (const Vec3d& q : samples) {
                own = std::max(own, surfaces[i].distance(q));
                if (own >= best) return;
            }
            best = own;
            bestSurface = i;
        };
        const std::size_t first = previous;
        if (first < surfaces.size()) measure(first);
        for (std::size_t i = 0; i < surfaces.size(); ++i)
            if (i != first) measure(i);
        previous = bestSurface;
        worst = std::max(worst, best);
    }
    return worst;
}

}  // namespace zintrel::meshcheck
