/*
 * Checks the JSON writer and reader against literal text, and against each other for numbers where
 * literals are not enough. toJSON and fromJSON set up a fresh encoder or decoder per call, so
 * options do not carry over from one check to the next; record types reach them through Codec
 * specialisations. Fault tests look at the error and at the coding path that says where in the
 * document the value sits. A null, an absent key and a value of the wrong type are kept apart, and
 * dates are tried both as seconds and as ISO 8601 text.
 */
#include "ZintrelCore/Coding/JSONCoding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "ZintrelCore/Support/SerializationTestSupport.hpp"
#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"
#include "ZintrelCore/Values/UUID.hpp"
#include "ZintrelCore/Values/Axis.hpp"

namespace zintrel {
namespace {

using namespace testing;
using Kind = DecodingError::Kind;

// A record with an optional field.
struct Profile {
    std::optional<std::string> name;
    std::int64_t count = 0;
    bool operator==(const Profile&) const = default;
};

}  // namespace

// A specialisation must stand in a namespace that encloses the primary template, so the unnamed
// namespace is closed before it and opened again after it.
template <>
struct Codec<Profile> {
    static void encode(Encoder& encoder, const Profile& p) {
        KeyedEncoder record = encoder.keyed();
        record.encodeIfPresent("name", p.name);
        record.encode("count", p.count);
    }
    static Profile decode(const Decoder& decoder) {
        const KeyedDecoder record = decoder.keyed();
        // Members of a braced list are evaluated from left to right, so name is read before count,
        // and a document with faults in both reports name.
        return {record.decodeIfPresent<std::string>("name"), record.decode<std::int64_t>("count")};
    }
};

namespace {

template <class T>
std::string toJSON(const T& value, JSONEncodingOptions options = {}) {
    JSONEncoder encoder;
    encoder.options = options;
    return encoder.encode(value);
}

template <class T>
T fromJSON(std::string_view text, DateCodingStrategy dates = DateCodingStrategy::secondsSinceReferenceDate) {
    JSONDecoder decoder;
    decoder.options.dateStrategy = dates;
    return decoder.decode<T>(text);
}

template <class T>
void expectJSONError(std::string_view text, const ExpectedDecodingError& expected) {
    expectDecodingError([&] { fromJSON<T>(text); }, expected);
}

TEST(JSONEncoder, WritesCompactJSONInCodecOrder) {
    const std::map<std::string, std::int64_t> ints{{"b", 2}, {"a", -1}};
    EXPECT_EQ(toJSON(ints), R"({"a":-1,"b":2})");
    EXPECT_EQ(toJSON(FormatVersion{2, 0}), R"({"major":2,"minor":0})");
    // An enum with a payload becomes an object named after the case, with the payload under _0.
    // Further down, nil inside a list is written as null, because leaving it out would shift the
    // elements behind it; the name of a Profile, a field, is left out instead.
    EXPECT_EQ(toJSON(DocumentStub{{Drawing{}}}), R"({"content":{"drawing":{"_0":{}}}})");
    EXPECT_EQ(toJSON(Axis{{0, 0, 1}, {0.5, -2, 1e-7}}), R"({"origin":[0,0,1],"direction":[0.5,-2,1e-07]})");
    EXPECT_EQ(toJSON(std::vector<std::optional<std::string>>{"a", std::nullopt}), R"(["a",null])");
    EXPECT_EQ(toJSON(NilThenValue{}), R"({"a":null,"b":1})");
    EXPECT_EQ(toJSON(std::vector<bool>{true, false}), "[true,false]");
    EXPECT_EQ(toJSON(std::vector<Vec2f>{{1, 2}, {0.4f, 3}}), "[[1,2],[0.4,3]]");
    EXPECT_EQ(toJSON(std::string("x")), R"("x")");
    EXPECT_EQ(toJSON(std::vector<std::int8_t>{-128, 127}), "[-128,127]");
    EXPECT_EQ(toJSON(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(JSONEncoder, SortsKeysByTheirBytes) {
    // Bytes decide, not numbers or alphabets: 1 is 31 in hexadecimal, 9 is 39, B is 42, a is 61
    // and the accented letter starts with C3. So 10 comes before 9, and capitals come before small
    // letters.
    const std::map<std::string, std::int64_t> keys{{"b", 1},        {"a", 2},  {"B", 3},
                                                   {"\xC3\xA9", 4}, {"10", 5}, {"9", 6}};
    EXPECT_EQ(toJSON(keys, {.sortedKeys = true}),
              "{\"10\":5,\"9\":6,\"B\":3,\"a\":2,\"b\":1,\"\xC3\xA9\":4}");
    // Sorting overrides the codec's order ("origin" first); integer keys sort as their text.
    EXPECT_EQ(toJSON(Axis{}, {.sortedKeys = true}), R"({"direction":[0,0,0],"origin":[0,0,0]})");
    EXPECT_EQ(toJSON(std::map<std::int64_t, bool>{{10, true}, {9, false}}, {.sortedKeys = true}),
              R"({"10":true,"9":false})");
}

TEST(JSONEncoder, PrettyPrintsWithTwoSpaces) {
    const std::map<std::string, std::vector<std::int64_t>> value{{"a", {1, 2}}, {"b", {}}};
    EXPECT_EQ(toJSON(value, {.prettyPrinted = true}), "{\n  \"a\" : [\n    1,\n    2\n  ],\n  \"b\" : []\n}");
    EXPECT_EQ(toJSON(std::map<std::string, bool>{}, {.prettyPrinted = true}), "{}");
}

TEST(JSONEncoder, WritesShortestFloatText) {
    EXPECT_EQ(toJSON(0.4f), "0.4");
    EXPECT_EQ(toJSON(0.4), "0.4");
    // The shortest text depends on the type. 0.4 identifies one float, but the same number widened
    // to double needs 16 digits to be told from its neighbours. Whole numbers drop the fraction,
    // so 1.0 is written 1, while negative zero keeps it.
    EXPECT_EQ(toJSON(static_cast<double>(0.4f)), "0.4000000059604645");
    EXPECT_EQ(toJSON(1.0), "1");
    EXPECT_EQ(toJSON(1e300), "1e+300");
    EXPECT_EQ(toJSON(-0.0), "-0.0");
    EXPECT_EQ(toJSON(std::numeric_limits<float>::max()), "3.4028235e+38");
}

TEST(JSONEncoder, EveryFiniteFloatAndDoubleReadsBackBitForBit) {
    std::mt19937_64 rng{7};
    std::vector<float> floats;
    std::vector<double> doubles;
    while (floats.size() < 20000) {
        // Random bits, unlike evenly spread random numbers, reach very small and very large
        // exponents as often as ordinary ones. NaN and infinity are dropped, as the encoder
        // refuses them.
        const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (std::isfinite(f)) floats.push_back(f);
    }
    while (doubles.size() < 20000) {
        const auto d = std::bit_cast<double>(rng());
        if (std::isfinite(d)) doubles.push_back(d);
    }
    floats.insert(floats.end(),
                  {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                   -std::numeric_limits<float>::max(), std::numeric_limits<float>::min()});
    // 9007199254740993 is 2^53 + 1, which no double can hold, so the literal itself rounds to
    // 2^53. The next two are 2^63 and 2^64, one past the largest signed and unsigned 64-bit
    // integers, where a detour through such an integer would overflow.
    doubles.insert(doubles.end(),
                   {0.0, -0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                    9007199254740993.0, 9223372036854775808.0, 18446744073709551616.0, 1e23});
    const auto readFloats = jsonRoundTrip(floats);
    const auto readDoubles = jsonRoundTrip(doubles);
    ASSERT_EQ(readFloats.size(), floats.size());
    ASSERT_EQ(readDoubles.size(), doubles.size());
    // Comparing with == would call 0.0 and -0.0 equal, so the memory is compared. The size checks
    // above have to stop the test first, because memcmp reads the same number of bytes from both
    // lists.
    EXPECT_EQ(std::memcmp(readFloats.data(), floats.data(), floats.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(readDoubles.data(), doubles.data(), doubles.size() * sizeof(double)), 0);
}

TEST(JSONEncoder, NonFiniteNumbersFailWithTheirPath) {
    struct Case {
        const char* name;
        std::function<std::string()> encode;
        const char* message;
        const char* path;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The message names the element type and puts the sign in front of it. In the path, keys stand
    // as text and positions in brackets: [1][1] is the second component of the second vector, and
    // a bare value at the root has an empty path.
    const Case cases[] = {
        {"DoubleNaNInAList",
         [&] {
             return toJSON(std::map<std::string, std::vector<double>>{{"a", {1, nan}}});
         },
         "Unable to encode Double.nan directly in JSON.", "a[1]"},
        {"FloatInfinity",
         [&] {
             return toJSON(std::map<std::string, float>{{"f", inf}});
         },
         "Unable to encode Float.infinity directly in JSON.", "f"},
        {"NegativeInfinityInAVector",
         [&] {
             return toJSON(std::vector<Vec3f>{{0, 0, 0}, {0, -inf, 0}});
         },
         "Unable to encode -Float.infinity directly in JSON.", "[1][1]"},
        {"AtTheRoot", [&] { return toJSON(nan); }, "Unable to encode Double.nan directly in JSON.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.encode();
            ADD_FAILURE() << "non-finite number written";
        } catch (const EncodingError& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(codingPathText(error.codingPath()), c.path);
        }
    }
}

TEST(JSONEncoder, ReplacesInvalidUTF8AndEscapesControlCharacters) {
    // C3 opens a two-byte sequence but a parenthesis follows, so C3 alone is replaced and the
    // parenthesis stays. Quote, backslash, newline and 01 are escaped; 7F and the euro sign go out
    // as they are.
    const std::map<std::string, std::string> text{{"k\xFF", "a\xC3(\"\\\n\x01\x7F\xE2\x82\xAC"}};
    EXPECT_EQ(toJSON(text), "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD(\\\"\\\\\\n\\u0001\x7F\xE2\x82\xAC\"}");
    // The replacement follows the maximal-subpart rule: one U+FFFD per ill-formed piece.
    EXPECT_EQ(replacingInvalidUTF8("\xF0\x9F\x98"), "\xEF\xBF\xBD");
    // C0 cannot start a valid sequence and AF is a stray continuation byte, hence two
    // replacements. ED A0 80 on the next line would be a surrogate: after ED only 80 to 9F may
    // follow, so each of the three bytes is replaced on its own.
    EXPECT_EQ(replacingInvalidUTF8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(replacingInvalidUTF8("\xED\xA0\x80x"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");
    EXPECT_EQ(jsonRoundTrip(std::string("\xF0\x9F\x98\x80 \xE2\x82\xAC")), "\xF0\x9F\x98\x80 \xE2\x82\xAC");
}

TEST(JSONEncoder, WritesDataAsBase64AndDatesByStrategy) {
    EXPECT_EQ(toJSON(Bytes{1, 2, 3}), R"("AQID")");
    EXPECT_EQ(toJSON(Bytes{0xFF}), R"("/w==")");
    // Numbers like those in Bytes, but written as a list: the C++ type chooses the form, so
    // changing a field from one to the other changes the document.
    EXPECT_EQ(toJSON(std::vector<std::uint8_t>{1, 2}), "[1,2]");
    const Date date = *Date::fromISO8601("2026-12-12T01:50:41Z");
    // Seconds count from the start of 2001 in UTC: 9476 days of 86400 seconds plus 6641 for
    // 01:50:41 make 818733041.
    EXPECT_EQ(toJSON(date), "818733041");
    EXPECT_EQ(toJSON(Date(0.25)), "0.25");
    EXPECT_EQ(toJSON(date, {.dateStrategy = DateCodingStrategy::iso8601}), R"("2026-12-12T01:50:41Z")");
    // The text form has whole seconds and rounds down, not towards zero: -0.5 lands on the last
    // second of 2000, not on the first of 2001.
    EXPECT_EQ(
        toJSON(std::map<std::string, Date>{{"t", Date(-0.5)}}, {.dateStrategy = DateCodingStrategy::iso8601}),
        R"({"t":"2000-12-31T23:59:59Z"})");
    EXPECT_THROW(
        toJSON(Date(std::numeric_limits<double>::infinity()), {.dateStrategy = DateCodingStrategy::iso8601}),
        EncodingError);
}

TEST(JSONEncoder, DictionariesWithOtherKeysAreAlternatingArrays) {
    const UUID id = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // JSON object keys must be strings. UUID keys take the form of a key, value, key, value list,
    // while integer keys become their decimal text.
    EXPECT_EQ(toJSON(std::map<UUID, std::int64_t>{{id, 5}}), R"(["E621E1F8-C36C-495A-93FC-0C247A3E6E5F",5])");
    EXPECT_EQ(toJSON(std::map<std::int64_t, std::string>{{5, "a"}}), R"({"5":"a"})");
}

TEST(JSONDecoder, ReadsWhatTheEncoderWrote) {
    // Neither the order of keys nor an unknown key matters, even when the unknown one holds nested
    // containers.
    EXPECT_EQ(fromJSON<FormatVersion>(R"( { "minor" : 3, "extra": [1, {"x": null}], "major": 2 } )"),
              (FormatVersion{2, 3}));
    EXPECT_EQ(fromJSON<DocumentStub>(R"({"content":{"part":{"_0":{"name":"p"}},"unknownCase":{}}})"),
              (DocumentStub{{PartStub{"p"}}}));
    EXPECT_EQ(fromJSON<ArcDirection>(R"({"counterClockwise":{"ignored":1}})"),
              ArcDirection::counterClockwise);
    EXPECT_EQ(fromJSON<LengthUnit>(R"("cm")"), LengthUnit::centimeters);
    EXPECT_EQ((fromJSON<std::map<std::int64_t, std::string>>(R"({"5":"a","-2":"b"})")),
              (std::map<std::int64_t, std::string>{{5, "a"}, {-2, "b"}}));
    EXPECT_EQ(fromJSON<Bytes>(R"("AQID")"), (Bytes{1, 2, 3}));
    EXPECT_EQ(fromJSON<std::vector<Vec3d>>("[[1,2,3],[4,5.5,-6]]"),
              (std::vector<Vec3d>{{1, 2, 3}, {4, 5.5, -6}}));
}

TEST(JSONDecoder, NullIsAbsentForOptionalFieldsAndAnErrorForRequiredValues) {
    // For an optional field, null and absence both give nullopt. For a required one they stay
    // distinct: null is valueNotFound, absence keyNotFound, and both paths name the field.
    EXPECT_EQ(fromJSON<Profile>(R"({"name":null,"count":3})"), (Profile{std::nullopt, 3}));
    EXPECT_EQ(fromJSON<Profile>(R"({"count":3})"), (Profile{std::nullopt, 3}));
    EXPECT_EQ(fromJSON<Profile>(R"({"name":"n","count":3})"), (Profile{"n", 3}));
    EXPECT_EQ(toJSON(Profile{std::nullopt, 3}), R"({"count":3})");
    expectJSONError<Profile>(
        R"({"name":5,"count":1})",
        {Kind::typeMismatch, "Expected to decode String but found a number instead.", "name"});
    expectJSONError<Profile>(R"({"name":"n","count":null})",
                             {Kind::valueNotFound, "Expected Int value but found null instead.", "count"});
    expectJSONError<Profile>(R"({"name":"n"})", {Kind::keyNotFound, "Missing value for key", "count"});
    expectJSONError<DocumentStub>(
        R"({"content":null})",
        {Kind::valueNotFound, "Cannot get keyed decoding container -- found null value instead.", "content"});
    // As a value (not a field), null is nil.
    EXPECT_EQ((fromJSON<std::map<std::string, std::optional<double>>>(R"({"a":null,"b":2})")),
              (std::map<std::string, std::optional<double>>{{"a", std::nullopt}, {"b", 2}}));
    EXPECT_EQ(fromJSON<std::vector<std::optional<std::int64_t>>>("[null,5]"),
              (std::vector<std::optional<std::int64_t>>{std::nullopt, 5}));
}

TEST(JSONDecoder, ChecksIntegerAndFloatRanges) {
    struct Case {
        const char* name;
        std::function<void()> read;
        ExpectedDecodingError expected;
    };
    // Several numbers sit one step outside their range: 256, -129, 2^63 and 2^32. Messages show
    // the parsed number, not the source text, so 1e39 comes back as 1e+39. The Base64 text of
    // three characters fails because its padding is missing.
    const Case cases[] = {
        {"UInt8Of256",
         [] { fromJSON<std::uint8_t>("256"); },
         {Kind::dataCorrupted, "Parsed JSON number <256> does not fit in UInt8.", ""}},
        {"Int8OfMinus129",
         [] { fromJSON<std::int8_t>("-129"); },
         {Kind::dataCorrupted, "Parsed JSON number <-129> does not fit in Int8.", ""}},
        {"UInt64OfMinus1",
         [] { fromJSON<std::uint64_t>("-1"); },
         {Kind::dataCorrupted, "Parsed JSON number <-1> does not fit in UInt64.", ""}},
        {"IntOf2To63",
         [] { fromJSON<std::int64_t>("9223372036854775808"); },
         {Kind::dataCorrupted, "Parsed JSON number <9223372036854775808> does not fit in Int.", ""}},
        {"IntOfAFraction",
         [] { fromJSON<std::int64_t>("5.5"); },
         {Kind::dataCorrupted, "Parsed JSON number <5.5> does not fit in Int.", ""}},
        {"IntOfAHugeNumber",
         [] { fromJSON<std::int64_t>("1e300"); },
         {Kind::dataCorrupted, "Parsed JSON number <1e+300> does not fit in Int.", ""}},
        {"UInt32InAList",
         [] { fromJSON<std::vector<std::uint32_t>>("[1,4294967296]"); },
         {Kind::dataCorrupted, "Parsed JSON number <4294967296> does not fit in UInt32.", "[1]"}},
        {"FloatBeyondItsRange",
         [] { fromJSON<std::map<std::string, float>>(R"({"f":1e39})"); },
         {Kind::dataCorrupted, "Parsed JSON number <1e+39> does not fit in Float.", "f"}},
        {"DoubleFromText",
         [] { fromJSON<double>(R"("1")"); },
         {Kind::typeMismatch, "Expected to decode Double but found a string instead.", ""}},
        {"BoolFromNumber",
         [] { fromJSON<bool>("1"); },
         {Kind::typeMismatch, "Expected to decode Bool but found a number instead.", ""}},
        {"RecordFromArray",
         [] { fromJSON<FormatVersion>("[]"); },
         {Kind::typeMismatch, "Expected to decode Dictionary<String, Any> but found an array instead.", ""}},
        {"DataNotBase64",
         [] { fromJSON<Bytes>(R"("AQI")"); },
         {Kind::dataCorrupted, "Encountered Data is not valid Base64.", ""}},
        {"VectorOfFourInAnArray",
         [] { fromJSON<std::vector<Vec3f>>("[[1,2,3],[1,2,3,4]]"); },
         {Kind::dataCorrupted, "Expected vector with exactly 3 elements.", "[1]"}},
        {"VectorComponentTooBig",
         [] { fromJSON<std::vector<Vec3f>>("[[1,2,1e39]]"); },
         {Kind::dataCorrupted, "Parsed JSON number <1e+39> does not fit in Float.", "[0][2]"}},
        {"NotJSON", [] { fromJSON<std::int64_t>("{"); }, {Kind::dataCorrupted, "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the start of the message is compared for this row, so it cannot go through the
        // exact check; rfind with position 0 tests for a prefix. The conversion to std::string
        // makes == compare text rather than pointers.
        if (std::string(c.name) == "NotJSON") {
            try {
                c.read();
                ADD_FAILURE() << "malformed JSON read";
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.kind(), Kind::dataCorrupted);
                EXPECT_EQ(error.message().rfind("The given data was not valid JSON.", 0), 0u)
                    << error.message();
            }
            continue;
        }
        expectDecodingError(c.read, c.expected);
    }
    // A fraction of zero still counts as an integer, unlike 5.5 above. The largest UInt64 on the
    // next line must be read exactly: through a double it would round to 2^64 and no longer fit.
    EXPECT_EQ(fromJSON<std::int64_t>("5.0"), 5);
    EXPECT_EQ(fromJSON<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(fromJSON<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(fromJSON<float>("3.4028235e38"), std::numeric_limits<float>::max());
    EXPECT_EQ(fromJSON<double>("7"), 7.0);
}

TEST(JSONDecoder, ReadsDatesByStrategy) {
    const Date expected = Date(818733041);
    EXPECT_EQ(fromJSON<Date>("818733041"), expected);
    EXPECT_EQ(fromJSON<Date>(R"("2026-12-12T01:50:41Z")", DateCodingStrategy::iso8601), expected);
    // The offset is taken off: 03:20:41 minus 01:30 is 01:50:41 UTC. With -02:00 on the next line
    // two hours are added, which carries into the following day.
    EXPECT_EQ(fromJSON<Date>(R"("2026-12-12T03:20:41+01:30")", DateCodingStrategy::iso8601), expected);
    EXPECT_EQ(fromJSON<Date>(R"("2026-12-11T23:50:41-02:00")", DateCodingStrategy::iso8601), expected);
    expectDecodingError([] { fromJSON<Date>(R"("2026-12-12T01:50:41.5Z")", DateCodingStrategy::iso8601); },
                        {Kind::dataCorrupted, "Expected date string to be ISO8601-formatted.", ""});
    expectDecodingError([] { fromJSON<Date>("818733041", DateCodingStrategy::iso8601); },
                        {Kind::typeMismatch, "Expected to decode String but found a number instead.", ""});
    EXPECT_EQ(jsonRoundTrip(Date(1234.5)), Date(1234.5));
    EXPECT_EQ(jsonRoundTrip(Date(1234.5), {.dateStrategy = DateCodingStrategy::iso8601}), Date(1234));
}

TEST(JSONDecoder, DeepNestingFailsCleanly) {
    // Far beyond the limit of 256, so a reader that recursed for each bracket without a bound
    // would use up the stack instead of throwing.
    const std::size_t depth = 100000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    try {
        fromJSON<Nest>(text);
        ADD_FAILURE() << "too deep a document read";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.message(), "Nesting too deep: more than 256 nested containers");
    }
    // The limit itself is still allowed; only one level more is too deep.
    const std::string deepest = std::string(maximumNestingDepth, '[') + std::string(maximumNestingDepth, ']');
    EXPECT_EQ(depthOf(fromJSON<Nest>(deepest)), maximumNestingDepth);
}

TEST(Base64, EncodesAndDecodesStrictly) {
    struct Case {
        Bytes bytes;
        const char* text;
    };
    // The byte counts cover each padding: one left-over byte gives two = signs, two give one, and
    // three give none. FB FF BF splits into 62, 63, 62, 63 and so uses both + and /.
    const Case cases[] = {{{}, ""},
                          {{0x66}, "Zg=="},
                          {{0x66, 0x6F}, "Zm8="},
                          {{0x66, 0x6F, 0x6F}, "Zm9v"},
                          {{0xFB, 0xFF, 0xBF}, "+/+/"},
                          {{0x66, 0x6F, 0x6F, 0x62}, "Zm9vYg=="}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Encoded(c.bytes), c.text);
        EXPECT_EQ(base64Decoded(c.text), c.bytes);
    }
    // Refused are missing or partial padding, a lone character, white space, padding before the
    // end, and the URL alphabet with - and _.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9", "Zg==Zg==", "=Zg=", "Zm-_", "Zm8=Zm8="}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(base64Decoded(bad).has_value());
    }
}

}  // namespace
}  // namespace zintrel
