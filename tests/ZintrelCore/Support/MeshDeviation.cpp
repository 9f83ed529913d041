// Compiled once, optimised, into the check library (see MeshChecks.cpp).
#include "ZintrelCore/Support/MeshDeviation.hpp"

namespace zintrel::meshcheck {

// Splits p into its signed height h along the axis and its distance rho from it, so each kind
// reduces to a plane problem in (rho, h). This needs `direction` to have unit length; otherwise
// both values are scaled wrongly.
double AnalyticSurface::distance(Vec3d p) const {
    const Vec3d q = p - origin;
    const double h = dot(q, direction);
    const double rho = length(q - direction * h);
    switch (kind) {
        case Kind::plane: return std::abs(h);
        case Kind::cylinder: return std::abs(rho - radius);
        case Kind::sphere: return std::abs(length(q) - radius);
        // With majorRadius 3 and radius 1, a point at rho 5, h 0 lies 2 from the tube's centre
        // circle, so the distance is 1.
        case Kind::torus: return std::abs(std::hypot(rho - majorRadius, h) - radius);
        case Kind::cone: {
            // Nearest of the two rays from the apex in the half-plane through the axis and p.
            double best = length(q);
            for (const double side : {1.0, -1.0}) {
                const Vec2d ray{std::sin(halfAngle), side * std::cos(halfAngle)};
                const double along = rho * ray.x + h * ray.y;
                // A ray counts only where p projects ahead of the apex; otherwise the apex
                // distance set above stands. At a half angle of 45 degrees, rho 2 and h 0 give
                // min(2, 1.414).
                if (along > 0) best = std::min(best, std::abs(rho * ray.y - h * ray.x));
            }
            return best;
        }
    }
    return 0;
}

// Takes each triangle's largest sample distance to the one surface that fits it best, and returns
// the worst of these. With triangles but no surfaces the result is 1e300.
double meshDeviation(const Mesh& mesh, const std::vector<AnalyticSurface>& surfaces) {
    double worst = 0;
    std::size_t previous = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::array<Vec3d, 3> p{widened(mesh.vertices[mesh.indices[t]]), widened(mesh.vertices[mesh.indices[t + 1]]),
                                     widened(mesh.vertices[mesh.indices[t + 2]])};
        // The centroid and five points on each of three edges: 1 + 3 * 5 = 16. Corners are not
        // sampled.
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
                // The maximum can only grow, so a surface that reaches the best so far cannot win.
                if (own >= best) return;
            }
            best = own;
            bestSurface = i;
        };
        const std::size_t first = previous;
        // Starting with the last triangle's surface gives a tight bound early when neighbours
        // share a surface, so the others drop out after few samples.
        if (first < surfaces.size()) measure(first);
        for (std::size_t i = 0; i < surfaces.size(); ++i)
            if (i != first) measure(i);
        previous = bestSurface;
        worst = std::max(worst, best);
    }
    return worst;
}

// Chooses the surface on a barycentric grid that includes the corners, then refines the farthest
// point against that surface alone. The result is still a sampled maximum, never above the true
// one for that surface beyond rounding.
double denseMeshDeviation(const Mesh& mesh, const std::vector<AnalyticSurface>& surfaces, int divisions) {
    double worst = 0;
    std::size_t previous = 0;
    // Keeps the divisions by n below defined.
    const int n = std::max(divisions, 1);
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::array<Vec3d, 3> p{widened(mesh.vertices[mesh.indices[t]]), widened(mesh.vertices[mesh.indices[t + 1]]),
                                     widened(mesh.vertices[mesh.indices[t + 2]])};
        const auto at = [&p](double b1, double b2) { return p[0] + b1 * (p[1] - p[0]) + b2 * (p[2] - p[0]); };
        // The surface the triangle follows best, by the coarse grid.
        double best = 1e300;
        std::size_t bestSurface = previous;
        const auto coarse = [&](std::size_t s) {
            double own = 0;
            for (int i = 0; i <= n; ++i)
                for (int j = 0; i + j <= n; ++j) {
                    own = std::max(own, surfaces[s].distance(at(double(i) / n, double(j) / n)));
                    if (own >= best) return;
                }
            best = own;
            bestSurface = s;
        };
        if (previous < surfaces.size()) coarse(previous);
        for (std::size_t s = 0; s < surfaces.size(); ++s)
            if (s != previous) coarse(s);
        previous = bestSurface;
        // Only an empty surface list gets here; such triangles add nothing, unlike in
        // meshDeviation.
        if (bestSurface >= surfaces.size()) continue;
        const AnalyticSurface& surface = surfaces[bestSurface];
        // Zoom in on the farthest point: three rounds of a 9 × 9 patch of a quarter of the spacing before.
        double b1 = 0, b2 = 0, far = -1;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; i + j <= n; ++j) {
                const double d = surface.distance(at(double(i) / n, double(j) / n));
                // `far` starts at -1, so the first point is taken even at distance 0.
                if (d > far) far = d, b1 = double(i) / n, b2 = double(j) / n;
            }
        double step = 1.0 / n;
        for (int round = 0; round < 3; ++round) {
            step /= 4;
            // The patch centre stays fixed for the round while b1 and b2 move. With n = 8 the
            // steps are 1/32, 1/128 and 1/512, and four steps each way span one previous spacing.
            const double c1 = b1, c2 = b2;
            for (int i = -4; i <= 4; ++i)
                for (int j = -4; j <= 4; ++j) {
                    const double q1 = c1 + i * step, q2 = c2 + j * step;
                    // Skips patch points outside the triangle.
                    if (q1 < 0 || q2 < 0 || q1 + q2 > 1) continue;
                    const double d = surface.distance(at(q1, q2));
                    if (d > far) far = d, b1 = q1, b2 = q2;
                }
        }
        worst = std::max(worst, far);
    }
    return worst;
}

}  // namespace zintrel::meshcheck
