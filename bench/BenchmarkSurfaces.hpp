// The surface the benchmark programs share, so that their figures compare: a rational bicubic
// 8 × 8 patch over about [0, 7]², gently waving in z, knots on [0, 1] and uneven weights.
#pragma once

#include <random>
#include <utility>
#include <vector>

#include "ZintrelCore/Geometry/NURBSSurface.hpp"

namespace zintrel::benchmarks {

inline NURBSSurface rationalBicubic() {
    std::mt19937 rng{42};
    std::uniform_real_distribution<double> offset(-0.3, 0.3);
    std::uniform_real_distribution<double> weight(0.5, 2);
    NURBSSurface::ControlNet net(8);
    NURBSSurface::WeightNet weights(8);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            net[i].push_back({j + offset(rng), i + offset(rng), offset(rng) * 4});
            weights[i].push_back(weight(rng));
        }
    }
    const std::vector<double> knots{0, 0, 0, 0, 0.2, 0.4, 0.6, 0.8, 1, 1, 1, 1};
    return NURBSSurface(3, 3, std::move(net), std::move(weights), knots, knots, 1e-9);
}

}  // namespace zintrel::benchmarks
