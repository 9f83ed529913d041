// Mates: the stored relations between faces of assembly components, and the face references
// they are made of.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel::DOdi {

class Assembly;

enum class MateKind { coincident, coaxial, angle, parallel, perpendicular, tangent, lock };

inline constexpr std::array<std::string_view, 7> mateKindCaseNames{
    "coincident", "coaxial", "angle", "parallel", "perpendicular", "tangent", "lock"};

// "Coincident", "Coaxial", ... as the mate list shows the kind.
std::string_view label(MateKind kind);

// Which face of an extrude's or a revolve's body a reference means.
class FaceSelector {
public:
    enum class Kind { extrudeTop, extrudeBottom, extrudeSide, revolveOuter, revolveInner, revolveTop, revolveBottom };
    static constexpr std::array<std::string_view, 7> caseNames{
        "extrudeTop", "extrudeBottom", "extrudeSide", "revolveOuter", "revolveInner", "revolveTop", "revolveBottom"};

    static constexpr FaceSelector extrudeTop() { return FaceSelector(Kind::extrudeTop, 0); }
    static constexpr FaceSelector extrudeBottom() { return FaceSelector(Kind::extrudeBottom, 0); }
    // The face swept from one profile segment, counted over the outer boundaries' segments first and
    // then the holes'.
    static constexpr FaceSelector extrudeSide(std::int64_t index) { return FaceSelector(Kind::extrudeSide, index); }
    static constexpr FaceSelector revolveOuter() { return FaceSelector(Kind::revolveOuter, 0); }
    static constexpr FaceSelector revolveInner() { return FaceSelector(Kind::revolveInner, 0); }
    static constexpr FaceSelector revolveTop() { return FaceSelector(Kind::revolveTop, 0); }
    static constexpr FaceSelector revolveBottom() { return FaceSelector(Kind::revolveBottom, 0); }
    // The case without a payload of that kind; extrudeSide with index 0.
    static constexpr FaceSelector ofKind(Kind kind) { return FaceSelector(kind, 0); }

    constexpr Kind kind() const { return kind_; }
    // The side index; 0 for every other case.
    constexpr std::int64_t index() const { return index_; }

    bool operator==(const FaceSelector&) const = default;

private:
    constexpr FaceSelector(Kind kind, std::int64_t index) : kind_(kind), index_(index) {}
    Kind kind_;
    std::int64_t index_;
};

// One face of one part inside an assembly.
struct GeometricReference {
    GeometricReference(UUID entry, UUID feature, FaceSelector face, std::vector<UUID> path = {})
        : componentPath(std::move(path)), entryId(entry), featureId(feature), faceSelector(face) {}

    // Entry ids, outermost first, from the assembly holding the mate down through inline
    // sub-assemblies; empty for an entry of that assembly itself.
    std::vector<UUID> componentPath;
    UUID entryId;    // the entry showing the part, in the assembly at the end of the path
    UUID featureId;  // the extrude or revolve whose body carries the face
    FaceSelector faceSelector;

    bool operator==(const GeometricReference&) const = default;
};

class AssemblyMate {
public:
    AssemblyMate(UUID id, MateKind mateKind, GeometricReference first, std::optional<GeometricReference> second,
                 std::optional<double> mateValue, bool isFlipped)
        : id_(id),
          kind(mateKind),
          referenceA(std::move(first)),
          referenceB(std::move(second)),
          value(mateValue),
          flipped(isFlipped) {}

    const UUID& id() const { return id_; }

    // Whether a reference's path or entry no longer exists in the assembly holding the mate.
    bool isBroken(const Assembly& assembly) const;
    // "Coincident: Axle — Wheel", "Lock: Sub/Axle"; "?" for a name that cannot be resolved.
    std::string displayName(const Assembly& assembly) const;

    bool operator==(const AssemblyMate&) const = default;

private:
    static std::string resolveReferenceName(const GeometricReference& reference, const Assembly& assembly);

    UUID id_;

public:
    MateKind kind;
    GeometricReference referenceA;
    std::optional<GeometricReference> referenceB;  // absent for a lock
    // coincident: the offset between the planes; angle: the target in radians; ignored otherwise.
    std::optional<double> value;
    // coincident: the normals point the same way; ignored otherwise.
    bool flipped = false;
};

}  // namespace zintrel::DOdi

namespace zintrel {
// {"case": {}}. Reading takes the first of "coincident", "coaxial", "distance" (older files; read as
// coincident), "angle", ... "lock" that is present, without looking at its value; none is corrupted
// data, "Unknown MateKind".
template <>
struct Codec<DOdi::MateKind> {
    static void encode(Encoder& encoder, DOdi::MateKind kind);
    static DOdi::MateKind decode(const Decoder& decoder);
};
// {"case": {}}, or {"extrudeSide": {"index": n}}; exactly one known case key.
template <>
struct Codec<DOdi::FaceSelector> {
    static void encode(Encoder& encoder, const DOdi::FaceSelector& selector);
    static DOdi::FaceSelector decode(const Decoder& decoder);
};
// "componentPath" always written, read as empty when missing; the other three required.
template <>
struct Codec<DOdi::GeometricReference> {
    static void encode(Encoder& encoder, const DOdi::GeometricReference& reference);
    static DOdi::GeometricReference decode(const Decoder& decoder);
};
// "referenceB" and "value" only when present; "flipped" always written, false when missing.
template <>
struct Codec<DOdi::AssemblyMate> {
    static void encode(Encoder& encoder, const DOdi::AssemblyMate& mate);
    static DOdi::AssemblyMate decode(const Decoder& decoder);
};
}  // namespace zintrel
