// The sketch the solver and editor benchmarks share: 50 slots (a stadium each: two lines and two
// arcs joined by four coincidences and held by four tangencies), 200 segments and 400 stored
// constraints, every end point started up to 0.3 away from its slot.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "ZintrelCore/Sketch/Sketch.hpp"

namespace zintrel::benchmarks {

inline DOdi::Sketch slotsSketch(UUID id = UUID()) {
    using DOdi::EndpointRef;
    using DOdi::ProfileSegment;
    using DOdi::SketchConstraint;
    constexpr int slotCount = 50;
    std::mt19937 rng{1};
    std::uniform_real_distribution<double> jitter(-0.3 / std::sqrt(2.0), 0.3 / std::sqrt(2.0));
    const auto near = [&](double x, double y) { return Vec2d{x + jitter(rng), y + jitter(rng)}; };
    std::vector<ProfileSegment> segments;
    std::vector<SketchConstraint> constraints;
    for (int k = 0; k < slotCount; ++k) {
        const double x = 30.0 * (k % 10);
        const double y = 20.0 * (k / 10);
        const double length = 12;
        const double radius = 3;
        const auto first = static_cast<std::int64_t>(segments.size());
        segments.push_back(ProfileSegment::line(near(x, y), near(x + length, y)));
        segments.push_back(ProfileSegment::arc(near(x + length, y), near(x + length, y + 2 * radius), radius,
                                               ArcDirection::counterclockwise));
        segments.push_back(ProfileSegment::line(near(x + length, y + 2 * radius), near(x, y + 2 * radius)));
        segments.push_back(ProfileSegment::arc(near(x, y + 2 * radius), near(x, y), radius, ArcDirection::counterclockwise));
        for (std::int64_t i = 0; i < 4; ++i) {
            const std::int64_t a = first + i;
            const std::int64_t b = first + (i + 1) % 4;
            constraints.push_back(SketchConstraint::coincident(EndpointRef::end(a), EndpointRef::start(b)));
            constraints.push_back(SketchConstraint::tangent(a, b));
        }
    }
    return DOdi::Sketch(id, "Slots", DOdi::SketchPlane::xy, std::move(segments), std::move(constraints), {}, {});
}

}  // namespace zintrel::benchmarks
