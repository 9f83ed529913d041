// The B-rep store: look-ups, reference-tested adds, near-duplicate searches, patches and snapshots,
// and the store's error with its descriptions.
#include "ZintrelCore/BRepDocument.hpp"

#include <utility>

namespace zintrel {
namespace {

// Changes just an ASCII a to z in first place, whatever the locale: "coedge" gives "Coedge", while
// an empty word or one that starts otherwise comes back as it was.
std::string capitalised(std::string_view word) {
    std::string text(word);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// One overload per kind of case; the error's constructor picks between them by the type of the
// alternative held.
template <class Kind>
std::string describe(const DocumentError::NotFound<BRepID<Kind>>& e) {
    return "DocumentError." + std::string(Kind::name) + "NotFound(" + e.id.description() + ")";
}

// The reason goes between the quotes as it stands, without escaping.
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

// Throws the invalid case of the record kind Made when the map lacks the identifier.
template <class Made, class ID, class Record>
void requireReference(const IDMap<ID, Record>& map, const ID& id, std::string_view word) {
    // Made is the kind being added or patched, not the kind that is missing, and has to be spelled
    // out at the call: an edge whose curve is absent throws Invalid<EdgeID> with a reason starting
    // "Curve ".
    if (!map.contains(id)) throw DocumentError(DocumentError::Invalid<Made>{notFoundReason(word, id)});
}

// Stops at the first identifier that does not resolve, so the error names that one alone. An empty
// list passes, and so does a list with repeats.
template <class Made, class ID, class Record>
void requireReferences(const IDMap<ID, Record>& map, const std::vector<ID>& ids, std::string_view word) {
    for (const ID& id : ids) requireReference<Made>(map, id, word);
}

// Fractions of a curve's own parameter range at which findCurve compares two curves.
constexpr int curveMatchSampleCount = 5;
// Goes with the sample count: k = 0 to 4 in steps of a quarter covers both ends of the range, so
// changing one constant means changing the other.
constexpr double curveMatchStepFraction = 0.25;

// For a range from 2 to 6 the step is 1 and the samples fall at 2, 3, 4, 5 and 6.
double curveMatchParameter(const ClosedRange& range, int k) {
    const double step = (range.upper - range.lower) * curveMatchStepFraction;
    return range.lower + k * step;
}

}  // namespace

// The base is initialised before the member, so the description is made from c while it is still
// whole; the move into value_ comes after.
DocumentError::DocumentError(Case c)
    : ZintrelError(std::visit([](const auto& e) { return describe(e); }, c)), value_(std::move(c)) {}

BRepDocument::BRepDocument(double tolerance) : tolerance_(tolerance) {}

// The records come in as the snapshot holds them, under the same identifiers and without the
// reference tests of the add functions. The tolerance is a separate argument because a snapshot is
// not given one.
BRepDocument::BRepDocument(const BRepSnapshot& snapshot, double tolerance)
    : vertices_(snapshot.vertices()),
      edges_(snapshot.edges()),
      coedges_(snapshot.coedges()),
      loops_(snapshot.loops()),
      faces_(snapshot.faces()),
      shells_(snapshot.shells()),
      shapes_(snapshot.shapes()),
      surfaces_(snapshot.surfaces()),
      curves_(snapshot.curves()),
      pcurves_(snapshot.pcurves()),
      tolerance_(tolerance) {}

// ---- Look-ups ----------------------------------------------------------------------------------

Vertex BRepDocument::vertex(const VertexID& id) const {
    // The look-ups return records by value: changing the result leaves the store alone, and a
    // change has to go through the patch functions.
    return detail::requireRecord(vertices_, id);
}
Edge BRepDocument::edge(const EdgeID& id) const {
    return detail::requireRecord(edges_, id);
}
Coedge BRepDocument::coedge(const CoedgeID& id) const {
    return detail::requireRecord(coedges_, id);
}
Loop BRepDocument::loop(const LoopID& id) const {
    return detail::requireRecord(loops_, id);
}
Face BRepDocument::face(const FaceID& id) const {
    return detail::requireRecord(faces_, id);
}
Shell BRepDocument::shell(const ShellID& id) const {
    return detail::requireRecord(shells_, id);
}
Shape BRepDocument::shape(const ShapeID& id) const {
    return detail::requireRecord(shapes_, id);
}
Surface BRepDocument::surface(const SurfaceID& id) const {
    return detail::requireRecord(surfaces_, id);
}
Curve BRepDocument::curve(const CurveID& id) const {
    return detail::requireRecord(curves_, id);
}
Pcurve2D BRepDocument::pcurve(const Pcurve2DID& id) const {
    return detail::requireRecord(pcurves_, id);
}

// An edge record holds just its curve's identifier, so both maps are needed to reach the geometry.
NURBSCurve BRepDocument::curveGeometry(const EdgeID& edge) const {
    return detail::edgeCurveGeometry(edges_, curves_, edge);
}

NURBSCurve BRepDocument::curveGeometry(const CurveID& curve) const {
    return detail::requireRecord(curves_, curve).geometry;
}

NURBSSurface BRepDocument::surfaceGeometry(const FaceID& face) const {
    return detail::faceSurfaceGeometry(faces_, surfaces_, face);
}

// ---- Adding ------------------------------------------------------------------------------------

SurfaceID BRepDocument::addSurface(NURBSSurface surface, std::optional<SurfaceGeometry> geometryHint) {
    const SurfaceID id = SurfaceID::generate();
    // The identifier is stored twice, as the map key and in the record, and the two must agree:
    // searches return the key, while holders of a record read the field.
    surfaces_.insertOrAssign(id, Surface{id, std::move(surface), std::move(geometryHint)});
    return id;
}

CurveID BRepDocument::addCurve(NURBSCurve curve, std::optional<CurveElementType> geometryHint) {
    const CurveID id = CurveID::generate();
    curves_.insertOrAssign(id, Curve{id, std::move(curve), std::move(geometryHint)});
    return id;
}

Pcurve2DID BRepDocument::addPcurve(NURBSCurve2D pcurve) {
    const Pcurve2DID id = Pcurve2DID::generate();
    pcurves_.insertOrAssign(id, Pcurve2D{id, std::move(pcurve)});
    return id;
}

// Makes a new vertex even where one already lies at the position; addOrReuseVertex is the call
// that merges.
VertexID BRepDocument::addVertex(Vec3d position) {
    const VertexID id = VertexID::generate();
    vertices_.insertOrAssign(id, Vertex{id, position});
    return id;
}

EdgeID BRepDocument::addEdge(const CurveID& curve, double tStart, double tEnd, const VertexID& startVertex,
                             const VertexID& endVertex) {
    // The tests come before the insertion, so a throw leaves the store unchanged, and their order
    // decides which missing reference is reported. The parameters are stored as given, without a
    // check against the curve's range.
    requireReference<EdgeID>(curves_, curve, "Curve ");
    requireReference<EdgeID>(vertices_, startVertex, "Start vertex ");
    requireReference<EdgeID>(vertices_, endVertex, "End vertex ");
    const EdgeID id = EdgeID::generate();
    edges_.insertOrAssign(id, Edge{id, curve, tStart, tEnd, startVertex, endVertex});
    return id;
}

// The loop is not tested because it cannot be there yet: addLoop demands that its coedges are
// already stored. The partner is taken as given too, and can be set later by linkPartners.
CoedgeID BRepDocument::addCoedge(const EdgeID& edge, const Pcurve2DID& pcurve, bool isForward,
                                 const LoopID& loop, const std::optional<CoedgeID>& partner,
                                 SeamHint seamHint) {
    requireReference<CoedgeID>(edges_, edge, "Edge ");
    requireReference<CoedgeID>(pcurves_, pcurve, "Pcurve ");
    const CoedgeID id = CoedgeID::generate();
    coedges_.insertOrAssign(id, Coedge{id, edge, pcurve, isForward, loop, partner, seamHint});
    return id;
}

// The identifier is made here, after the coedges were stored with a loop identifier of their own,
// and those records are not rewritten. Where the two must agree, use the overload that takes the
// identifier.
LoopID BRepDocument::addLoop(std::vector<CoedgeID> coedges, const FaceID& face, bool isOuter) {
    requireReferences<LoopID>(coedges_, coedges, "Coedge ");
    const LoopID id = LoopID::generate();
    loops_.insertOrAssign(id, Loop{id, std::move(coedges), face, isOuter});
    return id;
}

// For a loop whose identifier was chosen beforehand: generate it, pass it to addCoedge for the
// loop's coedges, then pass it here. A loop already stored under that identifier is replaced.
LoopID BRepDocument::addLoop(const LoopID& id, std::vector<CoedgeID> coedges, const FaceID& face,
                             bool isOuter) {
    requireReferences<LoopID>(coedges_, coedges, "Coedge ");
    loops_.insertOrAssign(id, Loop{id, std::move(coedges), face, isOuter});
    return id;
}

// The surface and hole loops must be stored first. The outer loop and the shell are recorded
// untested; the shell has to be, since addShell wants its faces in the store before it.
FaceID BRepDocument::addFace(const SurfaceID& surface, const LoopID& outerLoop, std::vector<LoopID> holeLoops,
                             const ShellID& shell, bool isForward) {
    requireReference<FaceID>(surfaces_, surface, "Surface ");
    requireReferences<FaceID>(loops_, holeLoops, "Hole loop ");
    const FaceID id = FaceID::generate();
    faces_.insertOrAssign(id, Face{id, surface, outerLoop, std::move(holeLoops), shell, isForward});
    return id;
}

// The shape is recorded untested, as addShape in turn needs its shells stored first.
ShellID BRepDocument::addShell(std::vector<FaceID> faces, const ShapeID& shape, bool isOuter) {
    requireReferences<ShellID>(faces_, faces, "Face ");
    const ShellID id = ShellID::generate();
    shells_.insertOrAssign(id, Shell{id, std::move(faces), shape, isOuter});
    return id;
}

// The last step of building from the bottom up; a shape refers to nothing above it, so every
// reference it holds is tested.
ShapeID BRepDocument::addShape(std::vector<ShellID> shells) {
    requireReferences<ShapeID>(shells_, shells, "Shell ");
    const ShapeID id = ShapeID::generate();
    shapes_.insertOrAssign(id, Shape{id, std::move(shells)});
    return id;
}

// ---- Near-duplicates ---------------------------------------------------------------------------

std::optional<VertexID> BRepDocument::findVertexNear(Vec3d point, double tolerance) const {
    // Returns the first match in the map's order, not the nearest: with vertices 0.3 and 0.1 away
    // and a tolerance of 0.5, either may be the answer. A tolerance of zero matches nothing, not
    // even the same point.
    for (const auto& [id, vertex] : vertices_) {
        // Strict: a vertex exactly at the tolerance is not near; a NaN distance never is.
        if (length(vertex.position - point) < tolerance) return id;
    }
    return std::nullopt;
}

// Uses the fixed coincidence distance, not the tolerance the store was made with.
std::optional<VertexID> BRepDocument::findVertexAt(Vec3d point) const {
    return findVertexNear(point, coincidentVertexDistance);
}

// A reused vertex keeps its own position, so the result depends on the order of calls. On a line
// with tolerance 1, adding 0, 0.8, 1.6 gives vertices at 0 and 1.6; adding 0.8 first gives one
// vertex for the three.
VertexID BRepDocument::addOrReuseVertex(Vec3d position, double tolerance) {
    if (const std::optional<VertexID> found = findVertexNear(position, tolerance)) return *found;
    return addVertex(position);
}

std::optional<EdgeID> BRepDocument::findEdge(const VertexID& a, const VertexID& b) const {
    // Matches in either direction and by end vertices alone: two arcs joining the same vertices
    // are not told apart. With a equal to b it finds an edge closed at that vertex.
    for (const auto& [id, edge] : edges_) {
        if ((edge.startVertex == a && edge.endVertex == b) || (edge.startVertex == b && edge.endVertex == a))
            return id;
    }
    return std::nullopt;
}

BRepDocument::ReusedEdge BRepDocument::addOrReuseEdge(const CurveID& curve, double tStart, double tEnd,
                                                      const VertexID& startVertex,
                                                      const VertexID& endVertex) {
    // On reuse the given curve and parameters are neither tested nor stored; the edge found keeps
    // its own.
    if (const std::optional<EdgeID> found = findEdge(startVertex, endVertex)) {
        // The dereference needs no test, as the identifier has just come from this same map.
        const Edge& edge = *edges_.find(*found);
        // The flag tells whether the stored edge runs the way asked: with A to B stored, asking
        // for B to A gives false. A closed edge gives true.
        return {*found, edge.startVertex == startVertex && edge.endVertex == endVertex};
    }
    return {addEdge(curve, tStart, tEnd, startVertex, endVertex), true};
}

// Compares points at equal fractions of the two ranges, so one line over 0 to 1 and over 0 to 10
// matches when both run at even speed. A line stored in the opposite direction fails at its ends,
// unless it is shorter than the tolerance.
std::optional<CurveID> BRepDocument::findCurve(const NURBSCurve& matching, double tolerance) const {
    const ClosedRange queryRange = matching.parameterRange();
    for (const auto& [id, curve] : curves_) {
        const ClosedRange storedRange = curve.geometry.parameterRange();
        bool matches = true;
        // The flag in the condition ends the sampling at the first pair too far apart, sparing the
        // remaining evaluations.
        for (int k = 0; k < curveMatchSampleCount && matches; ++k) {
            const Vec3d query = matching.point(curveMatchParameter(queryRange, k));
            const Vec3d stored = curve.geometry.point(curveMatchParameter(storedRange, k));
            matches = length(query - stored) < tolerance;
        }
        if (matches) return id;
    }
    return std::nullopt;
}

// ---- Patches -----------------------------------------------------------------------------------

void BRepDocument::setPartner(const CoedgeID& coedge, const CoedgeID& partner) {
    // Patches work on a copy that then replaces the record under the same key. The partner is
    // stored without a test, and its own link is left as it is.
    Coedge patched = detail::requireRecord(coedges_, coedge);
    patched.partner = partner;
    coedges_.insertOrAssign(coedge, std::move(patched));
}

// Writes the link on both sides. A coedge formerly partnered with a or b keeps its own link until
// it is patched itself.
void BRepDocument::linkPartners(const CoedgeID& a, const CoedgeID& b) {
    setPartner(a, b);
    setPartner(b, a);
}

// Replaces the whole list, so faces to be kept must be in it. The list is not tested against the
// store, and the shell named in the face records does not change.
void BRepDocument::updateShell(const ShellID& shell, std::vector<FaceID> faces) {
    Shell patched = detail::requireRecord(shells_, shell);
    patched.faces = std::move(faces);
    shells_.insertOrAssign(shell, std::move(patched));
}

// As with updateShell, the list given is the complete new one and is stored untested.
void BRepDocument::updateShape(const ShapeID& shape, std::vector<ShellID> shells) {
    Shape patched = detail::requireRecord(shapes_, shape);
    patched.shells = std::move(shells);
    shapes_.insertOrAssign(shape, std::move(patched));
}

void BRepDocument::updateFaceHoleLoops(const FaceID& face, std::vector<LoopID> holeLoops) {
    Face patched = detail::requireRecord(faces_, face);
    // Tested before the record is written, so a missing loop leaves the face with its former
    // holes.
    requireReferences<FaceID>(loops_, holeLoops, "Hole loop ");
    patched.holeLoops = std::move(holeLoops);
    faces_.insertOrAssign(face, std::move(patched));
}

// ---- Snapshots ---------------------------------------------------------------------------------

BRepSnapshot BRepDocument::snapshot() const {
    // The store's tolerance is not passed on; whoever restores a document from the snapshot
    // supplies one.
    return BRepSnapshot(vertices_, edges_, coedges_, loops_, faces_, shells_, shapes_, surfaces_, curves_,
                        pcurves_);
}

}  // namespace zintrel
