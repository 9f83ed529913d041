// Mate kind labels and the stored forms of mates and face references.
#include "ZintrelCore/Document/Mates.hpp"

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel::DOdi {

// Turns mate kinds into display labels, and mates with the face references inside them into keyed
// records and back. The codecs nest: a mate writes its kind and one or two references, and each
// reference writes its face selector. Enum numbers serve as indexes into name tables, so the order
// of an enum and its tables must agree, while the stored files hold names and not numbers.
std::string_view label(MateKind kind) {
    // In the order of MateKind: angle has the number 2 and gets "Angle". A number past the table
    // makes at() throw std::out_of_range.
    static constexpr std::array<std::string_view, 7> labels{"Coincident",    "Coaxial", "Angle", "Parallel",
                                                            "Perpendicular", "Tangent", "Lock"};
    return labels.at(static_cast<std::size_t>(kind));
}

}  // namespace zintrel::DOdi

namespace zintrel {

namespace {
// Reading needs pairs and not just a list of names, because two keys lead to the same kind.
struct MateKindKey {
    std::string_view key;
    DOdi::MateKind kind;
};
// The order in which reading looks for a kind; "distance" is what older files call a coincident
// mate with an offset.
constexpr std::array<MateKindKey, 8> mateKindReadOrder{{
    {"coincident", DOdi::MateKind::coincident},
    {"coaxial", DOdi::MateKind::coaxial},
    {"distance", DOdi::MateKind::coincident},
    {"angle", DOdi::MateKind::angle},
    {"parallel", DOdi::MateKind::parallel},
    {"perpendicular", DOdi::MateKind::perpendicular},
    {"tangent", DOdi::MateKind::tangent},
    {"lock", DOdi::MateKind::lock},
}};
}  // namespace

void Codec<DOdi::MateKind>::encode(Encoder& encoder, DOdi::MateKind kind) {
    encodeEnumCase(encoder, kind, DOdi::mateKindCaseNames);
}

DOdi::MateKind Codec<DOdi::MateKind>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    // The table's order decides, not the record's: a record holding both "angle" and "distance"
    // reads as coincident, since "distance" comes earlier.
    for (const MateKindKey& entry : mateKindReadOrder)
        if (record.contains(entry.key)) return entry.kind;
    decoder.fail(DecodingError::Kind::dataCorrupted, "Unknown MateKind");
}

void Codec<DOdi::FaceSelector>::encode(Encoder& encoder, const DOdi::FaceSelector& selector) {
    const auto name = DOdi::FaceSelector::caseNames.at(static_cast<std::size_t>(selector.kind()));
    // Only this case carries a payload: side 4 is stored as {"extrudeSide": {"index": 4}}.
    if (selector.kind() == DOdi::FaceSelector::Kind::extrudeSide)
        encodeCase(encoder, name, [&selector](KeyedEncoder& payload) { payload.encode("index", selector.index()); });
    else
        encodeCase(encoder, name);
}

DOdi::FaceSelector Codec<DOdi::FaceSelector>::decode(const Decoder& decoder) {
    const DecodedCase decoded = decodeCase(decoder, DOdi::FaceSelector::caseNames);
    // The position of the name found in caseNames is the number of the Kind: "revolveOuter" stands
    // at 3, as in the enum.
    const auto kind = static_cast<DOdi::FaceSelector::Kind>(decoded.index);
    if (kind == DOdi::FaceSelector::Kind::extrudeSide)
        return DOdi::FaceSelector::extrudeSide(decoded.payload.decode<std::int64_t>("index"));
    // The index becomes 0, just as the named factories set it, so a selector read back equals the
    // one written.
    return DOdi::FaceSelector::ofKind(kind);
}

void Codec<DOdi::GeometricReference>::encode(Encoder& encoder, const DOdi::GeometricReference& reference) {
    KeyedEncoder record = encoder.keyed();
    record.encode("componentPath", reference.componentPath);
    record.encode("entryId", reference.entryId);
    record.encode("featureId", reference.featureId);
    record.encode("faceSelector", reference.faceSelector);
}

DOdi::GeometricReference Codec<DOdi::GeometricReference>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto path = record.decodeIfPresent<std::vector<UUID>>("componentPath");
    auto entryId = record.decode<UUID>("entryId");
    auto featureId = record.decode<UUID>("featureId");
    auto selector = record.decode<DOdi::FaceSelector>("faceSelector");
    // The constructor takes the path last, although it is written first. A missing path becomes
    // empty, which means an entry of the assembly holding the mate.
    return {entryId, featureId, selector, path ? std::move(*path) : std::vector<UUID>{}};
}

void Codec<DOdi::AssemblyMate>::encode(Encoder& encoder, const DOdi::AssemblyMate& mate) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", mate.id());
    record.encode("kind", mate.kind);
    record.encode("referenceA", mate.referenceA);
    record.encodeIfPresent("referenceB", mate.referenceB);
    record.encodeIfPresent("value", mate.value);
    record.encode("flipped", mate.flipped);
}

DOdi::AssemblyMate Codec<DOdi::AssemblyMate>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto id = record.decode<UUID>("id");
    auto kind = record.decode<DOdi::MateKind>("kind");
    auto referenceA = record.decode<DOdi::GeometricReference>("referenceA");
    auto referenceB = record.decodeIfPresent<DOdi::GeometricReference>("referenceB");
    auto value = record.decodeIfPresent<double>("value");
    const bool flipped = record.decodeIfPresent<bool>("flipped").value_or(false);
    return {id, kind, std::move(referenceA), std::move(referenceB), value, flipped};
}

}  // namespace zintrel
