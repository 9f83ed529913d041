// The serialised forms of curves, surfaces, arc directions, meshes, colours and entry transforms:
// exact round trips through both back ends, the byte and text forms where field widths matter, and
// the structural checks that keep damaged records from reaching evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/Support/CurveTestSupport.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"
#include "ZintrelCore/Support/SurfaceTestSupport.hpp"
#include "ZintrelCore/Values/Color.hpp"
#include "ZintrelCore/Geometry/CurveMakers.hpp"
#include "ZintrelCore/Values/EntryTransform.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

namespace zintrel {
namespace {

using testing::expectDecodingError;
using testing::hexBytes;
using testing::hexText;
using Kind = DecodingError::Kind;

// A record assembled field by field, for writing what no real value would: missing keys, extra
// keys, counts that disagree. Fields are written in the order they were first set.
struct Fields {
    using Writer = std::function<void(KeyedEncoder&, std::string_view)>;
    // A list of pairs instead of a map, because the order of the entries is the order in which
    // Codec<Fields> writes them and so fixes the bytes and the text. Keys stay unique, since set
    // replaces the writer of a key it already finds.
    std::vector<std::pair<std::string, Writer>> entries;

    // Works on a copy, so one base record can start many damaged variants without their changes
    // mixing. T is deduced from the argument and decides how the field is encoded, so callers must
    // pass the exact field type: int64_t{0} for a degree, 1.0f for a colour component. A plain 0
    // would store an int and a plain 1.0 a double.
    template <class T>
    Fields set(std::string_view key, T value) const {
        Fields copy = *this;
        // The closure owns the value and hands it to the encoder as const, so one record can be
        // written several times, for instance once as a payload and once as JSON.
        Writer writer = [value = std::move(value)](KeyedEncoder& record, std::string_view k) {
            record.encode(k, value);
        };
        // A key set again keeps its place and gets a new writer. Setting "weights" on a curve
        // record leaves it third, between the control points and the knots, so a damaged record
        // differs from a sound one in that value alone.
        for (auto& [name, existing] : copy.entries) {
            if (name == key) {
                existing = std::move(writer);
                return copy;
            }
        }
        copy.entries.emplace_back(std::string(key), std::move(writer));
        return copy;
    }
    // Returns a copy in which the other entries keep their order. A key that is not there leaves
    // the copy equal to the original, with no complaint, so a misspelt key would show up later as
    // a read that unexpectedly succeeds.
    Fields without(std::string_view key) const {
        Fields copy = *this;
        std::erase_if(copy.entries, [key](const auto& entry) { return entry.first == key; });
        return copy;
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> names;
        for (const auto& entry : entries) names.push_back(entry.first);
        return names;
    }
};

// A value read from under the key "geometry", so that errors show a coding path.
template <class T>
struct InGeometry {
    // The value as the codec of T returned it. The matching record is built by inGeometry, which
    // puts its fields under the same key; the two must agree on that name.
    T value;
};

}  // namespace

// The unnamed namespace is closed before this and opened again afterwards because a specialisation
// has to be declared in a namespace that encloses the primary template, and an unnamed namespace
// inside zintrel does not.
template <>
struct Codec<Fields> {
    // The keyed record is opened before the loop, so Fields without entries still asks for a
    // record and writes nothing into it. The arc direction tests rely on this for the empty record
    // under a case name.
    static void encode(Encoder& encoder, const Fields& fields) {
        KeyedEncoder record = encoder.keyed();
        for (const auto& [key, write] : fields.entries) write(record, key);
    }
};
template <class T>
struct Codec<InGeometry<T>> {
    // There is a decoder and no encoder, since records under "geometry" are written as Fields.
    // Going through the keyed record is what puts "geometry" at the front of the coding path, so a
    // missing "knots" is reported at "geometry.knots".
    static InGeometry<T> decode(const Decoder& decoder) { return {decoder.keyed().decode<T>("geometry")}; }
};

namespace {

// ---- Fixtures ------------------------------------------------------------------------------------

Fields curveFields(const NURBSCurve& curve) {
    // Lists every key that the curve reader requires, in the order of the curve's own JSON text.
    // The cached homogeneous points and the range are taken from the curve as stored, not worked
    // out again, so a test can replace one of them and make the record disagree with itself. A key
    // added to the curve's codec has to be added here too, or the sound records built from this
    // will fail to read.
    return Fields{}
        .set("degree", curve.degree())
        .set("controlPoints", copiedList(curve.controlPoints()))
        .set("weights", copiedList(curve.weights()))
        .set("knots", copiedList(curve.knots()))
        .set("tolerance", curve.tolerance())
        .set("homogeneousControlPoints", copiedList(curve.homogeneousControlPoints()))
        .set("paramRange", curve.parameterRange());
}

// The surface counterpart of curveFields. Control points, weights and cached points are nets,
// written row by row, so the tests can damage the number of rows and the length of a single row
// separately.
Fields surfaceFields(const NURBSSurface& surface) {
    return Fields{}
        .set("degreeU", surface.degreeU())
        .set("degreeV", surface.degreeV())
        .set("controlPoints", copiedNet(surface.controlPoints()))
        .set("weights", copiedNet(surface.weights()))
        .set("knotsU", copiedList(surface.knotsU()))
        .set("knotsV", copiedList(surface.knotsV()))
        .set("tolerance", surface.tolerance())
        .set("homogeneousControlPoints", copiedNet(surface.homogeneousControlPoints()))
        .set("paramRangeU", surface.parameterRangeU())
        .set("paramRangeV", surface.parameterRangeV());
}

// Copies the three lists as they are, with no check that they fit together, so an index may point
// past a list that a caller shortens afterwards.
Fields meshFields(const Mesh& mesh) {
    return Fields{}.set("vertices", mesh.vertices).set("normals", mesh.normals).set("indices", mesh.indices);
}

// A rational quadratic with an interior knot: every list longer than one.
NURBSCurve quarterArc() {
    // The result has 5 control points, degree 2 and 5 + 2 + 1 = 8 knots. corruptCases writes these
    // counts out in the messages it expects, so other angles that change the number of arc pieces
    // would break those cases.
    return NURBSCurve::arc(Vec3d{1, 2, 3}, 2.5, Angle::deg(10), Angle::deg(150), std::nullopt, 1e-7);
}

NURBSSurface sampleSurface() {
    return surfacetest::randomSurface(3, 2, 5, 4, 7);
}

// One normal for each vertex and the indices 0, 1, 2, so the largest index is the last valid one
// in both lists. Shortening either list by one, or raising that index by one, is enough to make
// the mesh unsound.
Mesh singleTriangle() {
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.indices = {0, 1, 2};
    return mesh;
}

std::string jsonOf(const auto& value) {
    return JSONEncoder().encode(value);
}

// ---- Round trips ---------------------------------------------------------------------------------

// Equal after reading from either back end, and the payload written again from what was read is
// the same bytes: nothing is normalised, recomputed or lost (the sign of a zero included).
template <class T>
void expectExactRoundTrip(const char* name, const T& value) {
    SCOPED_TRACE(name);
    const Bytes bytes = PayloadEncoder().encode(value);
    // Encoding the same value a second time must give the same bytes; the comparisons further down
    // would mean little if the encoder's output could vary from run to run.
    EXPECT_EQ(PayloadEncoder().encode(value), bytes);
    const T fromPayload = PayloadDecoder().decode<T>(bytes);
    EXPECT_EQ(fromPayload, value);
    // Equality alone would miss some changes, since -0.0 == 0.0 holds for floating-point numbers.
    // Comparing the bytes sees the sign bit, and hex text makes a difference readable in the
    // failure message.
    EXPECT_EQ(hexText(PayloadEncoder().encode(fromPayload)), hexText(bytes));

    const std::string json = jsonOf(value);
    const T fromJSON = JSONDecoder().decode<T>(json);
    EXPECT_EQ(fromJSON, value);
    // The value read from JSON is written as a payload again, which compares the exact bits of its
    // numbers. Decimal text that lost the last bit of a double would be caught here.
    EXPECT_EQ(hexText(PayloadEncoder().encode(fromJSON)), hexText(bytes));
}

TEST(GeometryCoding, ValuesRoundTripExactlyThroughBothBackEnds) {
    expectExactRoundTrip("line", NURBSCurve::line({0, 0, 0}, {1, -2, 0.1}, 1e-9));
    expectExactRoundTrip("rational arc", quarterArc());
    expectExactRoundTrip("circle", NURBSCurve::circle(3, Plane{{0, 1, 1}, {4, 5, 6}}, 0.25));
    // Ten points are the fewest that a curve of degree 9 can interpolate (degree + 1), and 9 is
    // the highest degree the reader accepts, so this is the upper end of the readable range.
    std::vector<Vec3d> helix;
    for (int i = 0; i < 10; ++i) helix.push_back({std::cos(0.7 * i), std::sin(0.7 * i), 0.3 * i});
    expectExactRoundTrip("degree 9", NURBSCurve::interpolating(helix, std::nullopt, 9, 1e-9));
    // Accepted by the constructor: no control points at all, range 3...3.
    expectExactRoundTrip("no control points", NURBSCurve(1, {}, {}, {3, 3}, 0));
    // The weights are -0.0 and -2 and the tolerance is -1. Reading checks the degree and the list
    // lengths and leaves the signs of weights and tolerance alone.
    expectExactRoundTrip("negative zero weight",
                         NURBSCurve(1, {{-0.0, 0, 0}, {1, 1, 1}}, {-0.0, -2}, {0, 0, 1, 1}, -1));
    // A stored record whose cache disagrees with its points and whose knots decrease comes back
    // as stored: nothing recomputes or validates it.
    expectExactRoundTrip(
        "disagreeing cache",
        NURBSCurveTestAccess::stored(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {1, 1, 1}, {0, 0, 0, 1, 0.5, 1},
                                     {{9, 9, 9, 1}, {1, 1, 0, 1}, {2, 0, 0, 3}}, ClosedRange{-4, 7}));

    expectExactRoundTrip("2D line", NURBSCurve2D::line({0, 0}, {2, 1}, 1e-9));
    expectExactRoundTrip("2D arc", NURBSCurve2D::arc({1, 1}, 2, Angle::deg(0), Angle::deg(270), 1e-6));
    // The line lies at z = 5. A 2D curve is stored as its whole underlying 3D curve, so the height
    // must come back although a (u, v) curve has no use for it.
    expectExactRoundTrip("2D curve off its plane",
                         NURBSCurve2D(NURBSCurve::line({0, 0, 5}, {1, 1, 5}, 1e-9)));

    expectExactRoundTrip("counterclockwise", ArcDirection::counterclockwise);
    expectExactRoundTrip("clockwise", ArcDirection::clockwise);

    expectExactRoundTrip("bilinear", surfacetest::twistedPatch());
    expectExactRoundTrip("quarter cylinder", surfacetest::quarterCylinder());
    expectExactRoundTrip("random bicubic-quadratic", sampleSurface());
    expectExactRoundTrip("hemisphere", NURBSSurface::hemisphere(2));
    // The stored variant below still has four knots in the replaced list and a cached net of 2 ×
    // 2. Its counts therefore pass the structural checks while the numbers themselves disagree.
    const NURBSSurface square = surfacetest::unitSquare();
    expectExactRoundTrip(
        "surface with a disagreeing cache and decreasing knots",
        NURBSSurfaceTestAccess::stored(square, {0, 1, 0.5, 1},
                                       {{{5, 5, 5, 5}, {1, 0, 0, 1}}, {{0, 1, 0, 1}, {1, 1, 0, 2}}}, 1));

    // With no indices there is nothing to look up, so the bounds check on reading has nothing to
    // refuse even though both lists are empty.
    expectExactRoundTrip("empty mesh", Mesh{});
    expectExactRoundTrip("triangle", singleTriangle());
    expectExactRoundTrip("smooth quad", Mesh({{0, 0, 0}, {2, 0, 0}, {2, 1, 0.5f}, {0, 1, 0.1f}},
                                             {0, 1, 2, 0, 2, 3}, std::nullopt, NormalType::smooth));
    Mesh unchecked;  // more normals than vertices and an incomplete triple: stored as read
    unchecked.vertices = {{1, 2, 3}, {-0.0f, 0.1f, 1e-30f}};
    unchecked.normals = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    // Both indices are below the 2 vertices and the 3 normals. An index outside either list is
    // what the reader refuses; unequal lists and a count that is not a multiple of three pass.
    unchecked.indices = {1, 0};
    expectExactRoundTrip("unvalidated mesh", unchecked);

    expectExactRoundTrip("pink", Color::pink);
    expectExactRoundTrip("out of range", Color(-0.0f, 2.5f, -1, 0.1f));
    expectExactRoundTrip("identity", DOdi::EntryTransform::identity);
    expectExactRoundTrip(
        "placement", DOdi::EntryTransform{{1, -2, 1e300}, {0, 0, 0.7071067811865476, 0.7071067811865476}});
    // The length of this quaternion is √30, not 1. It must come back as (1, 2, 3, 4), which shows
    // that reading does not normalise the rotation.
    expectExactRoundTrip("non-unit quaternion", DOdi::EntryTransform{{0, 0, 0}, {1, 2, 3, 4}});
}

TEST(GeometryCoding, StoredCurveKeepsItsCacheAndEvaluatesWithIt) {
    // The line (0,0,0)-(2,0,0) stored with the cached second point doubled, knots that decrease and a
    // range wider than the knots: all of it reads back, and evaluation runs on the stored cache.
    const NURBSCurve line = NURBSCurve::line({0, 0, 0}, {2, 0, 0}, 1e-9);
    // Both weights are 1, so the second entry stands for the point (4, 0, 0) while the control
    // point beside it says (2, 0, 0).
    const std::vector<Vec4d> cache{{0, 0, 0, 1}, {4, 0, 0, 1}};
    const std::vector<double> knots{0, 1, 0.5, 1};
    const Fields fields = curveFields(line)
                              .set("homogeneousControlPoints", cache)
                              .set("knots", knots)
                              .set("paramRange", ClosedRange{0, 1});
    // Both back ends must bring back the same disagreeing record. The lists are compared one by
    // one first, so a failure tells which of them was repaired or lost on the way.
    for (const NURBSCurve& read : {PayloadDecoder().decode<NURBSCurve>(PayloadEncoder().encode(fields)),
                                   JSONDecoder().decode<NURBSCurve>(jsonOf(fields))}) {
        EXPECT_EQ(read.homogeneousControlPoints(), cache);
        EXPECT_EQ(read.knots(), knots);
        EXPECT_EQ(read.controlPoints(), line.controlPoints());
        // The validity check does notice the disagreement when asked. Reading does not ask it, so
        // code that needs a consistent curve has to call isValid itself.
        EXPECT_FALSE(read.isValid());
        EXPECT_EQ(read, NURBSCurveTestAccess::stored(1, copiedList(line.controlPoints()),
                                                     copiedList(line.weights()), knots, cache, {0, 1}));
    }
    // This time the cache alone is replaced and the knots stay 0, 0, 1, 1, so the expected value
    // can be worked out by hand: halfway between the cached x values 0 and 4 is 2, divided by the
    // weight 1.
    const NURBSCurve read = PayloadDecoder().decode<NURBSCurve>(
        PayloadEncoder().encode(curveFields(line).set("homogeneousControlPoints", cache)));
    EXPECT_EQ(read.point(0.5).x, 2.0);  // halfway to the cached (4, 0, 0), not to (2, 0, 0)
    EXPECT_EQ(line.point(0.5).x, 1.0);
}

// ---- Byte and text forms -------------------------------------------------------------------------

TEST(GeometryCoding, PayloadBytesHaveTheFieldWidths) {
    // The big-endian bit patterns of the doubles 0 and 1. In the expected strings a value is
    // preceded by twice its byte count, hence 10 (sixteen) before each 8-byte double, and a key by
    // twice its length plus one: "degree" has 6 letters, which gives 13, or 0D.
    const std::string zero = "0000000000000000", one = "3FF0000000000000";
    // Three framed doubles take 3 × 9 = 27 bytes, and twice that is 54, or 36 in hex. Two such
    // points with their headers take 56 bytes, which gives the 70 after "controlPoints". Changing
    // the number of points or the width of a number means working these headers out again.
    const std::string origin3 = "36 10" + zero + "10" + zero + "10" + zero;
    const std::string unitX3 = "36 10" + one + "10" + zero + "10" + zero;
    // Degree as a zig-zag varint; points and cached points as sequences of framed doubles; weights
    // and knots packed; the range a sequence of two framed doubles.
    EXPECT_EQ(hexText(PayloadEncoder().encode(NURBSCurve::line({0, 0, 0}, {1, 0, 0}, 0.5))),
              hexText(hexBytes("0D \"degree\" 02 02 "
                               "1B \"controlPoints\" 70" +
                               origin3 + unitX3 + "0F \"weights\" 20" + one + one + "0B \"knots\" 40" + zero +
                               zero + one + one + "13 \"tolerance\" 10 3FE0000000000000 " +
                               "31 \"homogeneousControlPoints\" 94 01 48 10" + zero + "10" + zero + "10" +
                               zero + "10" + one + "48 10" + one + "10" + zero + "10" + zero + "10" + one +
                               "15 \"paramRange\" 24 10" + zero + "10" + one)));

    // A curve at another width: degree 9 is zig-zag 18; a negative one would be odd.
    const Bytes degreeEntry = PayloadEncoder().encode(Fields{}.set("degree", int64_t{9}));
    EXPECT_EQ(hexText(degreeEntry), hexText(hexBytes("0D \"degree\" 02 12")));

    // Four framed big-endian Floats.
    EXPECT_EQ(hexText(PayloadEncoder().encode(Color(1, 0.5f, 0, 1))),
              hexText(hexBytes("03 \"r\" 08 3F800000 03 \"g\" 08 3F000000 03 \"b\" 08 00000000 "
                               "03 \"a\" 08 3F800000")));

    // Float 3-vectors as sequences of framed Floats; indices as packed UInt32 varints.
    const std::string f0 = "08 00000000", f1 = "08 3F800000";
    EXPECT_EQ(hexText(PayloadEncoder().encode(singleTriangle())),
              hexText(hexBytes("11 \"vertices\" 60 1E" + f0 + f0 + f0 + "1E" + f1 + f0 + f0 + "1E" + f0 + f1 +
                               f0 + "0F \"normals\" 60 1E" + f0 + f0 + f1 + "1E" + f0 + f0 + f1 + "1E" + f0 +
                               f0 + f1 + "0F \"indices\" 06 00 01 02")));
    // The indices are chosen around the width of a varint: 127 is the largest number that fits in
    // one byte, and 300 needs two. The 301 vertices make 300 a valid index.
    Mesh wide;
    wide.vertices.assign(301, Vec3f{0, 0, 0});
    wide.normals = wide.vertices;
    wide.indices = {0, 127, 300};
    const std::string wideHex = hexText(PayloadEncoder().encode(wide));
    // 300 is 2 × 128 + 44. The low seven bits come first with the continuation bit set, 44 + 128 =
    // 172 or AC, followed by 02. The three indices thus take four bytes, and the header is 08.
    const std::string indicesHex = hexText(hexBytes("0F \"indices\" 08 00 7F AC 02"));
    // Indices are the last field of a mesh, so comparing the tail of the text is enough and spares
    // spelling out 301 vertices and as many normals.
    EXPECT_EQ(wideHex.substr(wideHex.size() - indicesHex.size()), indicesHex);

    // An empty record under the case name, here as a field of a record.
    EXPECT_EQ(hexText(PayloadEncoder().encode(Fields{}.set("direction", ArcDirection::clockwise))),
              hexText(hexBytes("13 \"direction\" 16 13 \"clockwise\" 00")));
    EXPECT_EQ(hexText(PayloadEncoder().encode(ArcDirection::counterclockwise)),
              hexText(hexBytes("21 \"counterclockwise\" 00")));

    // Surface weights: a sequence of rows, each a packed array of doubles.
    const std::string surfaceHex = hexText(PayloadEncoder().encode(surfacetest::unitSquare()));
    // Each row is two packed doubles, 16 bytes behind the header 20. Two rows of 17 bytes make 34,
    // and twice 34 is 68, or 44 in hex. The text is searched for this field, so the fields around
    // it are left open here.
    EXPECT_NE(surfaceHex.find(hexText(hexBytes("0F \"weights\" 44 20" + one + one + "20" + one + one))),
              std::string::npos);
    EXPECT_NE(surfaceHex.find(hexText(hexBytes("0F \"degreeU\" 02 02 0F \"degreeV\" 02 02"))),
              std::string::npos);

    EXPECT_EQ(hexText(PayloadEncoder().encode(DOdi::EntryTransform::identity)),
              hexText(hexBytes("11 \"position\" 36 10" + zero + "10" + zero + "10" + zero +
                               "11 \"rotation\" 48 10" + zero + "10" + zero + "10" + zero + "10" + one)));
}

TEST(GeometryCoding, JSONTextHasFieldNamesInDeclarationOrder) {
    // Float components as the shortest text that reads back as the Float.
    EXPECT_EQ(jsonOf(Color::pink), R"({"r":1,"g":0.4,"b":0.7,"a":1})");
    // The components are Floats. Widened to double, 0.1f is slightly more than 0.1 and would print
    // with a long tail of digits, so the short text shows that it was chosen at Float width.
    EXPECT_EQ(jsonOf(Color::gray(0.1f, 0.3f)), R"({"r":0.1,"g":0.1,"b":0.1,"a":0.3})");
    EXPECT_EQ(jsonOf(ArcDirection::clockwise), R"({"clockwise":{}})");
    EXPECT_EQ(jsonOf(DOdi::EntryTransform{{1, 2, 3}, {0, 0, 0.5, 0.75}}),
              R"({"position":[1,2,3],"rotation":[0,0,0.5,0.75]})");
    EXPECT_EQ(
        jsonOf(singleTriangle()),
        R"({"vertices":[[0,0,0],[1,0,0],[0,1,0]],"normals":[[0,0,1],[0,0,1],[0,0,1]],"indices":[0,1,2]})");
    EXPECT_EQ(jsonOf(NURBSCurve2D::line({0, 0}, {2, 1}, 0.5)),
              R"({"curve3D":{"degree":1,"controlPoints":[[0,0,0],[2,1,0]],"weights":[1,1],"knots":[0,0,1,1],)"
              R"("tolerance":0.5,"homogeneousControlPoints":[[0,0,0,1],[2,1,0,1]],"paramRange":[0,1]}})");
    EXPECT_EQ(jsonOf(surfacetest::unitSquare()),
              R"({"degreeU":1,"degreeV":1,"controlPoints":[[[0,0,0],[1,0,0]],[[0,1,0],[1,1,0]]],)"
              R"("weights":[[1,1],[1,1]],"knotsU":[0,0,1,1],"knotsV":[0,0,1,1],"tolerance":1e-09,)"
              R"("homogeneousControlPoints":[[[0,0,0,1],[1,0,0,1]],[[0,1,0,1],[1,1,0,1]]],)"
              R"("paramRangeU":[0,1],"paramRangeV":[0,1]})");
}

// ---- Keys ----------------------------------------------------------------------------------------

struct RecordCase {
    const char* name;
    // A sound record for the type. The test removes its keys one at a time, so the keys listed
    // here are also the keys whose absence gets tested.
    Fields fields;
    // Reads the fields' payload or JSON through the type's codec; true when equal to the source value.
    std::function<bool(const Bytes&)> readsPayload;
    std::function<bool(const std::string&)> readsJSON;
};

template <class T>
RecordCase recordCase(const char* name, const T& value, Fields fields) {
    // Both readers hold their own copy of the value, because the objects it came from are locals
    // of recordCases and are gone when the test runs them. Behind std::function the type T
    // disappears, so curves, surfaces, meshes and the rest fit in one list.
    return {
        name, std::move(fields),
        [value](const Bytes& bytes) { return PayloadDecoder().decode<InGeometry<T>>(bytes).value == value; },
        [value](const std::string& json) {
            return JSONDecoder().decode<InGeometry<T>>(json).value == value;
        }};
}

std::vector<RecordCase> recordCases() {
    // Each value below is paired with fields that must describe exactly that value, since the
    // readers compare the two for equality. The colour's components are typed out by hand, so
    // changing Color::orange means changing them as well. The 2D curve has the single key
    // "curve3D"; the keys inside it are covered by the plain curve's case.
    const NURBSCurve arc = quarterArc();
    const NURBSSurface surface = sampleSurface();
    const Mesh mesh = singleTriangle();
    const DOdi::EntryTransform placement{{1, 2, 3}, {0, 0, 1, 0}};
    return {
        recordCase("curve", arc, curveFields(arc)),
        recordCase("2D curve", NURBSCurve2D(arc), Fields{}.set("curve3D", curveFields(arc))),
        recordCase("surface", surface, surfaceFields(surface)),
        recordCase("mesh", mesh, meshFields(mesh)),
        recordCase("colour", Color::orange,
                   Fields{}.set("r", 1.0f).set("g", 0.5f).set("b", 0.0f).set("a", 1.0f)),
        recordCase("entry transform", placement,
                   Fields{}.set("position", placement.position).set("rotation", placement.rotation)),
    };
}

Fields inGeometry(const Fields& fields) {
    return Fields{}.set("geometry", fields);
}

TEST(GeometryCoding, EveryKeyIsRequiredAndUnknownKeysAreIgnored) {
    for (const RecordCase& c : recordCases()) {
        SCOPED_TRACE(c.name);
        // The complete record has to read first. This shows that the failures below come from the
        // removed key and not from a mistake in the field list.
        EXPECT_TRUE(c.readsPayload(PayloadEncoder().encode(inGeometry(c.fields))));
        for (const std::string& key : c.fields.keys()) {
            SCOPED_TRACE(key);
            const Fields missing = inGeometry(c.fields.without(key));
            const testing::ExpectedDecodingError expected{Kind::keyNotFound, "Missing value for key",
                                                          "geometry." + key};
            // Both back ends have to report the same kind, message and path, so a caller can treat
            // a damaged payload and a damaged JSON text alike.
            expectDecodingError([&] { c.readsPayload(PayloadEncoder().encode(missing)); }, expected);
            expectDecodingError([&] { c.readsJSON(jsonOf(missing)); }, expected);
        }
        // Extra keys anywhere in the record, holding anything, change nothing.
        const Fields extra = inGeometry(Fields{}.set("comment", std::string("x")).set("a", Fields{}))
                                 .set("geometry", c.fields.set("unknown", std::vector<int64_t>{1, 2}));
        EXPECT_TRUE(c.readsPayload(PayloadEncoder().encode(extra)));
        EXPECT_TRUE(c.readsJSON(jsonOf(extra)));
    }
}

TEST(GeometryCoding, ArcDirectionNeedsExactlyOneCaseKey) {
    const testing::ExpectedDecodingError wrongCount{
        Kind::typeMismatch, "Invalid number of keys found, expected one.", "geometry"};
    // Naming both cases is refused instead of letting the first or the last one win, as the value
    // would otherwise depend on the order of the keys.
    const Fields both = Fields{}.set("counterclockwise", Fields{}).set("clockwise", Fields{});
    // These two differ from the real case names in capital letters alone. Keys are compared
    // exactly, so neither counts and the record fails just as an empty one does.
    const Fields none = Fields{}.set("Clockwise", Fields{}).set("counterClockwise", Fields{});
    for (const Fields& fields : {both, none, Fields{}}) {
        expectDecodingError(
            [&] {
                PayloadDecoder().decode<InGeometry<ArcDirection>>(
                    PayloadEncoder().encode(inGeometry(fields)));
            },
            wrongCount);
        expectDecodingError(
            [&] { JSONDecoder().decode<InGeometry<ArcDirection>>(jsonOf(inGeometry(fields))); }, wrongCount);
    }
    // A key naming no case is not counted; the case's record is opened but not read.
    const Fields withOther =
        Fields{}.set("anticlockwise", Fields{}).set("clockwise", Fields{}.set("radius", 2.0));
    EXPECT_EQ(JSONDecoder().decode<ArcDirection>(jsonOf(withOther)), ArcDirection::clockwise);
    EXPECT_EQ(PayloadDecoder().decode<ArcDirection>(PayloadEncoder().encode(withOther)),
              ArcDirection::clockwise);
    // The case's value must be a record.
    expectDecodingError(
        [] { JSONDecoder().decode<ArcDirection>(R"({"clockwise":[]})"); },
        {Kind::typeMismatch, "Expected to decode Dictionary<String, Any> but found an array instead.",
         "clockwise"});
}

// ---- Structural checks on reading ------------------------------------------------------------------

struct CorruptCase {
    const char* name;
    Fields fields;
    // The full text expected from the reader. It carries the counts or the index that failed, so
    // it depends on the sizes of the fixtures and changes with them.
    std::string message;
    std::string path;
    std::function<void(const Bytes&)> readPayload;
    std::function<void(const std::string&)> readJSON;
};

// The default path names the record and not the list at fault, because these checks compare
// several fields with each other. The wrapped curve passes its own path, since its check fails one
// level further down, at "geometry.curve3D".
template <class T>
CorruptCase corruptCase(const char* name, Fields fields, std::string message, std::string path = "geometry") {
    // The readers drop what they decode: each one is expected to throw. They capture nothing, as
    // the type T is all they need to choose the codec.
    return {name,
            std::move(fields),
            std::move(message),
            std::move(path),
            [](const Bytes& bytes) { PayloadDecoder().decode<InGeometry<T>>(bytes); },
            [](const std::string& json) { JSONDecoder().decode<InGeometry<T>>(json); }};
}

std::vector<CorruptCase> corruptCases() {
    const Fields arc = curveFields(quarterArc());  // degree 2, 5 control points, 8 knots
    // A net of 2 rows of 2 points with degree 1 both ways, so each direction needs 2 + 1 + 1 = 4
    // knots. The messages below quote these numbers.
    const Fields square = surfaceFields(surfacetest::unitSquare());
    const Fields triangle = meshFields(singleTriangle());
    using Net = NURBSSurface::ControlNet;
    using Weights = NURBSSurface::WeightNet;
    using Homogeneous = NURBSSurface::HomogeneousNet;
    // Filler entries for lists of a wrong length. Their values play no part, as the checks compare
    // how many there are.
    const Vec3d p{0, 0, 0};
    const Vec4d h{0, 0, 0, 1};
    // Some records break more than one rule, and the message then fixes the order of the checks.
    // Degree 10 would need 5 + 10 + 1 = 16 knots, yet the degree is reported and not the 8 knots.
    // Testing the degree first also matters for the largest int64_t, where adding the number of
    // points would overflow. In the same way an empty first row is reported as an empty net,
    // before any comparison of row lengths.
    return {
        corruptCase<NURBSCurve>("degree 0", arc.set("degree", int64_t{0}),
                                "NURBS curve degree 0 is outside 1 to 9"),
        corruptCase<NURBSCurve>("degree 10", arc.set("degree", int64_t{10}),
                                "NURBS curve degree 10 is outside 1 to 9"),
        corruptCase<NURBSCurve>("degree -1", arc.set("degree", int64_t{-1}),
                                "NURBS curve degree -1 is outside 1 to 9"),
        corruptCase<NURBSCurve>("huge degree", arc.set("degree", std::numeric_limits<int64_t>::max()),
                                "NURBS curve degree 9223372036854775807 is outside 1 to 9"),
        corruptCase<NURBSCurve>("knot missing", arc.set("knots", std::vector<double>{0, 0, 0, 0.5, 1, 1, 1}),
                                "NURBS curve has 7 knots where 5 control points of degree 2 need 8"),
        corruptCase<NURBSCurve>("degree raised without knots", arc.set("degree", int64_t{3}),
                                "NURBS curve has 8 knots where 5 control points of degree 3 need 9"),
        corruptCase<NURBSCurve>("weight missing", arc.set("weights", std::vector<double>{1, 1, 1, 1}),
                                "NURBS curve has 4 weights for 5 control points"),
        corruptCase<NURBSCurve>("cache short", arc.set("homogeneousControlPoints", std::vector<Vec4d>{h, h}),
                                "NURBS curve has 2 homogeneous control points for 5 control points"),
        corruptCase<NURBSCurve2D>("wrapped curve",
                                  Fields{}.set("curve3D", arc.set("weights", std::vector<double>{})),
                                  "NURBS curve has 0 weights for 5 control points", "geometry.curve3D"),

        corruptCase<NURBSSurface>("degreeU 12", square.set("degreeU", int64_t{12}),
                                  "NURBS surface: degreeU 12 is outside 1...9"),
        corruptCase<NURBSSurface>("degreeV 0", square.set("degreeV", int64_t{0}),
                                  "NURBS surface: degreeV 0 is outside 1...9"),
        corruptCase<NURBSSurface>("no rows",
                                  square.set("controlPoints", Net{})
                                      .set("weights", Weights{})
                                      .set("homogeneousControlPoints", Homogeneous{}),
                                  "NURBS surface: the control net is empty"),
        corruptCase<NURBSSurface>("empty first row", square.set("controlPoints", Net{{}, {p, p}}),
                                  "NURBS surface: the control net is empty"),
        corruptCase<NURBSSurface>(
            "ragged net", square.set("controlPoints", Net{{p, p}, {p}}),
            "NURBS surface: controlPoints row 1 has 1 entries for rows of 2 control points"),
        corruptCase<NURBSSurface>("knotsU count", square.set("knotsU", std::vector<double>{0, 0, 1}),
                                  "NURBS surface: knotsU has 3 knots where 4 are needed"),
        corruptCase<NURBSSurface>("knotsV count", square.set("knotsV", std::vector<double>{0, 0, 1, 1, 1}),
                                  "NURBS surface: knotsV has 5 knots where 4 are needed"),
        corruptCase<NURBSSurface>("weight rows", square.set("weights", Weights{{1, 1}}),
                                  "NURBS surface: weights has 1 rows for a net of 2 rows"),
        corruptCase<NURBSSurface>("weight row short", square.set("weights", Weights{{1, 1}, {1}}),
                                  "NURBS surface: weights row 1 has 1 entries for rows of 2 control points"),
        corruptCase<NURBSSurface>("cache rows",
                                  square.set("homogeneousControlPoints", Homogeneous{{h, h}, {h, h}, {h, h}}),
                                  "NURBS surface: homogeneousControlPoints has 3 rows for a net of 2 rows"),
        corruptCase<NURBSSurface>(
            "cache row long", square.set("homogeneousControlPoints", Homogeneous{{h, h, h}, {h, h}}),
            "NURBS surface: homogeneousControlPoints row 0 has 3 entries for rows of 2 control points"),

        corruptCase<Mesh>("index at the vertex count",
                          triangle.set("indices", std::vector<uint32_t>{0, 1, 3}),
                          "Mesh index 3 at position 2 lies outside its 3 vertices or 3 normals"),
        corruptCase<Mesh>("index beyond the normals",
                          triangle.set("normals", std::vector<Vec3f>{{0, 0, 1}, {0, 0, 1}}),
                          "Mesh index 2 at position 2 lies outside its 3 vertices or 2 normals"),
        corruptCase<Mesh>("largest index", triangle.set("indices", std::vector<uint32_t>{0, 4294967295u, 1}),
                          "Mesh index 4294967295 at position 1 lies outside its 3 vertices or 3 normals"),
        corruptCase<Mesh>("indices without vertices",
                          Fields{}
                              .set("vertices", std::vector<Vec3f>{})
                              .set("normals", std::vector<Vec3f>{})
                              .set("indices", std::vector<uint32_t>{0}),
                          "Mesh index 0 at position 0 lies outside its 0 vertices or 0 normals"),
    };
}

TEST(GeometryCoding, StructurallyUnsoundRecordsReadAsCorruptedData) {
    for (const CorruptCase& c : corruptCases()) {
        SCOPED_TRACE(c.name);
        const Fields record = inGeometry(c.fields);
        // One expectation serves both back ends: the checks belong to the types' codecs, so the
        // message must not depend on the format the record came in.
        const testing::ExpectedDecodingError expected{Kind::dataCorrupted, c.message, c.path};
        expectDecodingError([&] { c.readPayload(PayloadEncoder().encode(record)); }, expected);
        expectDecodingError([&] { c.readJSON(jsonOf(record)); }, expected);
    }
}

TEST(GeometryCoding, InvertedOrUndefinedRangesDoNotRead) {
    const Fields curve = curveFields(quarterArc());
    const Fields surface = surfaceFields(surfacetest::unitSquare());
    const std::string inverted =
        "Cannot initialize ClosedRange with a lowerBound (1.0) greater than upperBound (0.0)";
    // An inverted range can be built and written like any other; it is the reading that refuses
    // it. The record is decoded at the top level here, so the path starts at "paramRange" with no
    // "geometry" in front.
    const Fields invertedCurve = curve.set("paramRange", ClosedRange{1, 0});
    expectDecodingError([&] { PayloadDecoder().decode<NURBSCurve>(PayloadEncoder().encode(invertedCurve)); },
                        {Kind::dataCorrupted, inverted, "paramRange"});
    expectDecodingError([&] { JSONDecoder().decode<NURBSCurve>(jsonOf(invertedCurve)); },
                        {Kind::dataCorrupted, inverted, "paramRange"});
    struct Case {
        const char* key;
        Fields fields;
    };
    for (const auto& [key, fields] : {Case{"paramRangeU", surface}, Case{"paramRangeV", surface}}) {
        SCOPED_TRACE(key);
        // Just one of the two ranges is damaged and the other stays sound, so the reported path
        // proves that each direction is checked under its own key.
        const Fields damaged = fields.set(key, ClosedRange{1, 0});
        expectDecodingError([&] { PayloadDecoder().decode<NURBSSurface>(PayloadEncoder().encode(damaged)); },
                            {Kind::dataCorrupted, inverted, key});
        expectDecodingError([&] { JSONDecoder().decode<NURBSSurface>(jsonOf(damaged)); },
                            {Kind::dataCorrupted, inverted, key});
    }
    // A comparison with NaN is false, so a test for lower > upper alone would let this range
    // through; it needs a check and a message of its own. It is tried through the payload, as JSON
    // has no number for NaN.
    const Fields nanRange = curve.set("paramRange", ClosedRange{0, std::nan("")});
    expectDecodingError([&] { PayloadDecoder().decode<NURBSCurve>(PayloadEncoder().encode(nanRange)); },
                        {Kind::dataCorrupted,
                         "Cannot initialize ClosedRange with a bound that is not a number", "paramRange"});
}

// Reads every single-bit flip and every truncation of a payload; whatever reads must evaluate
// without reading outside its lists (the sanitizers watch), whatever does not must fail with a
// DecodingError.
template <class T, class Use>
void expectDamageIsContained(const T& value, Use use) {
    const Bytes payload = PayloadEncoder().encode(value);
    // Counts the damaged payloads that were read and then used without an exception. If every
    // attempt failed to decode, the test would otherwise pass without having evaluated anything.
    std::size_t readBack = 0;
    // DecodingError is the one exception caught. Anything else, such as a curve error or
    // std::out_of_range thrown by use, leaves the lambda and fails the test.
    auto attempt = [&](const Bytes& bytes) {
        try {
            use(PayloadDecoder().decode<T>(bytes));
            ++readBack;
        } catch (const DecodingError&) {
        }
    };
    // Lengths run from 0, the empty payload, to one byte short of the whole, so the undamaged
    // payload is not tried and cannot raise the count.
    for (std::size_t length = 0; length < payload.size(); ++length)
        attempt(Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length)));
    for (std::size_t i = 0; i < payload.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            // Each flip starts from a fresh copy, so exactly one bit differs from the sound
            // payload. Over all positions the flips reach key names, length headers, counts and
            // the numbers themselves, at the cost of eight decodes per byte.
            Bytes flipped = payload;
            flipped[i] ^= static_cast<std::uint8_t>(1 << bit);
            attempt(flipped);
        }
    }
    EXPECT_GT(readBack, 0u);  // flips inside numbers read back and were evaluated
}

TEST(GeometryCoding, DamagedPayloadsNeverReachEvaluationUnsound) {
    expectDamageIsContained(quarterArc(), [](const NURBSCurve& curve) {
        const ClosedRange range = curve.parameterRange();
        // The parameters come from the range that was read, which a flip may have moved or
        // stretched far away from the knots. Both ends are included because the search for a knot
        // span is most likely to step past its list there. The results are thrown away: damaged
        // numbers may give any value, and what counts is which memory is read.
        for (double t : {range.lower, 0.5 * (range.lower + range.upper), range.upper}) {
            (void)curve.point(t);
            (void)curve.derivatives(t, 3);
            (void)curve.frenetFrame(t);
        }
        (void)curve.evenlySpacedPoints(5);
    });
    expectDamageIsContained(surfacetest::quarterCylinder(), [](const NURBSSurface& surface) {
        const ClosedRange u = surface.parameterRangeU();
        const ClosedRange v = surface.parameterRangeV();
        // The fractions 0 and 1 reach both ends of each range and 0.3 a place inside. The range is
        // again the one read from the damaged record, so the parameters need not fit its knots.
        for (double s : {0.0, 0.3, 1.0}) {
            const double uu = u.lower + s * (u.upper - u.lower);
            const double vv = v.lower + s * (v.upper - v.lower);
            (void)surface.point(uu, vv);
            (void)surface.pointAndNormal(uu, vv);
            (void)surface.curvatureMagnitude(uu, vv);
        }
    });
    expectDamageIsContained(singleTriangle(), [](const Mesh& mesh) {
        // What the renderer and the STL writer do: look up both lists by every index.
        float sum = 0;
        // at() throws std::out_of_range for an index past either list, and attempt does not catch
        // that, so a mesh that slipped through the reader's bounds check fails the test even
        // without a sanitizer.
        for (uint32_t index : mesh.indices) sum += mesh.vertices.at(index).x + mesh.normals.at(index).z;
        (void)sum;
    });
}

}  // namespace
}  // namespace zintrel
