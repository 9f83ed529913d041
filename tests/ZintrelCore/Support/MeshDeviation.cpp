// Compiled once, optimised, into the check library (see MeshChecks.cpp).
#include "ZintrelCore/Support/MeshDeviation.hpp"

namespace zintrel::meshcheck {

double AnalyticSurface::distance(Vec3d p) const {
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

double meshDeviation(const Mesh& mesh, const std::vector<AnalyticSurface>& surfaces) {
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
