// The rigid placement of an assembly entry in the document model: a translation and a rotation
// quaternion. Moving a part's mesh into its assembly reads both fields.
#pragma once

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel::DOdi {

struct EntryTransform {
    Vec3d position;
    // Quaternion (x, y, z, w), of unit length by convention. Nothing normalises it: a non-unit
    // quaternion scales whatever it is applied to.
    Vec4d rotation{0, 0, 0, 1};

    // Exact, componentwise: -0 equals +0, a NaN component equals nothing.
    bool operator==(const EntryTransform&) const = default;

    // Zero position and the unit quaternion.
    static const EntryTransform identity;
};

inline constexpr EntryTransform EntryTransform::identity{{0, 0, 0}, {0, 0, 0, 1}};

}  // namespace zintrel::DOdi

namespace zintrel {

class Encoder;
class Decoder;
template <class T>
struct Codec;

// The record {"position": 3 doubles, "rotation": 4 doubles}; both keys required on reading, and the
// quaternion is read back as stored (not normalised).
template <>
struct Codec<DOdi::EntryTransform> {
    static void encode(Encoder& encoder, const DOdi::EntryTransform& transform);
    static DOdi::EntryTransform decode(const Decoder& decoder);
};

}  // namespace zintrel
