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
// triangle with area that is used more than once or has no opposite use. Empty when sound.
std::vector<std::string> manifoldProblems(const Mesh& mesh, double weldTolerance);

// The volume the triangles enclose, wound clockwise seen from outside as the tessellation winds them.
double enclosedVolume(const Mesh& mesh);

}  // namespace zintrel::meshcheck
