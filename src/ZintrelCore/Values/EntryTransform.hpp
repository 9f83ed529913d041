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

    // The placement that applies `other` first and then this one: a parent's transform composed
    // with a child's places the child in the parent's parent frame. The quaternion product
    // (this on the left) is not normalised.
    EntryTransform composed(const EntryTransform& other) const;
    // The placement that undoes this one, exact in exact arithmetic for a unit quaternion: the
    // conjugate rotation (not divided by the squared length) and the negated position rotated back.
    EntryTransform inverse() const;

    // Zero position and the unit quaternion.
    static const EntryTransform identity;

private:
    // v rotated by q as v + 2·(w·t + s) with t = u × v and s = u × t (u the vector part), in that
    // grouping, so that composed placements come out bit for bit the same everywhere.
    static Vec3d applyQuaternion(const Vec4d& q, const Vec3d& v);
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
