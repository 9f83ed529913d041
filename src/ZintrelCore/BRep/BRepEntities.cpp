// Parameter ranges of edges and the serialised forms of the topology records.
#include "ZintrelCore/BRep/BRepEntities.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

// A record's list of identifiers as read, holding no room beyond its entries: a list read grows
// by doubling, and a store read back keeps its records for as long as it lives (a shell of 4098
// faces kept room for 8192).
template <class ID>
std::vector<ID> listOf(const KeyedDecoder& keyed, std::string_view key) {
    std::vector<ID> ids = keyed.decode<std::vector<ID>>(key);
    // The entries and their order stay as read; only spare capacity goes. The standard makes this
    // a request, so nothing may rely on capacity equalling size afterwards.
    ids.shrink_to_fit();
    return ids;
}

}  // namespace

// An edge may carry tStart greater than tEnd, so the two are sorted here and the fields left
// alone: tStart 5 and tEnd 2 give the range 2 to 5. A caller that needs the direction must read
// the fields, since the range loses it.
ClosedRange Edge::parameterRange() const {
    // NaN needs its own branch because every comparison with it is false, and std::min and
    // std::max then return their first argument. With tStart 1 and tEnd NaN both would return 1, a
    // plausible range of zero length, so one NaN bound makes both bounds NaN.
    if (std::isnan(tStart) || std::isnan(tEnd)) {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    return {std::min(tStart, tEnd), std::max(tStart, tEnd)};
}

// The key strings are the stored format: each codec's encode and decode must spell them alike, and
// a renamed key no longer matches data already written.
void Codec<Vertex>::encode(Encoder& encoder, const Vertex& vertex) {
    KeyedEncoder keyed = encoder.keyed();
    keyed.encode("id", vertex.id);
    keyed.encode("position", vertex.position);
}

Vertex Codec<Vertex>::decode(const Decoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // Braces evaluate their entries left to right, so the keys are read in the order encode wrote
    // them.
    return Vertex{keyed.decode<VertexID>("id"), keyed.decode<Vec3d>("position")};
}

void Codec<Edge>::encode(Encoder& encoder, const Edge& edge) {
    KeyedEncoder keyed = encoder.keyed();
    keyed.encode("id", edge.id);
    keyed.encode("curve", edge.curve);
    // Both parameters are written as they stand, not through parameterRange, so a reversed edge is
    // still reversed when read back.
    keyed.encode("tStart", edge.tStart);
    keyed.encode("tEnd", edge.tEnd);
    keyed.encode("startVertex", edge.startVertex);
    keyed.encode("endVertex", edge.endVertex);
}

Edge Codec<Edge>::decode(const Decoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // The values are matched by position, and neighbours share a type: swapping the two parameters
    // or the two vertices would still compile and would silently turn the edge round.
    return Edge{keyed.decode<EdgeID>("id"),
                keyed.decode<CurveID>("curve"),
                keyed.decode<double>("tStart"),
                keyed.decode<double>("tEnd"),
                keyed.decode<VertexID>("startVertex"),
                keyed.decode<VertexID>("endVertex")};
}

void Codec<Coedge>::encode(Encoder& encoder, const Coedge& coedge) {
    KeyedEncoder keyed = encoder.keyed();
    keyed.encode("id", coedge.id);
    keyed.encode("edge", coedge.edge);
    keyed.encode("pcurve", coedge.pcurve);
    keyed.encode("isForward", coedge.isForward);
    keyed.encode("loop", coedge.loop);
    keyed.encodeIfPresent("partner", coedge.partner);
    keyed.encode("seamHint", coedge.seamHint);
}

Coedge Codec<Coedge>::decode(const Decoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // The partner has two layers of optional: the outer is empty when the key is absent, the inner
    // when the value is nil. value_or folds both into a coedge without a partner.
    return Coedge{keyed.decode<CoedgeID>("id"), keyed.decode<EdgeID>("edge"),
                  keyed.decode<Pcurve2DID>("pcurve"), keyed.decode<bool>("isForward"),
                  keyed.decode<LoopID>("loop"),
                  // std::optional's own codec reads an explicit nil as none, in either back end.
                  keyed.decodeIfPresent<std::optional<CoedgeID>>("partner").value_or(std::nullopt),
                  keyed.decode<SeamHint>("seamHint")};
}

void Codec<Loop>::encode(Encoder& encoder, const Loop& loop) {
    KeyedEncoder keyed = encoder.keyed();
    keyed.encode("id", loop.id);
    keyed.encode("coedges", loop.coedges);
    keyed.encode("face", loop.face);
    keyed.encode("isOuter", loop.isOuter);
}

Loop Codec<Loop>::decode(const Decoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // Coedges and face are taken as bare identifiers, with no test that they resolve, unlike the
    // coedge test in addLoop.
    return Loop{keyed.decode<LoopID>("id"), listOf<CoedgeID>(keyed, "coedges"), keyed.decode<FaceID>("face"),
                keyed.decode<bool>("isOuter")};
}

void Codec<Face>::encode(Encoder& encoder, const Face& face) {
    KeyedEncoder keyed = encoder.keyed();
    keyed.encode("id", face.id);
    keyed.encode("surface", face.surface);
    keyed.encode("outerLoop", face.outerLoop);
    // The list is written even when the face has no holes, and decode asks for the key
    // unconditionally.
    keyed.encode("holeLoops", face.holeLoops);
    keyed.encode("shell", face.shell);
    keyed.encode("isForward", face.isForward);
}

Face Codec<Face>::decode(const Decoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return Face{keyed.decode<FaceID>("id"),        keyed.decode<SurfaceID>("surface"),
                keyed.decode<LoopID>("outerLoop"), listOf<LoopID>(keyed, "holeLoops"),
                keyed.decode<ShellID>("shell"),    keyed.decode<bool>("isForward")};
}

void Codec<Shell>::encode(Encoder& encoder, const Shell& shell) {
    KeyedEncoder keyed = encoder.keyed();
    keyed.encode("id", shell.id);
    keyed.encode("faces", shell.faces);
    keyed.encode("shape", shell.shape);
    keyed.encode("isOuter", shell.isOuter);
}

Shell Codec<Shell>::decode(const Decoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // Membership is held twice, in this list and in each face's shell field; decoding does not
    // compare the two.
    return Shell{keyed.decode<ShellID>("id"), listOf<FaceID>(keyed, "faces"), keyed.decode<ShapeID>("shape"),
                 keyed.decode<bool>("isOuter")};
}

void Codec<Shape>::encode(Encoder& encoder, const Shape& shape) {
    KeyedEncoder keyed = encoder.keyed();
    keyed.encode("id", shape.id);
    keyed.encode("shells", shape.shells);
}

Shape Codec<Shape>::decode(const Decoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return Shape{keyed.decode<ShapeID>("id"), listOf<ShellID>(keyed, "shells")};
}

}  // namespace zintrel
