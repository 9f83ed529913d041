// Primitive parts and built-in test documents: their shapes, names, caches and stored forms.
#include <gtest/gtest.h>

#include <numbers>
#include <stdexcept>
#include <vector>

#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel {
namespace {

using namespace DOdi;

// Checks the generated parts and test documents feature by feature against fixed names,
// coordinates and counts. The generators put each sketch directly before the solid made from it,
// so solids sit at odd indices, and the helpers build on that: one finds a solid's sketch, one
// checks every pair and its cache entry, one writes and reads a value in both stored forms. Ids
// are new on each call, so two generated parts are compared by segments, or by a text with ids and
// names blanked. This struct holds a part's tally of features by type.
struct Counts {
    int sketches = 0;
    int extrudes = 0;
    int revolves = 0;
};

Counts countFeatures(const PartV1_0& part) {
    Counts counts;
    for (const Feature& f : part.features) {
        // Each test yields a bool that adds 0 or 1.
        counts.sketches += f.isSketch();
        counts.extrudes += f.isExtrude();
        counts.revolves += f.isRevolve();
    }
    return counts;
}

// Takes the index of the solid, not of the sketch: 13 returns feature 12. Index 0 wraps around to
// a huge number and at() throws. The result refers into the part, which must outlive it.
const Sketch& sketchOf(const PartV1_0& part, std::size_t solidIndex) { return *part.features.at(solidIndex - 1).sketch(); }

// Expects an extrude or a revolve; the caller below rules out sketches first.
const UUID& sketchIdOf(const Feature& feature) {
    return feature.isExtrude() ? feature.extrude()->sketchId : feature.revolve()->sketchId;
}

// Every solid feature follows its own sketch and caches exactly the sketch's segments.
void expectPairsWithCachedSketchSegments(const PartV1_0& part, std::size_t exceptIndex = SIZE_MAX) {
    // A fatal failure in this helper returns from the helper alone, and the calling test goes on.
    ASSERT_EQ(part.features.size() % 2, 0u);
    for (std::size_t i = 1; i < part.features.size(); i += 2) {
        const Feature& solid = part.features[i];
        ASSERT_FALSE(solid.isSketch()) << part.name << " " << i;
        const Sketch& sketch = sketchOf(part, i);
        EXPECT_EQ(sketchIdOf(solid), sketch.id());
        EXPECT_TRUE(sketch.constraints().empty());
        const DocCache::CachedFeatureProfile* entry = part.cache.profile(solid.id());
        ASSERT_NE(entry, nullptr) << solid.name();
        // The excepted solid must still follow its sketch and have a cache entry; just the
        // comparison of the contents is skipped. The default SIZE_MAX matches no index.
        if (i == exceptIndex) continue;
        EXPECT_EQ(*entry, (DocCache::CachedFeatureProfile{{Profile{sketch.segments(), std::nullopt}}, {}, false}))
            << solid.name();
    }
    // With an entry found for each solid, equal counts mean that no entry is left over for some
    // other id.
    EXPECT_EQ(part.cache.featureProfiles.size(), part.features.size() / 2);
    // Generators fill in profiles but no evaluated geometry, so there is no hash either.
    EXPECT_FALSE(part.cache.cachedBRep || part.cache.cachedMesh || part.cache.featureHash);
    EXPECT_EQ(part.unitSystem, UnitSystem::mmgs);
    EXPECT_EQ(part.properties, PartProperties{});
}

// Equal values after the payload and JSON, and identical bytes when written twice.
template <class T>
void expectStoredFormsRoundTrip(const T& value) {
    const Bytes payload = PayloadEncoder().encode(value);
    // Writing twice with separate encoders shows output that varies from run to run, such as an
    // unstable order of entries.
    EXPECT_EQ(PayloadEncoder().encode(value), payload);
    EXPECT_EQ(PayloadDecoder().decode<T>(payload), value);
    // Comparing bytes after a read also catches differences that the type's own equality might
    // overlook.
    EXPECT_EQ(PayloadEncoder().encode(PayloadDecoder().decode<T>(payload)), payload);
    const std::string json = JSONEncoder().encode(value);
    EXPECT_EQ(JSONEncoder().encode(value), json);
    EXPECT_EQ(JSONDecoder().decode<T>(json), value);
}

// The order must match the list of names in the test below, where the cube comes first and is
// called "Box".
std::vector<PartV1_0> allPrimitives() {
    return {Primitives::cube(10),          Primitives::box(4, 5, 6),         Primitives::cylinder(2, 7),
            Primitives::pyramid(2, 1),     Primitives::sphere(3),            Primitives::torus(10, 2),
            Primitives::cone(4, 9)};
}

TEST(Primitives, EveryGeneratorGivesASketchAndOneSolidWithItsProfileCached) {
    const std::vector<std::string> names{"Box", "Box", "Cylinder", "Pyramid", "Sphere", "Torus", "Cone"};
    const std::vector<PartV1_0> parts = allPrimitives();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartV1_0& part = parts[i];
        EXPECT_EQ(part.name, names[i]);
        ASSERT_EQ(part.features.size(), 2u);
        EXPECT_EQ(part.features[0].name(), names[i] + " Sketch");
        const bool revolved = part.features[1].isRevolve();
        EXPECT_EQ(part.features[1].name(), names[i] + (revolved ? " Revolve" : " Extrude"));
        // Revolved outlines are drawn in the xz plane because they turn about the z axis; extruded
        // ones lie in xy.
        EXPECT_EQ(part.features[0].sketch()->plane, revolved ? SketchPlane::xz : SketchPlane::xy);
        if (revolved) {
            EXPECT_EQ(part.features[1].revolve()->axis, (Axis{{0, 0, 0}, {0, 0, 1}}));
            EXPECT_EQ(part.features[1].revolve()->angle, Angle::rad(2 * std::numbers::pi));
        } else {
            EXPECT_EQ(part.features[1].extrude()->draftAngle, Angle::zero());
        }
        expectPairsWithCachedSketchSegments(part);
        expectStoredFormsRoundTrip(part);
        // Also stored inside a document, where the part is one alternative of the content.
        const DocumentV1_0 document{newDocumentMetadata(part.name), part};
        expectStoredFormsRoundTrip(document);
    }
}

TEST(Primitives, FreshIdsOnEveryCallAndTheCubeIsTheBoxOfEqualSides) {
    const PartV1_0 a = Primitives::cube(10);
    const PartV1_0 b = Primitives::box(10, 10, 10);
    EXPECT_NE(a.id(), b.id());
    EXPECT_NE(a.features[0].id(), b.features[0].id());
    EXPECT_NE(a.features[1].id(), b.features[1].id());
    EXPECT_EQ(a.features[0].sketch()->segments(), b.features[0].sketch()->segments());
    EXPECT_EQ(a.features[1].extrude()->height, 10);
    // The cube's outline is centred on the origin, with corners at plus and minus 5.
    EXPECT_EQ(a.features[0].sketch()->segments(), Profile::rectangle({0, 0}, 10, 10).segments);
}

TEST(Primitives, ExactCornersOfTheProfiles) {
    const auto pyramid = Primitives::pyramid(2, 1).features[0].sketch()->segments();
    ASSERT_EQ(pyramid.size(), 3u);
    // An equilateral triangle of side 2 around its centroid: the top is at 2 / sqrt(3) = 1.1547
    // and the base at half that below zero.
    EXPECT_EQ(pyramid[0], ProfileSegment::line({0, 1.1547005383792515}, {-1, -0.5773502691896257}));
    EXPECT_EQ(pyramid[1], ProfileSegment::line({-1, -0.5773502691896257}, {1, -0.5773502691896257}));
    EXPECT_EQ(pyramid[2], ProfileSegment::line({1, -0.5773502691896257}, {0, 1.1547005383792515}));
    // Sides start at the upper right corner and run counterclockwise, so the first one goes left
    // along the top.
    EXPECT_EQ(Primitives::box(4, 6, 1).features[0].sketch()->segments()[0], ProfileSegment::line({2, 3}, {-2, 3}));
    const auto sphere = Primitives::sphere(3).features[0].sketch()->segments();
    EXPECT_EQ(sphere[0], ProfileSegment::arc({0, 3}, {0, -3}, 3, ArcDirection::counterclockwise));
    // The diameter on the axis closes the half circle.
    EXPECT_EQ(sphere[1], ProfileSegment::line({0, -3}, {0, 3}));
    // The first argument is the distance of the tube's centre from the axis, the second the tube's
    // radius.
    EXPECT_EQ(Primitives::torus(10, 2).features[0].sketch()->segments()[0], ProfileSegment::circle({10, 0}, 2));
    const auto cone = Primitives::cone(4, 9).features[0].sketch()->segments();
    // Half of the cone's section: from the tip down to the rim, and at the end back up along the
    // axis.
    EXPECT_EQ(cone[0], ProfileSegment::line({0, 9}, {4, 0}));
    EXPECT_EQ(cone[2], ProfileSegment::line({0, 0}, {0, 9}));
}

TEST(TestScene, NineteenPairsWithTheHoledRingChannelOnlyInTheCache) {
    const PartV1_0 part = testSceneDocument();
    EXPECT_EQ(part.name, "Test Scene");
    ASSERT_EQ(part.features.size(), 38u);
    const Counts counts = countFeatures(part);
    EXPECT_EQ(counts.sketches, 19);
    EXPECT_EQ(counts.extrudes, 15);
    EXPECT_EQ(counts.revolves, 4);
    // Rows count pairs from 1, so the solid of row n is feature 2n - 1: row 3 is feature 5 and row
    // 7 is feature 13.
    for (const std::size_t revolveRow : {3, 4, 5, 7}) EXPECT_TRUE(part.features[2 * revolveRow - 1].isRevolve());
    // Feature 13 is excepted because its cache entry has a hole that its sketch does not have.
    expectPairsWithCachedSketchSegments(part, 13);

    const Feature& ring = part.features[13];
    EXPECT_EQ(ring.name(), "Holed Ring 7");
    // The number 7 is used twice. In the names checked from here on, the number is one behind the
    // pair's place: feature 21 belongs to pair 11 and is called 10.
    EXPECT_EQ(part.features[15].name(), "Cube 7");
    EXPECT_EQ(part.features[17].name(), "Cube 8");
    EXPECT_EQ(sketchOf(part, 13).segments().size(), 1u);
    const auto* entry = part.cache.profile(ring.id());
    ASSERT_EQ(entry->boundaryProfiles.size(), 1u);
    ASSERT_EQ(entry->holeProfiles.size(), 1u);
    EXPECT_EQ(entry->holeProfiles[0], Profile::rectangle({4, 0}, 1.25, 1.25));
    // 300 degrees, so the ring stays open, unlike the full turn of the primitives.
    EXPECT_EQ(ring.revolve()->angle, Angle::rad(5.235987755982989));
    EXPECT_EQ(ring.revolve()->axis.origin, (Vec3d{-60, 0, 0}));

    EXPECT_EQ(part.features[21].name(), "Bool Tool 10");
    EXPECT_EQ(part.features[20].name(), "Bool Tool Sketch 10");
    EXPECT_EQ(sketchOf(part, 37).name, "Cylinder Sketch 18");
    EXPECT_EQ(sketchOf(part, 37).segments()[0], ProfileSegment::circle({0, -5}, 2.5));
    EXPECT_EQ(part.features[37].extrude()->booleanOperation, BooleanOperation::subtract);
    EXPECT_EQ(sketchOf(part, 25).segments(), Profile::rectangle({0, 0}, 5, 20).segments);
    expectStoredFormsRoundTrip(part);
}

TEST(SimpleBoolTest, ACylinderWithASubtractedTool) {
    const PartV1_0 part = testSimpleBoolDocument();
    ASSERT_EQ(part.features.size(), 4u);
    EXPECT_EQ(part.features[0].name(), "Cylinder Sketch 0");
    EXPECT_EQ(part.features[1].name(), "Cylinder 0");
    EXPECT_EQ(part.features[2].name(), "Tool Sketch 1");
    EXPECT_EQ(part.features[3].name(), "Tool Cylinder 1");
    EXPECT_EQ(part.features[3].extrude()->booleanOperation, BooleanOperation::subtract);
    EXPECT_EQ(part.features[2].sketch()->plane.origin, (Vec3d{0, 0, 5}));
    expectPairsWithCachedSketchSegments(part);
    expectStoredFormsRoundTrip(part);
}

TEST(BooleanTestScene, TwentyCellsNumberedAcrossTheGrid) {
    const PartV1_0 part = testBooleanSceneDocument();
    EXPECT_EQ(part.name, "Boolean Test Scene");
    // Twenty cells of two pairs each. The solid at index i carries the number (i + 1) / 2, so
    // feature 77 is number 39.
    ASSERT_EQ(part.features.size(), 80u);
    EXPECT_EQ(part.features[1].name(), "Cube 1");
    EXPECT_EQ(part.features[0].name(), "Cube Sketch 1");
    EXPECT_EQ(part.features[3].name(), "Box Tool 2");
    EXPECT_EQ(part.features[77].name(), "Cone 39");
    EXPECT_EQ(part.features[79].name(), "Draft Cyl 40");
    // Five degrees.
    EXPECT_EQ(part.features[79].extrude()->draftAngle, Angle::rad(0.08726646259971647));
    expectPairsWithCachedSketchSegments(part);
    expectStoredFormsRoundTrip(part);
}

// Features with ids and names set aside.
std::string shapeOf(std::vector<Feature> features) {
    // Works on its own copy of the list. It relies on UUID() giving the same value each time, or
    // two results would not compare equal. Constraints are dropped here; the pair helper checks
    // separately that there are none.
    for (Feature& f : features) {
        f.setName("");
        // s points into the feature being replaced. That works because the new sketch is finished
        // before the assignment; s must not be used after it. The extrude and revolve branches
        // depend on the same order.
        if (Sketch* s = f.sketch())
            f = Sketch(UUID(), "", s->plane, s->segments(), {}, {}, {});
        else if (Extrude* e = f.extrude())
            f = Extrude(UUID(), "", UUID(), e->height, e->draftAngle, e->booleanOperation);
        else if (Revolve* r = f.revolve())
            f = Revolve(UUID(), "", UUID(), r->axis, r->angle, r->booleanOperation);
    }
    // Returned as text so that a mismatch shows which value differs.
    return doctest::toJSON(features);
}

TEST(BooleanTestScene, EachCellPartEqualsItsCellOfTheGridButForIdsAndNames) {
    const PartV1_0 grid = testBooleanSceneDocument();
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 5; ++col) {
            const PartV1_0 cell = testBooleanSceneCellDocument(row, col);
            EXPECT_EQ(cell.name, "Boolean Cell [" + std::to_string(row) + "," + std::to_string(col) + "]");
            ASSERT_EQ(cell.features.size(), 4u);
            // Cells run along a row first, four features each: cell (1,2) is number 7 and starts
            // at feature 28, and the last cell (3,4) covers 76 to 79.
            const auto first = grid.features.begin() + 4 * (5 * row + col);
            // The braces build a vector from a range of iterators, here the cell's four features.
            EXPECT_EQ(shapeOf(cell.features), shapeOf({first, first + 4})) << row << "," << col;
            expectPairsWithCachedSketchSegments(cell);
            expectStoredFormsRoundTrip(cell);
        }
    }
    const PartV1_0 origin = testBooleanSceneCellDocument(0, 0);
    EXPECT_EQ(origin.features[1].name(), "Cube 1");
    EXPECT_EQ(origin.features[3].name(), "Box Tool 2");
    EXPECT_EQ(origin.features[2].sketch()->plane.origin.z, -1);
    EXPECT_EQ(testBooleanSceneCellDocument(2, 0).features[2].sketch()->plane.origin.z, -6);
    // The tilted tool: radius 1 at 30 degrees in row 0, radius 2 at 45 degrees below.
    const PartV1_0 cell02 = testBooleanSceneCellDocument(0, 2);
    const Sketch& tilted0 = *cell02.features[2].sketch();
    EXPECT_EQ(tilted0.segments()[0].radius(), 1);
    // For a tilt of 30 degrees the x part of the normal is sin 30 = 0.5, compared with a small
    // tolerance because of rounding.
    EXPECT_NEAR(tilted0.plane.normal.x, 0.5, 1e-15);
    const PartV1_0 cell12 = testBooleanSceneCellDocument(1, 2);
    const Sketch& tilted1 = *cell12.features[2].sketch();
    EXPECT_EQ(tilted1.segments()[0].radius(), 2);
    // sin 45 equals sqrt(0.5), about 0.7071.
    EXPECT_NEAR(tilted1.plane.normal.x, std::sqrt(0.5), 1e-15);
    const PartV1_0 cell33 = testBooleanSceneCellDocument(3, 3);
    const Revolve& sphereTool = *cell33.features[3].revolve();
    EXPECT_EQ(sphereTool.axis.origin, (Vec3d{32, -45, 5}));
    EXPECT_EQ(sphereTool.booleanOperation, BooleanOperation::subtract);
}

TEST(BooleanTestScene, CellsOutsideTheGridAreRefused) {
    // Row and column must be checked one by one. A check on the combined number alone would let
    // (0,5) through as cell 5, which is really (1,0).
    for (const auto& [row, col] : std::vector<std::pair<int, int>>{{-1, 0}, {4, 0}, {0, -1}, {0, 5}, {1000000, 3}})
        EXPECT_THROW(testBooleanSceneCellDocument(row, col), std::out_of_range) << row << "," << col;
}

TEST(WheelAxleAssembly, TwoInlinePartsTheWheelFifteenAlongX) {
    const DocumentV1_0 document = wheelAxleAssemblyDocument();
    EXPECT_EQ(document.metadata.name, "Wheel-Axle Assembly");
    EXPECT_EQ(document.metadata.createdAt, document.metadata.modifiedAt);
    EXPECT_FALSE(document.metadata.cameraState);
    // std::get throws if the document holds a part instead of an assembly, which fails the test.
    const Assembly& assembly = std::get<Assembly>(document.content);
    EXPECT_EQ(assembly.name, "Wheel-Axle Assembly");
    ASSERT_EQ(assembly.entries.size(), 2u);
    // Both parts are held inside their entries, so nothing is listed as shared.
    EXPECT_TRUE(assembly.sharedParts.empty());
    EXPECT_TRUE(assembly.mates.empty());
    EXPECT_EQ(assembly.entries[0].transform, EntryTransform::identity);
    EXPECT_EQ(assembly.entries[1].transform, (EntryTransform{{15, 0, 0}, {0, 0, 0, 1}}));
    const PartV1_0& axle = std::get<InlinePart>(assembly.entries[0].kind).part;
    const PartV1_0& wheel = std::get<InlinePart>(assembly.entries[1].kind).part;
    EXPECT_EQ(axle.name, "Axle");
    EXPECT_EQ(axle.features[1].name(), "Cylinder 1");
    EXPECT_EQ(axle.features[1].extrude()->height, 20);
    EXPECT_EQ(wheel.name, "Wheel");
    EXPECT_EQ(wheel.features[0].name(), "Cylinder Sketch 2");
    EXPECT_EQ(wheel.features[0].sketch()->segments()[0], ProfileSegment::circle({0, 0}, 5));
    expectStoredFormsRoundTrip(document);
    // Two calls give unequal documents, so the round trip above has to compare with the same value
    // and not with a second call.
    EXPECT_NE(wheelAxleAssemblyDocument(), document);
}

}  // namespace
}  // namespace zintrel
