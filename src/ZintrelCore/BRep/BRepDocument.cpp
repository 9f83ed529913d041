// The B-rep store: look-ups, reference-tested adds, near-duplicate searches, patches and snapshots,
// and the store's error with its descriptions.
#include "ZintrelCore/BRep/BRepDocument.hpp"

#include <span>
#include <type_traits>
#include <utility>

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {
namespace {

std::string capitalised(std::string_view word) {
    std::string text(word);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

template <class Kind>
std::string describe(const DocumentError::NotFound<BRepID<Kind>>& e) {
    return "DocumentError." + std::string(Kind::name) + "NotFound(" + e.id.description() + ")";
}

template <class Kind>
std::string describe(const DocumentError::Invalid<BRepID<Kind>>& e) {
    return "DocumentError.invalid" + capitalised(Kind::name) + "(reason: \"" + e.reason + "\")";
}

// The reason an add or patch gives for a reference that does not resolve: the word naming the
// reference ("Start vertex "), the printed identifier and " not found".
template <class ID>
std::string notFoundReason(std::string_view word, const ID& id) {
    return std::string(word) + id.description() + " not found";
}

// Throws the invalid case of the record kind Made when the map lacks the identifier. The record
// referred to is mostly the one stored last (a coedge's pcurve, an edge's curve, a face's surface):
// that is seen at the map's end before the map is searched.
template <class Made, class ID, class Record>
void requireReference(const IDMap<ID, Record>& map, const ID& id, std::string_view word) {
    if (map.endsWith(std::span(&id, 1))) return;
    if (!map.contains(id)) throw DocumentError(DocumentError::Invalid<Made>{notFoundReason(word, id)});
}

// The same, answering where the record stands in its map (IDMap::position), which the counts of
// uses keep by.
template <class Made, class ID, class Record>
std::size_t referencePosition(const IDMap<ID, Record>& map, const ID& id, std::string_view word) {
    if (map.endsWith(std::span(&id, 1))) return map.nextPosition() - 1;
    const std::optional<std::size_t> position = map.position(id);
    if (!position) throw DocumentError(DocumentError::Invalid<Made>{notFoundReason(word, id)});
    return *position;
}

// The same for each identifier in turn, all of them at once when they are the map's last records
// in this order (the coedges of a loop, the hole loops of a face, just made).
template <class Made, class ID, class Record>
void requireReferences(const IDMap<ID, Record>& map, const std::vector<ID>& ids, std::string_view word) {
    if (map.endsWith(ids)) return;
    for (const ID& id : ids) {
        if (!map.contains(id)) throw DocumentError(DocumentError::Invalid<Made>{notFoundReason(word, id)});
    }
}

}  // namespace

DocumentError::DocumentError(Case c)
    : ZintrelError(std::visit([](const auto& e) { return describe(e); }, c)), value_(std::move(c)) {}

BRepDocument::BRepDocument(double tolerance) : tolerance_(tolerance) {
    // Nothing stored yet: every coedge and face is counted as it comes.
    useCounts_.start();
}

BRepDocument::~BRepDocument() = default;

// ---- Writes and their journal --------------------------------------------------------------------

namespace {

template <class ID>
auto& mapOf(BRepMaps& maps) {
    if constexpr (std::is_same_v<ID, VertexID>) return maps.vertices;
    else if constexpr (std::is_same_v<ID, EdgeID>) return maps.edges;
    else if constexpr (std::is_same_v<ID, CoedgeID>) return maps.coedges;
    else if constexpr (std::is_same_v<ID, LoopID>) return maps.loops;
    else if constexpr (std::is_same_v<ID, FaceID>) return maps.faces;
    else if constexpr (std::is_same_v<ID, ShellID>) return maps.shells;
    else if constexpr (std::is_same_v<ID, ShapeID>) return maps.shapes;
    else if constexpr (std::is_same_v<ID, SurfaceID>) return maps.surfaces;
    else if constexpr (std::is_same_v<ID, CurveID>) return maps.curves;
    else return maps.pcurves;
}

// The index of the map of records with identifiers ID, in BRepMaps order.
template <class ID>
constexpr std::size_t kindIndex() {
    if constexpr (std::is_same_v<ID, VertexID>) return 0;
    else if constexpr (std::is_same_v<ID, EdgeID>) return 1;
    else if constexpr (std::is_same_v<ID, CoedgeID>) return 2;
    else if constexpr (std::is_same_v<ID, LoopID>) return 3;
    else if constexpr (std::is_same_v<ID, FaceID>) return 4;
    else if constexpr (std::is_same_v<ID, ShellID>) return 5;
    else if constexpr (std::is_same_v<ID, ShapeID>) return 6;
    else if constexpr (std::is_same_v<ID, SurfaceID>) return 7;
    else if constexpr (std::is_same_v<ID, CurveID>) return 8;
    else return 9;
}

// Calls f(map) for every map, in BRepMaps order.
template <class Maps, class F>
void forEachMap(Maps& maps, F&& f) {
    f(maps.vertices);
    f(maps.edges);
    f(maps.coedges);
    f(maps.loops);
    f(maps.faces);
    f(maps.shells);
    f(maps.shapes);
    f(maps.surfaces);
    f(maps.curves);
    f(maps.pcurves);
}

// The notes of faces whose loops need no turning rest on the face, its loops, their coedges'
// edges, directions and (u, v) curves, and those curves: a write of any of them (not of a coedge's
// partner alone) takes the notes that may rest on it.
template <class ID, class Record>
void forgetNotesOn(std::unordered_set<FaceID, SaltedIDHash>& notes, const IDMap<ID, Record>& map, const ID& id,
                   const Record* record) {
    if (notes.empty()) return;
    if constexpr (std::is_same_v<ID, FaceID>) {
        notes.erase(id);
    } else if constexpr (std::is_same_v<ID, CoedgeID>) {
        const Coedge* before = map.find(id);
        if (before && record) {
            Coedge relinked = *before;
            relinked.partner = record->partner;
            if (relinked == *record) return;
        }
        notes.clear();
    } else if constexpr (std::is_same_v<ID, LoopID> || std::is_same_v<ID, Pcurve2DID>) {
        notes.clear();
    }
}

}  // namespace

template <class ID, class Record>
void BRepDocument::write(IDMap<ID, Record>& map, const ID& id, Record record) {
    forgetNotesOn(orientedFaces_, map, id, &record);
    try {
        if constexpr (std::is_same_v<Record, Coedge> || std::is_same_v<Record, Face>) {
            if (const Record* before = map.find(id)) useCounts_.replacing(*before, record);
        }
        if (!index_.keeps<Record>()) {
            map.insertOrAssign(id, std::move(record));
            return;
        }
        if (const Record* before = map.find(id)) index_.removed(map, *before);
        map.insertOrAssign(id, std::move(record));
        index_.added(map, *map.find(id));
    } catch (...) {
        // An index or count that missed a change is made anew by the next search or removal.
        index_.clear();
        useCounts_.clear();
        throw;
    }
}

template <class ID, class Record>
void BRepDocument::put(IDMap<ID, Record>& map, const HashedKey<ID>& key, Record record) {
    const ID& id = key.key;
    // A key the map lacks (every fresh record) is stored from the one probe that finds it missing,
    // where asking for its position and then writing it probed the table twice, and an indexed
    // kind twice more. Room for the entry that counts the add is made before the write, which may
    // fail; the count grows once the record is in, and nothing between can throw.
    if (openTransactions_ > 0 && journal_.size() == journal_.capacity()) journal_.reserve(2 * journal_.size() + 16);
    const bool added = [&] {
        if (!index_.keeps<Record>()) return map.insertIfAbsent(key, record) != nullptr;
        try {
            const Record* stored = map.insertIfAbsent(key, record);
            if (stored) index_.added(map, *stored);
            return stored != nullptr;
        } catch (...) {
            // An index that missed a change is rebuilt by the next search.
            index_.clear();
            throw;
        }
    }();
    if (added) {
        if (openTransactions_ == 0) return;
        if (journal_.empty() || !std::holds_alternative<Added>(journal_.back())) journal_.emplace_back(Added{});
        ++std::get<Added>(journal_.back()).counts[kindIndex<ID>()];
        return;
    }
    if (openTransactions_ == 0) {
        write(map, id, std::move(record));
        return;
    }
    const std::optional<std::size_t> position = map.position(id);
    // A record added since the innermost transaction began goes with it when that is undone.
    if (*position < (*freshMarks_)[kindIndex<ID>()])
        journal_.push_back(Undo<ID, Record>{id, std::make_unique<Record>(*map.find(id))});
    // Should the write itself fail, undoing the entry restores what is still there.
    write(map, id, std::move(record));
}

template <class ID, class Record>
void BRepDocument::erase(IDMap<ID, Record>& map, const ID& id) {
    forgetNotesOn<ID, Record>(orientedFaces_, map, id, nullptr);
    if (index_.keeps<Record>()) {
        if (const Record* record = map.find(id)) index_.removed(map, *record);
    }
    map.erase(id);
}

// removeShape erases from every map.
template void BRepDocument::erase(IDMap<VertexID, Vertex>&, const VertexID&);
template void BRepDocument::erase(IDMap<EdgeID, Edge>&, const EdgeID&);
template void BRepDocument::erase(IDMap<CoedgeID, Coedge>&, const CoedgeID&);
template void BRepDocument::erase(IDMap<LoopID, Loop>&, const LoopID&);
template void BRepDocument::erase(IDMap<FaceID, Face>&, const FaceID&);
template void BRepDocument::erase(IDMap<ShellID, Shell>&, const ShellID&);
template void BRepDocument::erase(IDMap<ShapeID, Shape>&, const ShapeID&);
template void BRepDocument::erase(IDMap<SurfaceID, Surface>&, const SurfaceID&);
template void BRepDocument::erase(IDMap<CurveID, Curve>&, const CurveID&);
template void BRepDocument::erase(IDMap<Pcurve2DID, Pcurve2D>&, const Pcurve2DID&);

void BRepDocument::journalWholeMaps() {
    if (openTransactions_ > 0) journal_.emplace_back(std::make_unique<BRepMaps>(maps_));
}

BRepDocument::FreshMarks BRepDocument::freshMarks() const {
    FreshMarks marks{};
    std::size_t k = 0;
    forEachMap(maps_, [&](const auto& map) { marks[k++] = map.nextPosition(); });
    return marks;
}

void BRepDocument::rollBack(std::size_t mark) noexcept {
    // Undoing erases records a removal may have counted and puts back ones it withdrew.
    if (journal_.size() > mark) useCounts_.clear();
    while (journal_.size() > mark) {
        JournalEntry entry = std::move(journal_.back());
        journal_.pop_back();
        std::visit(Overloaded{
                       [&]<class ID, class Record>(Undo<ID, Record>& undo) {
                           write(mapOf<ID>(maps_), undo.id, std::move(*undo.before));
                       },
                       [&](const Added& added) {
                           // Each map's newest records are the ones added (later entries are undone).
                           std::size_t k = 0;
                           forEachMap(maps_, [&](auto& map) {
                               for (std::uint32_t n = added.counts[k]; n > 0 && map.lastKey(); --n) {
                                   const auto newest = *map.lastKey();  // a copy: the erase drops the entry
                                   erase(map, newest);
                               }
                               ++k;
                           });
                       },
                       [&](std::unique_ptr<BRepMaps>& before) {
                           maps_ = std::move(*before);
                           index_.clear();
                           orientedFaces_.clear();
                       },
                   },
                   entry);
    }
}

BRepDocument::Transaction::Transaction(BRepDocument& store)
    : store_(store), mark_(store.journal_.size()), fresh_(store.freshMarks()), enclosing_(store.freshMarks_) {
    // This transaction's adds are counted apart from the enclosing one's, so that undoing it alone
    // drops its own.
    store_.journal_.emplace_back(Added{});
    ++store_.openTransactions_;
    store_.freshMarks_ = &fresh_;
}

BRepDocument::Transaction::~Transaction() {
    if (!open_) return;
    store_.rollBack(mark_);
    end();
}

void BRepDocument::Transaction::commit() {
    if (!open_) return;
    open_ = false;
    end();
}

void BRepDocument::Transaction::end() noexcept {
    store_.freshMarks_ = enclosing_;
    // The outermost end ends the need to undo anything.
    if (--store_.openTransactions_ == 0) store_.journal_.clear();
}

template <class ID, class Record, class Make>
ID BRepDocument::storeFresh(IDMap<ID, Record>& map, Make&& make) {
    std::optional<HashedKey<ID>>& next = std::get<std::optional<HashedKey<ID>>>(nextFreshIDs_);
    const HashedKey<ID> key = next ? *next : IDMap<ID, Record>::hashed(ID::generate());
    next.reset();
    put(map, key, make(key.key));
    next = IDMap<ID, Record>::hashed(ID::generate());
    map.prefetch(*next);
    return key.key;
}

BRepDocument::BRepDocument(const BRepSnapshot& snapshot, double tolerance)
    : maps_(snapshot.maps()), tolerance_(tolerance) {}

// ---- Look-ups ----------------------------------------------------------------------------------

Vertex BRepDocument::vertex(const VertexID& id) const {
    return detail::requireRecord(maps_.vertices, id);
}
Edge BRepDocument::edge(const EdgeID& id) const {
    return detail::requireRecord(maps_.edges, id);
}
Coedge BRepDocument::coedge(const CoedgeID& id) const {
    return detail::requireRecord(maps_.coedges, id);
}
Loop BRepDocument::loop(const LoopID& id) const {
    return detail::requireRecord(maps_.loops, id);
}
Face BRepDocument::face(const FaceID& id) const {
    return detail::requireRecord(maps_.faces, id);
}
Shell BRepDocument::shell(const ShellID& id) const {
    return detail::requireRecord(maps_.shells, id);
}
Shape BRepDocument::shape(const ShapeID& id) const {
    return detail::requireRecord(maps_.shapes, id);
}
Surface BRepDocument::surface(const SurfaceID& id) const {
    return detail::requireRecord(maps_.surfaces, id);
}
Curve BRepDocument::curve(const CurveID& id) const {
    return detail::requireRecord(maps_.curves, id);
}
Pcurve2D BRepDocument::pcurve(const Pcurve2DID& id) const {
    return detail::requireRecord(maps_.pcurves, id);
}

NURBSCurve BRepDocument::curveGeometry(const EdgeID& edge) const {
    return detail::edgeCurveGeometry(maps_.edges, maps_.curves, edge);
}

NURBSCurve BRepDocument::curveGeometry(const CurveID& curve) const {
    return detail::requireRecord(maps_.curves, curve).geometry;
}

NURBSSurface BRepDocument::surfaceGeometry(const FaceID& face) const {
    return detail::faceSurfaceGeometry(maps_.faces, maps_.surfaces, face);
}

// ---- Adding ------------------------------------------------------------------------------------

SurfaceID BRepDocument::addSurface(NURBSSurface surface, std::optional<SurfaceGeometry> geometryHint) {
    return storeFresh(maps_.surfaces, [&](const SurfaceID& id) {
        return Surface{id, std::move(surface), std::move(geometryHint)};
    });
}

CurveID BRepDocument::addCurve(NURBSCurve curve, std::optional<CurveElementType> geometryHint) {
    return storeFresh(maps_.curves, [&](const CurveID& id) {
        return Curve{id, std::move(curve), std::move(geometryHint)};
    });
}

Pcurve2DID BRepDocument::addPcurve(NURBSCurve2D pcurve) {
    return storeFresh(maps_.pcurves, [&](const Pcurve2DID& id) { return Pcurve2D{id, std::move(pcurve)}; });
}

VertexID BRepDocument::addVertex(Vec3d position) {
    return storeFresh(maps_.vertices, [&](const VertexID& id) { return Vertex{id, position}; });
}

EdgeID BRepDocument::addEdge(const CurveID& curve, double tStart, double tEnd, const VertexID& startVertex,
                             const VertexID& endVertex) {
    requireReference<EdgeID>(maps_.curves, curve, "Curve ");
    requireReference<EdgeID>(maps_.vertices, startVertex, "Start vertex ");
    requireReference<EdgeID>(maps_.vertices, endVertex, "End vertex ");
    return storeFresh(
        maps_.edges, [&](const EdgeID& id) { return Edge{id, curve, tStart, tEnd, startVertex, endVertex}; });
}

CoedgeID BRepDocument::addCoedge(const EdgeID& edge, const Pcurve2DID& pcurve, bool isForward,
                                 const LoopID& loop, const std::optional<CoedgeID>& partner,
                                 SeamHint seamHint) {
    const std::optional<IDMap<EdgeID, Edge>::Located> edgeAt = maps_.edges.locate(edge);
    if (!edgeAt) throw DocumentError(DocumentError::InvalidCoedge{notFoundReason("Edge ", edge)});
    const std::size_t pcurveAt = referencePosition<CoedgeID>(maps_.pcurves, pcurve, "Pcurve ");
    const CoedgeID id = storeFresh(maps_.coedges, [&](const CoedgeID& fresh) {
        return Coedge{fresh, edge, pcurve, isForward, loop, partner, seamHint};
    });
    // The edge map is as it was: the record found above is still in place.
    useCounts_.addedCoedge(maps_, maps_.coedges.nextPosition() - 1, *edgeAt->value, edgeAt->position, pcurveAt);
    return id;
}

LoopID BRepDocument::addLoop(std::vector<CoedgeID> coedges, const FaceID& face, bool isOuter) {
    requireReferences<LoopID>(maps_.coedges, coedges, "Coedge ");
    return storeFresh(maps_.loops, [&](const LoopID& id) {
        return Loop{id, std::move(coedges), face, isOuter};
    });
}

LoopID BRepDocument::addLoop(const LoopID& id, std::vector<CoedgeID> coedges, const FaceID& face,
                             bool isOuter) {
    requireReferences<LoopID>(maps_.coedges, coedges, "Coedge ");
    put(maps_.loops, id, Loop{id, std::move(coedges), face, isOuter});
    return id;
}

LoopID BRepDocument::newLoopID() const {
    const LoopID id = LoopID::generate();
    maps_.loops.prefetch(id);
    return id;
}

FaceID BRepDocument::addFace(const SurfaceID& surface, const LoopID& outerLoop, std::vector<LoopID> holeLoops,
                             const ShellID& shell, bool isForward) {
    const std::size_t surfaceAt = referencePosition<FaceID>(maps_.surfaces, surface, "Surface ");
    requireReferences<FaceID>(maps_.loops, holeLoops, "Hole loop ");
    const FaceID id = storeFresh(maps_.faces, [&](const FaceID& fresh) {
        return Face{fresh, surface, outerLoop, std::move(holeLoops), shell, isForward};
    });
    useCounts_.addedFace(maps_, maps_.faces.nextPosition() - 1, surfaceAt);
    return id;
}

ShellID BRepDocument::addShell(std::vector<FaceID> faces, const ShapeID& shape, bool isOuter) {
    requireReferences<ShellID>(maps_.faces, faces, "Face ");
    return storeFresh(maps_.shells, [&](const ShellID& id) {
        return Shell{id, std::move(faces), shape, isOuter};
    });
}

ShapeID BRepDocument::addShape(std::vector<ShellID> shells) {
    requireReferences<ShapeID>(maps_.shells, shells, "Shell ");
    return storeFresh(maps_.shapes, [&](const ShapeID& id) { return Shape{id, std::move(shells)}; });
}

void BRepDocument::reserve(const Additions& additions) {
    const auto room = [](auto& map, std::size_t count) {
        if (count > 0) map.reserve(count);
    };
    room(maps_.vertices, additions.vertices);
    room(maps_.edges, additions.edges);
    room(maps_.coedges, additions.coedges);
    room(maps_.loops, additions.loops);
    room(maps_.faces, additions.faces);
    room(maps_.shells, additions.shells);
    room(maps_.shapes, additions.shapes);
    room(maps_.surfaces, additions.surfaces);
    room(maps_.curves, additions.curves);
    room(maps_.pcurves, additions.pcurves);
}

// ---- Near-duplicates ---------------------------------------------------------------------------

std::optional<VertexID> BRepDocument::findVertexNear(Vec3d point, double tolerance) const {
    return index_.findVertexNear(maps_.vertices, point, tolerance);
}

std::optional<VertexID> BRepDocument::findVertexAt(Vec3d point) const {
    return findVertexNear(point, coincidentVertexDistance);
}

VertexID BRepDocument::addOrReuseVertex(Vec3d position, double tolerance) {
    if (const std::optional<VertexID> found = findVertexNear(position, tolerance)) return *found;
    return addVertex(position);
}

std::optional<EdgeID> BRepDocument::findEdge(const VertexID& a, const VertexID& b) const {
    return index_.findEdge(maps_.edges, a, b);
}

BRepDocument::ReusedEdge BRepDocument::addOrReuseEdge(const CurveID& curve, double tStart, double tEnd,
                                                      const VertexID& startVertex,
                                                      const VertexID& endVertex) {
    if (const std::optional<EdgeID> found = findEdge(startVertex, endVertex)) {
        const Edge& edge = *maps_.edges.find(*found);
        return {*found, edge.startVertex == startVertex && edge.endVertex == endVertex};
    }
    return {addEdge(curve, tStart, tEnd, startVertex, endVertex), true};
}

std::optional<CurveID> BRepDocument::findCurve(const NURBSCurve& matching, double tolerance) const {
    return index_.findCurve(maps_.curves, matching, tolerance);
}

// ---- Patches -----------------------------------------------------------------------------------

void BRepDocument::setPartner(const CoedgeID& coedge, const CoedgeID& partner) {
    // The builder links every pair of coedges it has just made: the record is changed where it lies,
    // found once, instead of being read, looked up again for the journal and written back.
    const auto entry = index_.keeps<Coedge>() ? std::nullopt : maps_.coedges.findToChange(coedge);
    if (entry) {
        // As put: a record older than the innermost transaction comes back when it is undone.
        if (openTransactions_ > 0 && entry->position < (*freshMarks_)[kindIndex<CoedgeID>()])
            journal_.push_back(Undo<CoedgeID, Coedge>{coedge, std::make_unique<Coedge>(*entry->value)});
        entry->value->partner = partner;
        return;
    }
    Coedge patched = detail::requireRecord(maps_.coedges, coedge);
    patched.partner = partner;
    put(maps_.coedges, coedge, std::move(patched));
}

void BRepDocument::linkPartners(const CoedgeID& a, const CoedgeID& b) {
    setPartner(a, b);
    setPartner(b, a);
}

void BRepDocument::updateShell(const ShellID& shell, std::vector<FaceID> faces) {
    Shell patched = detail::requireRecord(maps_.shells, shell);
    patched.faces = std::move(faces);
    put(maps_.shells, shell, std::move(patched));
}

void BRepDocument::updateShape(const ShapeID& shape, std::vector<ShellID> shells) {
    Shape patched = detail::requireRecord(maps_.shapes, shape);
    patched.shells = std::move(shells);
    put(maps_.shapes, shape, std::move(patched));
}

void BRepDocument::updateFaceHoleLoops(const FaceID& face, std::vector<LoopID> holeLoops) {
    Face patched = detail::requireRecord(maps_.faces, face);
    requireReferences<FaceID>(maps_.loops, holeLoops, "Hole loop ");
    patched.holeLoops = std::move(holeLoops);
    put(maps_.faces, face, std::move(patched));
}

// ---- Snapshots ---------------------------------------------------------------------------------

BRepSnapshot BRepDocument::snapshot() const {
    return BRepSnapshot(maps_);
}

}  // namespace zintrel
