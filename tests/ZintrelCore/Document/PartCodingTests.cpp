// Parts, features and the per-part cache: look-ups, equality, and how their stored forms are
// written and read (defaults, the older single-boundary key, union keys and their errors).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Document/Primitives.hpp"

namespace zintrel {
namespace {

using namespace DOdi;
using doctest::fixedId;
using doctest::fromJSON;
using doctest::hasKey;
using doctest::idText;
using doctest::invalidKeyCount;
using doctest::missingKey;
using doctest::toJSON;
using testing::expectDecodingError;
using testing::payloadRoundTrip;
using Kind = DecodingError::Kind;

// The sketch holds a single circle of radius 1, so a test can check that its content survives by
// counting one segment.
Sketch sketchWithId(int id, std::string name = "S") {
    return Sketch(fixedId(id), std::move(name), SketchPlane::xy, {ProfileSegment::circle({0, 0}, 1)}, {}, {}, {});
}

// The sketch id is only stored here, so a test may name a sketch that its part does not hold.
Extrude extrudeWithId(int id, int sketchId, std::string name = "E") {
    return Extrude(fixedId(id), std::move(name), fixedId(sketchId), 10, Angle::zero(), BooleanOperation::none);
}

// The second argument stands where the draft angle pair normally goes. It must be empty or end in
// a comma to keep the JSON well formed; an empty one gives a record without the draftAngle key.
std::string extrudeJSON(int id, std::string_view extraOrReplaced = R"("draftAngle":{"radians":0},)") {
    return R"({"id":")" + idText(id) + R"(","name":"E","sketchId":")" + idText(1) + R"(","height":10,)" +
           std::string(extraOrReplaced) + R"("booleanOperation":"none"})";
}

TEST(PartRecord, MissingUnitSystemAndPropertiesReadAsMillimetresAndTheDefaultMaterialAndAllSixKeysAreWritten) {
    const PartV1_0 part = fromJSON<PartV1_0>(doctest::minimalPartJSON());
    EXPECT_EQ(part.id(), fixedId(1));
    EXPECT_EQ(part.unitSystem, UnitSystem::mmgs);
    EXPECT_EQ(part.properties.materialId, "metal.aluminum.6061");
    EXPECT_FALSE(part.properties.materialTint);
    const std::string written = toJSON(part);
    for (const char* key : {"id", "name", "features", "cache", "unitSystem", "properties"})
        EXPECT_TRUE(hasKey(written, key)) << key;
}

TEST(PartRecord, RequiredKeysAndPresentButMalformedOptionalKeysFailTheRead) {
    // The text is complete except for the cache, so the error can name only that key.
    std::string noCache = R"({"id":")" + idText(1) + R"(","name":"P","features":[]})";
    expectDecodingError([&] { fromJSON<PartV1_0>(noCache); }, missingKey("cache"));
    std::string badUnits = doctest::minimalPartJSON();
    // Inserting at size() - 1 puts the text just before the closing brace, which makes it the last
    // member of the object. This needs the minimal JSON to end in that brace with nothing after
    // it.
    badUnits.insert(badUnits.size() - 1, R"(,"unitSystem":{"lengthUnit":"furlong"})");
    EXPECT_THROW(fromJSON<PartV1_0>(badUnits), DecodingError);
    std::string badProperties = doctest::minimalPartJSON();
    // The object is present but carries a tint and no materialId; the read fails instead of
    // falling back to the default properties.
    badProperties.insert(badProperties.size() - 1, R"(,"properties":{"materialTint":[1,1,1,1]})");
    EXPECT_THROW(fromJSON<PartV1_0>(badProperties), DecodingError);
}

TEST(FeatureRecord, ExactlyOneCaseKeyIsReadAndOtherKeysAreIgnored) {
    const std::string extrude = R"({"extrude":{"_0":)" + extrudeJSON(2) + R"(},"foo":{}})";
    const Feature feature = fromJSON<Feature>(extrude);
    EXPECT_TRUE(feature.isExtrude());
    EXPECT_EQ(feature.id(), fixedId(2));

    // Two known case keys and, below, no known key at all give the same error at an empty path,
    // because the count is taken over known keys only. A single known key passes the count, and a
    // missing payload is then reported under that key as revolve._0.
    const std::string both = R"({"extrude":{"_0":)" + extrudeJSON(2) + R"(},"revolve":{"_0":)" + extrudeJSON(3) + "}}";
    expectDecodingError([&] { fromJSON<Feature>(both); }, {Kind::typeMismatch, invalidKeyCount, ""});
    expectDecodingError([&] { fromJSON<Feature>(R"({"foo":{}})"); }, {Kind::typeMismatch, invalidKeyCount, ""});
    expectDecodingError([&] { fromJSON<Feature>(R"({"revolve":{}})"); },
                        missingKey("revolve._0"));
}

TEST(FeatureRecord, ExtrudeAndRevolveRequireEverySixKeysAndTheBooleanOperationExactly) {
    expectDecodingError([] { fromJSON<Extrude>(extrudeJSON(2, "")); },
                        missingKey("draftAngle"));
    const Revolve revolve(fixedId(3), "R", fixedId(1), Axis{{0, 0, 0}, {0, 0, 1}}, Angle::rad(1), BooleanOperation::join);
    // A revolve's JSON shares the id, name and sketch keys with an extrude, so the read gets as
    // far as height before it reports a missing key.
    expectDecodingError([&] { fromJSON<Extrude>(toJSON(revolve)); },
                        missingKey("height"));
    std::string noAxis = toJSON(revolve);
    // The literal serves only for its length: that many characters are cut, starting at the axis
    // key. It must be as long as the written pair with its trailing comma, or the cut would leave
    // broken JSON behind.
    noAxis.replace(noAxis.find("\"axis\""), std::string(R"("axis":{"direction":[0,0,1],"origin":[0,0,0]},)").size(), "");
    EXPECT_THROW(fromJSON<Revolve>(noAxis), DecodingError);

    std::string join = extrudeJSON(2);
    // Six characters are the word none with both its quotes.
    join.replace(join.find("\"none\""), 6, "\"join\"");
    EXPECT_EQ(fromJSON<Extrude>(join).booleanOperation, BooleanOperation::join);
    std::string capital = extrudeJSON(2);
    // Raw values are matched with their case, and the error carries both the rejected text and the
    // path of the key.
    capital.replace(capital.find("\"none\""), 6, "\"Join\"");
    expectDecodingError([&] { fromJSON<Extrude>(capital); },
                        {Kind::dataCorrupted, "Cannot initialize BooleanOperation from invalid String value Join",
                         "booleanOperation"});
    EXPECT_EQ(booleanOperationFromRawValue("subtract"), BooleanOperation::subtract);
    EXPECT_FALSE(booleanOperationFromRawValue("Subtract"));
}

// Checked at compile time: a sketch must not satisfy the concept that the two solid features
// satisfy.
static_assert(Feature3D<Extrude> && Feature3D<Revolve> && !Feature3D<Sketch>);

TEST(FeatureRecord, ExtrudesDifferingInNameOrIdAreUnequalAndRenamingKeepsCaseIdAndFields) {
    EXPECT_NE(extrudeWithId(2, 1, "A"), extrudeWithId(2, 1, "B"));
    EXPECT_NE(extrudeWithId(2, 1), extrudeWithId(3, 1));
    Extrude negative = extrudeWithId(2, 1);
    // A negative height is a legal stored value; writing and reading neither reject it nor change
    // its sign.
    negative.height = -5;
    EXPECT_EQ(payloadRoundTrip(negative), negative);

    Feature feature = extrudeWithId(2, 1, "Old");
    feature.setName("New");
    ASSERT_TRUE(feature.isExtrude());
    EXPECT_EQ(feature.name(), "New");
    // Comparing with a freshly built extrude covers the id and all other fields at once, since
    // equality includes the name.
    EXPECT_EQ(*feature.extrude(), extrudeWithId(2, 1, "New"));
    Feature sketch = sketchWithId(1);
    sketch.setName("Renamed");
    EXPECT_TRUE(sketch.isSketch());
    EXPECT_EQ(sketch.sketch()->segments().size(), 1u);
}

TEST(PartLookUps, TakeTheFirstMatchInListOrderAndSketchLookUpSkipsOtherCases) {
    PartV1_0 part = doctest::namedPart("P");
    // An extrude standing before its sketch, and a second sketch and extrude sharing ids.
    part.features = {extrudeWithId(2, 1, "first"), sketchWithId(1, "S1"), sketchWithId(2, "S2"),
                     extrudeWithId(1, 1, "dup")};
    // Id 2 belongs to the extrude at index 0 and to the sketch at index 2. The sketch look-up
    // passes over the extrude and returns S2, while the general look-up stops at index 0. Id 1
    // works the other way round: the sketch at index 1 comes before the extrude at index 3, so
    // both look-ups agree.
    EXPECT_EQ(part.sketch(fixedId(2))->name, "S2");
    ASSERT_NE(part.feature(fixedId(2)), nullptr);
    EXPECT_EQ(part.feature(fixedId(2))->name(), "first");
    EXPECT_EQ(part.featureIndex(fixedId(2)), 0u);
    EXPECT_EQ(part.featureIndex(fixedId(1)), 1u);
    EXPECT_EQ(part.sketch(fixedId(1))->name, "S1");
    EXPECT_EQ(part.sketch(fixedId(9)), nullptr);
    EXPECT_FALSE(part.featureIndex(fixedId(9)));

    PartV1_0 onlyExtrude = doctest::namedPart("Q");
    onlyExtrude.features = {extrudeWithId(5, 1)};
    // An id that exists but belongs to an extrude gives null from the sketch look-up, just as an
    // unknown id does.
    EXPECT_EQ(onlyExtrude.sketch(fixedId(5)), nullptr);
    EXPECT_NE(onlyExtrude.feature(fixedId(5)), nullptr);
}

TEST(PartProperties, TintsCompareAsFloatsAndNeverEqualNoTint) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PartProperties nanTint{"m", Vec4f{nan, 0, 0, 1}};
    // NaN is unequal to itself, so a value holding it differs even from the same object. A
    // comparison of bytes would break this line and also the one below that treats -0 and 0 as
    // equal.
    EXPECT_NE(nanTint, nanTint);
    // A tint of all zeros is still a tint and must stay distinct from having none.
    EXPECT_NE((PartProperties{"m", Vec4f{0, 0, 0, 0}}), (PartProperties{"m", std::nullopt}));
    EXPECT_EQ((PartProperties{"m", Vec4f{-0.0f, 1, 1, 1}}), (PartProperties{"m", Vec4f{0, 1, 1, 1}}));
    const PartProperties tinted{"plastic.abs.white", Vec4f{0.25f, 0.5f, 0.75f, 1}};
    EXPECT_EQ(payloadRoundTrip(tinted), tinted);
    // A missing tint leaves its key out altogether, so it is not written as null.
    EXPECT_FALSE(hasKey(toJSON(PartProperties{}), "materialTint"));
}

// ---- The cache ----

std::string circleProfileJSON(double radius) {
    // std::to_string writes six decimals, so 2 becomes 2.000000. The whole radii used here survive
    // that exactly, but a radius such as 1e-7 would be written as zero.
    return R"({"segments":[{"circle":{"center":[0,0],"radius":)" + std::to_string(radius) + "}}]}";
}

TEST(CachedFeatureProfile, TheOlderSingleBoundaryKeyIsReadWhenTheListCannotBeAndNeverWritten) {
    using Entry = DocCache::CachedFeatureProfile;
    // Only the older key is given, so this also shows that absent holes read as an empty list and
    // an absent flag as not stale.
    const Entry legacy = fromJSON<Entry>(R"({"boundaryProfile":)" + circleProfileJSON(2) + "}");
    ASSERT_EQ(legacy.boundaryProfiles.size(), 1u);
    EXPECT_EQ(legacy.boundaryProfiles[0].segments[0], ProfileSegment::circle({0, 0}, 2));
    EXPECT_TRUE(legacy.holeProfiles.empty());
    EXPECT_FALSE(legacy.isStale);
    const std::string written = toJSON(legacy);
    EXPECT_TRUE(hasKey(written, "boundaryProfiles"));
    EXPECT_TRUE(hasKey(written, "holeProfiles"));
    EXPECT_TRUE(hasKey(written, "isStale"));
    EXPECT_FALSE(hasKey(written, "boundaryProfile"));

    // The newer list is present but its profile has a number for segments. That failure is dropped
    // and the older key is read, so the radius must come out as 3.
    const Entry fallback =
        fromJSON<Entry>(R"({"boundaryProfiles":[{"segments":7}],"boundaryProfile":)" + circleProfileJSON(3) + "}");
    EXPECT_EQ(fallback.boundaryProfiles[0].segments[0], ProfileSegment::circle({0, 0}, 3));

    // With an unreadable list and no older key, the error names the older key because that is the
    // last one tried.
    expectDecodingError([] { fromJSON<Entry>(R"({"boundaryProfiles":5})"); },
                        missingKey("boundaryProfile"));
    // Present but malformed holes or flag fail; they have no fallback.
    EXPECT_THROW(fromJSON<Entry>(R"({"boundaryProfiles":[],"holeProfiles":1})"), DecodingError);
    EXPECT_THROW(fromJSON<Entry>(R"({"boundaryProfiles":[],"isStale":"yes"})"), DecodingError);
}

TEST(DocCache, EqualityLooksAtProfilesAndHashButNotAtCachedGeometry) {
    DocCache a;
    a.setProfile(fixedId(1), {Profile::circle({0, 0}, 1)}, {});
    DocCache b = a;
    // The copy gains a mesh and a snapshot that the first cache lacks, and the two must still
    // compare equal.
    b.cachedMesh = std::make_shared<const Mesh>();
    b.cachedBRep = std::make_shared<const BRepSnapshot>(BRepMaps{});
    EXPECT_EQ(a, b);
    DocCache empty = a;
    // An empty hash that is present differs from no hash, so the optional itself takes part in
    // equality.
    empty.featureHash = Bytes{};
    EXPECT_NE(a, empty);
    DocCache other = a;
    other.setProfile(fixedId(1), {Profile::circle({0, 0}, 2)}, {});
    EXPECT_NE(a, other);

    PartV1_0 p = doctest::namedPart("P");
    PartV1_0 q = p;
    q.cache.cachedMesh = std::make_shared<const Mesh>();
    EXPECT_EQ(p, q);
    // Even an entry without any profiles makes the caches differ, and through them the parts.
    q.cache.setProfile(fixedId(3), {}, {});
    EXPECT_NE(p, q);
}

TEST(DocCache, ProfileLookUpReturnsStaleEntriesAndNothingForUnknownIds) {
    DocCache cache;
    cache.setProfile(fixedId(1), {Profile::circle({0, 0}, 1)}, {Profile::circle({0, 0}, 0.5)});
    // The look-up does not filter by the flag, so a caller that needs current profiles has to test
    // isStale itself.
    cache.featureProfiles.at(fixedId(1)).isStale = true;
    ASSERT_NE(cache.profile(fixedId(1)), nullptr);
    EXPECT_TRUE(cache.profile(fixedId(1))->isStale);
    EXPECT_EQ(cache.profile(fixedId(2)), nullptr);
    // Setting again replaces the entry and clears the flag.
    cache.setProfile(fixedId(1), {}, {});
    EXPECT_EQ(*cache.profile(fixedId(1)), (DocCache::CachedFeatureProfile{{}, {}, false}));
}

TEST(DocCache, MissingFeatureProfilesFailsAndCachedGeometryRoundTripsThroughThePayload) {
    expectDecodingError([] { fromJSON<DocCache>("{}"); },
                        missingKey("featureProfiles"));
    // Unknown keys are ignored, and the three optional members are left out again on writing
    // instead of appearing as null.
    const DocCache bare = fromJSON<DocCache>(R"({"featureProfiles":[],"other":1})");
    EXPECT_FALSE(bare.cachedBRep);
    EXPECT_FALSE(bare.cachedMesh);
    EXPECT_FALSE(bare.featureHash);
    EXPECT_EQ(toJSON(bare), R"({"featureProfiles":[]})");
    // A hash that is present but cannot be decoded fails the read and does not count as absent.
    EXPECT_THROW(fromJSON<DocCache>(R"({"featureProfiles":[],"featureHash":"***"})"), DecodingError);

    DocCache full;
    full.setProfile(fixedId(4), {Profile::rectangle({0, 0}, 2, 3)}, {});
    full.cachedMesh = std::make_shared<const Mesh>(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, std::nullopt,
                                                        NormalType::smooth));
    full.featureHash = Bytes{1, 2, 3, 4, 5, 6, 7, 8};
    const DocCache back = payloadRoundTrip(full);
    // This equality ignores the mesh, so the mesh is compared by value separately, after an
    // assertion that guards the dereference.
    EXPECT_EQ(back, full);
    ASSERT_TRUE(back.cachedMesh);
    EXPECT_EQ(*back.cachedMesh, *full.cachedMesh);
    EXPECT_FALSE(back.cachedBRep);
}

TEST(DocCache, CopyingAPartSharesItsCachedGeometry) {
    PartV1_0 part = Primitives::cube(10);
    part.cache.cachedMesh = std::make_shared<const Mesh>();
    const PartV1_0 copy = part;
    // The pointers themselves are compared: copying a part copies the shared pointer and leaves
    // one mesh with two owners.
    EXPECT_EQ(copy.cache.cachedMesh.get(), part.cache.cachedMesh.get());
}

}  // namespace
}  // namespace zintrel
