// Axes: their stored form.
#include "ZintrelCore/Values/Axis.hpp"

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

void Codec<Axis>::encode(Encoder& encoder, const Axis& axis) {
    KeyedEncoder record = encoder.keyed();
    record.encode("origin", axis.origin);
    record.encode("direction", axis.direction);
}

Axis Codec<Axis>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    // The fields are read in the order encode writes them, origin and then direction. No check
    // follows, so a zero direction comes back just as it was stored.
    Vec3d origin = record.decode<Vec3d>("origin");
    return {origin, record.decode<Vec3d>("direction")};
}

}  // namespace zintrel
