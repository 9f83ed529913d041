// An infinite plane given by a normal and one point on it. The record is stored as given: the
// normal is neither normalised nor validated, so invalid planes can be built, stored and read back.
#pragma once

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

struct Plane {
    Vec3d normal;  // any length; its sense is kept
    Vec3d point;   // any point of the plane

    // True when the normal is longer than 1e-9; the point is not examined.
    bool isValid() const;
    // Geometric coincidence within 1e-9: parallel normals in either sense, and each plane's point
    // within 1e-9 of the other plane. A plane with a zero normal equals no plane, itself included.
    bool isEqual(const Plane& other) const;

    bool operator==(const Plane&) const = default;
};

class Encoder;
class Decoder;
template <class T>
struct Codec;

// The record {"normal", "point"}, each a 3-vector of doubles; read back unvalidated.
template <>
struct Codec<Plane> {
    static void encode(Encoder& encoder, const Plane& plane);
    static Plane decode(const Decoder& decoder);
};

}  // namespace zintrel
