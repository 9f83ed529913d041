// The serialised form of an assembly entry's placement.
#include "ZintrelCore/Values/EntryTransform.hpp"

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

namespace DOdi {

// For the half turn q = (0, 0, 1, 0) and v = (1, 0, 0), t is (0, 1, 0), s is (-1, 0, 0) and the
// result is (-1, 0, 0).
Vec3d EntryTransform::applyQuaternion(const Vec4d& q, const Vec3d& v) {
    const Vec3d u{q.x, q.y, q.z};
    const Vec3d t = cross(u, v);
    const Vec3d s = cross(u, t);
    const double w = q.w;
    return {v.x + 2 * (w * t.x + s.x), v.y + 2 * (w * t.y + s.y), v.z + 2 * (w * t.z + s.z)};
}

EntryTransform EntryTransform::composed(const EntryTransform& other) const {
    const Vec4d& a = rotation;
    const Vec4d& b = other.rotation;
    // The other position is given in this placement's frame, so it is turned before this position
    // is added: with that half turn and position (10, 0, 0), a child at (1, 0, 0) lands at (9, 0,
    // 0).
    const Vec3d moved = applyQuaternion(a, other.position);
    EntryTransform result;
    result.position = {position.x + moved.x, position.y + moved.y, position.z + moved.z};
    result.rotation = {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                       a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                       a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    return result;
}

EntryTransform EntryTransform::inverse() const {
    const Vec4d conjugate{-rotation.x, -rotation.y, -rotation.z, rotation.w};
    // The position is negated as 0 - x because unary minus would turn a zero coordinate into -0.
    // It has to be rotated by the conjugate as well, since composed turns the inner position
    // before adding the outer one.
    return {applyQuaternion(conjugate, {0 - position.x, 0 - position.y, 0 - position.z}), conjugate};
}

}  // namespace DOdi

void Codec<DOdi::EntryTransform>::encode(Encoder& encoder, const DOdi::EntryTransform& transform) {
    KeyedEncoder record = encoder.keyed();
    record.encode("position", transform.position);
    record.encode("rotation", transform.rotation);
}

DOdi::EntryTransform Codec<DOdi::EntryTransform>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    const auto position = record.decode<Vec3d>("position");
    return {position, record.decode<Vec4d>("rotation")};
}

}  // namespace zintrel
