// The topology records and the geometry records: their serialised keys, round trips through both
// back ends, required keys, the optional partner and hints, and the edge parameter range.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"
#include "ZintrelCore/BRep/BRepEntities.hpp"
#include "ZintrelCore/BRep/BRepRecords.hpp"

namespace zintrel {
namespace {

using breptest::expectDecodingFailure;
using Json = nlohmann::ordered_json;
using Kind = DecodingError::Kind;

// Parsing into ordered_json keeps the keys in the order the encoder wrote them. A JSON type that
// sorted its keys would make the field order checks below meaningless.
Json jsonOf(const auto& value) {
    return Json::parse(JSONEncoder().encode(value));
}

template <class T>
T readJSON(const Json& json) {
    return JSONDecoder().decode<T>(json.dump());
}

// Written and read back through both back ends: equal, and the same bytes when written again.
template <class T>
void expectRoundTrip(const T& value) {
    // The value must equal itself for this to pass, so a record holding a NaN cannot be used here.
    const Bytes bytes = PayloadEncoder().encode(value);
    const T fromPayload = PayloadDecoder().decode<T>(bytes);
    EXPECT_EQ(fromPayload, value);
    EXPECT_EQ(PayloadEncoder().encode(fromPayload), bytes);
    // The JSON leg compares the values only; the repeated-bytes check applies to the payload form
    // alone.
    EXPECT_EQ(testing::jsonRoundTrip(value), value);
}

// Every key the value writes is required: reading without it fails at that key.
template <class T>
void expectEveryKeyRequired(const T& value, const std::vector<std::string>& optionalKeys = {}) {
    // The keys come from the encoded value, not from a fixed list. An optional field that is
    // absent writes no key and needs no entry in optionalKeys, while one that is set must be named
    // there.
    const Json full = jsonOf(value);
    for (const auto& [key, entry] : full.items()) {
        if (std::find(optionalKeys.begin(), optionalKeys.end(), key) != optionalKeys.end()) continue;
        SCOPED_TRACE(key);
        // Each pass starts from a new copy of the full object, so exactly one key is missing and
        // the reported path can only be that key.
        Json missing = full;
        missing.erase(key);
        expectDecodingFailure([&] { (void)readJSON<T>(missing); }, Kind::keyNotFound, key);
    }
    // Unknown keys are ignored.
    Json extra = full;
    // The extra entry is an array, so the decoder has to pass over a nested value and not just a
    // single number.
    extra["unknown"] = Json::array({1, 2});
    EXPECT_EQ(readJSON<T>(extra), value);
}

// The result follows the object's own order, so comparing it with a vector checks both which keys
// exist and their sequence.
std::vector<std::string> keysOf(const Json& json) {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : json.items()) keys.push_back(key);
    return keys;
}

// Sample records for the tests. Every identifier is generated separately, so the records do not
// refer to one another: the edge's vertices are not `vertex`, for example. They exercise the form
// of each record, not a connected solid. Between them they cover a partner that is set and unset,
// and lists that are filled and empty. Identifiers differ for each instance, so a test must
// compare against the instance it encoded.
struct Topology {
    Vertex vertex{VertexID::generate(), {1.5, -2, 3e-7}};
    // The start parameter 2 is larger than the end parameter 0.5, so a round trip that sorted the
    // two would be noticed.
    Edge edge{EdgeID::generate(), CurveID::generate(), 2, 0.5, VertexID::generate(), VertexID::generate()};
    Coedge partnered{CoedgeID::generate(), EdgeID::generate(),   Pcurve2DID::generate(), false,
                     LoopID::generate(),   CoedgeID::generate(), SeamHint::vEnd};
    Coedge alone{CoedgeID::generate(), EdgeID::generate(), Pcurve2DID::generate(), true,
                 LoopID::generate(),   std::nullopt,       SeamHint::none};
    Loop loop{LoopID::generate(),
              {CoedgeID::generate(), CoedgeID::generate(), CoedgeID::generate()},
              FaceID::generate(),
              true};
    Loop emptyLoop{LoopID::generate(), {}, FaceID::generate(), false};
    Face face{FaceID::generate(),   SurfaceID::generate(), LoopID::generate(),
              {LoopID::generate()}, ShellID::generate(),   false};
    Face faceWithoutHoles{
        FaceID::generate(), SurfaceID::generate(), LoopID::generate(), {}, ShellID::generate(), true};
    Shell shell{ShellID::generate(), {FaceID::generate(), FaceID::generate()}, ShapeID::generate(), true};
    Shape shape{ShapeID::generate(), {ShellID::generate()}};
    Shape emptyShape{ShapeID::generate(), {}};
};

TEST(BRepEntities, WriteTheirFieldNamesInFieldOrder) {
    const Topology t;
    EXPECT_EQ(keysOf(jsonOf(t.vertex)), (std::vector<std::string>{"id", "position"}));
    EXPECT_EQ(keysOf(jsonOf(t.edge)),
              (std::vector<std::string>{"id", "curve", "tStart", "tEnd", "startVertex", "endVertex"}));
    EXPECT_EQ(keysOf(jsonOf(t.partnered)),
              (std::vector<std::string>{"id", "edge", "pcurve", "isForward", "loop", "partner", "seamHint"}));
    // With no partner the key is left out altogether, not written as null.
    EXPECT_EQ(keysOf(jsonOf(t.alone)),
              (std::vector<std::string>{"id", "edge", "pcurve", "isForward", "loop", "seamHint"}));
    EXPECT_EQ(keysOf(jsonOf(t.loop)), (std::vector<std::string>{"id", "coedges", "face", "isOuter"}));
    EXPECT_EQ(keysOf(jsonOf(t.face)),
              (std::vector<std::string>{"id", "surface", "outerLoop", "holeLoops", "shell", "isForward"}));
    EXPECT_EQ(keysOf(jsonOf(t.shell)), (std::vector<std::string>{"id", "faces", "shape", "isOuter"}));
    EXPECT_EQ(keysOf(jsonOf(t.shape)), (std::vector<std::string>{"id", "shells"}));

    // Values: identifiers as {"uuid": …}, the position as three numbers, lists of identifiers, the
    // seam hint as its case record.
    const Json edge = jsonOf(t.edge);
    // A braced list whose items are all pairs starting with a string becomes a JSON object, so
    // this builds an object with the single key uuid.
    EXPECT_EQ(edge["curve"], Json({{"uuid", t.edge.curve.uuid().uuidString()}}));
    // Numbers are compared after parsing, so it does not matter whether the text reads 2 or 2.0.
    EXPECT_EQ(edge["tStart"], 2.0);
    EXPECT_EQ(jsonOf(t.vertex)["position"], Json::parse("[1.5,-2.0,3e-07]"));
    EXPECT_EQ(jsonOf(t.loop)["coedges"][2], Json({{"uuid", t.loop.coedges[2].uuid().uuidString()}}));
    // An empty list is still written, as [], which is why holeLoops can be a required key even for
    // a face without holes.
    EXPECT_EQ(jsonOf(t.faceWithoutHoles)["holeLoops"], Json::array());
    EXPECT_EQ(jsonOf(t.partnered)["seamHint"], Json::parse(R"({"vEnd":{}})"));
}

TEST(BRepEntities, RoundTripThroughBothBackEnds) {
    const Topology t;
    expectRoundTrip(t.vertex);
    expectRoundTrip(t.edge);
    expectRoundTrip(t.partnered);
    expectRoundTrip(t.alone);
    expectRoundTrip(t.loop);
    expectRoundTrip(t.emptyLoop);
    expectRoundTrip(t.face);
    expectRoundTrip(t.faceWithoutHoles);
    expectRoundTrip(t.shell);
    expectRoundTrip(t.shape);
    expectRoundTrip(t.emptyShape);
    for (const SeamHint hint :
         {SeamHint::none, SeamHint::start, SeamHint::end, SeamHint::vStart, SeamHint::vEnd}) {
        // The fixture is const, so each hint is set on a copy; everything else in the coedge stays
        // the same.
        Coedge coedge = t.alone;
        coedge.seamHint = hint;
        expectRoundTrip(coedge);
    }
}

TEST(BRepEntities, EveryKeyButThePartnerIsRequired) {
    const Topology t;
    expectEveryKeyRequired(t.vertex);
    expectEveryKeyRequired(t.edge);
    // This coedge writes its partner, and reading succeeds without it, so the key has to be
    // exempted or the expected failure would never come.
    expectEveryKeyRequired(t.partnered, {"partner"});
    expectEveryKeyRequired(t.loop);
    expectEveryKeyRequired(t.face);
    expectEveryKeyRequired(t.shell);
    expectEveryKeyRequired(t.shape);
}

TEST(BRepEntities, MissingOrNullPartnerReadsAsNone) {
    const Topology t;
    Json withoutPartner = jsonOf(t.partnered);
    withoutPartner.erase("partner");
    Json nullPartner = jsonOf(t.partnered);
    nullPartner["partner"] = nullptr;
    // Only the partner is cleared, so the comparisons also show that the other fields survive when
    // the partner is missing or null.
    Coedge expected = t.partnered;
    expected.partner = std::nullopt;
    EXPECT_EQ(readJSON<Coedge>(withoutPartner), expected);
    EXPECT_EQ(readJSON<Coedge>(nullPartner), expected);
}

TEST(BRepEntities, ValuesOfTheWrongFormDoNotRead) {
    const Topology t;
    Json badPosition = jsonOf(t.vertex);
    // An array is the right kind of value but has two numbers instead of three, so the error is
    // corrupted data at the array itself, not a type mismatch.
    badPosition["position"] = Json::array({1, 2});
    expectDecodingFailure([&] { (void)readJSON<Vertex>(badPosition); }, Kind::dataCorrupted, "position");
    Json badFlag = jsonOf(t.loop);
    badFlag["isOuter"] = "yes";
    expectDecodingFailure([&] { (void)readJSON<Loop>(badFlag); }, Kind::typeMismatch, "isOuter");
    Json badListEntry = jsonOf(t.shell);
    // The replaced entry is the second of the shell's two faces. The expected path joins the list
    // key, the index and the inner key, which locates the bad text exactly.
    badListEntry["faces"][1] = Json({{"uuid", "not a uuid"}});
    expectDecodingFailure([&] { (void)readJSON<Shell>(badListEntry); }, Kind::dataCorrupted, "faces[1].uuid");
}

TEST(BRepEntities, EdgeParameterRangeRunsFromTheSmallerParameter) {
    const auto range = [](double tStart, double tEnd) {
        return Edge{EdgeID::generate(),   CurveID::generate(), tStart, tEnd,
                    VertexID::generate(), VertexID::generate()}
            .parameterRange();
    };
    // Parameters 2 and 0.5 give the range 0.5 to 2, the same as when they are passed the other way
    // round.
    EXPECT_EQ(range(2, 0.5), (ClosedRange{0.5, 2}));
    EXPECT_EQ(range(0.5, 2), (ClosedRange{0.5, 2}));
    // Equal parameters are allowed and give a range of a single point.
    EXPECT_EQ(range(1, 1), (ClosedRange{1, 1}));
    // One NaN parameter makes both bounds NaN, even though the other is 1, and such a range
    // contains nothing, not even 1. The bounds are tested with isnan because a NaN never compares
    // equal to itself.
    const ClosedRange undefined = range(std::nan(""), 1);
    EXPECT_TRUE(std::isnan(undefined.lower) && std::isnan(undefined.upper));
    EXPECT_FALSE(undefined.contains(1));
}

// ---- Geometry records ------------------------------------------------------------------------------

Surface planeSurface(std::optional<SurfaceGeometry> hint) {
    // Each call generates a new identifier, so two surfaces built here differ even with the same
    // hint.
    return Surface{SurfaceID::generate(), breptest::flatPatch({0, 0, 0}, {2, 0, 0}, {0, 3, 0}),
                   std::move(hint)};
}

Curve lineCurveRecord() {
    // The hint repeats the end points given to the geometry. Tests below expect the hint's end to
    // be (1, 2, 3), so change them together.
    return Curve{CurveID::generate(), breptest::lineCurve({0, 0, 0}, {1, 2, 3}),
                 CurveElementType::Line{{0, 0, 0}, {1, 2, 3}}};
}

TEST(BRepRecords, AbsentHintsAreLeftOutAndReadBackAbsent) {
    const Surface bare = planeSurface(std::nullopt);
    EXPECT_EQ(keysOf(jsonOf(bare)), (std::vector<std::string>{"id", "geometry"}));
    expectRoundTrip(bare);

    const Surface hinted =
        planeSurface(SurfaceGeometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 2}, {0, 3}});
    EXPECT_EQ(keysOf(jsonOf(hinted)), (std::vector<std::string>{"id", "geometry", "geometryHint"}));
    expectRoundTrip(hinted);

    const Curve line = lineCurveRecord();
    EXPECT_EQ(keysOf(jsonOf(line)), (std::vector<std::string>{"id", "geometry", "geometryHint"}));
    expectRoundTrip(line);
    const Curve back = testing::payloadRoundTrip(line);
    // This is an assertion that stops the test, because the next line dereferences both the hint
    // and the line inside it.
    ASSERT_TRUE(back.geometryHint && back.geometryHint->line());
    EXPECT_EQ(back.geometryHint->line()->end, (Vec3d{1, 2, 3}));

    Json nullHint = jsonOf(line);
    // An explicit null reads the same as a missing key.
    nullHint["geometryHint"] = nullptr;
    EXPECT_EQ(readJSON<Curve>(nullHint).geometryHint, std::nullopt);

    const Pcurve2D pcurve{Pcurve2DID::generate(), breptest::uvLine({0.25, 0}, {0.75, 1})};
    EXPECT_EQ(keysOf(jsonOf(pcurve)), (std::vector<std::string>{"id", "geometry"}));
    expectRoundTrip(pcurve);
}

// A record's hint is a value, though kept out of line and shared by the record's copies: a copy given
// another hint or none leaves the record as it was, and a hint holding a NaN makes the record differ
// from its copy as any field holding a NaN does.
TEST(BRepRecords, HintsBehaveAsValuesInCopies) {
    const Curve line = lineCurveRecord();
    Curve copy = line;
    EXPECT_EQ(copy, line);
    // The new end differs from the original only in z, 4 instead of 3. The original must still
    // report 3 afterwards, which would fail if the assignment wrote into shared storage.
    copy.geometryHint = CurveElementType::Line{{0, 0, 0}, {1, 2, 4}};
    EXPECT_NE(copy, line);
    EXPECT_EQ(line.geometryHint->line()->end, (Vec3d{1, 2, 3}));
    copy.geometryHint.reset();
    EXPECT_EQ(copy.geometryHint, std::nullopt);
    EXPECT_TRUE(line.geometryHint.has_value());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Surface withNaN = planeSurface(SurfaceGeometry::Plane{{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 2}, {0, 3}});
    // The copy shares its hint with the original, so an equality test that took a shortcut for the
    // same storage would call them equal and break this expectation.
    const Surface sameNaN = withNaN;
    EXPECT_NE(sameNaN, withNaN);
    // Only the hints are compared, since the two surfaces have different identifiers; two absent
    // hints are equal.
    EXPECT_EQ(planeSurface(std::nullopt).geometryHint, planeSurface(std::nullopt).geometryHint);
}

TEST(BRepRecords, IdentifierAndGeometryAreRequired) {
    // The line record writes its hint, so that key is exempted. The bare surface and the parameter
    // curve below write only id and geometry, and both are required.
    expectEveryKeyRequired(lineCurveRecord(), {"geometryHint"});
    expectEveryKeyRequired(planeSurface(std::nullopt));
    expectEveryKeyRequired(Pcurve2D{Pcurve2DID::generate(), breptest::uvLine({0, 0}, {1, 1})});
}

}  // namespace
}  // namespace zintrel
