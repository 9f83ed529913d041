// Read access to a B-rep: the read-only interface BRepDataProvider, which the store and its snapshots
// both implement so that tessellation, picking and the scenes read either, and BRepSnapshot, a
// frozen value copy of a store's ten maps. A snapshot shares the store's map storage (the store
// copies a map on its first write afterwards), so taking one costs the same for any size; it never
// changes, may be read from any number of threads at once, and is what a part's cache saves.
#pragma once

#include <utility>

#include "ZintrelCore/BRep/BRepEntities.hpp"
#include "ZintrelCore/BRep/BRepRecords.hpp"
#include "ZintrelCore/BRep/IDMap.hpp"

namespace zintrel {

// Every result is a copy. A look-up of a missing identifier throws DocumentError's not-found case for
// that kind, carrying the identifier.
class BRepDataProvider {
public:
    virtual ~BRepDataProvider() = default;

    virtual IDMap<FaceID, Face> allFaces() const = 0;
    virtual IDMap<EdgeID, Edge> allEdges() const = 0;
    virtual Face face(const FaceID& id) const = 0;
    virtual Edge edge(const EdgeID& id) const = 0;
    virtual Coedge coedge(const CoedgeID& id) const = 0;
    virtual Loop loop(const LoopID& id) const = 0;
    virtual Curve curve(const CurveID& id) const = 0;
    virtual Pcurve2D pcurve(const Pcurve2DID& id) const = 0;
    virtual Surface surface(const SurfaceID& id) const = 0;
    // The face's surface record's geometry: faceNotFound (the argument), then surfaceNotFound
    // carrying the face's surface identifier.
    virtual NURBSSurface surfaceGeometry(const FaceID& face) const = 0;
    // The edge's curve record's geometry: edgeNotFound (the argument), then curveNotFound carrying
    // the edge's curve identifier.
    virtual NURBSCurve curveGeometry(const EdgeID& edge) const = 0;

protected:
    BRepDataProvider() = default;
    BRepDataProvider(const BRepDataProvider&) = default;
    BRepDataProvider& operator=(const BRepDataProvider&) = default;
};

// The ten maps of a B-rep, as a store and its snapshots hold them. In every map an entry's key is
// its record's id.
struct BRepMaps {
    IDMap<VertexID, Vertex> vertices;
    IDMap<EdgeID, Edge> edges;
    IDMap<CoedgeID, Coedge> coedges;
    IDMap<LoopID, Loop> loops;
    IDMap<FaceID, Face> faces;
    IDMap<ShellID, Shell> shells;
    IDMap<ShapeID, Shape> shapes;
    IDMap<SurfaceID, Surface> surfaces;
    IDMap<CurveID, Curve> curves;
    IDMap<Pcurve2DID, Pcurve2D> pcurves;

    // The same keys with equal values in every map (entry order does not count).
    bool operator==(const BRepMaps&) const = default;
};

class BRepSnapshot final : public BRepDataProvider {
public:
    // The maps as given; nothing is checked, dangling references included.
    BRepSnapshot(IDMap<VertexID, Vertex> vertices, IDMap<EdgeID, Edge> edges, IDMap<CoedgeID, Coedge> coedges,
                 IDMap<LoopID, Loop> loops, IDMap<FaceID, Face> faces, IDMap<ShellID, Shell> shells,
                 IDMap<ShapeID, Shape> shapes, IDMap<SurfaceID, Surface> surfaces,
                 IDMap<CurveID, Curve> curves, IDMap<Pcurve2DID, Pcurve2D> pcurves);
    explicit BRepSnapshot(BRepMaps maps) : maps_(std::move(maps)) {}

    const IDMap<VertexID, Vertex>& vertices() const { return maps_.vertices; }
    const IDMap<EdgeID, Edge>& edges() const { return maps_.edges; }
    const IDMap<CoedgeID, Coedge>& coedges() const { return maps_.coedges; }
    const IDMap<LoopID, Loop>& loops() const { return maps_.loops; }
    const IDMap<FaceID, Face>& faces() const { return maps_.faces; }
    const IDMap<ShellID, Shell>& shells() const { return maps_.shells; }
    const IDMap<ShapeID, Shape>& shapes() const { return maps_.shapes; }
    const IDMap<SurfaceID, Surface>& surfaces() const { return maps_.surfaces; }
    const IDMap<CurveID, Curve>& curves() const { return maps_.curves; }
    const IDMap<Pcurve2DID, Pcurve2D>& pcurves() const { return maps_.pcurves; }
    const BRepMaps& maps() const { return maps_; }

    IDMap<FaceID, Face> allFaces() const override { return maps_.faces; }
    IDMap<EdgeID, Edge> allEdges() const override { return maps_.edges; }
    Face face(const FaceID& id) const override;
    Edge edge(const EdgeID& id) const override;
    Coedge coedge(const CoedgeID& id) const override;
    Loop loop(const LoopID& id) const override;
    Curve curve(const CurveID& id) const override;
    Pcurve2D pcurve(const Pcurve2DID& id) const override;
    Surface surface(const SurfaceID& id) const override;
    NURBSSurface surfaceGeometry(const FaceID& face) const override;
    NURBSCurve curveGeometry(const EdgeID& edge) const override;

    // The ten maps hold the same keys with equal values (entry order does not count).
    bool operator==(const BRepSnapshot& other) const { return maps_ == other.maps_; }

private:
    BRepMaps maps_;
};

// The record of ten entries "vertices", "edges", "coedges", "loops", "faces", "shells", "shapes",
// "surfaces", "curves", "pcurves", each one sequence alternating identifier and value in map order.
// Reading requires all ten and ignores other keys; a sequence of odd length fails, an identifier
// read twice keeps its later value in its first place, and an entry whose identifier differs from
// its value's own id fails as corrupted data (only damage makes one).
template <>
struct Codec<BRepSnapshot> {
    static void encode(Encoder& encoder, const BRepSnapshot& snapshot);
    static BRepSnapshot decode(const Decoder& decoder);
};

}  // namespace zintrel
