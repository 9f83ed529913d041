// The per-part cache kept in step with edited sketches: stale marks, re-resolution through the
// sketch's regions, re-projected reference geometry, and sketch edits made through the document
// data source followed by evaluation.
#include <gtest/gtest.h>

#include <numeric>

#include "DocumentTestSupport.hpp"
#include "Support/RecordingDataSource.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/Regions.hpp"
#include "ZintrelCore/Sketch/ReferenceProjection.hpp"
#include "ZintrelCore/Support/SketchTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel::DOdi {
namespace {

using doctest::fixedId;
using Seg = ProfileSegment;

// A w × h rectangle from the origin, its corners tied by coincident constraints.
Sketch tiedRectangle(const UUID& id, double w, double h) {
    Sketch sketch(id, "Sketch", SketchPlane::xy,
                  {Seg::line({0, 0}, {w, 0}), Seg::line({w, 0}, {w, h}), Seg::line({w, h}, {0, h}),
                   Seg::line({0, h}, {0, 0})},
                  {}, {}, {});
    // Constraint k ties the end of side k to the start of the next one, and the remainder wraps
    // side 3 round to side 0. Tests rely on this numbering when they remove a constraint by index.
    for (std::int64_t k = 0; k < 4; ++k)
        sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % 4)));
    return sketch;
}

Profile pickedRegion(const Sketch& sketch, Vec2d point) {
    const auto region = RegionFinder(sketch).regionContaining(point);
    // The helper returns a value, so it cannot use a fatal assertion. It records the failure and
    // hands back an empty profile, which spares the caller from dereferencing an empty optional.
    EXPECT_TRUE(region.has_value());
    return region ? region->profile() : Profile{};
}

// Sketch 1 (a rectangle) used by extrude 2 and revolve 3; sketch 4 used by extrude 5, which has no
// cache entry. Entries of 2 and 3 hold the picked rectangle.
PartV1_0 twoSketchPart() {
    const Sketch first = tiedRectangle(fixedId(1), 10, 6);
    const Sketch second = tiedRectangle(fixedId(4), 3, 3);
    // The order of this list matters to the tests, which reach features by position: sketch 1 is
    // at index 0, extrude 2 at 1, revolve 3 at 2, sketch 4 at 3 and extrude 5 at 4.
    std::vector<Feature> features{
        first,
        Extrude(fixedId(2), "E2", fixedId(1), 5, Angle::zero(), BooleanOperation::none),
        Revolve(fixedId(3), "R3", fixedId(1), Axis{{-1, 0, 0}, {0, 1, 0}}, Angle::rad(1), BooleanOperation::none),
        second,
        Extrude(fixedId(5), "E5", fixedId(4), 5, Angle::zero(), BooleanOperation::none),
    };
    DocCache cache;
    cache.setProfile(fixedId(2), {pickedRegion(first, {5, 3})}, {});
    cache.setProfile(fixedId(3), {pickedRegion(first, {5, 3})}, {});
    return {fixedId(9), "Part", std::move(features), std::move(cache), UnitSystem::mmgs, {}};
}

// The entry must exist, because the pointer from the look-up is dereferenced unchecked.
bool isStale(const PartV1_0& part, int featureId) { return part.cache.profile(fixedId(featureId))->isStale; }

TEST(ProfileCache, MarkStaleTouchesOnlyTheEntriesOfFeaturesUsingTheSketch) {
    PartV1_0 part = twoSketchPart();
    const DocCache before = part.cache;
    // No feature uses a sketch with id 77, so marking it must change nothing and raise no error.
    part.cache.markStale(fixedId(77), part.features);
    EXPECT_EQ(part.cache, before);

    part.cache.markStale(fixedId(4), part.features);  // extrude 5 has no entry and gets none
    EXPECT_EQ(part.cache, before);
    EXPECT_EQ(part.cache.profile(fixedId(5)), nullptr);

    part.cache.markStale(fixedId(1), part.features);
    EXPECT_TRUE(isStale(part, 2));
    EXPECT_TRUE(isStale(part, 3));
    // Still two entries: marking flips flags on existing entries and does not create one for
    // extrude 5.
    EXPECT_EQ(part.cache.featureProfiles.size(), 2u);
}

TEST(ProfileCache, StaleProfilesTakeTheRegionOverTheSameSegments) {
    // A triangle whose cached profile names its segments in another order, as [2, 0, 1].
    const Sketch triangle(fixedId(1), "T", SketchPlane::xy,
                          {Seg::line({0, 0}, {4, 0}), Seg::line({4, 0}, {0, 3}), Seg::line({0, 3}, {0, 0})}, {}, {}, {});
    Profile old;
    // The segments and their source indices run in parallel, so both lists have to be put in the
    // same order.
    old.segments = {triangle.segments()[2], triangle.segments()[0], triangle.segments()[1]};
    old.sourceSegmentIndices = std::vector<std::int64_t>{2, 0, 1};
    DocCache cache;
    // The same profile is stored as boundary and as hole, so one call shows that both lists are
    // resolved again.
    cache.setProfile(fixedId(2), {old}, {old});
    cache.featureProfiles[fixedId(2)].isStale = true;
    const std::vector<Feature> features{triangle,
                                        Extrude(fixedId(2), "E", fixedId(1), 1, Angle::zero(), BooleanOperation::none)};
    cache.regenerateStaleProfiles(features);

    // The expected value is what the region finder itself yields. The match is made on the set of
    // segments, and the entry then takes over the region's own order in place of 2, 0, 1.
    const Region region = RegionFinder(triangle).findRegions().at(0);
    const auto& entry = *cache.profile(fixedId(2));
    EXPECT_FALSE(entry.isStale);
    ASSERT_EQ(entry.boundaryProfiles.size(), 1u);
    EXPECT_EQ(entry.boundaryProfiles[0], region.profile());
    EXPECT_EQ(entry.holeProfiles[0], region.profile());
    EXPECT_EQ(entry.boundaryProfiles[0].sourceSegmentIndices, region.segmentIndices());
}

TEST(ProfileCache, EntriesThatCannotBeReResolvedKeepTheirProfilesAndEndNotStale) {
    struct Case {
        const char* name;
        std::function<void(PartV1_0&)> change;
    };
    // Each change breaks a different link on the way from a cache entry to a region: entry to
    // feature, feature to sketch, key to a feature that has a profile, segments to a closed
    // region, and profile to its source segments.
    const Case cases[] = {
        {"the feature is gone", [](PartV1_0& part) { part.features.erase(part.features.begin() + 1); }},
        {"the sketch is gone", [](PartV1_0& part) { part.features.erase(part.features.begin()); }},
        {"the key names a sketch feature",
         [](PartV1_0& part) {
             // The entry of extrude 2 is moved under the id of sketch 1, a feature that exists but
             // refers to no sketch.
             part.cache.featureProfiles[fixedId(1)] = part.cache.featureProfiles.at(fixedId(2));
             part.cache.featureProfiles.erase(fixedId(2));
         }},
        {"the segments close no region any more",
         [](PartV1_0& part) {
             Sketch& sketch = *part.features[0].sketch();
             // The top side now ends at (0.5, 6), half a unit short of where the left side starts.
             // Constraint 2 tied those two ends together, so it goes as well.
             sketch.updateSegment(2, Seg::line({10, 6}, {0.5, 6}));
             sketch.removeConstraint(2);
         }},
        {"the profile has no source segments",
         [](PartV1_0& part) {
             for (auto& [id, entry] : part.cache.featureProfiles) entry.boundaryProfiles[0].sourceSegmentIndices.reset();
             // Moving the corner from (10, 0) to (12, 0) makes the present region differ from the
             // cached one. If a profile were replaced despite having no source indices, the
             // comparison below would fail.
             part.features[0].sketch()->moveEndpoint(EndpointRef::end(0), {2, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartV1_0 part = twoSketchPart();
        c.change(part);
        // The flags are set after the change so that the moved entry is marked too.
        for (auto& [id, entry] : part.cache.featureProfiles) entry.isStale = true;
        const auto before = part.cache.featureProfiles;
        part.cache.regenerateStaleProfiles(part.features);
        ASSERT_EQ(part.cache.featureProfiles.size(), before.size());
        for (const auto& [id, entry] : part.cache.featureProfiles) {
            EXPECT_FALSE(entry.isStale);
            // An entry that a case does not affect, such as that of revolve 3 when extrude 2 is
            // gone, also passes, because resolving it over the unchanged sketch gives back the
            // same profile.
            EXPECT_EQ(entry.boundaryProfiles, before.at(id).boundaryProfiles);
            EXPECT_EQ(entry.holeProfiles, before.at(id).holeProfiles);
        }
    }
}

TEST(ProfileCache, EntriesNotStaleAreLeftAlone) {
    PartV1_0 part = twoSketchPart();
    // The edit goes straight to the sketch without marking anything, so the cached profiles no
    // longer fit it. They must stay as they are because the flag alone decides what is resolved
    // again.
    part.features[0].sketch()->moveEndpoint(EndpointRef::end(0), {2, 0});
    const DocCache before = part.cache;
    part.cache.regenerateStaleProfiles(part.features);
    EXPECT_EQ(part.cache, before);
}

// A cube's top edges projected into a sketch on its top face, to be re-projected from another body.
struct ProjectedTop {
    PartV1_0 part;
    UUID extrudeId;
};

ProjectedTop cubeWithTopSketch() {
    PartV1_0 part = Primitives::cube(10);
    const UUID extrudeId = part.features[1].id();
    const auto cube = evaluate(part);
    // The origin lies at z = 10, the height of the cube, so the plane coincides with the top face
    // whose edges are projected.
    const SketchPlane top{{0, 0, 10}, {0, 0, 1}, {1, 0, 0}};
    // The sketch has no segments of its own; only the reference elements assigned next give it
    // content.
    Sketch sketch(fixedId(40), "Top", top, {}, {}, {}, {});
    sketch.referenceGeometry = extractReferenceGeometry(*cube.store, top, extrudeId, 1e-7);
    part.features.push_back(sketch);
    return {std::move(part), extrudeId};
}

TEST(ProfileCache, ReferenceGeometryIsProjectedAgainKeepingIdsAndPlaces) {
    ProjectedTop projected = cubeWithTopSketch();
    const auto oldElements = projected.part.features.back().sketch()->referenceGeometry;
    ASSERT_EQ(oldElements.size(), 4u);

    // The cube grown to 12 × 12: every element keeps its id and place and takes its grown edge.
    PartV1_0 grown = Primitives::cube(12);
    // The new extrude takes the id of the old one because the reference elements name their source
    // by that id. The height stays 10, which keeps the top face in the plane of the sketch while
    // its sides grow to 12.
    grown.features[1] = Extrude(projected.extrudeId, "Box Extrude", grown.features[0].id(), 10, Angle::zero(),
                                BooleanOperation::none);
    // The cached profile was stored under the id the primitive gave its extrude, so it is moved to
    // the replacement id for the extrude to find it.
    grown.cache.featureProfiles = {{projected.extrudeId, grown.cache.featureProfiles.begin()->second}};
    const auto store = evaluate(grown).store;
    std::vector<Feature> features = projected.part.features;
    // The feature list comes from the old cube and the store from the grown one, so any change in
    // the elements can come only from the projection.
    DocCache::recomputeReferenceGeometry(features, *store);
    const auto& elements = features.back().sketch()->referenceGeometry;
    ASSERT_EQ(elements.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(elements[i].id, oldElements[i].id);
        EXPECT_FALSE(elements[i].isBroken);
        const auto& segment = elements[i].projectedSegment;
        EXPECT_NEAR(length(segment.end() - segment.start()), 12, 1e-9);
    }
    EXPECT_EQ(features[0], projected.part.features[0]);

    // Elements naming no solid feature of the list, and sketches without elements, stay as they are.
    std::vector<Feature> unrelated = projected.part.features;
    // The extrude gets id 41, so the id named by the elements is no longer in the list. They keep
    // their old segments, even though the store still holds the body of the grown cube.
    unrelated[1] = Extrude(fixedId(41), "Other", unrelated[0].id(), 10, Angle::zero(), BooleanOperation::none);
    DocCache::recomputeReferenceGeometry(unrelated, *store);
    EXPECT_EQ(unrelated.back(), projected.part.features.back());
}

TEST(DocumentDataSource, SketchEditsNeedThePartAndItsSketch) {
    test::RecordingDataSource empty(std::nullopt);
    try {
        empty.updateCurrentSketch(tiedRectangle(fixedId(1), 1, 1));
        // Reached only if the call did not throw. The try block is used because the test goes on
        // to inspect the payload, which a plain check for a throw would not allow.
        ADD_FAILURE();
    } catch (const PartEditError& error) {
        EXPECT_TRUE(std::holds_alternative<PartEditError::NoCurrentPart>(error.payload()));
    }

    const PartV1_0 part = twoSketchPart();
    test::RecordingDataSource source(part);
    // An unknown id, and the id of an extrude: neither is a sketch of the part.
    for (const int id : {77, 2}) {
        try {
            source.updateCurrentSketch(tiedRectangle(fixedId(id), 1, 1));
            ADD_FAILURE();
        } catch (const PartEditError& error) {
            const auto* missing = std::get_if<PartEditError::SketchNotFound>(&error.payload());
            ASSERT_NE(missing, nullptr);
            EXPECT_EQ(missing->id, fixedId(id));
            EXPECT_EQ(error.description(), "Sketch not found: " + fixedId(id).uuidString());
        }
        // A refused edit must leave no trace: the part is unchanged and the document version has
        // not advanced.
        EXPECT_EQ(*source.currentPart(), part);
        EXPECT_EQ(source.documentVersion, 0);
    }
}

TEST(DocumentDataSource, AMovedCornerReResolvesTheProfileAndTheBodyFollows) {
    const auto volumeOf = [](const PartV1_0& p) {
        const auto result = evaluate(p);
        // The store is returned with the volume so that the counts of faces, edges and vertices
        // can be compared after the edit.
        return std::pair{solidtest::signedVolume(*result.store, result.bodies.at(0)), result.store};
    };
    PartV1_0 onlyExtrude = twoSketchPart();
    // Only sketch 1 and extrude 2 remain, so the first body is the box being measured. The entry
    // of revolve 3 is removed along with its feature.
    onlyExtrude.features.erase(onlyExtrude.features.begin() + 2, onlyExtrude.features.end());
    onlyExtrude.cache.featureProfiles.erase(fixedId(3));
    test::RecordingDataSource source(onlyExtrude);
    const auto [firstVolume, firstStore] = volumeOf(onlyExtrude);
    // The rectangle of 10 by 6 extruded by 5 gives 300.
    EXPECT_NEAR(firstVolume, 300, 1e-9);

    // The corner (10, 6) dragged to (12, 8), and its coincident partner with it: the quadrilateral
    // (0, 0), (10, 0), (12, 8), (0, 6) has area 76.
    Sketch sketch = *source.currentPart()->sketch(fixedId(1));
    // The second argument is an offset, not a target: (10, 6) plus (2, 2) is (12, 8).
    sketch.moveEndpoint(EndpointRef::end(1), {2, 2});
    // This one call stores the sketch and also renews the dependent profile, so the entry is
    // already not stale when it is read below.
    source.updateCurrentSketch(sketch);
    const PartV1_0 moved = *source.currentPart();
    EXPECT_EQ(*moved.sketch(fixedId(1)), sketch);
    EXPECT_EQ(moved.features.size(), onlyExtrude.features.size());
    const auto& entry = *moved.cache.profile(fixedId(2));
    EXPECT_FALSE(entry.isStale);
    EXPECT_EQ(entry.boundaryProfiles[0], pickedRegion(sketch, {5, 3}));
    const auto [movedVolume, movedStore] = volumeOf(moved);
    // The area of 76 times the height of 5 gives 380, so the body was built from the new profile
    // and not from the cached rectangle.
    EXPECT_NEAR(movedVolume, 380, 1e-9);
    EXPECT_EQ(movedStore->faceCount(), firstStore->faceCount());
    EXPECT_EQ(movedStore->edgeCount(), firstStore->edgeCount());
    EXPECT_EQ(movedStore->vertexCount(), firstStore->vertexCount());

    sketch.moveEndpoint(EndpointRef::end(1), {-2, -2});
    source.updateCurrentSketch(sketch);
    // Exact equality holds because whole numbers this small add and subtract without rounding, so
    // the corner returns to precisely (10, 6) and the evaluation gets the same input as at first.
    EXPECT_EQ(volumeOf(*source.currentPart()).first, firstVolume);
    EXPECT_EQ(source.currentPart()->cache, onlyExtrude.cache);
}

}  // namespace
}  // namespace zintrel::DOdi
