// Documents, assemblies and mates as stored: defaults for missing keys, the fallbacks of older
// files (bare-kind entries, identity transforms, "distance" mates) and the errors of damaged ones.
#include <gtest/gtest.h>

#include <map>

#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Coding/NestingDepth.hpp"
#include "ZintrelCore/Document/Document.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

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
using testing::hexBytes;
using testing::payloadRoundTrip;
using Kind = DecodingError::Kind;

// ---- Document root ----

const std::string metadataCore = R"("name":"Doc","createdAt":10,"modifiedAt":20)";

// The shared fragment holds the three required keys without braces, so a case can append further
// keys before closing the object. Leaving out one of the three, as the later case does with
// modifiedAt, is an error.
TEST(DocumentMetadata, MissingPropertiesAndCameraFallBackAndOnlyThePropertiesAreWrittenBack) {
    const DocumentMetadata metadata = fromJSON<DocumentMetadata>("{" + metadataCore + "}");
    EXPECT_EQ(metadata.name, "Doc");
    EXPECT_EQ(metadata.createdAt, Date(10));
    EXPECT_EQ(metadata.modifiedAt, Date(20));
    EXPECT_TRUE(metadata.customProperties.empty());
    EXPECT_FALSE(metadata.cameraState);
    const std::string written = toJSON(metadata);
    // An empty map is still written as {}, while an unset camera leaves no key at all. The two
    // kinds of default therefore look different on disk.
    EXPECT_NE(written.find(R"("customProperties":{})"), std::string::npos);
    EXPECT_FALSE(hasKey(written, "cameraState"));

    expectDecodingError([] { fromJSON<DocumentMetadata>(R"({"name":"Doc","createdAt":10})"); },
                        missingKey("modifiedAt"));
    // A default stands in for an absent key, not for a damaged one: an array in place of the map,
    // or a target with two numbers, fails the whole read.
    EXPECT_THROW(fromJSON<DocumentMetadata>("{" + metadataCore + R"(,"customProperties":[1]})"), DecodingError);
    EXPECT_THROW(fromJSON<DocumentMetadata>("{" + metadataCore + R"(,"cameraState":{"target":[0,0],"distance":1,"rotation":[0,0,0,1]}})"),
                 DecodingError);
}

TEST(DocumentContent, ExactlyOneCaseKeyWithItsPayloadUnderUnderscoreZero) {
    const std::string part = R"({"_0":)" + doctest::minimalPartJSON() + "}";
    const std::string assembly = R"({"_0":{"entries":[]}})";
    // Two case keys and none give the same error. Its path is empty because the count is checked
    // on the content object itself, before any payload is entered.
    expectDecodingError([&] { fromJSON<DocumentContent>(R"({"part":)" + part + R"(,"assembly":)" + assembly + "}"); },
                        {Kind::typeMismatch, invalidKeyCount, ""});
    expectDecodingError([] { fromJSON<DocumentContent>("{}"); }, {Kind::typeMismatch, invalidKeyCount, ""});
    // Here the key count is right, so reading goes on into the case and the error path names the
    // case key as well as the absent payload.
    expectDecodingError([] { fromJSON<DocumentContent>(R"({"part":{}})"); }, missingKey("part._0"));
    EXPECT_EQ(fromJSON<DocumentContent>(R"({"assembly":)" + assembly + "}").index(), 1u);
    // Reading a drawing never looks inside its payload.
    EXPECT_EQ(fromJSON<DocumentContent>(R"({"drawing":{"_0":{"anything":[1,2]}}})"), DocumentContent(Drawing{}));
    EXPECT_EQ(fromJSON<DocumentContent>(R"({"drawing":{"_0":7}})"), DocumentContent(Drawing{}));
}

TEST(DocumentContent, ADrawingEntryWritesTheSameBytesAsTheSerialisationCoreExpects) {
    // The one-entry map puts the content under a key, as a stored record would. Comparing exact
    // bytes catches a format change made in encoder and decoder alike, which a round trip would
    // pass.
    const std::map<std::string, DocumentContent> record{{"content", Drawing{}}};
    EXPECT_EQ(PayloadEncoder().encode(record), hexBytes("0F \"content\" 1A 0F \"drawing\" 08 05 \"_0\" 00"));
}

TEST(DocumentRoot, RoundTripsAndComparesFieldByField) {
    DocumentV1_0 drawing{newDocumentMetadata("Sheet", Date(5)), Drawing{}};
    // The single date passed in serves as both creation and modification time.
    EXPECT_EQ(drawing.metadata.createdAt, drawing.metadata.modifiedAt);
    EXPECT_EQ(payloadRoundTrip(drawing), drawing);

    DocumentV1_0 withCamera = drawing;
    // The length of this rotation is sqrt(4.75), about 2.18. Equality after the round trip
    // therefore fails if coding normalises the quaternion on the way in or out.
    withCamera.metadata.cameraState = CameraState{{1, 2, 3}, 10, {0.5f, 0.5f, 0.5f, 2}};  // not a unit quaternion
    withCamera.metadata.customProperties = {{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(payloadRoundTrip(withCamera), withCamera);
    EXPECT_EQ(testing::jsonRoundTrip(withCamera), withCamera);
    DocumentV1_0 moved = withCamera;
    // Floats just above 10 lie about 9.5e-7 apart, so this literal is the next float after 10.
    // Document equality has to be exact, without a tolerance, to see the change.
    moved.metadata.cameraState->distance = 10.000001f;
    EXPECT_NE(moved, withCamera);
    EXPECT_NE(withCamera, drawing);

    // Both documents share the metadata, and both contents have id 1 and the name "P", so what
    // tells them apart is which kind of content they hold.
    const DocumentV1_0 part{drawing.metadata, doctest::namedPart("P")};
    const DocumentV1_0 assembly{drawing.metadata, Assembly(fixedId(1), "P", {}, {}, {})};
    EXPECT_NE(part, assembly);
    EXPECT_EQ(payloadRoundTrip(part), part);
    expectDecodingError([] { fromJSON<DocumentV1_0>(R"({"content":{"drawing":{"_0":{}}}})"); }, missingKey("metadata"));
}

// ---- Assemblies and entries ----

TEST(AssemblyRecord, OnlyEntriesIsRequiredAndAllFiveKeysAreWrittenBack) {
    // The same text is read twice because a missing id is generated on reading: the two results
    // differ in id, so such a file gives no stable identity until it has been saved.
    const Assembly a = fromJSON<Assembly>(R"({"entries":[]})");
    const Assembly b = fromJSON<Assembly>(R"({"entries":[]})");
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.name, "Sub-Assembly");
    EXPECT_TRUE(a.sharedParts.empty());
    EXPECT_TRUE(a.mates.empty());
    const std::string written = toJSON(a);
    for (const char* key : {"id", "name", "entries", "sharedParts", "mates"}) EXPECT_TRUE(hasKey(written, key)) << key;

    expectDecodingError([] { fromJSON<Assembly>(R"({"id":")" + idText(1) + R"(","name":"A","sharedParts":[],"mates":[]})"); },
                        missingKey("entries"));
    // The name may be absent, but a name of the wrong type is refused instead of being replaced by
    // the default.
    EXPECT_THROW(fromJSON<Assembly>(R"({"entries":[],"name":5})"), DecodingError);
}

// Builds a kind object with its single case key. Used alone it is the older bare entry; placed
// under "kind" it is part of the keyed form.
std::string inlinePartKind(int partId) { return R"({"inlinePart":{"_0":)" + doctest::minimalPartJSON(partId) + "}}"; }

TEST(AssemblyEntryRecord, KeyedFormFallsBackToIdentityForAMissingOrDamagedTransform) {
    // The object is left open so that each case can close it at once or add a transform first.
    const std::string keyed = R"({"id":")" + idText(7) + R"(","kind":)" + inlinePartKind(1);
    const AssemblyEntry noTransform = fromJSON<AssemblyEntry>(keyed + "}");
    EXPECT_EQ(noTransform.id(), fixedId(7));
    EXPECT_EQ(noTransform.transform, EntryTransform::identity);
    // The position has two numbers and the rotation is absent. The entry still reads, with the
    // whole transform replaced, whereas a damaged camera makes its metadata fail.
    const AssemblyEntry damaged = fromJSON<AssemblyEntry>(keyed + R"(,"transform":{"position":[1,2]}})");
    EXPECT_EQ(damaged.transform, EntryTransform::identity);
    // A well-formed transform has to come through unchanged; without this case, a reader that
    // ignored the key would pass the two checks above.
    const AssemblyEntry placed =
        fromJSON<AssemblyEntry>(keyed + R"(,"transform":{"position":[1,2,3],"rotation":[0,0,1,0]}})");
    EXPECT_EQ(placed.transform, (EntryTransform{{1, 2, 3}, {0, 0, 1, 0}}));
}

// An assembly nested past the decoders' depth limit is refused with the depth error wherever the
// limit falls: in an entry (whose reader would otherwise try the older bare form), in its placement,
// or in a part's cached profile (whose reader would otherwise try the older single profile).
TEST(AssemblyRecord, NestingPastTheDepthLimitFailsWithTheDepthErrorWhereverTheLimitFalls) {
    PartV1_0 part = testSimpleBoolDocument();
    // The cached profile puts "boundaryProfiles" into the JSON, which the assertion below
    // confirms. Without it the depth limit could not fall inside a profile.
    part.cache.setProfile(fixedId(9), {}, {});
    const std::string partJSON = toJSON(part);
    ASSERT_NE(partJSON.find("boundaryProfiles"), std::string::npos);
    const std::string placement = R"(,"transform":{"position":[0,0,0],"rotation":[0,0,0,1]})";
    int refused = 0;
    // Each wrapping adds five containers: assembly, entries array, entry, kind and case object. At
    // 50 levels that makes 250; the innermost assembly adds six down to the part object, reaching
    // 256, and the part's features array is the 257th. Levels 50 to 60 are thus beyond the limit,
    // which gives at least 11 refusals among the 41 depths tried.
    for (int levels = 20; levels <= 60; ++levels) {
        std::string assembly = R"({"entries":[{"id":")" + idText(1) + R"(","kind":{"inlinePart":{"_0":)" + partJSON +
                               "}}" + placement + "}]}";
        for (int level = 0; level < levels; ++level) {
            assembly = R"({"entries":[{"id":")" + idText(2) + R"(","kind":{"inlineAssembly":{"_0":)" + assembly +
                       "}}" + placement + "}]}";
        }
        try {
            fromJSON<Assembly>(assembly);
        } catch (const DecodingError& error) {
            ++refused;
            EXPECT_TRUE(isNestingTooDeep(error)) << levels << ": " << error.message();
            EXPECT_EQ(error.message(), "Nesting too deep: more than 256 nested containers") << levels;
        }
    }
    // The checks in the handler run only when a read throws, so the count proves that they ran,
    // and the upper bound that at least one depth was accepted.
    EXPECT_GT(refused, 10);
    EXPECT_LT(refused, 41) << "the shallower ones are read";
}

TEST(AssemblyEntryRecord, ABareKindReadsWithAFreshIdButAMissingIdIsNoBareKind) {
    const std::string bare = inlinePartKind(1);
    const AssemblyEntry first = fromJSON<AssemblyEntry>(bare);
    const AssemblyEntry second = fromJSON<AssemblyEntry>(bare);
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.transform, EntryTransform::identity);
    ASSERT_TRUE(std::holds_alternative<InlinePart>(first.kind));
    EXPECT_EQ(std::get<InlinePart>(first.kind).part.id(), fixedId(1));

    // Without a usable id the keyed form fails and the object is tried as a bare kind. Neither
    // "kind" nor "transform" is a case key, so the count is zero and the error speaks of the key
    // count, not of the id. The malformed id below takes the same path.
    const std::string noId = R"({"kind":)" + inlinePartKind(1) + R"(,"transform":{"position":[0,0,0],"rotation":[0,0,0,1]}})";
    expectDecodingError([&] { fromJSON<AssemblyEntry>(noId); }, {Kind::typeMismatch, invalidKeyCount, ""});
    const std::string badId = R"({"id":"nope","kind":)" + inlinePartKind(1) + "}";
    expectDecodingError([&] { fromJSON<AssemblyEntry>(badId); }, {Kind::typeMismatch, invalidKeyCount, ""});
}

TEST(AssemblyEntryKindRecord, CountsOnlyTheFiveCaseKeys) {
    const std::string external = R"({"relativePath":"a.zpart","partId":")" + idText(2) + R"("})";
    const std::string twoCases = R"({"externalPart":{"_0":)" + external + R"(},"externalAssembly":{"_0":)" + external + "}}";
    expectDecodingError([&] { fromJSON<AssemblyEntryKind>(twoCases); }, {Kind::typeMismatch, invalidKeyCount, ""});
    expectDecodingError([] { fromJSON<AssemblyEntryKind>(R"({"sketch":{}})"); }, {Kind::typeMismatch, invalidKeyCount, ""});
    // An unknown key beside a known one is ignored by the count, while an unknown key alone, as
    // with "sketch" above, leaves a count of zero.
    const AssemblyEntryKind withUnknown =
        fromJSON<AssemblyEntryKind>(R"({"externalAssembly":{"_0":)" + external + R"(},"zzz":1})");
    EXPECT_EQ(withUnknown, AssemblyEntryKind(ExternalAssembly{FileReference{"a.zpart", fixedId(2), std::nullopt}}));
    // A part instance keeps its fields directly under the case key, without the "_0" level of the
    // file references, hence the path "partInstance.partId" below.
    const AssemblyEntryKind instance = fromJSON<AssemblyEntryKind>(R"({"partInstance":{"partId":")" + idText(3) + R"("}})");
    EXPECT_EQ(instance, AssemblyEntryKind(PartInstance{fixedId(3), std::nullopt}));
    EXPECT_FALSE(hasKey(toJSON(instance), "displayName"));
    expectDecodingError([] { fromJSON<AssemblyEntryKind>(R"({"partInstance":{}})"); }, missingKey("partInstance.partId"));
    expectDecodingError([] { fromJSON<FileReference>(R"({"relativePath":"x"})"); }, missingKey("partId"));
}

TEST(AssemblyEntry, DisplayNamesFollowTheKind) {
    PartV1_0 shared = doctest::namedPart("Bolt", 9);
    Assembly holder("Top", {}, {{fixedId(9), shared}}, {});
    struct Case {
        AssemblyEntry entry;
        std::string name;
    };
    // A display name given explicitly wins. Otherwise an external file gives its name without
    // folder and last extension, so "parts/My Bracket.v2.zpart" becomes "My Bracket.v2", and an
    // instance takes the name of the holder's shared part. Id 8 is not among those, so it falls
    // back to "Part".
    const std::vector<Case> cases{
        {AssemblyEntry::inlinePart(doctest::namedPart("Axle")), "Axle"},
        {AssemblyEntry::inlineAssembly(Assembly("Sub", {}, {}, {})), "Sub"},
        {AssemblyEntry::externalPart({"parts/My Bracket.v2.zpart", fixedId(1), std::nullopt}), "My Bracket.v2"},
        {AssemblyEntry::externalAssembly({"asm/Frame.zasm", fixedId(1), "Chassis"}), "Chassis"},
        {AssemblyEntry::externalPart({"plain", fixedId(1), std::nullopt}), "plain"},
        {AssemblyEntry::partInstance(fixedId(9)), "Bolt"},
        {AssemblyEntry::partInstance(fixedId(9), "Bolt #2"), "Bolt #2"},
        {AssemblyEntry::partInstance(fixedId(8)), "Part"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.entry.displayName(holder), c.name);
        EXPECT_EQ(c.entry.transform, EntryTransform::identity);
        EXPECT_EQ(payloadRoundTrip(c.entry), c.entry) << c.name;
    }
    // Two instances of one part are separate entries: each gets its own id, and the id takes part
    // in equality.
    const AssemblyEntry a = AssemblyEntry::partInstance(fixedId(9));
    const AssemblyEntry b = AssemblyEntry::partInstance(fixedId(9));
    EXPECT_NE(a.id(), b.id());
    EXPECT_NE(a, b);
}

// ---- Mates ----

TEST(MateKindRecord, ReadsTheFirstKnownKeyInFixedOrderWithDistanceAsCoincident) {
    EXPECT_EQ(fromJSON<MateKind>(R"({"distance":{}})"), MateKind::coincident);
    // Two known keys are no error here, unlike in the other case-keyed records. "coincident" wins
    // although "angle" stands first in the text, so the order is the reader's own.
    EXPECT_EQ(fromJSON<MateKind>(R"({"angle":{},"coincident":{}})"), MateKind::coincident);
    // The value under the key is not examined: 5 serves as well as the empty object that is
    // written.
    EXPECT_EQ(fromJSON<MateKind>(R"({"lock":5})"), MateKind::lock);
    for (const char* json : {"{}", R"({"weld":{}})"})
        expectDecodingError([&] { fromJSON<MateKind>(json); }, {Kind::dataCorrupted, "Unknown MateKind", ""});
    // The index is cast to the enumeration, so the name table must keep the order of the
    // enumerators; a kind inserted in one but not the other fails here.
    for (std::size_t i = 0; i < mateKindCaseNames.size(); ++i) {
        const auto kind = static_cast<MateKind>(i);
        EXPECT_EQ(toJSON(kind), "{\"" + std::string(mateKindCaseNames[i]) + "\":{}}");
        EXPECT_EQ(payloadRoundTrip(kind), kind);
    }
    EXPECT_EQ(label(MateKind::perpendicular), "Perpendicular");
}

TEST(FaceSelectorRecord, ExtrudeSideCarriesItsIndexAndExactlyOneCaseIsRead) {
    EXPECT_EQ(fromJSON<FaceSelector>(R"({"extrudeSide":{"index":3}})"), FaceSelector::extrudeSide(3));
    expectDecodingError([] { fromJSON<FaceSelector>(R"({"extrudeSide":{}})"); }, missingKey("extrudeSide.index"));
    expectDecodingError([] { fromJSON<FaceSelector>(R"({"extrudeTop":{},"extrudeBottom":{}})"); },
                        {Kind::typeMismatch, invalidKeyCount, ""});
    for (std::size_t i = 0; i < FaceSelector::caseNames.size(); ++i) {
        const FaceSelector selector = FaceSelector::ofKind(static_cast<FaceSelector::Kind>(i));
        EXPECT_EQ(payloadRoundTrip(selector), selector);
    }
    // The index belongs to the selector's identity, so two sides of the same extrusion compare as
    // different.
    EXPECT_NE(FaceSelector::extrudeSide(1), FaceSelector::extrudeSide(2));
}

TEST(AssemblyMateRecord, OptionalFieldsAreOmittedAndDefaulted) {
    const std::string reference = R"({"entryId":")" + idText(1) + R"(","featureId":")" + idText(2) +
                                  R"(","faceSelector":{"extrudeTop":{}}})";
    // The reference omits its component path, which reads as empty and is written back as an empty
    // array.
    const GeometricReference ref = fromJSON<GeometricReference>(reference);
    EXPECT_TRUE(ref.componentPath.empty());
    EXPECT_NE(toJSON(ref).find(R"("componentPath":[])"), std::string::npos);

    // A mate with a single reference is valid. Its absent second reference and value stay
    // unwritten, but the flag is written even when false.
    const AssemblyMate lock =
        fromJSON<AssemblyMate>(R"({"id":")" + idText(5) + R"(","kind":{"lock":{}},"referenceA":)" + reference + "}");
    EXPECT_FALSE(lock.flipped);
    EXPECT_FALSE(lock.referenceB);
    EXPECT_FALSE(lock.value);
    const std::string written = toJSON(lock);
    EXPECT_FALSE(hasKey(written, "referenceB"));
    EXPECT_FALSE(hasKey(written, "value"));
    EXPECT_TRUE(hasKey(written, "flipped"));

    // Sets all the optional fields to something other than their defaults, so that a field dropped
    // in coding breaks the equality.
    const AssemblyMate full(fixedId(6), MateKind::angle, ref, GeometricReference(fixedId(3), fixedId(4), FaceSelector::revolveOuter(), {fixedId(8)}), 0.5, true);
    EXPECT_EQ(payloadRoundTrip(full), full);
    expectDecodingError([&] { fromJSON<AssemblyMate>(R"({"id":")" + idText(5) + R"(","kind":{"lock":{}}})"); },
                        missingKey("referenceA"));
}

}  // namespace
}  // namespace zintrel
