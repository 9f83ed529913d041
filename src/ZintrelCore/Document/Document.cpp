// The stored forms of documents, their metadata and content.
#include "ZintrelCore/Document/Document.hpp"

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel::DOdi {

// Fills the metadata of a new document and turns documents into keyed records and back. The codecs
// nest: the one for a whole document hands its two halves to those for metadata and content, which
// in turn reach the codecs of the camera, part, assembly or drawing. They keep no state, so encode
// and decode agree only through the keys they both spell out, and a key changed on one side alone
// breaks the reading of stored documents.
DocumentMetadata newDocumentMetadata(std::string name, Date now) {
    return {std::move(name), now, now, {}, std::nullopt};
}

}  // namespace zintrel::DOdi

namespace zintrel {

namespace {
// A name's position is the variant index it stands for, so the order must match the alternatives
// of DocumentContent and the cases of the decoding switch. An Assembly has index 1 and is written
// under "assembly"; swapping two names would make stored content decode as the wrong type.
constexpr std::array<std::string_view, 3> contentCaseNames{"part", "assembly", "drawing"};
}  // namespace

void Codec<DOdi::CameraState>::encode(Encoder& encoder, const DOdi::CameraState& camera) {
    KeyedEncoder record = encoder.keyed();
    record.encode("target", camera.target);
    record.encode("distance", camera.distance);
    record.encode("rotation", camera.rotation);
}

DOdi::CameraState Codec<DOdi::CameraState>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    DOdi::CameraState camera;
    camera.target = record.decode<Vec3f>("target");
    camera.distance = record.decode<float>("distance");
    camera.rotation = record.decode<Vec4f>("rotation");
    return camera;
}

void Codec<DOdi::Drawing>::encode(Encoder& encoder, const DOdi::Drawing&) { encoder.keyed(); }

DOdi::Drawing Codec<DOdi::Drawing>::decode(const Decoder&) { return {}; }

void Codec<DOdi::DocumentMetadata>::encode(Encoder& encoder, const DOdi::DocumentMetadata& metadata) {
    KeyedEncoder record = encoder.keyed();
    record.encode("name", metadata.name);
    record.encode("createdAt", metadata.createdAt);
    record.encode("modifiedAt", metadata.modifiedAt);
    record.encode("customProperties", metadata.customProperties);
    record.encodeIfPresent("cameraState", metadata.cameraState);
}

DOdi::DocumentMetadata Codec<DOdi::DocumentMetadata>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    DOdi::DocumentMetadata metadata;
    metadata.name = record.decode<std::string>("name");
    metadata.createdAt = record.decode<Date>("createdAt");
    metadata.modifiedAt = record.decode<Date>("modifiedAt");
    metadata.customProperties = record.decodeIfPresent<std::map<std::string, std::string>>("customProperties")
                                    .value_or(std::map<std::string, std::string>{});
    metadata.cameraState = record.decodeIfPresent<DOdi::CameraState>("cameraState");
    return metadata;
}

void Codec<DOdi::DocumentContent>::encode(Encoder& encoder, const DOdi::DocumentContent& content) {
    // The name comes from the index, the payload's codec from the type std::visit finds. A variant
    // left valueless by an exception has an index past the array, so at() throws instead of
    // writing a wrong name.
    encodeCase(encoder, contentCaseNames.at(content.index()), [&content](KeyedEncoder& payload) {
        std::visit([&payload](const auto& value) { payload.encode("_0", value); }, content);
    });
}

DOdi::DocumentContent Codec<DOdi::DocumentContent>::decode(const Decoder& decoder) {
    const DecodedCase decoded = decodeCase(decoder, contentCaseNames);
    // Anything but 0 and 1 is read as a drawing, so a fourth name in the table needs a case of its
    // own here.
    switch (decoded.index) {
        case 0:
            return decoded.payload.decode<DOdi::PartV1_0>("_0");
        case 1:
            return decoded.payload.decode<DOdi::Assembly>("_0");
        default:
            return decoded.payload.decode<DOdi::Drawing>("_0");
    }
}

void Codec<DOdi::DocumentV1_0>::encode(Encoder& encoder, const DOdi::DocumentV1_0& document) {
    KeyedEncoder record = encoder.keyed();
    record.encode("metadata", document.metadata);
    record.encode("content", document.content);
}

DOdi::DocumentV1_0 Codec<DOdi::DocumentV1_0>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    // Decoded first, so an exception from the metadata leaves the content unread.
    auto metadata = record.decode<DOdi::DocumentMetadata>("metadata");
    return {std::move(metadata), record.decode<DOdi::DocumentContent>("content")};
}

}  // namespace zintrel
