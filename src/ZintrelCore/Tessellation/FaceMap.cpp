// The map from an evaluated part's B-rep faces to the features that made them, rebuilt from the
// faces' analytic hints: the solid builders keep no record of it, and face identities change with
// every evaluation while a mate must keep naming the same face.
#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Document/ProfileCurves.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Tessellation/HitTesting.hpp"

namespace zintrel::HitTesting {

namespace {

// Two directions are parallel (or opposite) above this absolute cosine.
constexpr double parallelCosine = 0.99;
// Positions closer than this (model units) are the same place.
constexpr double samePlace = 0.01;

struct ExtrudeCandidate {
    const DOdi::Extrude* extrude;
    const DOdi::Sketch* sketch;
    Vec3d normal;  // the sketch plane's, as stored
    Vec3d origin;
};

struct RevolveCandidate {
    const DOdi::Revolve* revolve;
};

// A side hint that describes the same curve: arcs about the same centre with the same radius
// (angles and turning direction not compared), or lines with the same start and the same end.
bool matches(const CurveElementType& hint, const CurveElementType& profile) {
    if (const auto* a = hint.arc()) {
        const auto* b = profile.arc();
        return b != nullptr && length(a->center - b->center) < samePlace &&
               std::abs(a->radius - b->radius) < samePlace;
    }
    const auto* b = profile.line();
    return b != nullptr && length(hint.line()->start - b->start) < samePlace &&
           length(hint.line()->end - b->end) < samePlace;
}

class FaceMapBuilder {
public:
    FaceMapBuilder(const BRepDataProvider& snapshot, const DOdi::PartV1_0& part)
        : snapshot_(snapshot), part_(part) {
        for (const DOdi::Feature& feature : part.features) {
            if (const DOdi::Extrude* extrude = feature.extrude()) {
                if (const DOdi::Sketch* sketch = part.sketch(extrude->sketchId))
                    extrudes_.push_back({extrude, sketch, sketch->plane.normal, sketch->plane.origin});
            } else if (const DOdi::Revolve* revolve = feature.revolve()) {
                if (part.sketch(revolve->sketchId) != nullptr) revolves_.push_back({revolve});
            }
        }
    }

    std::unordered_map<UUID, FeatureFace> build() {
        for (const auto& [faceID, face] : snapshot_.allFaces()) {
            std::optional<Surface> surface;
            try {
                surface = snapshot_.surface(face.surface);
            } catch (const DocumentError&) {
                continue;
            }
            if (!surface->geometryHint) continue;
            const UUID id = faceID.uuid();
            const auto& hint = surface->geometryHint->value();
            if (const auto* plane = std::get_if<SurfaceGeometry::Plane>(&hint))
                mapCap(id, face, *plane);
            else if (const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint))
                mapSide(id, *extruded);
            else
                mapRevolved(id, face, *surface, std::get<SurfaceGeometry::Revolved>(hint));
        }
        return std::move(map_);
    }

private:
    void insert(const UUID& face, const UUID& feature, DOdi::FaceSelector selector) {
        map_.emplace(face, FeatureFace{feature, selector});
        if (!extrudes_.empty() && feature == extrudes_.front().extrude->id() &&
            selector.kind() == DOdi::FaceSelector::Kind::extrudeSide)
            ++firstExtrudeSides_;
    }

    // A cap at an extrude's top or bottom, else one on a revolve's axis.
    void mapCap(const UUID& face, const Face& record, const SurfaceGeometry::Plane& plane) {
        for (const ExtrudeCandidate& c : extrudes_) {
            if (length(plane.origin - (c.origin + c.extrude->height * c.normal)) < samePlace) {
                insert(face, c.extrude->id(), DOdi::FaceSelector::extrudeTop());
                return;
            }
            if (length(plane.origin - c.origin) < samePlace) {
                insert(face, c.extrude->id(), DOdi::FaceSelector::extrudeBottom());
                return;
            }
        }
        for (const RevolveCandidate& c : revolves_) {
            // Measured from the axis itself: the stored direction need not be a unit vector, and
            // one of no length has no axis.
            const Vec3d d = normalize(c.revolve->axis.direction);
            if (d == Vec3d()) continue;
            const Vec3d v = plane.origin - c.revolve->axis.origin;
            if (length(v - d * dot(v, d)) < samePlace) {
                insert(face, c.revolve->id(),
                       record.isForward ? DOdi::FaceSelector::revolveTop()
                                        : DOdi::FaceSelector::revolveBottom());
                return;
            }
        }
    }

    // The index of the side whose hint matches the profile among the extrude's boundary hints and
    // then its holes' hints, or nothing.
    std::optional<int64_t> sideIndex(const ExtrudeCandidate& c, const CurveElementType& profile) const {
        const DOdi::DocCache::CachedFeatureProfile* profiles = part_.cache.profile(c.extrude->id());
        if (profiles == nullptr) return std::nullopt;
        int64_t offset = 0;
        if (!profiles->boundaryProfiles.empty()) {
            if (const auto hints = DOdi::boundaryCurveHints(*c.sketch, profiles->boundaryProfiles[0])) {
                for (std::size_t j = 0; j < hints->size(); ++j)
                    if (matches((*hints)[j], profile)) return static_cast<int64_t>(j);
                offset = static_cast<int64_t>(hints->size());
            }
        }
        for (const std::vector<CurveElementType>& hole :
             DOdi::holeCurveHints(*c.sketch, profiles->holeProfiles)) {
            for (std::size_t k = 0; k < hole.size(); ++k)
                if (matches(hole[k], profile)) return offset + static_cast<int64_t>(k);
            offset += static_cast<int64_t>(hole.size());
        }
        return std::nullopt;
    }

    // A side of the extrude whose direction and profile it shares; otherwise the next side index of
    // the first extrude.
    void mapSide(const UUID& face, const SurfaceGeometry::Extruded& extruded) {
        const Vec3d direction = normalize(extruded.direction);
        for (const ExtrudeCandidate& c : extrudes_) {
            if (!(std::abs(dot(direction, normalize(c.extrude->height * c.normal))) > parallelCosine))
                continue;
            if (const std::optional<int64_t> index = sideIndex(c, extruded.profile)) {
                insert(face, c.extrude->id(), DOdi::FaceSelector::extrudeSide(*index));
                return;
            }
        }
        if (!extrudes_.empty())
            insert(face, extrudes_.front().extrude->id(),
                   DOdi::FaceSelector::extrudeSide(firstExtrudeSides_));
    }

    // A cylinder or cone about a revolve's axis; revolved arcs (spheres, tori) and rings stay out.
    // Outer or inner is where the face looks, away from the axis or towards it: a revolved profile
    // runs up one wall and down the other, so both walls of a tube come out forward and the face's
    // flag alone cannot tell them apart.
    void mapRevolved(const UUID& face, const Face& record, const Surface& surface,
                     const SurfaceGeometry::Revolved& revolved) {
        const AnalyticSurfaceKind kind = classifySurface(surface.geometryHint);
        if (!std::holds_alternative<AnalyticSurfaceKind::Cylinder>(kind.value()) &&
            !std::holds_alternative<AnalyticSurfaceKind::Cone>(kind.value()))
            return;
        const Vec3d axis = normalize(revolved.axis.direction);
        for (const RevolveCandidate& c : revolves_) {
            if (std::abs(dot(axis, normalize(c.revolve->axis.direction))) > parallelCosine &&
                length(revolved.axis.origin - c.revolve->axis.origin) < samePlace) {
                insert(face, c.revolve->id(),
                       looksAwayFromAxis(record, surface.geometry, AxisFrame(revolved.axis))
                           ? DOdi::FaceSelector::revolveOuter()
                           : DOdi::FaceSelector::revolveInner());
                return;
            }
        }
    }

    // Whether the face's outward normal, in the middle of its surface, points away from the axis.
    static bool looksAwayFromAxis(const Face& record, const NURBSSurface& surface, const AxisFrame& axis) {
        const double u = (surface.parameterRangeU().lower + surface.parameterRangeU().upper) / 2;
        const double v = (surface.parameterRangeV().lower + surface.parameterRangeV().upper) / 2;
        const NURBSSurface::PointAndNormal middle = surface.pointAndNormal(u, v);
        const Vec3d outward = record.isForward ? middle.normal : -middle.normal;
        return dot(outward, axis.radial(middle.point)) > 0;
    }

    const BRepDataProvider& snapshot_;
    const DOdi::PartV1_0& part_;
    std::vector<ExtrudeCandidate> extrudes_;
    std::vector<RevolveCandidate> revolves_;
    std::unordered_map<UUID, FeatureFace> map_;
    int64_t firstExtrudeSides_ = 0;  // sides of the first extrude mapped so far
};

}  // namespace

std::unordered_map<UUID, FeatureFace> buildFaceMap(const BRepDataProvider& snapshot,
                                                   const DOdi::PartV1_0& part) {
    return FaceMapBuilder(snapshot, part).build();
}

}  // namespace zintrel::HitTesting
