// Snapshots of the B-rep store: look-ups and the serialised form of the ten maps.
#include "ZintrelCore/BRep/BRepSnapshot.hpp"

#include <functional>
#include <utility>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

// A map as the sequence identifier, value, identifier, value ... in map order.
template <class ID, class Record>
void encodeMap(KeyedEncoder& record, std::string_view key, const IDMap<ID, Record>& map) {
    UnkeyedEncoder sequence = record.nestedUnkeyed(key);
    for (const auto& [id, value] : map) {
        sequence.encode(id);
        sequence.encode(value);
    }
}

// Each record read passes through `keep` on its way into the map.
template <class ID, class Record, class Keep = std::identity>
IDMap<ID, Record> decodeMap(const KeyedDecoder& record, std::string_view key, Keep keep = {}) {
    UnkeyedDecoder sequence = record.nestedUnkeyed(key);
    if (sequence.count() % 2 != 0) detail::failOddKeyValueSequence(sequence);
    IDMap<ID, Record> map;
    // The count is known up front: the map's table takes the room its records need and no more.
    if (sequence.count() > 0) map.reserveTable(sequence.count() / 2);
    while (!sequence.isAtEnd()) {
        const ID id = sequence.decode<ID>();
        Record value = sequence.decode<Record>();
        // Stores and snapshots keep every record under its own identifier; an entry that does not
        // can only come from damaged data, and storing it would break that rule for every later
        // patch of a store made from this snapshot.
        if (!(value.id == id))
            sequence.fail(DecodingError::Kind::dataCorrupted,
                          "Identifier does not match the id of its value.");
        map.insertOrAssign(id, keep(std::move(value)));
    }
    return map;
}

// The pcurves read take the lists of an earlier one holding the same bytes, as the builder shares
// them: every wall of an extruded polygon has the same four sides of its (u, v) square, and a body
// read back would otherwise keep a copy of them per wall.
class SharedPcurveLists {
public:
    Pcurve2D operator()(Pcurve2D pcurve) {
        return Pcurve2D{pcurve.id, NURBSCurve2D(lists_.shared(pcurve.geometry.curve3D()))};
    }

private:
    CurveListsPool lists_;
};

}  // namespace

BRepSnapshot::BRepSnapshot(IDMap<VertexID, Vertex> vertices, IDMap<EdgeID, Edge> edges,
                           IDMap<CoedgeID, Coedge> coedges, IDMap<LoopID, Loop> loops,
                           IDMap<FaceID, Face> faces, IDMap<ShellID, Shell> shells,
                           IDMap<ShapeID, Shape> shapes, IDMap<SurfaceID, Surface> surfaces,
                           IDMap<CurveID, Curve> curves, IDMap<Pcurve2DID, Pcurve2D> pcurves)
    : maps_{std::move(vertices), std::move(edges),  std::move(coedges), std::move(loops),
            std::move(faces),    std::move(shells), std::move(shapes),  std::move(surfaces),
            std::move(curves),   std::move(pcurves)} {}

Face BRepSnapshot::face(const FaceID& id) const {
    return detail::requireRecord(maps_.faces, id);
}
Edge BRepSnapshot::edge(const EdgeID& id) const {
    return detail::requireRecord(maps_.edges, id);
}
Coedge BRepSnapshot::coedge(const CoedgeID& id) const {
    return detail::requireRecord(maps_.coedges, id);
}
Loop BRepSnapshot::loop(const LoopID& id) const {
    return detail::requireRecord(maps_.loops, id);
}
Curve BRepSnapshot::curve(const CurveID& id) const {
    return detail::requireRecord(maps_.curves, id);
}
Pcurve2D BRepSnapshot::pcurve(const Pcurve2DID& id) const {
    return detail::requireRecord(maps_.pcurves, id);
}
Surface BRepSnapshot::surface(const SurfaceID& id) const {
    return detail::requireRecord(maps_.surfaces, id);
}

NURBSSurface BRepSnapshot::surfaceGeometry(const FaceID& face) const {
    return detail::faceSurfaceGeometry(maps_.faces, maps_.surfaces, face);
}

NURBSCurve BRepSnapshot::curveGeometry(const EdgeID& edge) const {
    return detail::edgeCurveGeometry(maps_.edges, maps_.curves, edge);
}

void Codec<BRepSnapshot>::encode(Encoder& encoder, const BRepSnapshot& snapshot) {
    KeyedEncoder record = encoder.keyed();
    encodeMap(record, "vertices", snapshot.vertices());
    encodeMap(record, "edges", snapshot.edges());
    encodeMap(record, "coedges", snapshot.coedges());
    encodeMap(record, "loops", snapshot.loops());
    encodeMap(record, "faces", snapshot.faces());
    encodeMap(record, "shells", snapshot.shells());
    encodeMap(record, "shapes", snapshot.shapes());
    encodeMap(record, "surfaces", snapshot.surfaces());
    encodeMap(record, "curves", snapshot.curves());
    encodeMap(record, "pcurves", snapshot.pcurves());
}

BRepSnapshot Codec<BRepSnapshot>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    // Braced initialisation evaluates in order, so the first failing map is reported.
    return BRepSnapshot(BRepMaps{
        decodeMap<VertexID, Vertex>(record, "vertices"), decodeMap<EdgeID, Edge>(record, "edges"),
        decodeMap<CoedgeID, Coedge>(record, "coedges"), decodeMap<LoopID, Loop>(record, "loops"),
        decodeMap<FaceID, Face>(record, "faces"), decodeMap<ShellID, Shell>(record, "shells"),
        decodeMap<ShapeID, Shape>(record, "shapes"), decodeMap<SurfaceID, Surface>(record, "surfaces"),
        decodeMap<CurveID, Curve>(record, "curves"),
        decodeMap<Pcurve2DID, Pcurve2D>(record, "pcurves", SharedPcurveLists())});
}

}  // namespace zintrel
