// BRepDocument: the kernel's topology store. One reference object owns every vertex, edge, coedge,
// loop, face, shell and shape of a boundary representation and the surface, curve and pcurve records
// they name, each kind in its own insertion-ordered map keyed by its identifier. The store stores,
// looks up, tests references when adding, finds near-duplicates on request, patches a few fields,
// removes whole shapes and validates its topology; it does no geometric modelling. Not thread-safe,
// not even for const reads (the searches build their indexes): one thread at a time; B-rep data
// crosses threads as a snapshot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <variant>
#include <vector>

#include "ZintrelCore/BRep/BRepSearchIndex.hpp"
#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/BRep/BRepUseCounts.hpp"
#include "ZintrelCore/BRep/BRepValidation.hpp"
#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

// The store's error: a not-found case per kind carrying the missing identifier (thrown by look-ups
// and patches, and by snapshots' look-ups), and an invalid case per kind carrying the reason a record
// could not be made ("Curve CRV-1A2B3C4D not found"). Pcurves have no invalid case; invalidVertex,
// invalidSurface and invalidCurve are never raised by the store.
class DocumentError : public ZintrelError {
public:
    template <class ID>
    struct NotFound {
        ID id;
        bool operator==(const NotFound&) const = default;
    };
    template <class ID>
    struct Invalid {
        std::string reason;
        bool operator==(const Invalid&) const = default;
    };
    using VertexNotFound = NotFound<VertexID>;
    using EdgeNotFound = NotFound<EdgeID>;
    using CoedgeNotFound = NotFound<CoedgeID>;
    using LoopNotFound = NotFound<LoopID>;
    using FaceNotFound = NotFound<FaceID>;
    using ShellNotFound = NotFound<ShellID>;
    using ShapeNotFound = NotFound<ShapeID>;
    using SurfaceNotFound = NotFound<SurfaceID>;
    using CurveNotFound = NotFound<CurveID>;
    using PcurveNotFound = NotFound<Pcurve2DID>;
    using InvalidVertex = Invalid<VertexID>;
    using InvalidEdge = Invalid<EdgeID>;
    using InvalidCoedge = Invalid<CoedgeID>;
    using InvalidLoop = Invalid<LoopID>;
    using InvalidFace = Invalid<FaceID>;
    using InvalidShell = Invalid<ShellID>;
    using InvalidShape = Invalid<ShapeID>;
    using InvalidSurface = Invalid<SurfaceID>;
    using InvalidCurve = Invalid<CurveID>;
    using Case = std::variant<VertexNotFound, EdgeNotFound, CoedgeNotFound, LoopNotFound, FaceNotFound,
                              ShellNotFound, ShapeNotFound, SurfaceNotFound, CurveNotFound, PcurveNotFound,
                              InvalidVertex, InvalidEdge, InvalidCoedge, InvalidLoop, InvalidFace,
                              InvalidShell, InvalidShape, InvalidSurface, InvalidCurve>;

    // Description: "DocumentError.faceNotFound(F-1A2B3C4D)" or
    // "DocumentError.invalidEdge(reason: \"Curve CRV-1A2B3C4D not found\")".
    explicit DocumentError(Case c);
    const Case& value() const { return value_; }
    bool operator==(const DocumentError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

class BRepDocument final : public BRepDataProvider {
public:
    using DocumentError = zintrel::DocumentError;

    // What addOrReuseEdge hands back: the edge, and whether it runs from the asked start vertex to
    // the asked end vertex.
    struct ReusedEdge {
        EdgeID edge;
        bool isForward;
        bool operator==(const ReusedEdge&) const = default;
    };

    // Part evaluation uses a tolerance of 1e-9. None of the store's own operations reads it.
    explicit BRepDocument(double tolerance);
    // A store holding the snapshot's maps (shared until either side writes) and the given tolerance.
    BRepDocument(const BRepSnapshot& snapshot, double tolerance);
    // A reference object: hold it by std::shared_ptr.
    BRepDocument(const BRepDocument&) = delete;
    BRepDocument& operator=(const BRepDocument&) = delete;
    // Defined with the store: destroying the journal, the maps and the search indexes instantiates
    // and compiles a great deal of code, which every file that releases a store would otherwise
    // compile again.
    ~BRepDocument() override;

    double tolerance() const { return tolerance_; }
    void setTolerance(double tolerance) { tolerance_ = tolerance; }

    // ---- Per-kind reads: look-up (a copy, or the kind's not-found case), the whole map (a value
    // that later store changes do not reach), count, membership, keys in map order.

    Vertex vertex(const VertexID& id) const;
    Edge edge(const EdgeID& id) const override;
    Coedge coedge(const CoedgeID& id) const override;
    Loop loop(const LoopID& id) const override;
    Face face(const FaceID& id) const override;
    Shell shell(const ShellID& id) const;
    Shape shape(const ShapeID& id) const;
    Surface surface(const SurfaceID& id) const override;
    Curve curve(const CurveID& id) const override;
    Pcurve2D pcurve(const Pcurve2DID& id) const override;

    IDMap<VertexID, Vertex> allVertices() const { return maps_.vertices; }
    IDMap<EdgeID, Edge> allEdges() const override { return maps_.edges; }
    IDMap<CoedgeID, Coedge> allCoedges() const { return maps_.coedges; }
    IDMap<LoopID, Loop> allLoops() const { return maps_.loops; }
    IDMap<FaceID, Face> allFaces() const override { return maps_.faces; }
    IDMap<ShellID, Shell> allShells() const { return maps_.shells; }
    IDMap<ShapeID, Shape> allShapes() const { return maps_.shapes; }
    IDMap<SurfaceID, Surface> allSurfaces() const { return maps_.surfaces; }
    IDMap<CurveID, Curve> allCurves() const { return maps_.curves; }
    IDMap<Pcurve2DID, Pcurve2D> allPcurves() const { return maps_.pcurves; }

    int64_t vertexCount() const { return count(maps_.vertices); }
    int64_t edgeCount() const { return count(maps_.edges); }
    int64_t coedgeCount() const { return count(maps_.coedges); }
    int64_t loopCount() const { return count(maps_.loops); }
    int64_t faceCount() const { return count(maps_.faces); }
    int64_t shellCount() const { return count(maps_.shells); }
    int64_t shapeCount() const { return count(maps_.shapes); }
    int64_t surfaceCount() const { return count(maps_.surfaces); }
    int64_t curveCount() const { return count(maps_.curves); }
    int64_t pcurveCount() const { return count(maps_.pcurves); }

    bool contains(const VertexID& id) const { return maps_.vertices.contains(id); }
    bool contains(const EdgeID& id) const { return maps_.edges.contains(id); }
    bool contains(const CoedgeID& id) const { return maps_.coedges.contains(id); }
    bool contains(const LoopID& id) const { return maps_.loops.contains(id); }
    bool contains(const FaceID& id) const { return maps_.faces.contains(id); }
    bool contains(const ShellID& id) const { return maps_.shells.contains(id); }
    bool contains(const ShapeID& id) const { return maps_.shapes.contains(id); }
    bool contains(const SurfaceID& id) const { return maps_.surfaces.contains(id); }
    bool contains(const CurveID& id) const { return maps_.curves.contains(id); }
    bool contains(const Pcurve2DID& id) const { return maps_.pcurves.contains(id); }

    std::vector<VertexID> allVertexIDs() const { return maps_.vertices.keys(); }
    std::vector<EdgeID> allEdgeIDs() const { return maps_.edges.keys(); }
    std::vector<CoedgeID> allCoedgeIDs() const { return maps_.coedges.keys(); }
    std::vector<LoopID> allLoopIDs() const { return maps_.loops.keys(); }
    std::vector<FaceID> allFaceIDs() const { return maps_.faces.keys(); }
    std::vector<ShellID> allShellIDs() const { return maps_.shells.keys(); }
    std::vector<ShapeID> allShapeIDs() const { return maps_.shapes.keys(); }
    std::vector<SurfaceID> allSurfaceIDs() const { return maps_.surfaces.keys(); }
    std::vector<CurveID> allCurveIDs() const { return maps_.curves.keys(); }
    std::vector<Pcurve2DID> allPcurveIDs() const { return maps_.pcurves.keys(); }

    // ---- Geometry shortcuts (throwing): the edge's (then its curve's) or the curve record's NURBS,
    // and the face's surface's NURBS.

    NURBSCurve curveGeometry(const EdgeID& edge) const override;
    NURBSCurve curveGeometry(const CurveID& curve) const;
    NURBSSurface surfaceGeometry(const FaceID& face) const override;

    // ---- Adding. Each add draws a fresh identifier, stores the record under it and returns it.
    // The references listed are tested in that order, and the first that does not resolve throws
    // the invalid case of the record being made, with nothing stored; every other reference is
    // stored untested and may name a record that is made later.

    SurfaceID addSurface(NURBSSurface surface, std::optional<SurfaceGeometry> geometryHint);
    CurveID addCurve(NURBSCurve curve, std::optional<CurveElementType> geometryHint);
    Pcurve2DID addPcurve(NURBSCurve2D pcurve);
    VertexID addVertex(Vec3d position);
    // Tests the curve, the start vertex, the end vertex (invalidEdge). The parameters are stored as
    // given, unchecked against the curve or each other.
    EdgeID addEdge(const CurveID& curve, double tStart, double tEnd, const VertexID& startVertex,
                   const VertexID& endVertex);
    // Tests the edge, then the pcurve (invalidCoedge); the loop and partner are stored untested.
    CoedgeID addCoedge(const EdgeID& edge, const Pcurve2DID& pcurve, bool isForward, const LoopID& loop,
                       const std::optional<CoedgeID>& partner, SeamHint seamHint);
    // Tests every coedge in list order (invalidLoop); the face is stored untested; an empty list is
    // accepted.
    LoopID addLoop(std::vector<CoedgeID> coedges, const FaceID& face, bool isOuter);
    // The same under the caller's identifier, replacing (in place) a loop already stored there. The
    // builders name a face's outer loop before the loop exists and store it last this way.
    LoopID addLoop(const LoopID& id, std::vector<CoedgeID> coedges, const FaceID& face, bool isOuter);
    // A fresh identifier for such a loop. The store starts fetching the loop table's entry for it,
    // so that storing the loop after its coedges does not wait for memory in a large store.
    LoopID newLoopID() const;
    // Tests the surface, then every hole loop in list order (invalidFace); the outer loop and shell
    // are stored untested.
    FaceID addFace(const SurfaceID& surface, const LoopID& outerLoop, std::vector<LoopID> holeLoops,
                   const ShellID& shell, bool isForward);
    // Tests every face in list order (invalidShell); the shape is stored untested.
    ShellID addShell(std::vector<FaceID> faces, const ShapeID& shape, bool isOuter);
    // Tests every shell in list order (invalidShape).
    ShapeID addShape(std::vector<ShellID> shells);

    // How many records of each kind an operation is about to add.
    struct Additions {
        std::size_t vertices = 0;
        std::size_t edges = 0;
        std::size_t coedges = 0;
        std::size_t loops = 0;
        std::size_t faces = 0;
        std::size_t shells = 0;
        std::size_t shapes = 0;
        std::size_t surfaces = 0;
        std::size_t curves = 0;
        std::size_t pcurves = 0;
    };
    // Makes room in the maps for the additions, so that making them grows no table and allocates
    // no room for records (no addition ever moves a stored record). Changes no content; more
    // additions than reserved still work.
    void reserve(const Additions& additions);

    // ---- Near-duplicates. Each returns the first qualifying entry in map order, as a scan would,
    // through an index that the first search of its kind builds and the store's writes then keep;
    // so after the first search in a large store, a search costs the same as in a small one. They
    // never throw (but for running out of memory while building an index).

    // The first vertex strictly closer than `tolerance` (Euclidean) to the point.
    std::optional<VertexID> findVertexNear(Vec3d point, double tolerance) const;
    // findVertexNear with coincidentVertexDistance, whatever the store's tolerance.
    std::optional<VertexID> findVertexAt(Vec3d point) const;
    // The found vertex (unchanged, its position not merged), or a new vertex at the position.
    VertexID addOrReuseVertex(Vec3d position, double tolerance);
    // The first edge joining the two vertices, in either direction; its curve plays no part.
    std::optional<EdgeID> findEdge(const VertexID& a, const VertexID& b) const;
    // The edge findEdge finds (the arguments other than the vertices ignored, the store unchanged),
    // isForward when its start and end are the given start and end; else addEdge's result, forward.
    ReusedEdge addOrReuseEdge(const CurveID& curve, double tStart, double tEnd, const VertexID& startVertex,
                              const VertexID& endVertex);
    // The first curve record whose points at the five fractions 0, ¼, ½, ¾, 1 of its own parameter
    // range all lie strictly closer than `tolerance` to the query's points at the same fractions.
    std::optional<CurveID> findCurve(const NURBSCurve& matching, double tolerance) const;

    // The distance findVertexAt searches within, in model units.
    static constexpr double coincidentVertexDistance = 1e-9;

    // ---- Patches: read the record, replace one field, store it back under its identifier.

    // coedgeNotFound when `coedge` is missing; the partner is neither tested nor changed.
    void setPartner(const CoedgeID& coedge, const CoedgeID& partner);
    // setPartner(a, b), then setPartner(b, a). Not atomic: when b is missing, a's partner is already
    // set as coedgeNotFound(b) is thrown.
    void linkPartners(const CoedgeID& a, const CoedgeID& b);
    // shellNotFound when missing; the faces are not tested.
    void updateShell(const ShellID& shell, std::vector<FaceID> faces);
    // shapeNotFound when missing; the shells are not tested.
    void updateShape(const ShapeID& shape, std::vector<ShellID> shells);
    // faceNotFound when missing, then every loop in list order (invalidFace, "Hole loop "); the
    // loops' own face fields are not touched.
    void updateFaceHoleLoops(const FaceID& face, std::vector<LoopID> holeLoops);

    // ---- Removal: the shape, with its shells, faces, loops and coedges, and the edges, vertices,
    // curves, pcurves and surfaces it reaches that no remaining coedge or face uses. shapeNotFound,
    // before any change, when the shape is missing. Records it does not reach are never deleted.
    // Costs what the shape holds, whatever else the store holds (the first removal in a store made
    // from a snapshot, and the first after a transaction was undone or a map renumbered its
    // entries, count the uses of the whole store once); inside a transaction it also copies each
    // map it changes, to be undone in order.
    void removeShape(const ShapeID& shape);

    // ---- Faces whose loops need no turning.

    // A boolean notes a face it built from loops its orientation pass left unturned, that no later
    // pass changed, with every (u, v) curve stored as given: read out whole again, the face's loops
    // are those same curves, and the next boolean need not sum their areas to learn that they need
    // no turning. A note is no record: no snapshot, file or store made from a snapshot holds one.
    // A face's note goes when the face is written again or removed, and every note goes when a
    // loop or a (u, v) curve, or a coedge other than by its partner, is written again or removed,
    // and when a transaction's removal is undone.
    void noteOrientedFace(const FaceID& face) { orientedFaces_.insert(face); }
    bool isOrientedFace(const FaceID& face) const { return orientedFaces_.contains(face); }

    // ---- Snapshots and validation.

    // The ten maps as they stand, shared with the store until the store next writes to each.
    BRepSnapshot snapshot() const;

    // ---- Transactions.

    // The ten maps, in BRepMaps order.
    static constexpr std::size_t kindCount = 10;
    using FreshMarks = std::array<std::size_t, kindCount>;

    // A multi-step operation's promise that it either completes or leaves the store as it found it:
    //
    //     BRepDocument::Transaction transaction(store);
    //     ... adds, patches, removals, each of which may throw ...
    //     transaction.commit();
    //
    // When the guard ends without commit() (an exception, an early return), every change made to the
    // store since it began is undone: the same records under the same identifiers, in the same map
    // order, so the store's snapshot and its saved bytes are those of before. Changes are journalled
    // rather than snapshotted, because after a snapshot the first write to each map copies the whole
    // map, so a build in a large store would cost as much as the store. The journal counts the adds
    // (a fresh record goes last in its map, so undoing an add drops its map's last entry), keeps the
    // record a patch replaced only where that record was there before the innermost open
    // transaction began (a record added since goes when that transaction is undone, however often
    // it was patched), and removeShape shares the maps before it erases (one copy of each map it
    // changes): a build journals a few entries whatever its size. Transactions nest: an inner one
    // that commits leaves its changes to the outer one's fate. Guards end in the reverse order of
    // their start, on the thread that owns the store. Running out of memory while undoing ends the
    // program.
    class Transaction {
    public:
        explicit Transaction(BRepDocument& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        // Keeps the changes (for an inner transaction: hands them to the outer one). Once only.
        void commit();

    private:
        BRepDocument& store_;
        std::size_t mark_;
        // Where each map's next fresh record goes at the start (records from there on were added
        // since), and the enclosing transaction's, restored when this one ends.
        FreshMarks fresh_;
        const FreshMarks* enclosing_;
        bool open_ = true;

        void end() noexcept;
    };

    // Every finding: loops (closed chains) in loop order, then partners in coedge order, then
    // non-manifold edges in order of first use. Purely topological; never throws.
    std::vector<BRepValidationError> validate() const;
    // Throws the first finding validate() would list, running later stages only while clean.
    void validateOrThrow() const;

private:
    template <class ID, class Record>
    static int64_t count(const IDMap<ID, Record>& map) {
        return static_cast<int64_t>(map.size());
    }

    // What undoes changes: the record a patch replaced, the number of records added to each map
    // since the entry began (consecutive adds share one entry), or the whole maps as they stood
    // before a removal. Records sit behind a pointer so that an entry stays a few words.
    template <class ID, class Record>
    struct Undo {
        ID id;
        std::unique_ptr<Record> before;
    };
    struct Added {
        std::array<std::uint32_t, kindCount> counts{};
    };
    using JournalEntry =
        std::variant<Undo<VertexID, Vertex>, Undo<EdgeID, Edge>, Undo<CoedgeID, Coedge>, Undo<LoopID, Loop>,
                     Undo<FaceID, Face>, Undo<ShellID, Shell>, Undo<ShapeID, Shape>, Undo<SurfaceID, Surface>,
                     Undo<CurveID, Curve>, Undo<Pcurve2DID, Pcurve2D>, Added, std::unique_ptr<BRepMaps>>;
    FreshMarks freshMarks() const;

    // Every write to the maps goes through these. `put` stores a record under its identifier (a new
    // one last, an existing one in place) and journals what it replaced while a transaction is open.
    // `erase` drops one unjournalled: removeShape, its one user, journals the whole maps first.
    template <class ID, class Record>
    void put(IDMap<ID, Record>& map, const HashedKey<ID>& key, Record record);
    template <class ID, class Record>
    void put(IDMap<ID, Record>& map, const ID& id, Record record) {
        put(map, IDMap<ID, Record>::hashed(id), std::move(record));
    }
    template <class ID, class Record>
    void erase(IDMap<ID, Record>& map, const ID& id);
    // The write of a record already there, with the search indexes and the notes of oriented
    // faces kept in step; shared by put and the undo.
    template <class ID, class Record>
    void write(IDMap<ID, Record>& map, const ID& id, Record record);
    void journalWholeMaps();
    // Stores the record that `make` builds around a fresh identifier, and returns the identifier.
    template <class ID, class Record, class Make>
    ID storeFresh(IDMap<ID, Record>& map, Make&& make);
    // Undoes the journal's entries after the first `mark`, newest first.
    void rollBack(std::size_t mark) noexcept;

    BRepMaps maps_;
    // The identifier the next fresh record of each kind will get. It is drawn one record ahead so
    // that its place in the map's table can be fetched into the cache while the builder works on
    // other things: in a store of a million records every table is far larger than the cache, and
    // the miss of a fresh key was most of what a body cost over its cost in an empty store. Each is
    // handed out once; the store is not copyable, so no two stores share one. Each is kept with
    // its hash, worked out for the prefetch and used again when the record is stored.
    std::tuple<std::optional<HashedKey<VertexID>>, std::optional<HashedKey<EdgeID>>,
               std::optional<HashedKey<CoedgeID>>, std::optional<HashedKey<LoopID>>,
               std::optional<HashedKey<FaceID>>, std::optional<HashedKey<ShellID>>,
               std::optional<HashedKey<ShapeID>>, std::optional<HashedKey<SurfaceID>>,
               std::optional<HashedKey<CurveID>>, std::optional<HashedKey<Pcurve2DID>>>
        nextFreshIDs_;
    double tolerance_;
    // Built by the first search of each kind, so even the const searches change it.
    mutable detail::BRepSearchIndex index_;
    // What removeShape decides by: kept as coedges and faces are added to a store made empty, and
    // otherwise counted by the first removal and brought up to date by the next.
    detail::BRepUseCounts useCounts_;
    std::vector<JournalEntry> journal_;
    int openTransactions_ = 0;
    // The innermost open transaction's marks; null when none is open.
    const FreshMarks* freshMarks_ = nullptr;
    std::unordered_set<FaceID, SaltedIDHash> orientedFaces_;
};

namespace detail {

// The record under the identifier, or the not-found case; the reference lives as long as the map
// is unchanged.
template <class ID, class Record>
const Record& requireRecord(const IDMap<ID, Record>& map, const ID& id) {
    if (const Record* record = map.find(id)) return *record;
    throw DocumentError(DocumentError::NotFound<ID>{id});
}

// The geometry of an edge's curve record and of a face's surface record, failing at the first
// identifier that does not resolve.
inline NURBSCurve edgeCurveGeometry(const IDMap<EdgeID, Edge>& edges, const IDMap<CurveID, Curve>& curves,
                                    const EdgeID& edge) {
    return requireRecord(curves, requireRecord(edges, edge).curve).geometry;
}
inline NURBSSurface faceSurfaceGeometry(const IDMap<FaceID, Face>& faces,
                                        const IDMap<SurfaceID, Surface>& surfaces, const FaceID& face) {
    return requireRecord(surfaces, requireRecord(faces, face).surface).geometry;
}

}  // namespace detail

}  // namespace zintrel
