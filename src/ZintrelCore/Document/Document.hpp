// The root of everything a user saves: metadata and exactly one part, assembly or drawing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Document/Assembly.hpp"

namespace zintrel::DOdi {

// The pose of the orbit camera of the 3D view, as saved with a document. Nothing normalises the
// quaternion or bounds the distance.
struct CameraState {
    Vec3f target;
    float distance = 0;
    Vec4f rotation{0, 0, 0, 1};  // x, y, z, w

    bool operator==(const CameraState&) const = default;
};

// The content of a drawing document; it holds nothing yet, and any two drawings are equal.
struct Drawing {
    bool operator==(const Drawing&) const = default;
};

struct DocumentMetadata {
    std::string name;
    Date createdAt;
    Date modifiedAt;
    std::map<std::string, std::string> customProperties;
    std::optional<CameraState> cameraState;

    bool operator==(const DocumentMetadata&) const = default;
};

// In case order, which is also the file header's document type: part 0, assembly 1, drawing 2.
using DocumentContent = std::variant<PartV1_0, Assembly, Drawing>;

struct DocumentV1_0 {
    DocumentMetadata metadata;
    DocumentContent content;

    bool operator==(const DocumentV1_0&) const = default;
};

// Metadata as every creator of a document fills it: both dates the given moment, no custom
// properties, no saved view.
DocumentMetadata newDocumentMetadata(std::string name, Date now = Date::now());

}  // namespace zintrel::DOdi

namespace zintrel {
// "target" three Floats, "distance" a Float, "rotation" four Floats; all required.
template <>
struct Codec<DOdi::CameraState> {
    static void encode(Encoder& encoder, const DOdi::CameraState& camera);
    static DOdi::CameraState decode(const Decoder& decoder);
};
// An empty record; reading does not look inside.
template <>
struct Codec<DOdi::Drawing> {
    static void encode(Encoder& encoder, const DOdi::Drawing& drawing);
    static DOdi::Drawing decode(const Decoder& decoder);
};
// "customProperties" always written and empty when missing; "cameraState" only when present.
template <>
struct Codec<DOdi::DocumentMetadata> {
    static void encode(Encoder& encoder, const DOdi::DocumentMetadata& metadata);
    static DOdi::DocumentMetadata decode(const Decoder& decoder);
};
// {"part" | "assembly" | "drawing": {"_0": payload}}; exactly one of the three keys.
template <>
struct Codec<DOdi::DocumentContent> {
    static void encode(Encoder& encoder, const DOdi::DocumentContent& content);
    static DOdi::DocumentContent decode(const Decoder& decoder);
};
// "metadata" and "content", both required.
template <>
struct Codec<DOdi::DocumentV1_0> {
    static void encode(Encoder& encoder, const DOdi::DocumentV1_0& document);
    static DOdi::DocumentV1_0 decode(const Decoder& decoder);
};
}  // namespace zintrel
