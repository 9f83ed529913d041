// Serialised forms of the B-rep geometry records.
#include "ZintrelCore/BRep/BRepRecords.hpp"

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

// A hint entry: left out when there is none; a missing or null entry reads as none.
template <class Record>
void encodeRecord(Encoder& encoder, const Record& record) {
    KeyedEncoder keyed = encoder.keyed();
    keyed.encode("id", record.id);
    keyed.encode("geometry", record.geometry);
    if constexpr (requires { record.geometryHint; }) {
        if (record.geometryHint) keyed.encode("geometryHint", *record.geometryHint);
    }
}

template <class Hint>
std::optional<Hint> decodeHint(const KeyedDecoder& keyed) {
    // std::optional's own codec reads an explicit nil as none, in either back end.
    return keyed.decodeIfPresent<std::optional<Hint>>("geometryHint").value_or(std::nullopt);
}

}  // namespace

void Codec<Surface>::encode(Encoder& encoder, const Surface& surface) {
    encodeRecord(encoder, surface);
}

Surface Codec<Surface>::decode(const Decoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return Surface{keyed.decode<SurfaceID>("id"), keyed.decode<NURBSSurface>("geometry"),
                   decodeHint<SurfaceGeometry>(keyed)};
}

void Codec<Curve>::encode(Encoder& encoder, const Curve& curve) {
    encodeRecord(encoder, curve);
}

Curve Codec<Curve>::decode(const Decoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return Curve{keyed.decode<CurveID>("id"), keyed.decode<NURBSCurve>("geometry"),
                 decodeHint<CurveElementType>(keyed)};
}

void Codec<Pcurve2D>::encode(Encoder& encoder, const Pcurve2D& pcurve) {
    encodeRecord(encoder, pcurve);
}

Pcurve2D Codec<Pcurve2D>::decode(const Decoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return Pcurve2D{keyed.decode<Pcurve2DID>("id"), keyed.decode<NURBSCurve2D>("geometry")};
}

}  // namespace zintrel
