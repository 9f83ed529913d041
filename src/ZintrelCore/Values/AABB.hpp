// An axis-aligned box with its unions, overlaps and segment clipping. A plain value with no shared
// state; safe to copy across threads.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// An axis-aligned box. Nothing enforces min <= max: every operation works componentwise on the
// corners it is given.
struct AABB {
    Vec3d min;
    Vec3d max;

    struct Segment {
        Vec3d start;
        Vec3d end;
    };

    AABB(Vec3d min_, Vec3d max_) : min(min_), max(max_) {}
    // The smallest box holding all points; an empty list gives the box at the origin.
    explicit AABB(std::span<const Vec3d> points);

    // Grows the box to hold p, axis by axis, as the list constructor grows over each point after the
    // first: a box made of a point and grown over the others in order is the one the constructor
    // makes of them, with no list gathered first.
    void include(Vec3d p) {
        for (int axis = 0; axis < 3; ++axis) {
            if (p[axis] < min[axis]) min[axis] = p[axis];
            if (p[axis] > max[axis]) max[axis] = p[axis];
        }
    }

    AABB expanded(double margin) const;  // a negative margin shrinks the box, unchecked
    Vec3d center() const;
    double diagonalLength() const;
    AABB unionWith(const AABB& other) const;
    // The overlap, or nothing when the boxes are disjoint; touching boxes give a flat box.
    std::optional<AABB> intersection(const AABB& other) const;
    // The part of the segment start→end inside the box (slab method), or nothing.
    std::optional<Segment> clipLine(Vec3d start, Vec3d end) const;
};

}  // namespace zintrel
