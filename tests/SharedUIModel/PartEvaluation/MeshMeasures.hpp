// Measures of a mesh that the part evaluation's tests compare with closed forms.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ZintrelCore/Mesh/Mesh.hpp"

namespace zintrel::test {

// The mesh's extent along z: an extrusion's height.
inline float heightOf(const Mesh& mesh) {
    const auto [low, high] = std::minmax_element(mesh.vertices.begin(), mesh.vertices.end(),
                                                 [](const Vec3f& a, const Vec3f& b) { return a.z < b.z; });
    return high->z - low->z;
}

// The summed area of the mesh's triangles, in double precision.
inline double areaOf(const Mesh& mesh) {
    double area = 0;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vec3f a = mesh.vertices[mesh.indices[i]], b = mesh.vertices[mesh.indices[i + 1]],
                    c = mesh.vertices[mesh.indices[i + 2]];
        const Vec3d u{double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const Vec3d v{double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        const Vec3d n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        area += 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    }
    return area;
}

}  // namespace zintrel::test
