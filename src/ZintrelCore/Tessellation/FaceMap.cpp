// The map from an evaluated part's B-rep faces to the features that made them, rebuilt from the
// faces' analytic hints: the solid builders keep no record of it, and face identities change with
// every evaluation while a mate must keep naming the same face.
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Document/ProfileCurves.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Tessellation/HitTesting.hpp"

namespace zintrel::HitTesting {

namespace {

// Two directions are parallel (or opposite) above this absolute cosine.
constexpr double parallelCosine = 0.99;
// Positions closer than this (model units, for everyday parts; following the part's size beyond
// them, as modelScale says) are the same place. Where several features lie that close, the nearest
// is the face's: a thin plate's bottom lies within it of its top, a small part's holes of each other.
constexpr double everydaySamePlace = 0.01;

struct ExtrudeCandidate {
    const DOdi::Extrude* extrude;
    const DOdi::Sketch* sketch;
    Vec3d normal;  // the sketch plane's, as stored
    Vec3d origin;
};

struct RevolveCandidate {
    const DOdi::Revolve* revolve;
};

constexpr double infinity = std::numeric_limits<double>::infinity();

// How far a side hint lies from describing the same curve: arcs by their centres and radii (angles
// and turning direction not compared), lines by their starts and their ends, the larger of the two;
// an arc and a line never describe the same curve.
double mismatch(const CurveElementType& hint, const CurveElementType& profile) {
    if (const auto* a = hint.arc()) {
        const auto* b = profile.arc();
        if (b == nullptr) return infinity;
        return std::max(length(a->center - b->center), std::abs(a->radius - b->radius));
    }
    const auto* b = profile.line();
    if (b == nullptr) return infinity;
    return std::max(length(hint.line()->start - b->start), length(hint.line()->end - b->end));
}

// The size of the part: the diagonal of the box of its surfaces' control points.
double partSize(const std::vector<Surface>& surfaces) {
    bool any = false;
    Vec3d lo, hi;
    for (const Surface& surface : surfaces)
        for (const auto& row : surface.geometry.controlPoints())
            for (const Vec3d& p : row) {
                lo = any ? Vec3d{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)} : p;
                hi = any ? Vec3d{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)} : p;
                any = true;
            }
    return any ? length(hi - lo) : 0;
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
        std::vector<std::pair<FaceID, Face>> faces;
        std::vector<Surface> surfaces;
        for (const auto& [faceID, face] : snapshot_.allFaces()) {
            try {
                surfaces.push_back(snapshot_.surface(face.surface));
            } catch (const DocumentError&) {
                continue;
            }
            faces.emplace_back(faceID, face);
        }
        samePlace_ = everydaySamePlace * modelScale(partSize(surfaces));
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const Face& face = faces[i].second;
            const Surface& surface = surfaces[i];
            if (!surface.geometryHint) continue;
            const UUID id = faces[i].first.uuid();
            const auto& hint = surface.geometryHint->value();
            if (const auto* plane = std::get_if<SurfaceGeometry::Plane>(&hint))
                mapCap(id, face, *plane);
            else if (const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint))
                mapSide(id, *extruded);
            else
                mapRevolved(id, face, surface, std::get<SurfaceGeometry::Revolved>(hint));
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

    // A cap at the nearest of the extrudes' tops and bottoms (a top before a bottom, the first extrude
    // before a later one where equally near), else on the nearest revolve's axis.
    void mapCap(const UUID& face, const Face& record, const SurfaceGeometry::Plane& plane) {
        double nearest = samePlace_;
        std::optional<std::pair<UUID, DOdi::FaceSelector>> found;
        for (const ExtrudeCandidate& c : extrudes_) {
            const double top = length(plane.origin - (c.origin + c.extrude->height * c.normal));
            if (top < nearest) {
                nearest = top;
                found = {c.extrude->id(), DOdi::FaceSelector::extrudeTop()};
            }
            const double bottom = length(plane.origin - c.origin);
            if (bottom < nearest) {
                nearest = bottom;
                found = {c.extrude->id(), DOdi::FaceSelector::extrudeBottom()};
            }
        }
        if (!found) {
            for (const RevolveCandidate& c : revolves_) {
                // Measured from the axis itself: the stored direction need not be a unit vector, and
                // one of no length has no axis.
                const Vec3d d = normalize(c.revolve->axis.direction);
                if (d == Vec3d()) continue;
                const Vec3d v = plane.origin - c.revolve->axis.origin;
                const double off = length(v - d * dot(v, d));
                if (off < nearest) {
                    nearest = off;
                    found = {c.revolve->id(), record.isForward ? DOdi::FaceSelector::revolveTop()
                                                               : DOdi::FaceSelector::revolveBottom()};
                }
            }
        }
        if (found) insert(face, found->first, found->second);
    }

    // The side of the extrude whose hint describes the profile most nearly, within `nearest`, among
    // its boundary hints and then its holes' hints (the first where equally near): its index, with
    // `nearest` lowered to its mismatch.
    std::optional<int64_t> sideIndex(const ExtrudeCandidate& c, const CurveElementType& profile, double& nearest) const {
        const DOdi::DocCache::CachedFeatureProfile* profiles = part_.cache.profile(c.extrude->id());
        if (profiles == nullptr) return std::nullopt;
        std::optional<int64_t> found;
        const auto consider = [&](const CurveElementType& hint, int64_t index) {
            const double off = mismatch(hint, profile);
            if (off < nearest) {
                nearest = off;
                found = index;
            }
        };
        int64_t offset = 0;
        if (!profiles->boundaryProfiles.empty()) {
            if (const auto hints = DOdi::boundaryCurveHints(*c.sketch, profiles->boundaryProfiles[0])) {
                for (std::size_t j = 0; j < hints->size(); ++j) consider((*hints)[j], static_cast<int64_t>(j));
                offset = static_cast<int64_t>(hints->size());
            }
        }
        for (const std::vector<CurveElementType>& hole :
             DOdi::holeCurveHints(*c.sketch, profiles->holeProfiles)) {
            for (std::size_t k = 0; k < hole.size(); ++k) consider(hole[k], offset + static_cast<int64_t>(k));
            offset += static_cast<int64_t>(hole.size());
        }
        return found;
    }

    // The side, among the extrudes whose direction it shares, whose profile it describes most
    // nearly; otherwise the next side index of the first extrude.
    void mapSide(const UUID& face, const SurfaceGeometry::Extruded& extruded) {
        const Vec3d direction = normalize(extruded.direction);
        double nearest = samePlace_;
        std::optional<std::pair<UUID, int64_t>> found;
        for (const ExtrudeCandidate& c : extrudes_) {
            if (!(std::abs(dot(direction, normalize(c.extrude->height * c.normal))) > parallelCosine))
                continue;
            if (const std::optional<int64_t> index = sideIndex(c, extruded.profile, nearest))
                found = {c.extrude->id(), *index};
        }
        if (found)
            insert(face, found->first, DOdi::FaceSelector::extrudeSide(found->second));
        else if (!extrudes_.empty())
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
        double nearest = samePlace_;
        const RevolveCandidate* found = nullptr;
        for (const RevolveCandidate& c : revolves_) {
            if (!(std::abs(dot(axis, normalize(c.revolve->axis.direction))) > parallelCosine)) continue;
            const double off = length(revolved.axis.origin - c.revolve->axis.origin);
            if (off < nearest) {
                nearest = off;
                found = &c;
            }
        }
        if (found != nullptr)
            insert(face, found->revolve->id(),
                   looksAwayFromAxis(record, surface.geometry, AxisFrame(revolved.axis))
                       ? DOdi::FaceSelector::revolveOuter()
                       : DOdi::FaceSelector::revolveInner());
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
    double samePlace_ = everydaySamePlace;
    int64_t firstExtrudeSides_ = 0;  // sides of the first extrude mapped so far
};

}  // namespace

std::unordered_map<UUID, FeatureFace> buildFaceMap(const BRepDataProvider& snapshot,
                                                   const DOdi::PartV1_0& part) {
    return FaceMapBuilder(snapshot, part).build();
}

}  // namespace zintrel::HitTesting
