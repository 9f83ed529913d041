// Readable failure messages for double vectors, for every test file that includes a support header
// with vectors in its checks.
#pragma once

#include <ostream>

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

inline void PrintTo(const Vec3d& v, std::ostream* os) {
    *os << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}
inline void PrintTo(const Vec2d& v, std::ostream* os) {
    *os << '(' << v.x << ", " << v.y << ')';
}

}  // namespace zintrel
