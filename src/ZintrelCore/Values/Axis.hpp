// An axis: a point and a direction, with its codec. A plain value with no shared state; safe to
// copy across threads.
#pragma once

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// A point and a direction; the direction is stored as given (not normalised, zero accepted).
struct Axis {
    Vec3d origin;
    Vec3d direction;

    bool operator==(const Axis&) const = default;
};

class Encoder;
class Decoder;
template <class T>
struct Codec;

// The record {"origin", "direction"}, each a 3-vector of doubles.
template <>
struct Codec<Axis> {
    static void encode(Encoder& encoder, const Axis& axis);
    static Axis decode(const Decoder& decoder);
};

}  // namespace zintrel
