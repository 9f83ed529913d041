// Mate references resolved into planes and cylinders from the document model, placed into frames,
// and the picking test of surfaces for mate kinds.
#include <cmath>
#include <string>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Document/ProfileCurves.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"
#include "ZintrelCore/Solver/internal/MateGeometry.hpp"

namespace zintrel {
namespace {

using DOdi::FaceSelector;
using DOdi::GeometricReference;
using DOdi::PartV1_0;

// Radii at or below it count as lying on the revolve axis.
constexpr double onAxisRadius = 1e-10;

// The first eight characters of the id's text keep the log lines short; they serve reading only,
// and no lookup uses them.
std::string id8(const UUID& id) { return id.uuidString().substr(0, 8); }

// The case name is looked up by the enumerator's numeric value, so caseNames has to list the names
// in the same order as Kind. Only a side selector prints its index, since that is the one kind
// here that an index tells apart.
std::string selectorText(const FaceSelector& selector) {
    std::string text(FaceSelector::caseNames[static_cast<std::size_t>(selector.kind())]);
    if (selector.kind() == FaceSelector::Kind::extrudeSide) text += "(index: " + std::to_string(selector.index()) + ")";
    return text;
}

// Writes the line and nothing more: the caller still has to return its own empty result.
void fail(const std::string& text) { PlatformLog::console("[ResolveGeom] FAIL: " + text); }

const DOdi::Sketch* firstSketch(const PartV1_0& part, const UUID& id) { return part.sketch(id); }

// A side's plane: through the hint's chord midpoint, its normal the chord direction crossed with the
// sketch normal (outward for a loop running counterclockwise about it, so for boundaries and for
// holes as evaluation orients them).
ResolvedGeometry sidePlane(const CurveElementType::Line& line, Vec3d n) {
    // Worked case: a line from (0,0,0) to (2,0,0) with n = (0,0,1) gives d = (1,0,0), normal d × n
    // = (0,-1,0) and point (1,0,0), the outward side of a counterclockwise loop's bottom edge. A
    // chord of zero length, or one parallel to n, yields a zero normal instead of a division by
    // zero.
    const Vec3d chord = line.end - line.start;
    const double l = length(chord);
    const Vec3d d = l > 0 ? chord / l : Vec3d{};
    const Vec3d c = cross(d, n);
    const double cl = length(c);
    return ResolvedGeometry::Plane{(line.start + line.end) / 2.0, cl > 0 ? c / cl : Vec3d{}};
}

// Top and bottom follow from the sketch plane and the height alone, while a side also needs the
// cached profile of the extrude. The result is in the part's own frame. Every nullopt from here
// becomes a failure line in resolveGeometry.
std::optional<ResolvedGeometry> resolveExtrudeFace(const DOdi::Extrude& extrude, const FaceSelector& selector,
                                                   const PartV1_0& part) {
    const DOdi::Sketch* sketch = firstSketch(part, extrude.sketchId);
    if (sketch == nullptr) return std::nullopt;
    const Vec3d o = sketch->plane.origin;
    const Vec3d n = sketch->plane.normal;
    switch (selector.kind()) {
        case FaceSelector::Kind::extrudeTop:
            // With origin (0,0,0), normal (0,0,1) and height 5 the top passes through (0,0,5)
            // facing (0,0,1), and the bottom through the origin facing (0,0,-1).
            return ResolvedGeometry::Plane{o + n * extrude.height, n};
        case FaceSelector::Kind::extrudeBottom:
            return ResolvedGeometry::Plane{o, -n};
        case FaceSelector::Kind::extrudeSide:
            break;
        default:
            return std::nullopt;
    }
    const auto* entry = part.cache.profile(extrude.id());
    // A negative index has to be refused here, because the range check further down casts it to an
    // unsigned type.
    if (entry == nullptr || selector.index() < 0) return std::nullopt;
    std::vector<CurveElementType> hints;
    if (!entry->boundaryProfiles.empty()) {
        if (const auto boundary = DOdi::boundaryCurveHints(*sketch, entry->boundaryProfiles.front()))
            hints = *boundary;
    }
    // Side indices run through the boundary's hints first and then through the holes' in order:
    // with four boundary hints, index 4 is the first hint of the first hole. Changing this order
    // would make stored selectors point at other faces.
    for (const auto& hole : DOdi::holeCurveHints(*sketch, entry->holeProfiles)) hints.insert(hints.end(), hole.begin(), hole.end());
    if (static_cast<std::uint64_t>(selector.index()) >= hints.size()) return std::nullopt;
    const CurveElementType& hint = hints[static_cast<std::size_t>(selector.index())];
    // An arc swept along the sketch normal is a cylinder around that normal, so the arc's centre
    // and radius carry over unchanged.
    if (const auto* arc = hint.arc()) return ResolvedGeometry::Cylinder{arc->center, n, arc->radius};
    return sidePlane(*hint.line(), n);
}

// The end faces need just the axis, the outer and inner faces also the sketch and the cached
// boundary. Only the first boundary profile is measured, and the direction d must be a unit vector
// for the distances below to be true lengths.
std::optional<ResolvedGeometry> resolveRevolveFace(const DOdi::Revolve& revolve, const FaceSelector& selector,
                                                   const PartV1_0& part) {
    const Vec3d a0 = revolve.axis.origin;
    const Vec3d d = revolve.axis.direction;
    switch (selector.kind()) {
        case FaceSelector::Kind::revolveTop:
            return ResolvedGeometry::Plane{a0, d};
        case FaceSelector::Kind::revolveBottom:
            return ResolvedGeometry::Plane{a0, -d};
        case FaceSelector::Kind::revolveOuter:
        case FaceSelector::Kind::revolveInner:
            break;
        default:
            return std::nullopt;
    }
    const DOdi::Sketch* sketch = firstSketch(part, revolve.sketchId);
    const auto* entry = part.cache.profile(revolve.id());
    if (sketch == nullptr || entry == nullptr || entry->boundaryProfiles.empty() ||
        entry->boundaryProfiles.front().segments.empty())
        return std::nullopt;
    // Each segment's distance from the axis, at its chord midpoint (a circle's centre).
    std::optional<double> outer;
    // Stays empty when no segment is clear of the axis, so an inner selector on such a profile
    // resolves to nothing.
    std::optional<double> inner;
    for (const auto& segment : entry->boundaryProfiles.front().segments) {
        const Vec2d m = segment.isCircle() ? segment.center() : (segment.start() + segment.end()) / 2.0;
        const Vec3d v = sketch->plane.point(m) - a0;
        // Taking away the part of v that runs along d leaves the perpendicular from the axis,
        // whose length is the radius. For segment midpoints 2, 3.5, 5 and 3.5 from the axis, outer
        // becomes 5 and inner 2.
        const double r = length(v - dot(v, d) * d);
        if (!outer || r > *outer) outer = r;
        if (r > onAxisRadius && (!inner || r < *inner)) inner = r;
    }
    const std::optional<double> radius = selector.kind() == FaceSelector::Kind::revolveOuter ? outer : inner;
    // The outer radius is collected without the on-axis test, so it is checked here. The negated
    // comparison also turns away a NaN radius.
    if (!radius || !(*radius > onAxisRadius)) return std::nullopt;
    return ResolvedGeometry::Cylinder{a0, d, *radius};
}

// The part a reference's entry shows, writing the failure line when the path or entry is missing.
std::optional<const PartV1_0*> partOf(const GeometricReference& reference, const DOdi::Assembly& assembly) {
    if (!reference.componentPath.empty()) {
        const auto resolved = assembly.resolveComponentPath(reference);
        if (resolved) return resolved->part;
        std::string path = "[";
        for (std::size_t i = 0; i < reference.componentPath.size(); ++i)
            path += (i > 0 ? ", \"" : "\"") + id8(reference.componentPath[i]) + "\"";
        fail("componentPath resolution failed for entry " + id8(reference.entryId) + " path=" + path + "]");
        return std::nullopt;
    }
    // An empty component path means the entry sits directly in this assembly, so entryId is looked
    // up at the top level.
    const DOdi::AssemblyEntry* entry = assembly.entry(reference.entryId);
    if (entry == nullptr) {
        fail("entry " + id8(reference.entryId) + " not found in " + std::to_string(assembly.entries.size()) +
             " entries");
        return std::nullopt;
    }
    // The returned pointer aims into the assembly itself, here and for shared parts below, so it
    // must not outlive the assembly or a change to its entries.
    if (const auto* inlinePart = std::get_if<DOdi::InlinePart>(&entry->kind)) return &inlinePart->part;
    if (const auto* instance = std::get_if<DOdi::PartInstance>(&entry->kind)) {
        const auto shared = assembly.sharedParts.find(instance->partId);
        if (shared != assembly.sharedParts.end()) return &shared->second;
    }
    // An optional that holds a null pointer differs from nullopt: the entry exists but shows no
    // part, for instance an instance whose partId is not among the shared parts. No line has been
    // written yet for this case, so resolveGeometry writes it.
    return static_cast<const PartV1_0*>(nullptr);
}

}  // namespace

// Relies on both alternatives having a field called point; another surface kind would need one
// too.
Vec3d ResolvedGeometry::point() const {
    return std::visit([](const auto& surface) { return surface.point; }, value_);
}

Vec3d ResolvedGeometry::direction() const {
    return std::visit(Overloaded{[](const Plane& p) { return p.normal; }, [](const Cylinder& c) { return c.axis; }},
                      value_);
}

// Points are turned and then shifted, directions are only turned, and the radius is kept since a
// rigid move cannot change it. The rotation must be of unit length, otherwise applyQuaternion
// would also distort lengths.
ResolvedGeometry ResolvedGeometry::transformed(const DOdi::EntryTransform& transform) const {
    if (transform == DOdi::EntryTransform::identity) return *this;
    const auto place = [&](Vec3d p) { return mategeometry::applyQuaternion(transform.rotation, p) + transform.position; };
    const auto turn = [&](Vec3d v) { return mategeometry::applyQuaternion(transform.rotation, v); };
    return std::visit(Overloaded{[&](const Plane& p) { return ResolvedGeometry(Plane{place(p.point), turn(p.normal)}); },
                                 [&](const Cylinder& c) {
                                     return ResolvedGeometry(Cylinder{place(c.point), turn(c.axis), c.radius});
                                 }},
                      value_);
}

// Yields the surface in the frame of the part that owns the face, with no entry placement applied;
// callers place it themselves with transformed. Each way of failing writes one log line, either in
// partOf or here.
std::optional<ResolvedGeometry> AssemblyMateBridge::resolveGeometry(const GeometricReference& reference,
                                                                    const DOdi::Assembly& assembly) {
    const auto part = partOf(reference, assembly);
    if (!part) return std::nullopt;
    // The outer optional was tested above; this is the inner null, an entry without a part.
    if (*part == nullptr) {
        fail("no part for entry " + id8(reference.entryId));
        return std::nullopt;
    }
    const DOdi::Feature* feature = (*part)->feature(reference.featureId);
    if (feature == nullptr) {
        fail("feature " + id8(reference.featureId) + " not found in " + std::to_string((*part)->features.size()) +
             " features for entry " + id8(reference.entryId));
        return std::nullopt;
    }
    if (const auto* extrude = feature->extrude()) {
        auto resolved = resolveExtrudeFace(*extrude, reference.faceSelector, **part);
        if (!resolved)
            fail("resolveExtrudeFace returned nil for selector=" + selectorText(reference.faceSelector) +
                 " extrude=" + id8(extrude->id()));
        return resolved;
    }
    if (const auto* revolve = feature->revolve()) {
        auto resolved = resolveRevolveFace(*revolve, reference.faceSelector, **part);
        if (!resolved) fail("resolveRevolveFace returned nil for selector=" + selectorText(reference.faceSelector));
        return resolved;
    }
    fail("reference points to a sketch feature (not extrude/revolve)");
    return std::nullopt;
}

// Judges one slot at a time. The other slot's surface matters for tangent alone, where it may
// still be empty because nothing has been picked there yet.
bool isValidSurfaceForMate(const AnalyticSurfaceKind& surfaceKind, DOdi::MateKind mateKind,
                           const std::optional<AnalyticSurfaceKind>& otherSlotSurfaceKind) {
    const auto isPlane = [](const AnalyticSurfaceKind& k) {
        return std::holds_alternative<AnalyticSurfaceKind::Plane>(k.value());
    };
    const bool plane = isPlane(surfaceKind);
    const bool cylinder = std::holds_alternative<AnalyticSurfaceKind::Cylinder>(surfaceKind.value());
    const bool cone = std::holds_alternative<AnalyticSurfaceKind::Cone>(surfaceKind.value());
    switch (mateKind) {
        case DOdi::MateKind::coincident:
            return plane;
        case DOdi::MateKind::coaxial:
            return cylinder || cone;
        case DOdi::MateKind::angle:
        case DOdi::MateKind::parallel:
        case DOdi::MateKind::perpendicular:
            return plane || cylinder;
        case DOdi::MateKind::tangent:
            // Two planes cannot be tangent, so a plane is refused once the other slot holds a
            // plane. With the other slot empty or holding something else it is accepted.
            return cylinder || (plane && !(otherSlotSurfaceKind && isPlane(*otherSlotSurfaceKind)));
        case DOdi::MateKind::lock:
            // A lock holds the entry's whole pose and takes no geometry from the face, so any
            // surface will do to name the entry.
            return true;
    }
    return false;
}

namespace mategeometry {

// Rotates v by the unit quaternion q without building a matrix, in the same form as
// MateEquations::transformDirection, so placed constants and body expressions agree. A quarter
// turn about z, q = (0,0,0.7071,0.7071), on (1,0,0) gives t = (0,0.7071,0) and s = (-0.5,0,0),
// hence (0,1,0).
Vec3d applyQuaternion(const Vec4d& q, Vec3d v) {
    const Vec3d u{q.x, q.y, q.z};
    const Vec3d t = cross(u, v);
    const Vec3d s = cross(u, t);
    const double w = q.w;
    return {v.x + 2 * (w * t.x + s.x), v.y + 2 * (w * t.y + s.y), v.z + 2 * (w * t.z + s.z)};
}

// The solve moves top-level entries only, so a face deep inside a sub-assembly counts as belonging
// to the path's first entry. The result refers into the argument, which has to stay alive while it
// is used.
const UUID& topLevelEntry(const GeometricReference& reference) {
    return reference.componentPath.empty() ? reference.entryId : reference.componentPath.front();
}

// The placement of the referenced entry inside its top-level entry: identity for a direct entry,
// nullopt when the path does not start at a sub-assembly.
std::optional<DOdi::EntryTransform> internalTransform(const GeometricReference& reference,
                                                      const DOdi::Assembly& assembly) {
    if (reference.componentPath.empty()) return DOdi::EntryTransform::identity;
    const DOdi::AssemblyEntry* first = assembly.entry(reference.componentPath.front());
    const DOdi::Assembly* sub = first ? first->subAssembly() : nullptr;
    if (sub == nullptr) return std::nullopt;
    // The first path element is the sub-assembly already entered, so only the remaining elements
    // are handed on to it.
    const std::vector<UUID> rest(reference.componentPath.begin() + 1, reference.componentPath.end());
    return sub->composeWorldTransform(rest, reference.entryId);
}

// Reads the top-level placement from the caller's map and not from the assembly, so that moves
// made during pre-alignment are seen. An entry missing from the map stands at identity, and an
// absent internal transform leaves the top-level placement alone.
DOdi::EntryTransform worldTransformForRef(const GeometricReference& reference, const DOdi::Assembly& assembly,
                                          const std::map<UUID, DOdi::EntryTransform>& currentTransforms) {
    const auto current = currentTransforms.find(topLevelEntry(reference));
    const DOdi::EntryTransform base =
        current == currentTransforms.end() ? DOdi::EntryTransform::identity : current->second;
    const auto internal = internalTransform(reference, assembly);
    if (internal && !(*internal == DOdi::EntryTransform::identity)) return base.composed(*internal);
    return base;
}

}  // namespace mategeometry
}  // namespace zintrel
