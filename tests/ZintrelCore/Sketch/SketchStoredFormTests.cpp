/*
 * Pins the stored form of sketches, profiles, their segments, constraints and errors: which keys
 * are written, which text is produced and which input is refused. Values from the shared test
 * support go through two back ends, a payload encoding and JSON, and must come back equal. Round
 * trips alone would miss a key renamed in both directions, so fixed JSON texts are compared as
 * well, and sorted keys make those comparisons exact. The failure tests feed hand-written JSON to
 * the decoder and check the kind of the error and often its message and coding path. The tests
 * share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Sketch/Profile.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"
#include "ZintrelCore/Support/SketchTestSupport.hpp"

namespace zintrel::DOdi {
namespace {

using namespace sketchtest;
using zintrel::testing::ExpectedDecodingError;
using zintrel::testing::expectDecodingError;
using zintrel::testing::jsonRoundTrip;
using zintrel::testing::payloadRoundTrip;

// Sorted keys give one fixed text per value, so whole strings can be compared. The underscore
// sorts before lowercase letters, which is why "_1" stands ahead of "segmentIndex" in the expected
// texts.
std::string sortedJSON(const auto& value) {
    JSONEncoder encoder;
    encoder.options.sortedKeys = true;
    return encoder.encode(value);
}

// The decode runs inside the lambda so that its exception is raised where the helper can catch it.
// Kind, message and path are handed over together; an empty path means the failure belongs to the
// outermost value.
template <class T>
void expectJSONFailure(const std::string& json, DecodingError::Kind kind, const std::string& message,
                       const std::string& path) {
    expectDecodingError([&] { JSONDecoder().decode<T>(json); }, ExpectedDecodingError{kind, message, path});
}

// The keys of a stored record, read back from its bytes.
struct TopLevelKeys {
    // Holds names only. The values under the keys are not decoded, so a record of any type with
    // keyed fields can be read this way.
    std::vector<std::string> names;
};

}  // namespace
}  // namespace zintrel::DOdi

// A specialization has to be declared in a namespace that encloses the template, so the test
// namespaces are closed above and opened again below. It must also come before the first decode of
// TopLevelKeys. Only decoding is provided, since nothing writes this type.
template <>
struct zintrel::Codec<zintrel::DOdi::TopLevelKeys> {
    static zintrel::DOdi::TopLevelKeys decode(const Decoder& decoder) {
        zintrel::DOdi::TopLevelKeys keys;
        for (const CodingKey& key : decoder.keyed().allKeys()) keys.names.push_back(key.stringValue);
        return keys;
    }
};

namespace zintrel::DOdi {
namespace {

// The failure table below keeps pointers into this string, so it must outlive the tests and stay
// unmodified; at namespace scope it does.
const std::string oneKey = "Invalid number of keys found, expected one.";

TEST(SketchStoredForm, EverySegmentKindRoundTripsThroughBothBackEnds) {
    for (const ProfileSegment& segment : everySegmentKind()) {
        EXPECT_EQ(payloadRoundTrip(segment), segment);
        EXPECT_EQ(jsonRoundTrip(segment), segment);
    }
}

TEST(SketchStoredForm, EveryConstraintKindRoundTripsWithExactlyItsKeys) {
    // The payload keys of each kind, in the order of the kinds.
    const std::vector<std::string> payloads = {
        R"({"coincident":{"_0":{"endpoint":"end","segmentIndex":0},"_1":{"endpoint":"start","segmentIndex":1}}})",
        R"({"horizontal":{"segmentIndex":0}})",
        R"({"vertical":{"segmentIndex":4}})",
        R"({"distance":{"_0":{"point":{"_0":{"endpoint":"start","segmentIndex":0}}},"_1":{"line":{"segmentIndex":4}},"_2":25}})",
        R"({"horizontalDistance":{"_0":{"point":{"_0":{"endpoint":"end","segmentIndex":0}}},"_1":{"point":{"_0":{"endpoint":"start","segmentIndex":-1}}},"_2":3.5}})",
        R"({"verticalDistance":{"_0":{"line":{"segmentIndex":0}},"_1":{"point":{"_0":{"endpoint":"start","segmentIndex":1}}},"_2":-1.25}})",
        R"({"lineLength":{"_1":10,"segmentIndex":0}})",
        R"({"radius":{"_1":5,"segmentIndex":1}})",
        R"({"diameter":{"_1":10,"segmentIndex":2}})",
        R"({"angle":{"_2":1.5707963267948966,"segmentIndex1":0,"segmentIndex2":4}})",
        R"({"parallel":{"segmentIndex1":0,"segmentIndex2":4}})",
        R"({"perpendicular":{"segmentIndex1":0,"segmentIndex2":5}})",
        R"({"tangent":{"segmentIndex1":0,"segmentIndex2":1}})",
        R"({"equalLength":{"segmentIndex1":0,"segmentIndex2":4}})",
        R"({"equalRadius":{"segmentIndex1":1,"segmentIndex2":3}})",
        R"({"pointOnLine":{"_0":{"endpoint":"end","segmentIndex":3},"segmentIndex":0}})",
        R"({"pointOnCircle":{"_0":{"endpoint":"start","segmentIndex":0},"segmentIndex":2}})",
        R"({"symmetric":{"_0":{"endpoint":"start","segmentIndex":0},"_1":{"endpoint":"end","segmentIndex":0},"segmentIndex":5}})",
        R"({"midpoint":{"_0":{"endpoint":"start","segmentIndex":-1},"segmentIndex":0}})",
        R"({"fixed":{"_0":{"endpoint":"start","segmentIndex":3}}})"};
    // The two lists are matched by position alone, so a new kind needs its text at the same place
    // in both.
    const std::vector<SketchConstraint> constraints = everyConstraintKind();
    // Stops the test on a length mismatch, because the loop would otherwise index past the end of
    // the texts.
    ASSERT_EQ(constraints.size(), payloads.size());
    for (std::size_t k = 0; k < constraints.size(); ++k) {
        SCOPED_TRACE(payloads[k]);
        // Written text, reading of that text and the payload round trip are checked separately:
        // the first two tie the format to fixed strings, the third covers the other back end.
        EXPECT_EQ(sortedJSON(constraints[k]), payloads[k]);
        EXPECT_EQ(JSONDecoder().decode<SketchConstraint>(payloads[k]), constraints[k]);
        EXPECT_EQ(payloadRoundTrip(constraints[k]), constraints[k]);
    }
}

TEST(SketchStoredForm, WorkedExamplesGiveTheirTextWithSortedKeys) {
    // Points are stored as two-number arrays and whole numbers without a decimal point. The
    // direction is itself a union without payload, hence the empty object under "clockwise".
    EXPECT_EQ(sortedJSON(ProfileSegment::arc({0, 0}, {10, 0}, 5, ArcDirection::clockwise)),
              R"({"arc":{"direction":{"clockwise":{}},"end":[10,0],"radius":5,"start":[0,0]}})");
    EXPECT_EQ(sortedJSON(EndpointRef::end(3)), R"({"endpoint":"end","segmentIndex":3})");
    // The unnamed argument of a case is stored under "_0", so the endpoint's own object sits one
    // level deeper than in the line above.
    EXPECT_EQ(sortedJSON(GeometryRef::point(EndpointRef::end(3))),
              R"({"point":{"_0":{"endpoint":"end","segmentIndex":3}}})");
    EXPECT_EQ(sortedJSON(ProfileSegment::circle({1, 2}, 3)), R"({"circle":{"center":[1,2],"radius":3}})");
}

TEST(SketchStoredForm, SketchesRoundTripAndOmitEmptyConstructionAndReferenceData) {
    const Sketch full = fullSketch();
    EXPECT_EQ(payloadRoundTrip(full), full);
    EXPECT_EQ(jsonRoundTrip(full), full);

    const Sketch plain = tiedSquare();
    const std::string json = sortedJSON(plain);
    EXPECT_EQ(json.find("constructionSegmentIndices"), std::string::npos);
    EXPECT_EQ(json.find("referenceGeometry"), std::string::npos);
    // Counts the keys in the payload bytes, where the text searches above cannot look. An empty
    // optional list written there would raise the count, as would a new field that is stored
    // unconditionally.
    EXPECT_EQ(PayloadDecoder().decode<TopLevelKeys>(PayloadEncoder().encode(plain)).names.size(), 5u);
    EXPECT_EQ(payloadRoundTrip(plain), plain);
}

TEST(SketchStoredForm, ConstructionIndicesAreWrittenAscending) {
    Sketch sketch = emptySketch(everySegmentKind());
    // Set out of order on purpose, with 2 left out: 4, 0, 3, 1 must be written as 0, 1, 3, 4.
    for (const std::int64_t i : {4, 0, 3, 1}) sketch.setConstruction(true, i);
    EXPECT_NE(sortedJSON(sketch).find(R"("constructionSegmentIndices":[0,1,3,4])"), std::string::npos);
}

TEST(SketchStoredForm, ProfilesKeepAnAbsentSourceListApartFromAnEmptyOne) {
    const Profile factory = Profile::rectangle({0, 0}, 4, 2);
    // With no source list the key is missing altogether, and "segments" is the only one written.
    EXPECT_EQ(sortedJSON(Profile::circle({1, 1}, 2)), R"({"segments":[{"circle":{"center":[1,1],"radius":2}}]})");
    EXPECT_EQ(payloadRoundTrip(factory), factory);
    Profile cut = factory;
    // An empty list is a value of its own: it is written as [] and must not come back as absent.
    cut.sourceSegmentIndices = std::vector<std::int64_t>{};
    EXPECT_NE(sortedJSON(cut).find(R"("sourceSegmentIndices":[])"), std::string::npos);
    EXPECT_EQ(payloadRoundTrip(cut), cut);
    EXPECT_EQ(jsonRoundTrip(cut), cut);
    // The order of source indices carries meaning and survives the round trip, unlike construction
    // indices, which are sorted on writing.
    cut.sourceSegmentIndices = std::vector<std::int64_t>{3, 1, 2, 0};
    EXPECT_EQ(payloadRoundTrip(cut), cut);
}

// The message is compared only for type mismatches, so a row of another kind may leave it empty.
// The path is the dotted text of the coding keys.
struct UnionFailure {
    const char* json;
    DecodingError::Kind kind;
    const char* message;
    const char* path;
};

TEST(SketchStoredForm, TaggedUnionsReadExactlyOneCaseKey) {
    using K = DecodingError::Kind;
    // The rows cover two known keys, a key in the wrong letter case, no key at all, and a known
    // key whose payload lacks a field. Only the last gets past the choice of the case, so its path
    // names the case and then the field.
    const UnionFailure constraintCases[] = {
        {R"({"horizontal":{"segmentIndex":1},"vertical":{"segmentIndex":1}})", K::typeMismatch, oneKey.c_str(), ""},
        {R"({"Horizontal":{"segmentIndex":1}})", K::typeMismatch, oneKey.c_str(), ""},
        {R"({})", K::typeMismatch, oneKey.c_str(), ""},
        {R"({"lineLength":{"segmentIndex":1}})", K::keyNotFound, "", "lineLength._1"},
    };
    for (const UnionFailure& failure : constraintCases) {
        SCOPED_TRACE(failure.json);
        // Caught by hand rather than through expectJSONFailure, because that helper would also
        // compare the message of the missing-key row.
        try {
            JSONDecoder().decode<SketchConstraint>(failure.json);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), failure.kind);
            if (failure.kind == K::typeMismatch) {
                EXPECT_EQ(error.message(), failure.message);
            }
            EXPECT_EQ(codingPathText(error.codingPath()), failure.path);
        }
    }
    // The "arc" object is empty, yet the error is about the number of keys: known keys are counted
    // before a payload is read.
    expectJSONFailure<ProfileSegment>(R"({"line":{"start":[0,0],"end":[1,0]},"arc":{}})", K::typeMismatch, oneKey, "");
    expectJSONFailure<ProfileSegment>(R"({})", K::typeMismatch, oneKey, "");
    expectJSONFailure<ProfileError>(R"({"empty":{},"notClosed":{"distance":1}})", K::typeMismatch, oneKey, "");

    // Keys that name no case are passed over, and unknown payload keys are dropped.
    EXPECT_EQ(JSONDecoder().decode<SketchConstraint>(R"({"vertical":{"segmentIndex":2,"extra":1},"note":3})"),
              SketchConstraint::vertical(2));
    // Encoding again shows that the extra field is not carried along in the decoded value.
    EXPECT_EQ(sortedJSON(JSONDecoder().decode<SketchConstraint>(R"({"vertical":{"segmentIndex":2,"extra":1}})")),
              R"({"vertical":{"segmentIndex":2}})");
    EXPECT_EQ(JSONDecoder().decode<ProfileSegment>(R"({"line":{"start":[0,0],"end":[1,0]},"spline":{}})"),
              ProfileSegment::line({0, 0}, {1, 0}));
}

TEST(SketchStoredForm, MissingOrBadFieldsFailTheWholeRecord) {
    using K = DecodingError::Kind;
    // The arc lacks only its direction; there is no default to fall back on.
    EXPECT_THROW(JSONDecoder().decode<ProfileSegment>(R"({"arc":{"start":[0,0],"end":[1,0],"radius":1}})"),
                 DecodingError);
    // Endpoint names match exactly: a capital letter, an unknown word, empty text and a trailing
    // space are refused alike.
    for (const char* text : {"Start", "middle", "", "end "}) {
        const std::string json = std::string(R"({"segmentIndex":0,"endpoint":")") + text + "\"}";
        EXPECT_THROW(JSONDecoder().decode<EndpointRef>(json), DecodingError) << text;
    }
    try {
        JSONDecoder().decode<EndpointRef>(R"({"segmentIndex":0,"endpoint":"START"})");
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), K::dataCorrupted);
    }
    // A sketch without constraints fails; one without reference geometry reads with none.
    Sketch sketch = tiedSquare();
    std::string json = sortedJSON(sketch);
    // Sorted keys put "constraints" ahead of "id", so cutting from one to the other removes the
    // constraints with the comma behind them and leaves valid JSON.
    const std::size_t at = json.find(R"("constraints":)");
    const std::size_t end = json.find(R"("id":)");
    std::string withoutConstraints = json.substr(0, at) + json.substr(end);
    EXPECT_THROW(JSONDecoder().decode<Sketch>(withoutConstraints), DecodingError);
    // This text has no "referenceGeometry" key, so equality shows that its absence reads back as
    // none.
    EXPECT_EQ(JSONDecoder().decode<Sketch>(json), sketch);
}

TEST(SketchStoredForm, ConstraintsDecodeIndicesAndValuesUnchangedAndCompareAsDoubles) {
    // Index 1000 is far beyond any segment used here. A constraint does not know its sketch, so
    // decoding keeps the index as it is.
    const SketchConstraint far = SketchConstraint::pointOnLine(EndpointRef::origin, 1000);
    EXPECT_EQ(payloadRoundTrip(far), far);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto point = GeometryRef::point(EndpointRef::start(0));
    // Values compare as doubles, so a constraint holding NaN differs even from an identical one,
    // while 0.0 and -0.0 count as equal.
    EXPECT_NE(SketchConstraint::distance(point, point, nan), SketchConstraint::distance(point, point, nan));
    EXPECT_EQ(SketchConstraint::distance(point, point, 0.0), SketchConstraint::distance(point, point, -0.0));
    // Equality looks at the order of the endpoints, although swapping them describes the same
    // coincidence.
    EXPECT_NE(SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::end(1)),
              SketchConstraint::coincident(EndpointRef::end(1), EndpointRef::start(0)));
    // The diameter is stored as given: 10 stays 10 and is not halved to a radius.
    EXPECT_EQ(sortedJSON(SketchConstraint::diameter(0, 10)), R"({"diameter":{"_1":10,"segmentIndex":0}})");
}

}  // namespace
}  // namespace zintrel::DOdi
