// The feature hash: FNV-1a over the features' sorted-key JSON, stable under copies and stored
// round trips, blind to the cache, changed by every feature field, and absent for features that
// cannot be written.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string_view>

#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel {
namespace {

using namespace DOdi;

// Pins the feature hash down from both ends: known answers for the hash function and for the exact
// JSON text, then which edits must change the result and which must not. The helper hashes a
// string's bytes, so a test can rebuild the expected value by itself: write the features as JSON
// with sorted keys, hash the text, and lay the 64-bit number out lowest byte first. The hash ties
// cached geometry to the features it was made from, so the last test follows it into the cache,
// including the case where no hash exists.
std::uint64_t fnv(std::string_view text) {
    return fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(FeatureHash, FNV1aKnownAnswersAndLeastSignificantByteFirst) {
    // Empty input returns the FNV-1a starting value unchanged.
    EXPECT_EQ(fnv(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv("a"), 0xaf63dc4c8601ec8cULL);
    // Read from its low end this number is a5 b5 ec b5 07 2b 61 09, the byte order expected of the
    // part below.
    EXPECT_EQ(fnv("[]"), 0x09612b07b5ecb5a5ULL);
    // A part without features hashes the text "[]".
    EXPECT_EQ(doctest::namedPart("Empty").computeFeatureHash(),
              (FeatureHash{0xa5, 0xb5, 0xec, 0xb5, 0x07, 0x2b, 0x61, 0x09}));
}

TEST(FeatureHash, TheInputIsCompactJSONWithSortedKeysAndShortestNumbers) {
    PartV1_0 box = Primitives::box(10, 10, 10);
    const Sketch& generated = *box.features[0].sketch();
    // Generated ids differ on each call, so fixed ones are put in to make the text repeatable. The
    // new sketch is complete before it replaces the old one; generated must not be read after this
    // line.
    box.features[0] = Sketch(doctest::fixedId(1), generated.name, generated.plane, generated.segments(), {}, {}, {});
    const Extrude& extrude = *box.features[1].extrude();
    // The sketch id has to repeat the one given to the sketch above.
    box.features[1] = Extrude(doctest::fixedId(2), extrude.name, doctest::fixedId(1), extrude.height,
                              extrude.draftAngle, extrude.booleanOperation);
    const std::string expected =
        R"([{"sketch":{"_0":{"constraints":[],"id":"00000000-0000-0000-0000-000000000001","name":"Box Sketch",)"
        R"("plane":{"normal":[0,0,1],"origin":[0,0,0],"xAxis":[1,0,0]},"segments":[{"line":{"end":[-5,5],"start":[5,5]}},)"
        R"({"line":{"end":[-5,-5],"start":[-5,5]}},{"line":{"end":[5,-5],"start":[-5,-5]}},{"line":{"end":[5,5],"start":[5,-5]}}]}}},)"
        R"({"extrude":{"_0":{"booleanOperation":"none","draftAngle":{"radians":0},"height":10,)"
        R"("id":"00000000-0000-0000-0000-000000000002","name":"Box Extrude","sketchId":"00000000-0000-0000-0000-000000000001"}}}])";
    EXPECT_EQ(doctest::toJSON(box.features), expected);
    // A change to a key name, the key order or the number format changes this value, and hashes
    // already stored would stop matching.
    EXPECT_EQ(box.computeFeatureHash(), (FeatureHash{0x4d, 0x98, 0xc2, 0xe2, 0x89, 0x57, 0x45, 0x8e}));
}

TEST(FeatureHash, CoversExactlyTheFeaturesSortedKeyJSON) {
    const PartV1_0 part = testBooleanSceneDocument();
    JSONEncoder encoder;
    encoder.options.sortedKeys = true;
    const std::uint64_t h = fnv(encoder.encode(part.features));
    FeatureHash expected{};
    // Shifting gives the same byte order on every machine: byte 0 holds the lowest eight bits.
    for (std::size_t i = 0; i < 8; ++i) expected[i] = static_cast<std::uint8_t>(h >> (8 * i));
    EXPECT_EQ(part.computeFeatureHash(), expected);
}

TEST(FeatureHash, UnchangedByCopiesStoredRoundTripsAndEverythingButTheFeatures) {
    PartV1_0 part = testSceneDocument();
    const auto hash = part.computeFeatureHash();
    // Two absent hashes compare equal, so without this check the comparisons below could pass with
    // no hash at all.
    ASSERT_TRUE(hash);
    EXPECT_EQ(PartV1_0(part).computeFeatureHash(), hash);
    EXPECT_EQ(testing::payloadRoundTrip(part).computeFeatureHash(), hash);
    EXPECT_EQ(testing::jsonRoundTrip(part).computeFeatureHash(), hash);
    part.cache.setProfile(part.features[1].id(), {}, {});
    part.cache.featureHash = Bytes{1, 2, 3};
    part.cache.cachedMesh = std::make_shared<const Mesh>();
    part.name = "Renamed";
    part.unitSystem = UnitSystem::ips;
    part.properties.materialTint = Vec4f{1, 0, 0, 1};
    EXPECT_EQ(part.computeFeatureHash(), hash);
}

TEST(FeatureHash, ChangedByEveryFeatureField) {
    struct Edit {
        const char* what;
        std::function<void(PartV1_0&)> apply;
    };
    const std::vector<Edit> edits{
        {"segment coordinate",
         [](PartV1_0& p) {
             Sketch& s = *p.features[0].sketch();
             // Moves one end by a millionth and leaves the outline open: the hash needs no valid
             // profile, and small changes must still count.
             s.updateSegment(0, s.segments()[0].withStart({5, 5.000001}));
         }},
        {"extrude height", [](PartV1_0& p) { p.features[1].extrude()->height = 10.5; }},
        {"draft angle", [](PartV1_0& p) { p.features[1].extrude()->draftAngle = Angle::deg(1); }},
        {"feature name", [](PartV1_0& p) { p.features[1].setName("Box Extrude 2"); }},
        {"sketch name", [](PartV1_0& p) { p.features[0].setName("Other"); }},
        {"boolean operation", [](PartV1_0& p) { p.features[1].extrude()->booleanOperation = BooleanOperation::join; }},
        {"construction set", [](PartV1_0& p) { p.features[0].sketch()->setConstruction(true, 2); }},
        {"constraint value",
         [](PartV1_0& p) {
             Sketch& s = *p.features[0].sketch();
             SketchConstraint c = SketchConstraint::lineLength(0, 10);
             // Differs from the constraint added to base below in its value alone.
             c.value = 10.25;
             s.replaceConstraint(0, c);
         }},
        {"sketch plane", [](PartV1_0& p) { p.features[0].sketch()->plane.origin.z = 1; }},
        {"feature order", [](PartV1_0& p) { std::swap(p.features[0], p.features[1]); }},
    };
    PartV1_0 base = Primitives::box(10, 10, 10);
    // Gives the "constraint value" edit something to replace at index 0.
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(base.features[0].sketch()->addConstraint(SketchConstraint::lineLength(0, 10))));
    const auto hash = base.computeFeatureHash();
    for (const Edit& edit : edits) {
        PartV1_0 changed = base;
        edit.apply(changed);
        // Catches an edit that did nothing, which would otherwise look like a fault in the hash.
        ASSERT_NE(changed.features, base.features) << edit.what;
        EXPECT_NE(changed.computeFeatureHash(), hash) << edit.what;
    }
}

TEST(FeatureHash, NonFiniteFeaturesHaveNoHashWhichNeverMatchesNorIsStored) {
    PartV1_0 part = Primitives::cylinder(5, 10);
    const auto good = part.computeFeatureHash();
    part.cache.storeGeometry(nullptr, std::make_shared<const Mesh>(), good);
    EXPECT_TRUE(part.cache.holdsGeometryFor(good));
    ASSERT_EQ(part.cache.featureHash->size(), 8u);

    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // The copy brings along the cache with the good hash, so a present hash is compared with
        // an absent one first.
        PartV1_0 broken = part;
        broken.features[1].extrude()->height = bad;
        const auto none = broken.computeFeatureHash();
        EXPECT_FALSE(none);
        EXPECT_FALSE(broken.cache.holdsGeometryFor(none));
        // Now both sides are absent. Plain comparison of two empty optionals would call them
        // equal, but this must not count as a match.
        broken.cache.featureHash.reset();
        EXPECT_FALSE(broken.cache.holdsGeometryFor(none));
        broken.cache.featureHash = Bytes{};
        EXPECT_FALSE(broken.cache.holdsGeometryFor(none));
        // Storing without a hash also clears the empty byte string set above.
        broken.cache.storeGeometry(nullptr, nullptr, none);
        EXPECT_FALSE(broken.cache.featureHash);
    }
    DocCache withoutHash;
    EXPECT_FALSE(withoutHash.holdsGeometryFor(good));
}

}  // namespace
}  // namespace zintrel
