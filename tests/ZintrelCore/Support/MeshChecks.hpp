// Checks of a tessellated mesh as a reader of the exported file would make them: vertices welded
// (by exact coordinates or within a tolerance), every edge of a triangle with area used exactly
// once in each direction, and the volume the triangles enclose. Free of GoogleTest, so that fuzz
// targets use them too; compiled, optimised, in the library ZintrelMeshChecks (MeshChecks.cpp).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZintrelCore/Mesh/Mesh.hpp"

namespace zintrel::meshcheck {

inline Vec3d widened(Vec3f v) {
    return {v.x, v.y, v.z};
}

// Vertex ids after merging positions closer than the tolerance (a grid of cells of that size, each
// position compared with the ones already in its own and neighbouring cells); a tolerance of 0
// merges only equal coordinates.
std::vector<int64_t> weldedIds(const Mesh& mesh, double tolerance);

// Problems of the welded mesh as a closed, consistently oriented 2-manifold: a directed edge of a
// triangle with area that is used more than `uses` times, or not as often as its opposite. Empty
// when sound. Where a solid touches itself along a line, four faces meet there and each edge of the
// line is used twice either way: `uses` 2 allows that, and still finds an edge used more often or
// left open.
std::vector<std::string> manifoldProblems(const Mesh& mesh, double weldTolerance, int uses = 1);

// Pairs of triangles that pass through each other: an edge of one crosses the other's inside, off
// its plane on both sides and clear of its edges by more than single-precision rounding of the
// coordinates there. Triangles sharing an edge are left to the fold checks; triangles sharing a
// corner are tested with the edge opposite it. Welded by exact coordinates; a pair is counted once.
std::size_t crossingTrianglePairs(const Mesh& mesh);

// The volume the triangles enclose, wound clockwise seen from outside as the tessellation winds them.
double enclosedVolume(const Mesh& mesh);

}  // namespace zintrel::meshcheck
