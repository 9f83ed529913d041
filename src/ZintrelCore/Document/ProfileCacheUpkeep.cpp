// The per-part cache kept in step with edited sketches: stale marks, re-resolution of stale profiles
// through the sketch's regions, and the re-projection of reference geometry.
#include <optional>
#include <set>
#include <utility>

#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Document/Regions.hpp"
#include "ZintrelCore/Sketch/ReferenceProjection.hpp"

namespace zintrel::DOdi {
namespace {

// The projection tolerance of a re-projection: a little looser than the store's 1e-9, so edges
// rebuilt by a later evaluation still count as lying in the plane.
constexpr double reprojectionTolerance = 1e-7;

std::optional<UUID> sketchIdOf(const Feature& feature) {
    if (const auto* extrude = feature.extrude()) return extrude->sketchId;
    if (const auto* revolve = feature.revolve()) return revolve->sketchId;
    return std::nullopt;
}

const Feature* firstFeature(const std::vector<Feature>& features, const UUID& id) {
    for (const Feature& feature : features)
        if (feature.id() == id) return &feature;
    return nullptr;
}

const Sketch* firstSketch(const std::vector<Feature>& features, const UUID& id) {
    for (const Feature& feature : features)
        if (const Sketch* sketch = feature.sketch(); sketch && sketch->id() == id) return sketch;
    return nullptr;
}

// Replaces each profile cut from sketch segments by the first region over the same segment set.
void reresolve(std::vector<Profile>& profiles, const std::vector<Region>& regions,
               const std::vector<std::set<std::int64_t>>& regionSets) {
    for (Profile& profile : profiles) {
        if (!profile.sourceSegmentIndices) continue;
        const std::set<std::int64_t> wanted(profile.sourceSegmentIndices->begin(), profile.sourceSegmentIndices->end());
        for (std::size_t r = 0; r < regions.size(); ++r) {
            if (regionSets[r] == wanted) {
                profile = regions[r].profile();
                break;
            }
        }
    }
}

bool anyCutFromSegments(const DocCache::CachedFeatureProfile& entry) {
    const auto cut = [](const Profile& profile) { return profile.sourceSegmentIndices.has_value(); };
    return std::any_of(entry.boundaryProfiles.begin(), entry.boundaryProfiles.end(), cut) ||
           std::any_of(entry.holeProfiles.begin(), entry.holeProfiles.end(), cut);
}

}  // namespace

void DocCache::markStale(const UUID& sketchId, const std::vector<Feature>& features) {
    for (const Feature& feature : features) {
        const auto usedSketch = sketchIdOf(feature);
        if (!usedSketch || *usedSketch != sketchId) continue;
        if (const auto entry = featureProfiles.find(feature.id()); entry != featureProfiles.end())
            entry->second.isStale = true;
    }
}

void DocCache::regenerateStaleProfiles(const std::vector<Feature>& features) {
    // Entries change only under their own key, so the live map is walked in place. The regions of a
    // sketch are found once per call, however many stale entries use it.
    struct SketchRegions {
        std::vector<Region> regions;
        std::vector<std::set<std::int64_t>> sets;
    };
    std::map<UUID, SketchRegions> regionsBySketch;
    for (auto& [featureId, entry] : featureProfiles) {
        if (!entry.isStale) continue;
        entry.isStale = false;
        const Feature* owner = firstFeature(features, featureId);
        const auto usedSketch = owner ? sketchIdOf(*owner) : std::nullopt;
        if (!usedSketch) continue;
        const Sketch* sketch = firstSketch(features, *usedSketch);
        if (sketch == nullptr || !anyCutFromSegments(entry)) continue;
        auto found = regionsBySketch.find(*usedSketch);
        if (found == regionsBySketch.end()) {
            SketchRegions computed{RegionFinder(*sketch).findRegions(), {}};
            for (const Region& region : computed.regions)
                computed.sets.emplace_back(region.segmentIndices().begin(), region.segmentIndices().end());
            found = regionsBySketch.emplace(*usedSketch, std::move(computed)).first;
        }
        reresolve(entry.boundaryProfiles, found->second.regions, found->second.sets);
        reresolve(entry.holeProfiles, found->second.regions, found->second.sets);
    }
}

void DocCache::recomputeReferenceGeometry(std::vector<Feature>& features, const BRepDataProvider& brep) {
    std::set<UUID> solidFeatures;
    for (const Feature& feature : features)
        if (sketchIdOf(feature)) solidFeatures.insert(feature.id());
    for (Feature& feature : features) {
        // Looked at as it is; only a sketch whose geometry is re-projected is made this copy's own.
        const Sketch* current = std::as_const(feature).sketch();
        if (current == nullptr || current->referenceGeometry.empty()) continue;
        const bool fromSolid = std::any_of(current->referenceGeometry.begin(), current->referenceGeometry.end(),
                                           [&](const ReferenceElement& e) { return solidFeatures.contains(e.sourceFeatureId); });
        if (!fromSolid) continue;
        Sketch* sketch = feature.sketch();
        const auto fresh = extractReferenceGeometry(brep, sketch->plane, sketch->referenceGeometry.front().sourceFeatureId,
                                                    reprojectionTolerance);
        sketch->referenceGeometry = matchReferenceGeometry(sketch->referenceGeometry, fresh);
    }
}

}  // namespace zintrel::DOdi
