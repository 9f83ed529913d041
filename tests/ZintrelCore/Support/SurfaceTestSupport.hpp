// Small surfaces built in code for the NURBS surface tests, and vector checks with readable output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Support/VectorPrinting.hpp"

namespace zintrel {

// Builds surfaces the way the decoder does, from all ten stored fields: the only way to hold a
// surface that fails validation.
struct NURBSSurfaceTestAccess {
    static NURBSSurface stored(const NURBSSurface& s, std::vector<double> knotsU,
                               NURBSSurface::HomogeneousNet homogeneous, int64_t degreeU) {
        return NURBSSurface(NURBSSurface::StoredFields{}, degreeU, s.degreeV(), copiedNet(s.controlPoints()),
                            copiedNet(s.weights()), std::move(knotsU), copiedList(s.knotsV()), s.tolerance(),
                            std::move(homogeneous), s.parameterRangeU(), s.parameterRangeV());
    }
};

namespace surfacetest {

inline void expectNear(Vec3d actual, Vec3d expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline bool isFinite(Vec3d v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The surface scaled by s about the origin, its tolerance with it: the same parameters give the
// points scaled.
inline NURBSSurface scaled(const NURBSSurface& surface, double s) {
    NURBSSurface::ControlNet net = copiedNet(surface.controlPoints());
    for (auto& row : net)
        for (Vec3d& p : row) p = p * s;
    return NURBSSurface(surface.degreeU(), surface.degreeV(), std::move(net), copiedNet(surface.weights()),
                        copiedList(surface.knotsU()), copiedList(surface.knotsV()), surface.tolerance() * s);
}

// Degree 1 × 1 with weights 1 and knots [0, 0, 1, 1] in both directions.
inline NURBSSurface bilinear(Vec3d p00, Vec3d p10, Vec3d p01, Vec3d p11, double tolerance = 1e-9) {
    return NURBSSurface(1, 1, {{p00, p10}, {p01, p11}}, {{1, 1}, {1, 1}}, {0, 0, 1, 1}, {0, 0, 1, 1},
                        tolerance);
}

// The unit square in z = 0: point (u, v) = (u, v, 0).
inline NURBSSurface unitSquare() {
    return bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
}

// The hyperbolic paraboloid (u, v, u·v) over [0, 1]².
inline NURBSSurface twistedPatch() {
    return bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1});
}

// A quarter of the unit cylinder about the z axis: exact rational quadratic arcs in u, straight in v.
inline NURBSSurface quarterCylinder() {
    const double w = std::sqrt(2.0) / 2;
    return NURBSSurface(2, 1, {{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
                        {{1, w, 1}, {1, w, 1}}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, 1e-9);
}

// Clamped knots over [0, 1] with sorted random interior knots.
inline std::vector<double> clampedKnots(int64_t degree, int64_t controlCount, std::mt19937& rng) {
    std::uniform_real_distribution<double> interior(0.05, 0.95);
    std::vector<double> inner;
    for (int64_t i = 0; i < controlCount - degree - 1; ++i) inner.push_back(interior(rng));
    std::sort(inner.begin(), inner.end());
    std::vector<double> knots(static_cast<std::size_t>(degree + 1), 0.0);
    knots.insert(knots.end(), inner.begin(), inner.end());
    knots.insert(knots.end(), static_cast<std::size_t>(degree + 1), 1.0);
    return knots;
}

// A rational surface with control points in [−1, 1]³ and weights in [0.5, 2].
inline NURBSSurface randomSurface(int64_t degreeU, int64_t degreeV, int64_t nU, int64_t nV, uint32_t seed) {
    std::mt19937 rng{seed};
    std::uniform_real_distribution<double> coordinate(-1, 1);
    std::uniform_real_distribution<double> weight(0.5, 2);
    NURBSSurface::ControlNet net(static_cast<std::size_t>(nV));
    NURBSSurface::WeightNet weights(static_cast<std::size_t>(nV));
    for (int64_t i = 0; i < nV; ++i) {
        for (int64_t j = 0; j < nU; ++j) {
            net[i].push_back({coordinate(rng), coordinate(rng), coordinate(rng)});
            weights[i].push_back(weight(rng));
        }
    }
    auto knotsU = clampedKnots(degreeU, nU, rng);
    auto knotsV = clampedKnots(degreeV, nV, rng);
    return NURBSSurface(degreeU, degreeV, std::move(net), std::move(weights), std::move(knotsU),
                        std::move(knotsV), 1e-9);
}

}  // namespace surfacetest
}  // namespace zintrel
