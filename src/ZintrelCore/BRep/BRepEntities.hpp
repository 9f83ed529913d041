// The topology of the B-rep: vertices, edges, coedges (one face's directed use of an edge), loops,
// faces, shells and shapes (solid bodies). Records refer to one another only by identifier; the
// store or a snapshot resolves them, and nothing here checks that a named record exists. A change is
// a whole new record under the same identifier.
#pragma once

#include <optional>
#include <vector>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/BRep/BRepIDs.hpp"
#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

struct Vertex {
    VertexID id;
    Vec3d position;  // model space

    bool operator==(const Vertex&) const = default;
};

// The piece of a curve from tStart (at startVertex) to tEnd (at endVertex); the edge runs from its
// start vertex to its end vertex. tStart may exceed tEnd. A closed edge starts and ends at one vertex.
struct Edge {
    EdgeID id;
    CurveID curve;
    double tStart;
    double tEnd;
    VertexID startVertex;
    VertexID endVertex;

    // From the smaller to the larger of tStart and tEnd; both ends NaN when either is NaN, so the
    // range then contains nothing.
    ClosedRange parameterRange() const;

    bool operator==(const Edge&) const = default;
};

// One use of an edge by a loop. It runs from the edge's start to its end vertex when isForward,
// the other way otherwise; its pcurve runs in the coedge's direction. The partner is the other use
// of the same edge (absent unless the edge has exactly two uses).
struct Coedge {
    CoedgeID id;
    EdgeID edge;
    Pcurve2DID pcurve;
    bool isForward;
    LoopID loop;
    std::optional<CoedgeID> partner;
    SeamHint seamHint;

    bool operator==(const Coedge&) const = default;
};

// A closed chain of coedges in traversal order.
struct Loop {
    LoopID id;
    std::vector<CoedgeID> coedges;
    FaceID face;
    bool isOuter;  // false for a hole

    bool operator==(const Loop&) const = default;
};

// A bounded region of one surface. isForward: the outward side is the side the surface normal points
// to; when false every user negates the surface normal.
struct Face {
    FaceID id;
    SurfaceID surface;
    LoopID outerLoop;
    std::vector<LoopID> holeLoops;
    ShellID shell;
    bool isForward;

    bool operator==(const Face&) const = default;
};

struct Shell {
    ShellID id;
    std::vector<FaceID> faces;
    ShapeID shape;
    bool isOuter;

    bool operator==(const Shell&) const = default;
};

// One solid body.
struct Shape {
    ShapeID id;
    std::vector<ShellID> shells;

    bool operator==(const Shape&) const = default;
};

// Records under their field names, written in field order. Every key is required on read except a
// coedge's "partner", which is written only when present and reads as none when missing or null.
// Nothing else is checked: a record naming a missing entity reads back as written.
template <>
struct Codec<Vertex> {
    static void encode(Encoder& encoder, const Vertex& vertex);
    static Vertex decode(const Decoder& decoder);
};
template <>
struct Codec<Edge> {
    static void encode(Encoder& encoder, const Edge& edge);
    static Edge decode(const Decoder& decoder);
};
template <>
struct Codec<Coedge> {
    static void encode(Encoder& encoder, const Coedge& coedge);
    static Coedge decode(const Decoder& decoder);
};
template <>
struct Codec<Loop> {
    static void encode(Encoder& encoder, const Loop& loop);
    static Loop decode(const Decoder& decoder);
};
template <>
struct Codec<Face> {
    static void encode(Encoder& encoder, const Face& face);
    static Face decode(const Decoder& decoder);
};
template <>
struct Codec<Shell> {
    static void encode(Encoder& encoder, const Shell& shell);
    static Shell decode(const Decoder& decoder);
};
template <>
struct Codec<Shape> {
    static void encode(Encoder& encoder, const Shape& shape);
    static Shape decode(const Decoder& decoder);
};

}  // namespace zintrel
