/*
 * Exercises encoding and decoding end to end: the tree of values a codec records, the payload and
 * JSON forms made from it, and the kind, message and path of the errors raised on the way. A test
 * that looks at the tree passes a lambda to written(), which wraps it in a Writer so that the
 * lambda acts as the codec body. A test that only cares about fidelity calls expectRoundTrips,
 * which compares a value with what comes back from both back ends. Decoder tests start from
 * handwritten hex bytes or JSON text instead, so they can hold input that no encoder here
 * produced.
 */
#include "ZintrelCore/Coding/Serialization.hpp"
#include "ZintrelCore/Coding/internal/DecoderBackend.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "ZintrelCore/Support/SerializationTestSupport.hpp"
#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"
#include "ZintrelCore/Values/Plane.hpp"
#include "ZintrelCore/Values/UUID.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Values/Axis.hpp"
#include "ZintrelCore/Coding/internal/EncodedTree.hpp"

namespace zintrel {
namespace {

using namespace testing;
using Kind = DecodingError::Kind;

enum class Priority { low, high };
// The raw values 1 and 9 differ from the enumerators' own 0 and 1, so a codec that cast the enum
// instead of using this table would fail. The gap also leaves 7 free as an invalid raw value for a
// later test.
constexpr std::array<RawValueCase<Priority, std::int64_t>, 2> priorityRawValues = {
    {{Priority::low, 1}, {Priority::high, 9}}};

// A value whose codec is the given body, for looking at what a codec writes.
struct Writer {
    // Must hold a callable: invoking an empty std::function throws std::bad_function_call, not an
    // EncodingError.
    std::function<void(Encoder&)> body;
};

}  // namespace

// Specializations of Codec must be declared in an enclosing namespace of the template, so the
// unnamed namespace is closed before them and reopened after.
template <>
struct Codec<Writer> {
    // Hands over the live encoder, so a body that requests no container, or two different ones, is
    // seen by the library exactly as if a real codec had done it. There is no decode, so a Writer
    // can be written but not round-tripped.
    static void encode(Encoder& encoder, const Writer& writer) { writer.body(encoder); }
};
template <>
struct Codec<Priority> {
    static void encode(Encoder& encoder, Priority p) { encodeRawValue(encoder, p, priorityRawValues); }
    static Priority decode(const Decoder& decoder) {
        // The name is used only for the error text: raw value 7 gives "Cannot initialize Priority
        // from invalid Int value 7".
        return decodeRawValue(decoder, "Priority", priorityRawValues);
    }
};

namespace {

// Exceptions raised by the body or by the checks after it pass through to the caller, which the
// tests of failing codecs rely on.
EncodedValue written(std::function<void(Encoder&)> body) {
    return encodeValue(Writer{std::move(body)});
}

template <class T>
void expectRoundTrips(const T& value) {
    // Both checks are non-fatal, so a failure in the payload form does not hide one in JSON.
    // Equality is the type's own ==, so a NaN could not be tested this way.
    EXPECT_EQ(payloadRoundTrip(value), value);
    EXPECT_EQ(jsonRoundTrip(value), value);
}

TEST(CodingPath, PrintsKeysIndicesAndIntegerKeys) {
    EXPECT_EQ(codingPathText({}), "");
    EXPECT_EQ(
        codingPathText({CodingPathElement::stringKey("metadata"), CodingPathElement::stringKey("entries"),
                        CodingPathElement::index(2), CodingPathElement::stringKey("kind")}),
        "metadata.entries[2].kind");
    // An index is bracketed and an integer key is dotted, so [7] and .7 stay distinguishable. A
    // leading index gets no dot before it.
    EXPECT_EQ(codingPathText({CodingPathElement::index(0), CodingPathElement::integerKey(7)}), "[0].7");
    const DecodingError error(Kind::keyNotFound, {CodingPathElement::stringKey("a")},
                              "Missing value for key");
    EXPECT_EQ(error.description(), "Key not found at a: Missing value for key");
    // With an empty path the " at ..." part is left out altogether.
    EXPECT_EQ(EncodingError({}, "No value").description(), "Invalid value: No value");
}

TEST(EncodedValue, RecordsKeepInsertionOrderAndReplaceRewrittenKeys) {
    const EncodedValue tree = written([](Encoder& e) {
        KeyedEncoder record = e.keyed();
        record.encode("b", std::int64_t{1});
        record.encode(3, std::string("three"));
        record.encode("a", 2.5f);
        // Rewriting "b" keeps its first position but replaces both value and type: entry 0 ends as
        // uint16 7, not int64 1.
        record.encode("b", std::uint16_t{7});
        // An empty optional adds no entry at all, not even a null, which is why three entries are
        // expected.
        record.encodeIfPresent("absent", std::optional<double>{});
    });
    ASSERT_EQ(tree.kind(), EncodedValue::Kind::record);
    const auto entries = tree.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "b");
    EXPECT_EQ(entries[0].value.scalarKind(), ScalarKind::uint16);
    EXPECT_EQ(entries[0].value.scalarBits(), 7u);
    EXPECT_EQ(entries[1].intKey, 3);
    EXPECT_EQ(entries[1].value.text(), "three");
    EXPECT_EQ(entries[2].key, "a");
    EXPECT_EQ(entries[2].value.scalarKind(), ScalarKind::float32);
}

TEST(EncodedValue, LargeRecordsStillReplaceRewrittenKeys) {
    const EncodedValue tree = written([](Encoder& e) {
        KeyedEncoder record = e.keyed();
        for (std::int64_t i = 0; i < 100; ++i) record.encode("k" + std::to_string(i), i);
        // Rewrites k0, k10 and so on up to k90 after all hundred keys exist, so each must be found
        // among many and replaced in place.
        for (std::int64_t i = 0; i < 100; i += 10) record.encode("k" + std::to_string(i), -i);
        // The integer key 5 is distinct from the text key "k5", so it adds one entry, the 101st.
        // The second write replaces true with false, read back below as bits 0.
        record.encode(std::int64_t{5}, true);
        record.encode(std::int64_t{5}, false);
    });
    ASSERT_EQ(tree.entries().size(), 101u);
    // Entry 20 holds k20, rewritten to -20. scalarBits is unsigned, so the expected value is the
    // 64-bit two's complement form of -20.
    EXPECT_EQ(tree.entries()[20].value.scalarBits(), static_cast<std::uint64_t>(-20));
    EXPECT_EQ(tree.entries()[100].value.scalarBits(), 0u);
}

TEST(EncodedValue, NestedContainerHandlesSurviveTheirParentsGrowing) {
    const EncodedValue tree = written([](Encoder& e) {
        KeyedEncoder record = e.keyed();
        // Both nested containers take their places when requested, not when first written: "list"
        // is entry 0 and "inner" is entry 1, even though their contents arrive after the fillers.
        UnkeyedEncoder list = record.nestedUnkeyed("list");
        KeyedEncoder inner = record.nestedKeyed("inner");
        for (int i = 0; i < 200; ++i) record.encode("filler" + std::to_string(i), i);
        for (std::int64_t i = 0; i < 50; ++i) list.encode(i);
        // Takes element 50 of the list and is written only after fifty more elements follow it. A
        // handle that pointed straight into growing storage could dangle by then. The list ends
        // with 50 + 1 + 50 = 101 elements.
        KeyedEncoder deeper = list.nestedKeyed();
        for (std::int64_t i = 0; i < 50; ++i) list.encode(i);
        deeper.encode("x", 1.0);
        inner.encode("y", 2.0);
    });
    const auto& list = tree.entries()[0].value;
    ASSERT_EQ(list.elements().size(), 101u);
    EXPECT_EQ(list.elements()[50].entries()[0].key, "x");
    EXPECT_EQ(tree.entries()[1].value.entries()[0].key, "y");
}

TEST(Encoder, ReportsWhatACodecLeftUndone) {
    struct Case {
        const char* name;
        std::function<void(Encoder&)> write;
        const char* message;
        // The path as codingPathText prints it, empty for the root value. It includes the
        // offending step itself: "list[0]" for the unfinished element, "-3" for the rejected key.
        const char* path;
    };
    const Case cases[] = {
        {"NothingWritten", [](Encoder&) {}, "Value encoded nothing: no container was requested", ""},
        {"EmptySingleValue", [](Encoder& e) { e.single(); },
         "No value or nil encoded in single value container", ""},
        {"EmptySingleValueUnderAKey",
         [](Encoder& e) { e.keyed().nestedUnkeyed("list").encode(Writer{[](Encoder& c) { c.single(); }}); },
         "No value or nil encoded in single value container", "list[0]"},
        {"NegativeIntegerKey", [](Encoder& e) { e.keyed().encode(std::int64_t{-3}, 1.0); },
         "Invalid integer value for coding key", "-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            written(c.write);
            // Reached only when nothing was thrown. The failure is non-fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "encoded";
        } catch (const EncodingError& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(codingPathText(error.codingPath()), c.path);
        }
    }
    // Asking one value for two kinds of container is a programming error, not a data condition.
    EXPECT_THROW(written([](Encoder& e) {
                     e.keyed();
                     e.unkeyed();
                 }),
                 std::logic_error);
    // Writing a primitive claims the value just as a container does, so it conflicts with the
    // unkeyed container requested before it.
    EXPECT_THROW(written([](Encoder& e) {
                     e.unkeyed();
                     e.encodePrimitive(1.0);
                 }),
                 std::logic_error);
    // The same kind again is the same container.
    const EncodedValue twice = written([](Encoder& e) {
        e.keyed().encode("a", true);
        e.keyed().encode("b", false);
    });
    EXPECT_EQ(twice.entries().size(), 2u);
}

TEST(UTF8, ValidatesWellFormedText) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // The invalid cases sit next to valid limits. F4 8F BF BF is U+10FFFF, the last code point,
    // and F4 90 80 80 is one past it. C1 BF would spell U+007F in two bytes and E0 9F BF would
    // spell U+07FF in three, both longer than needed. ED A0 80 is the surrogate U+D800. The
    // cut-short case puts eight ASCII bytes before the broken sequence, so the fault lies beyond
    // the first eight bytes.
    const Case cases[] = {
        {"Empty", "", true},
        {"ASCIIRun", "a long run of plain ASCII text, longer than eight bytes", true},
        {"TwoByte", "caf\xC3\xA9", true},
        {"ThreeByte", "\xE2\x82\xAC", true},
        {"FourByte", "\xF0\x9F\x98\x80", true},
        {"LastCodePoint", "\xF4\x8F\xBF\xBF", true},
        {"LoneContinuation", "\x80", false},
        {"OverlongTwoByte", "\xC1\xBF", false},
        {"OverlongThreeByte", "\xE0\x9F\xBF", false},
        {"Surrogate", "\xED\xA0\x80", false},
        {"BeyondUnicode", "\xF4\x90\x80\x80", false},
        {"CutShortAtTheEnd", "abcdefgh\xE2\x82", false},
        {"InvalidLeadByte", "\xFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUTF8(c.text), c.valid);
        // Repair must yield valid text for every case. The exact replacement is left open, except
        // that valid text must come back unchanged.
        EXPECT_TRUE(isValidUTF8(replacingInvalidUTF8(c.text)));
        if (c.valid) {
            EXPECT_EQ(replacingInvalidUTF8(c.text), c.text);
        }
    }
}

TEST(DictionaryKeys, SpellIntegersAsThePlatformReadsThem) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // A sign and leading zeros are accepted, so "5", "+5" and "05" all name the same integer. The
    // whole text must be digits after the sign, and a value one past the maximum gives no integer
    // rather than wrapping round.
    const Case cases[] = {{"5", 5},
                          {"+5", 5},
                          {"05", 5},
                          {"-0", 0},
                          {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                          {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                          {"9223372036854775808", std::nullopt},
                          {"", std::nullopt},
                          {"-", std::nullopt},
                          {"5a", std::nullopt},
                          {" 5", std::nullopt},
                          {"1e3", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::integerValueOfKeyText(c.text), c.value);
    }
}

TEST(BuiltInCodecs, RoundTripThroughBothBackEnds) {
    expectRoundTrips(true);
    expectRoundTrips(std::uint8_t{255});
    expectRoundTrips(std::int8_t{-128});
    expectRoundTrips(std::uint16_t{65535});
    expectRoundTrips(std::int16_t{-32768});
    expectRoundTrips(std::uint32_t{4294967295u});
    expectRoundTrips(std::numeric_limits<std::uint64_t>::max());
    expectRoundTrips(std::numeric_limits<std::int32_t>::min());
    expectRoundTrips(std::numeric_limits<std::int64_t>::min());
    // 0.1 has no exact binary form, so the JSON text must carry enough digits to restore the very
    // same float.
    expectRoundTrips(0.1f);
    expectRoundTrips(-1.0 / 3.0);
    expectRoundTrips(std::string("text with \"quotes\", \\ and \xE2\x82\xAC"));
    expectRoundTrips(Bytes{0, 1, 254, 255});
    expectRoundTrips(std::optional<std::string>{});
    expectRoundTrips(std::optional<std::string>{"x"});
    expectRoundTrips(std::vector<bool>{true, false, true});
    expectRoundTrips(std::vector<std::uint8_t>{1, 2, 3});
    expectRoundTrips(std::vector<std::int16_t>{-1, 300});
    // 1u << 31 sets the top bit, which would come back negative or out of range if the elements
    // were handled as signed 32-bit integers.
    expectRoundTrips(std::vector<std::uint32_t>{0, 1u << 31});
    expectRoundTrips(std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 0, 64});
    expectRoundTrips(std::vector<float>{0.4f, -2});
    expectRoundTrips(std::vector<double>{});
    expectRoundTrips(std::vector<std::string>{"", "a"});
    expectRoundTrips(std::vector<std::vector<double>>{{1, 2}, {}, {3}});
    expectRoundTrips(std::set<std::int32_t>{5, -5});
    expectRoundTrips(std::set<std::string>{"b", "a"});
    // The key "7" looks like an integer and "" is empty, yet both must come back as the same
    // string keys.
    expectRoundTrips(std::map<std::string, std::vector<std::int64_t>>{{"", {1}}, {"7", {}}});
    expectRoundTrips(std::map<std::int64_t, std::string>{{0, "zero"}, {1LL << 40, "big"}});
    expectRoundTrips(std::map<UUID, std::int64_t>{{UUID::random(), 1}, {UUID::random(), 2}});
    expectRoundTrips(std::map<std::int32_t, double>{{-1, 0.5}});
    expectRoundTrips(Vec2d{1, -2});
    expectRoundTrips(Vec3f{0.1f, 0.2f, 0.3f});
    expectRoundTrips(Vec4d{1, 2, 3, 4});
    expectRoundTrips(Vec3<std::int64_t>{1, -2, 3});
    expectRoundTrips(std::vector<Vec2d>{{1, 2}, {3, 4}});
    expectRoundTrips(std::vector<Vec3d>{{1, 2, 3}});
    expectRoundTrips(std::vector<Vec4f>{{1, 2, 3, 4}, {0.5f, 0, -0.25f, 8}});
    expectRoundTrips(std::vector<Vec3<std::int32_t>>{{1, 2, 3}});
    expectRoundTrips(ClosedRange{-1, 1});
    expectRoundTrips(ClosedRange{2, 2});
    expectRoundTrips(UUID::random());
    expectRoundTrips(Date(12345.678));
    expectRoundTrips(FormatVersion{1, 3});
    expectRoundTrips(DocumentStub{{PartStub{"part"}}});
    expectRoundTrips(DocumentStub{{Drawing{}}});
    expectRoundTrips(ArcDirection::counterClockwise);
    expectRoundTrips(LengthUnit::centimeters);
    expectRoundTrips(Priority::high);
    expectRoundTrips(PartID{UUID::random()});
    // JSON has one null for both levels of a nested optional; the payload keeps them apart.
    const std::optional<std::optional<std::int64_t>> nested{std::optional<std::int64_t>{}};
    EXPECT_EQ(payloadRoundTrip(nested), nested);
    // The outer optional is engaged and the inner one empty. Read from JSON, the null is taken by
    // the outer level, so the result is an empty outer optional.
    EXPECT_EQ(jsonRoundTrip(nested), std::nullopt);
}

TEST(TaggedUnions, CountOnlyKnownCaseKeys) {
    // Unknown keys beside the case key are ignored, in either back end.
    const Bytes bytes = hexBytes("0F \"unknown\" 00 13 \"clockwise\" 00 05 \"_x\" 02 02");
    EXPECT_EQ(PayloadDecoder().decode<ArcDirection>(bytes), ArcDirection::clockwise);
    JSONDecoder json;
    EXPECT_EQ(json.decode<ArcDirection>(R"({"unknown":{},"clockwise":{}})"), ArcDirection::clockwise);
    // Two known cases are ambiguous, while the {"other":{}} below has none. Both miss the required
    // count of one and give the same message, reported at the union itself with an empty path.
    expectDecodingError([&] { json.decode<ArcDirection>(R"({"clockwise":{},"counterClockwise":{}})"); },
                        {Kind::typeMismatch, "Invalid number of keys found, expected one.", ""});
    expectDecodingError([&] { json.decode<ArcDirection>(R"({"other":{}})"); },
                        {Kind::typeMismatch, "Invalid number of keys found, expected one.", ""});
    // The payload of a case must be a record.
    expectDecodingError(
        [&] { json.decode<ArcDirection>(R"({"clockwise":1})"); },
        {Kind::typeMismatch, "Expected to decode Dictionary<String, Any> but found a number instead.",
         "clockwise"});
    expectDecodingError([&] { json.decode<Priority>("7"); },
                        {Kind::dataCorrupted, "Cannot initialize Priority from invalid Int value 7", ""});
}

TEST(Decoder, UnkeyedReadsAdvanceOnlyWhenTheySucceed) {
    const Bytes bytes = hexBytes("02 0A 02 FF");  // Int 5, then an Int whose varint is cut short
    UnkeyedDecoder sequence = PayloadDecoder::rootDecoder(bytes).unkeyed();
    // The count covers the malformed second element too, so knowing it does not require decoding
    // the elements.
    EXPECT_EQ(sequence.count(), 2u);
    EXPECT_EQ(sequence.decode<std::int64_t>(), 5);
    EXPECT_THROW(sequence.decode<std::int64_t>(), DecodingError);
    EXPECT_EQ(sequence.currentIndex(), 1u);
    // Possible only because the failed read left the index at 1. As an int8 the byte FF is
    // complete and means -1, while as a varint its high bit promises another byte.
    EXPECT_EQ(sequence.decode<std::int8_t>(), -1);  // the same element read in another form
    EXPECT_TRUE(sequence.isAtEnd());
    // Past the last element, decodeIfPresent returns an empty optional instead of throwing.
    EXPECT_FALSE(sequence.decodeIfPresent<std::int64_t>().has_value());
}

TEST(Decoder, KeyedViewListsKeysInStoredOrder) {
    const Bytes bytes = hexBytes("03 \"b\" 00 0A 00 03 \"a\" 01 05 \"12\" 00");
    const KeyedDecoder record = PayloadDecoder::rootDecoder(bytes).keyed();
    const std::vector<CodingKey> keys = record.allKeys();
    // Each key carries a text and, where there is one, an integer. The integer key 5 gains the
    // text "5", and the text key "12" gains the integer 12.
    EXPECT_EQ(keys, (std::vector<CodingKey>{{"b", std::nullopt}, {"5", 5}, {"a", std::nullopt}, {"12", 12}}));
    EXPECT_TRUE(record.contains(std::int64_t{5}));
    EXPECT_TRUE(record.contains(std::int64_t{12}));  // through its string form
    EXPECT_FALSE(record.contains("5"));              // a field name has no integer form
    // The lookup goes by the integer part of the key here, since the text "5" alone was just shown
    // not to match.
    EXPECT_TRUE(record.contains(keys[1]));
}

TEST(ValueTypeCodecs, AngleAxisAndPlaneKeepTheirFields) {
    EXPECT_EQ(JSONEncoder().encode(Angle::deg(90)), R"({"radians":1.5707963267948966})");
    // A magnitude this small would become zero if the value passed through a float.
    EXPECT_EQ(payloadRoundTrip(Angle::rad(-3e-300)), Angle::rad(-3e-300));
    EXPECT_EQ(jsonRoundTrip(Angle::deg(33)), Angle::deg(33));
    expectDecodingError([] { JSONDecoder().decode<Angle>(R"({"degrees":90})"); },
                        {Kind::keyNotFound, "Missing value for key", "radians"});

    const Axis axis{{1, 2, 3}, {0, 0, 2}};
    expectRoundTrips(axis);
    expectRoundTrips(Axis{{0, 0, 0}, {0, 0, 0}});
    // Only the origin has the wrong length, two numbers instead of three, so the path names that
    // field and not the axis as a whole.
    expectDecodingError([] { JSONDecoder().decode<Axis>(R"({"origin":[0,0],"direction":[0,0,1]})"); },
                        {Kind::dataCorrupted, "Expected vector with exactly 3 elements.", "origin"});

    // A plane is stored as given: a zero normal reads back as zero, nothing is validated.
    expectRoundTrips(Plane{{0, 0, 0}, {1, 2, 3}});
    // The first triple is the normal, so this one has length 5 and must not be scaled to 1.
    expectRoundTrips(Plane{{0, 0, -5}, {3, 4, 0}});
    // Fixes the exact bytes, including the order of the fields with "normal" before "point". A
    // round trip alone would not notice a change in that layout.
    EXPECT_EQ(
        hexText(PayloadEncoder().encode(Plane{{0, 0, 1}, {0, 0, 0}})),
        hexText(hexBytes("0D \"normal\" 36 10 0000000000000000 10 0000000000000000 10 3FF0000000000000 "
                         "0B \"point\" 36 10 0000000000000000 10 0000000000000000 10 0000000000000000")));
    // Integer keys are not the plane's keys.
    expectPayloadError<Plane>(hexBytes("00 36 10 0000000000000000 10 0000000000000000 10 3FF0000000000000"),
                              {Kind::keyNotFound, "Missing value for key", "normal"});
}

}  // namespace
}  // namespace zintrel
