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

namespace zintrel::benchmarks {

// How the chain below is held.
enum class ChainHold {
    joints,       // nothing but its joints: no equation reaches the solver
    loose,        // its start fixed, every tenth side horizontal or vertical and measured
    half,         // its start fixed, every side horizontal or vertical, every other side measured
    full,         // its start fixed, every side horizontal or vertical and measured: no freedom left
    equalSides,   // its start fixed, every side as long as the next: one free shape of 200 sides
    tangentArcs,  // its start fixed, every other side a quarter arc tangent to the lines at its ends
};

// A staircase of 200 sides, each 5 long, alternately horizontal and vertical (tangentArcs: every
// corner rounded by a quarter arc of radius 2, the arcs being every other side), joined end to
// start by 199 coincidences and held as asked; every end point started up to 0.3 away from its
// place.
inline DOdi::Sketch chainSketch(ChainHold hold, UUID id = UUID()) {
    using DOdi::EndpointRef;
    using DOdi::ProfileSegment;
    using DOdi::SketchConstraint;
    constexpr int sideCount = 200;
    constexpr double side = 5;
    constexpr double arcRadius = 2;
    const bool rounded = hold == ChainHold::tangentArcs;
    std::mt19937 rng{2};
    std::uniform_real_distribution<double> jitter(-0.3 / std::sqrt(2.0), 0.3 / std::sqrt(2.0));
    std::vector<Vec2d> points{{0, 0}};
    for (int k = 0; k < sideCount; ++k) {
        const Vec2d step = rounded ? (k % 2 == 1 ? Vec2d{arcRadius, arcRadius} : k % 4 == 0 ? Vec2d{side, 0} : Vec2d{0, side})
                                   : (k % 2 == 0 ? Vec2d{side, 0} : Vec2d{0, side});
        points.push_back(points.back() + step);
    }
    for (Vec2d& p : points) p = p + Vec2d{jitter(rng), jitter(rng)};
    const auto at = [&](int k) { return points[static_cast<std::size_t>(k)]; };
    std::vector<ProfileSegment> segments;
    std::vector<SketchConstraint> constraints;
    for (int k = 0; k < sideCount; ++k) {
        if (rounded && k % 2 == 1) {
            // From heading right to heading up the arc turns left; from up to right, right.
            const ArcDirection turn = k % 4 == 1 ? ArcDirection::counterclockwise : ArcDirection::clockwise;
            segments.push_back(ProfileSegment::arc(at(k), at(k + 1), arcRadius, turn));
        } else {
            segments.push_back(ProfileSegment::line(at(k), at(k + 1)));
        }
        if (k > 0) constraints.push_back(SketchConstraint::coincident(EndpointRef::end(k - 1), EndpointRef::start(k)));
    }
    if (hold == ChainHold::joints) return DOdi::Sketch(id, "Chain", DOdi::SketchPlane::xy, std::move(segments), std::move(constraints), {}, {});
    constraints.push_back(SketchConstraint::fixed(EndpointRef::start(0)));
    for (int k = 0; k < sideCount; ++k) {
        switch (hold) {
            case ChainHold::loose:
            case ChainHold::half:
            case ChainHold::full: {
                const bool oriented = hold != ChainHold::loose || k % 10 == 0;
                const bool measured = hold == ChainHold::full || (hold == ChainHold::half ? k % 2 == 0 : k % 10 == 0);
                if (oriented) constraints.push_back(k % 2 == 0 ? SketchConstraint::horizontal(k) : SketchConstraint::vertical(k));
                if (measured) constraints.push_back(SketchConstraint::lineLength(k, side));
                break;
            }
            case ChainHold::equalSides:
                if (k + 1 < sideCount) constraints.push_back(SketchConstraint::equalLength(k, k + 1));
                break;
            case ChainHold::tangentArcs:
                if (k + 1 < sideCount) constraints.push_back(SketchConstraint::tangent(k, k + 1));
                break;
            case ChainHold::joints:
                break;
        }
    }
    return DOdi::Sketch(id, "Chain", DOdi::SketchPlane::xy, std::move(segments), std::move(constraints), {}, {});
}

}  // namespace zintrel::benchmarks
