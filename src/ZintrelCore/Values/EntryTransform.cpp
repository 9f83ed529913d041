// The serialised form of an assembly entry's placement.
#include "ZintrelCore/Values/EntryTransform.hpp"

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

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
