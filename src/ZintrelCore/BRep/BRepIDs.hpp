// Typed identifiers of the B-rep: one type per kind of entity or geometry record, each wrapping one
// random UUID. The kind keeps a face from being looked up with an edge's identifier; the UUID keeps
// identifiers unique across stores, snapshots and saved files; the printed form ("F-1A2B3C4D": kind
// prefix and the first eight digits of the UUID text) names them in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ZintrelCore/Coding/CodecDeclarations.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

// The prefix followed by the first 8 characters of the UUID's upper-case text (its first 4 bytes).
std::string printedBRepID(std::string_view prefix, const UUID& uuid);

// An identifier of the kind Kind (VertexKind ... Pcurve2DKind below). Equal exactly when the UUIDs
// are; no ordering (where an order of two identifiers is needed, compare uuid(): the byte order is
// the order of the upper-case UUID texts). There is deliberately no default constructor and no
// constructor from a UUID: an identifier is either drawn fresh or read from a serialised form.
template <class Kind>
class BRepID {
public:
    // A new identifier with a fresh random version-4 UUID.
    static BRepID generate() { return BRepID(UUID::random()); }

    const UUID& uuid() const { return uuid_; }

    // The kind prefix and the first 8 characters of the upper-case UUID text, e.g. "CE-0F3A9B12".
    std::string description() const { return printedBRepID(Kind::prefix, uuid_); }

    bool operator==(const BRepID&) const = default;

private:
    friend struct Codec<BRepID>;

    explicit BRepID(const UUID& uuid) : uuid_(uuid) {}

    UUID uuid_;
};

// The kinds: the prefix of the printed form, and the stem of the names of the store's error cases
// ("faceNotFound", "invalidFace").
// clang-format off
struct VertexKind { static constexpr std::string_view prefix = "V-", name = "vertex"; };
struct EdgeKind { static constexpr std::string_view prefix = "E-", name = "edge"; };
struct CoedgeKind { static constexpr std::string_view prefix = "CE-", name = "coedge"; };
struct LoopKind { static constexpr std::string_view prefix = "L-", name = "loop"; };
struct FaceKind { static constexpr std::string_view prefix = "F-", name = "face"; };
struct ShellKind { static constexpr std::string_view prefix = "SH-", name = "shell"; };
struct ShapeKind { static constexpr std::string_view prefix = "SP-", name = "shape"; };
struct SurfaceKind { static constexpr std::string_view prefix = "SRF-", name = "surface"; };
struct CurveKind { static constexpr std::string_view prefix = "CRV-", name = "curve"; };
struct Pcurve2DKind { static constexpr std::string_view prefix = "PC2D-", name = "pcurve"; };
// clang-format on

using VertexID = BRepID<VertexKind>;
using EdgeID = BRepID<EdgeKind>;
using CoedgeID = BRepID<CoedgeKind>;
using LoopID = BRepID<LoopKind>;
using FaceID = BRepID<FaceKind>;
using ShellID = BRepID<ShellKind>;
using ShapeID = BRepID<ShapeKind>;
using SurfaceID = BRepID<SurfaceKind>;
using CurveID = BRepID<CurveKind>;
using Pcurve2DID = BRepID<Pcurve2DKind>;

// The record {"uuid": the 36-character upper-case text}. Reading requires "uuid" holding a valid
// UUID text (either case) and ignores every other key.
// Every kind shares the two functions below, so that the many headers naming identifiers need not
// see the codecs' templates.
void encodeBRepIDRecord(Encoder& encoder, const UUID& uuid);
UUID decodeBRepIDRecord(const Decoder& decoder);

template <class Kind>
struct Codec<BRepID<Kind>> {
    static void encode(Encoder& encoder, const BRepID<Kind>& id) { encodeBRepIDRecord(encoder, id.uuid_); }
    static BRepID<Kind> decode(const Decoder& decoder) { return BRepID<Kind>(decodeBRepIDRecord(decoder)); }
};

}  // namespace zintrel

// An identifier hashes exactly as its UUID does.
template <class Kind>
struct std::hash<zintrel::BRepID<Kind>> {
    std::size_t operator()(const zintrel::BRepID<Kind>& id) const noexcept {
        return std::hash<zintrel::UUID>{}(id.uuid());
    }
};
