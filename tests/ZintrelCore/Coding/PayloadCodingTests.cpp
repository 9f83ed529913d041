/*
 * Holds the binary payload format in place from both sides: fixed byte tables for writer and
 * reader, a table of damaged inputs with the exact error kind, message and path, and longer tests
 * for block-wise and fast paths. Values pass through their Codec specialisations, which speak to
 * keyed, unkeyed or single-value containers. Long random inputs come from seeded generators, so a
 * failing round can be run again with the same data. Damaged bytes must end in a DecodingError, or
 * in some other valid value, but not in a different exception.
 */
#include "ZintrelCore/Coding/PayloadCoding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <variant>

#include "ZintrelCore/Support/SerializationTestSupport.hpp"
#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"
#include "ZintrelCore/Values/AABB.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

// ---- Test-local records -------------------------------------------------------------------------

namespace {

using namespace testing;

// Reads two integers from a sequence without looking at its count.
struct TwoInts {
    std::int64_t a = 0, b = 0;
};

// A record with a bit of everything, for damage tests.
struct Rich {
    // The default member values are the test data: Rich{} is encoded and the decoded result is
    // compared with another Rich{}, so each default must compare equal from one construction to
    // the next. Between them they reach keyed records, framed sequences, a nil element, a
    // dictionary with UUID keys, packed integers and an enum with a payload.
    std::map<std::string, std::vector<Vec3d>> shapes{{"a", {{1, 2, 3}, {4, 5, 6}}}};
    std::vector<std::optional<std::string>> names{"x", std::nullopt, "yz"};
    std::map<UUID, PartID> ids{{*UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), PartID{}}};
    std::vector<std::uint32_t> indices{1, 300, 70000};
    ClosedRange range{0, 2};
    DocumentStub document{{PartStub{"p"}}};
    std::optional<Date> modified = Date(12.5);
    bool operator==(const Rich&) const = default;
};

// Writes "a", "b", then "a" again.
struct KeyWrittenTwice {};

}  // namespace

template <>
struct Codec<TwoInts> {
    static void encode(Encoder& encoder, const TwoInts& v) {
        UnkeyedEncoder sequence = encoder.unkeyed();
        sequence.encode(v.a);
        sequence.encode(v.b);
    }
    static TwoInts decode(const Decoder& decoder) {
        // Elements taken one at a time are framed, each with a length in front, unlike a
        // std::vector of integers, which is packed. In the error table the bytes 02 0A therefore
        // hold a single element, 5, and the second decode runs out at index 1.
        UnkeyedDecoder sequence = decoder.unkeyed();
        const std::int64_t a = sequence.decode<std::int64_t>();
        return {a, sequence.decode<std::int64_t>()};
    }
};
// The entries after modified are read back as required. A payload cut exactly between two entries
// is a well-formed shorter record, so it is the missing key that makes decoding fail; were the
// optional entry last, a cut just before it would read as a valid Rich without a date.
template <>
struct Codec<Rich> {
    static void encode(Encoder& encoder, const Rich& r) {
        KeyedEncoder record = encoder.keyed();
        record.encodeIfPresent("modified", r.modified);  // first: dropping a later entry must fail
        record.encode("shapes", r.shapes);
        record.encode("names", r.names);
        record.encode("ids", r.ids);
        record.encode("indices", r.indices);
        record.encode("range", r.range);
        record.encode("document", r.document);
    }
    static Rich decode(const Decoder& decoder) {
        const KeyedDecoder record = decoder.keyed();
        Rich r;
        // Keys are looked up by name, so these calls need not follow the order of writing, in
        // which modified comes first.
        r.shapes = record.decode<std::map<std::string, std::vector<Vec3d>>>("shapes");
        r.names = record.decode<std::vector<std::optional<std::string>>>("names");
        r.ids = record.decode<std::map<UUID, PartID>>("ids");
        r.indices = record.decode<std::vector<std::uint32_t>>("indices");
        r.range = record.decode<ClosedRange>("range");
        r.document = record.decode<DocumentStub>("document");
        r.modified = record.decodeIfPresent<Date>("modified");
        return r;
    }
};
// There is no decode member, so the golden table can hold this type only as a write-only case. The
// output keeps a in first place with the last value, 3, written as zig-zag 06, and then b with 2,
// written as 04.
template <>
struct Codec<KeyWrittenTwice> {
    static void encode(Encoder& encoder, const KeyWrittenTwice&) {
        KeyedEncoder record = encoder.keyed();
        record.encode("a", std::int64_t{1});
        record.encode("b", std::int64_t{2});
        record.encode("a", std::int64_t{3});
    }
};

namespace {

using namespace testing;
using testing::expectPayloadError;
using testing::hexBytes;
using testing::hexText;
using Kind = DecodingError::Kind;

const UUID sampleUUID = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// A one-key dictionary puts the value behind the key v, whose bytes 03 76 open many rows of the
// tables: 3 is 2 * 1 + 1, a string key of one byte, and 76 is the letter v. Next comes the value's
// length marker, which a value at the root does not have.
template <class T>
std::map<std::string, T> inRecord(T value) {
    return {{"v", std::move(value)}};
}

// ---- Golden bytes --------------------------------------------------------------------------------

struct GoldenCase {
    // Becomes part of the gtest test name, so it must be unique in its table and consist of
    // letters, digits or underscores.
    std::string name;
    std::function<Bytes()> encode;
    std::function<bool(const Bytes&)> readsBack;  // empty for write-only cases
    std::string hex;
};

template <class T>
GoldenCase golden(std::string name, T value, std::string hex) {
    // Both functions hold copies of the value, since they run after the table function has
    // returned. Equality uses the type's own ==, so a NaN would not fit in this table.
    return {std::move(name), [value] { return PayloadEncoder().encode(value); },
            [value](const Bytes& bytes) { return PayloadDecoder().decode<T>(bytes) == value; },
            std::move(hex)};
}

template <class T>
GoldenCase writeOnly(std::string name, T value, std::string hex) {
    // A null std::function converts to false, which the test checks before it reads back.
    return {std::move(name), [value] { return PayloadEncoder().encode(value); }, nullptr, std::move(hex)};
}

// The inner quotes belong to the notation of hexBytes: quoted text stands for its characters as
// bytes, here 36 of them. Framed, that gives the marker 48, because 2 * 36 is 72 or 0x48.
const std::string uuidText = "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"";

// Element markers are varints of twice the content length, so an even marker gives a size and an
// odd one means nil. Key markers use the same bit for another choice: odd is a string key of
// (marker - 1) / 2 bytes, even is the integer key marker / 2. For FormatVersion{2, 0}, 0B
// announces five key bytes, major follows, 04 announces two value bytes, and 02 00 is 2 in
// little-endian order.
std::vector<GoldenCase> goldenCases() {
    // Varints put seven bits in each byte, low group first, with the high bit meaning that more
    // follow; a ninth byte carries eight bits. 300 is 2 * 128 + 44, hence AC 02, and 2^63 is eight
    // bytes of 80 and then 80 again for its top eight bits. Signed 32-bit and 64-bit numbers are
    // zig-zagged first: 0, -1, 1, -2 become 0, 1, 2, 3, so 5 is stored as 0A.
    constexpr std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();
    constexpr std::int64_t minI64 = std::numeric_limits<std::int64_t>::min();
    // Nesting adds up from the inside. In PartContentEntry the name record takes 7 bytes, so its
    // marker is 0E; with the _0 key that makes 3 + 1 + 7 = 11, marker 16; with the part key 5 + 1
    // + 11 = 17, marker 22. Numbers in a std::vector are packed without markers, while a Vec3f
    // frames each component: 3 * (1 + 4) = 15 gives 1E. UUID, Date and optional values at the root
    // have an indicator byte in front, 00 for present and 01 for nil.
    return {
        golden("FormatVersionAtTheRoot", FormatVersion{2, 0}, "0B 6D616A6F72 04 0200 0B 6D696E6F72 04 0000"),
        golden("DoubleInARecord", inRecord(1.0), "03 76 10 3FF0000000000000"),
        golden("StringSequenceInARecord", inRecord(std::vector<std::string>{"a", "bc"}),
               "03 76 0A 02 61 04 6263"),
        golden("PackedUInt32InARecord", inRecord(std::vector<std::uint32_t>{1, 300}), "03 76 06 01 AC02"),
        golden("PackedDoublesInARecord", inRecord(std::vector<double>{1, 2}),
               "03 76 20 3FF0000000000000 4000000000000000"),
        golden("EmptyRecordInARecord", inRecord(std::map<std::string, std::int64_t>{}), "03 76 00"),
        golden("EmptyStringInARecord", inRecord(std::string()), "03 76 00"),
        golden("EmptyDataInARecord", inRecord(Bytes{}), "03 76 00"),
        golden("EmptySequenceInARecord", inRecord(std::vector<std::string>{}), "03 76 00"),
        golden("Int5", inRecord(std::int64_t{5}), "03 76 02 0A"),
        golden("IntMinus1", inRecord(std::int64_t{-1}), "03 76 02 01"),
        golden("Int64Takes2Bytes", inRecord(std::int64_t{64}), "03 76 04 8001"),
        golden("Int32Minus2", inRecord(std::int32_t{-2}), "03 76 02 03"),
        golden("UInt16LittleEndian", inRecord(std::uint16_t{300}), "03 76 04 2C01"),
        golden("Int16LittleEndian", inRecord(std::int16_t{-2}), "03 76 04 FEFF"),
        golden("Int8TwosComplement", inRecord(std::int8_t{-1}), "03 76 02 FF"),
        golden("FloatBigEndian", inRecord(1.0f), "03 76 08 3F800000"),
        golden("BoolTrue", inRecord(true), "03 76 02 01"),
        golden("UInt64Max", inRecord(maxU64), "03 76 12 FFFFFFFFFFFFFFFFFF"),
        golden("RawValueEnum", inRecord(LengthUnit::millimeters), "03 76 04 6D6D"),
        golden("PayloadFreeEnumCase",
               std::map<std::string, ArcDirection>{{"direction", ArcDirection::clockwise}},
               "13 \"direction\" 16 13 \"clockwise\" 00"),
        golden("SequenceWithNilElement", inRecord(std::vector<std::optional<std::int64_t>>{std::nullopt, 5}),
               "03 76 06 01 020A"),
        golden("IntegerKeyedEntry", std::map<std::int64_t, std::int64_t>{{3, 7}}, "06 02 0E"),
        golden("SingleValueInsideSingleValue", inRecord(PartID{sampleUUID}), "03 76 4A 00 " + uuidText),
        golden("UUIDAtTheRoot", sampleUUID, "00 " + uuidText),
        golden("UUIDInARecord", inRecord(sampleUUID), "03 76 48 " + uuidText),
        golden("NilAtTheRoot", std::optional<std::int64_t>{}, "01"),
        golden("OptionalValueAtTheRoot", std::optional<std::int64_t>{5}, "00 0A"),
        golden("NilOptionalInsideOptional",
               std::optional<std::optional<std::int64_t>>{std::optional<std::int64_t>{}}, "00 01"),
        golden("DrawingContentEntry", DocumentStub{{Drawing{}}},
               "0F \"content\" 1A 0F \"drawing\" 08 05 \"_0\" 00"),
        golden("PartContentEntry", DocumentStub{{PartStub{"A"}}},
               "0F \"content\" 22 09 \"part\" 16 05 \"_0\" 0E 09 \"name\" 02 \"A\""),
        golden("Vec3dIsASequenceOfFramedDoubles", inRecord(Vec3d{1, 2, 3}),
               "03 76 36 10 3FF0000000000000 10 4000000000000000 10 4008000000000000"),
        golden("Vec2fIsASequenceOfFramedFloats", inRecord(Vec2f{1, 2}), "03 76 14 08 3F800000 08 40000000"),
        golden("ClosedRangeIsASequence", inRecord(ClosedRange{0, 1}),
               "03 76 24 10 0000000000000000 10 3FF0000000000000"),
        golden("ArrayOfVec3fFastPath", inRecord(std::vector<Vec3f>{{1, 2, 3}}),
               "03 76 20 1E 08 3F800000 08 40000000 08 40400000"),
        golden("ArrayOfArraysOfDoubles", inRecord(std::vector<std::vector<double>>{{1}, {}}),
               "03 76 14 10 3FF0000000000000 00"),
        golden("DateInARecord", inRecord(Date(1.0)), "03 76 10 3FF0000000000000"),
        golden("DateAtTheRoot", Date(1.0), "00 3FF0000000000000"),
        golden("DictionaryWithUUIDKeys", std::map<UUID, std::int64_t>{{sampleUUID, 5}},
               "48 " + uuidText + " 02 0A"),
        golden("SetOfIntsAscending", std::set<std::int64_t>{3, 1}, "02 06"),
        golden("PackedBools", std::vector<bool>{true, false}, "01 00"),
        golden("PackedInt8", std::vector<std::int8_t>{-1, 2}, "FF 02"),
        golden("PackedInt16", std::vector<std::int16_t>{-2}, "FEFF"),
        golden("PackedFloats", std::vector<float>{1}, "3F800000"),
        golden("StringAtTheRoot", std::string("abc"), "616263"),
        golden("DoubleAtTheRoot", 1.0, "3FF0000000000000"),
        golden("UInt16AtTheRoot", std::uint16_t{300}, "2C01"),
        golden("Varint0", std::uint64_t{0}, "00"),
        golden("Varint127", std::uint64_t{127}, "7F"),
        golden("Varint128", std::uint64_t{128}, "80 01"),
        golden("Varint300", std::uint64_t{300}, "AC 02"),
        golden("Varint2To56", std::uint64_t{1} << 56, "80 80 80 80 80 80 80 80 01"),
        golden("Varint2To63TakesTheNinthByteWhole", std::uint64_t{1} << 63, "80 80 80 80 80 80 80 80 80"),
        golden("VarintMax", maxU64, "FF FF FF FF FF FF FF FF FF"),
        golden("ZigZag0", std::int64_t{0}, "00"),
        golden("ZigZagMinus1", std::int64_t{-1}, "01"),
        golden("ZigZag1", std::int64_t{1}, "02"),
        golden("ZigZagMinus2", std::int64_t{-2}, "03"),
        golden("ZigZag63", std::int64_t{63}, "7E"),
        golden("ZigZagMinus64", std::int64_t{-64}, "7F"),
        golden("ZigZag64", std::int64_t{64}, "80 01"),
        golden("ZigZagInt64Min", minI64, "FF FF FF FF FF FF FF FF FF"),
        golden("ZigZagInt64Max", std::numeric_limits<std::int64_t>::max(), "FE FF FF FF FF FF FF FF FF"),
        writeOnly("NilUnderAKeyWritesNothing", NilThenValue{}, "03 62 02 02"),
        writeOnly("KeyWrittenAgainKeepsItsPlaceAndTakesTheLastValue", KeyWrittenTwice{},
                  "03 61 02 06 03 62 02 04"),
    };
}

// Found by gtest when it reports a parameter; without it the struct would be shown as raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

class PayloadGoldenBytes : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(PayloadGoldenBytes, WritesAndReadsTheDocumentedBytes) {
    const GoldenCase& c = GetParam();
    // The table's bytes, not the writer's, are handed to the reader below, so the two sides are
    // checked independently and an error shared by both cannot cancel out.
    const Bytes expected = hexBytes(c.hex);
    EXPECT_EQ(hexText(c.encode()), hexText(expected));
    if (c.readsBack) {
        EXPECT_TRUE(c.readsBack(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, PayloadGoldenBytes, ::testing::ValuesIn(goldenCases()),
                         [](const auto& testInfo) { return testInfo.param.name; });

// ---- Every reader message ------------------------------------------------------------------------

struct ReaderErrorCase {
    std::string name;
    std::string hex;
    std::function<void(const Bytes&)> read;
    testing::ExpectedDecodingError expected;
};

// The decoded value is thrown away, for a row passes only when reading throws. T has to be given
// by the caller, since no argument mentions it.
template <class T>
ReaderErrorCase readAs(std::string name, std::string hex, Kind kind, std::string message, std::string path) {
    return {std::move(name),
            std::move(hex),
            [](const Bytes& bytes) { PayloadDecoder().decode<T>(bytes); },
            {kind, std::move(message), std::move(path)}};
}

// A framing fault is reported at the container that holds the broken entry, a value fault at the
// value itself. ValueBytesCutShort thus has an empty path although the key x has been read,
// whereas a Double of three bytes is reported at v. Packed arrays name the array alone:
// PackedUInt32OutOfRange gives v without an index, while a nil vector in a framed array gives
// v[0].
std::vector<ReaderErrorCase> readerErrorCases() {
    using Ints = std::map<std::string, std::int64_t>;
    // Some rows turn on arithmetic. 80 80 80 80 10 is 16 * 2^28 = 4294967296, one too many for
    // UInt32, and undoing the zig-zag halves it to 2147483648, one too many for Int32.
    // HostileLength claims 2^63 - 1 bytes and is still reported as a premature end of data.
    // IntAndStringKeyForOneEntry stores the string key 5 and the integer key 5, marker 0A, so the
    // entry has two values.
    return {
        readAs<FormatVersion>("KeyCutShort", "80", Kind::dataCorrupted, "Premature end of data decoding key",
                              ""),
        readAs<FormatVersion>("StringKeyBytesCutShort", "0B 6D61", Kind::dataCorrupted,
                              "Premature end of data decoding string key bytes", ""),
        readAs<FormatVersion>("StringKeyNotUTF8", "05 FFFE 00", Kind::dataCorrupted,
                              "Non-UTF8 string found (2 bytes)", ""),
        readAs<FormatVersion>("KeyAtTheVeryEnd", "03 78", Kind::dataCorrupted,
                              "Premature end of data decoding element after key", ""),
        readAs<FormatVersion>("LengthVarintCutShort", "03 78 80", Kind::dataCorrupted,
                              "Premature end of data decoding element length", ""),
        readAs<FormatVersion>("ValueBytesCutShort", "03 78 04 00", Kind::dataCorrupted,
                              "Premature end of data decoding element length", ""),
        readAs<FormatVersion>("HostileLength", "03 78 FEFFFFFFFFFFFFFFFF", Kind::dataCorrupted,
                              "Premature end of data decoding element length", ""),
        readAs<FormatVersion>("HostileStringKeyLength", "FFFFFFFFFFFFFFFFFF", Kind::dataCorrupted,
                              "Premature end of data decoding string key bytes", ""),
        readAs<FormatVersion>("SameKeyTwice",
                              "0B \"major\" 04 0200 0B \"minor\" 04 0000 0B \"major\" 04 0300",
                              Kind::dataCorrupted, "Multiple values for key 'major' in keyed container", ""),
        readAs<std::map<std::int64_t, std::int64_t>>("SameIntegerKeyTwice", "06 020E 06 020E",
                                                     Kind::dataCorrupted,
                                                     "Multiple values for key '3' in keyed container", ""),
        readAs<Ints>("UnknownKeyTwiceStillFails", "03 78 02 02 03 78 02 04", Kind::dataCorrupted,
                     "Multiple values for key 'x' in keyed container", ""),
        readAs<Ints>("IntAndStringKeyForOneEntry", "03 35 02 0A 0A 02 0E", Kind::dataCorrupted,
                     "Found value for int and string key", "5"),
        readAs<FormatVersion>("KeyAbsent", "0B \"major\" 04 0200", Kind::keyNotFound, "Missing value for key",
                              "minor"),
        readAs<FormatVersion>("NilWherePrimitiveRequired", "0B \"major\" 01 0B \"minor\" 04 0000",
                              Kind::valueNotFound, "Found nil instead of expected type UInt16", "major"),
        readAs<std::map<std::string, FormatVersion>>("NilWhereRecordRequired", "03 76 01",
                                                     Kind::valueNotFound,
                                                     "Container requested, but `nil` found", "v"),
        readAs<std::map<std::string, std::vector<std::string>>>("NilWhereSequenceRequired", "03 76 01",
                                                                Kind::valueNotFound,
                                                                "Container requested, but `nil` found", "v"),
        readAs<TwoInts>("PastTheLastElement", "02 0A", Kind::valueNotFound, "No more elements to decode",
                        "[1]"),
        readAs<UUID>("BytesAfterNilIndicator", "01 AABB", Kind::dataCorrupted,
                     "2 additional bytes found after nil indicator", ""),
        readAs<UUID>("NilIndicatorTwo", "02 \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"", Kind::dataCorrupted,
                     "Found unexpected nil indicator 2", ""),
        readAs<UUID>("NilIndicatorMissing", "", Kind::dataCorrupted,
                     "Premature end of data while decoding element with nil indicator", ""),
        readAs<std::map<std::string, double>>("WrongDoubleSize", "03 76 06 000000", Kind::dataCorrupted,
                                              "Invalid size 3 for type Double", "v"),
        readAs<std::map<std::string, float>>("WrongFloatSize", "03 76 00", Kind::dataCorrupted,
                                             "Invalid size 0 for type Float", "v"),
        readAs<std::map<std::string, std::uint16_t>>("WrongUInt16Size", "03 76 02 01", Kind::dataCorrupted,
                                                     "Invalid size 1 for type UInt16", "v"),
        readAs<std::map<std::string, bool>>("BoolNeitherZeroNorOne", "03 76 02 02", Kind::dataCorrupted,
                                            "Found invalid boolean value '2'", "v"),
        readAs<Ints>("VarintWithBytesLeftOver", "03 76 04 0A 00", Kind::dataCorrupted,
                     "Found 1 unused bytes during variable length integer decoding", "v"),
        readAs<Ints>("VarintCutShort", "03 76 02 80", Kind::dataCorrupted,
                     "Premature end of data decoding variable length integer", "v"),
        readAs<Ints>("VarintOfNoBytes", "03 76 00", Kind::dataCorrupted,
                     "Premature end of data decoding variable length integer", "v"),
        readAs<std::map<std::string, std::uint32_t>>(
            "UInt32OutOfRange", "03 76 0A 8080808010", Kind::dataCorrupted,
            "Decoded value '4294967296' is out of range for type UInt32", "v"),
        readAs<std::map<std::string, std::int32_t>>(
            "Int32OutOfRange", "03 76 0A 8080808010", Kind::dataCorrupted,
            "Decoded value '2147483648' is out of range for type Int32", "v"),
        readAs<std::map<std::string, std::string>>("StringNotUTF8", "03 76 02 FF", Kind::dataCorrupted,
                                                   "Non-UTF8 string found (1 bytes)", "v"),
        readAs<std::map<std::string, std::string>>("StringWithSurrogate", "03 76 06 EDA080",
                                                   Kind::dataCorrupted, "Non-UTF8 string found (3 bytes)",
                                                   "v"),
        readAs<std::map<std::string, std::vector<double>>>(
            "PackedDoubleCutShort", "03 76 12 3FF0000000000000 00", Kind::dataCorrupted,
            "Premature end of data decoding Double", "v"),
        readAs<std::map<std::string, std::vector<std::uint32_t>>>(
            "PackedUInt32CutShort", "03 76 04 01 80", Kind::dataCorrupted,
            "Premature end of data decoding UInt32", "v"),
        readAs<std::map<std::string, std::vector<std::uint32_t>>>(
            "PackedUInt32OutOfRange", "03 76 0A 8080808010", Kind::dataCorrupted,
            "Decoded value '4294967296' is out of range for type UInt32", "v"),
        readAs<std::map<std::string, std::vector<bool>>>("PackedBoolInvalid", "03 76 04 01 03",
                                                         Kind::dataCorrupted,
                                                         "Found invalid boolean value '3'", "v"),
        readAs<std::map<std::string, std::vector<std::string>>>(
            "SequenceElementCutShort", "03 76 06 02 61 04", Kind::dataCorrupted,
            "Premature end of data decoding element length", "v"),
        readAs<std::map<std::string, std::vector<double>>>(
            "NilWherePackedArrayRequired", "03 76 01", Kind::valueNotFound,
            "Found nil instead of expected type Array<Double>", "v"),
        readAs<std::map<std::string, std::vector<Vec3d>>>("NilVectorInAnArray", "03 76 04 01 00",
                                                          Kind::valueNotFound,
                                                          "Container requested, but `nil` found", "v[0]"),
        readAs<std::map<std::string, Vec3d>>("VectorWithTwoComponents", "03 76 12 10 3FF0000000000000",
                                             Kind::dataCorrupted, "Expected vector with exactly 3 elements.",
                                             "v"),
        readAs<std::map<std::string, ClosedRange>>(
            "InvertedRange", "03 76 24 10 3FF0000000000000 10 0000000000000000", Kind::dataCorrupted,
            "Cannot initialize ClosedRange with a lowerBound (1.0) greater than "
            "upperBound (0.0)",
            "v"),
        readAs<std::map<std::string, ClosedRange>>(
            "RangeWithNaNBound", "03 76 24 10 7FF8000000000000 10 0000000000000000", Kind::dataCorrupted,
            "Cannot initialize ClosedRange with a bound that is not a number", "v"),
        readAs<UUID>("TextThatIsNoUUID", "00 \"not a uuid\"", Kind::dataCorrupted,
                     "Attempted to decode UUID from invalid UUID string.", ""),
        readAs<std::map<std::string, LengthUnit>>(
            "UnknownRawValue", "03 76 06 \"mmx\"", Kind::dataCorrupted,
            "Cannot initialize LengthUnit from invalid String value mmx", "v"),
        readAs<ArcDirection>("NoCaseKey", "", Kind::typeMismatch,
                             "Invalid number of keys found, expected one.", ""),
        readAs<ArcDirection>("TwoCaseKeys", "13 \"clockwise\" 00 21 \"counterClockwise\" 00",
                             Kind::typeMismatch, "Invalid number of keys found, expected one.", ""),
        readAs<ArcDirection>("CasePayloadIsNil", "13 \"clockwise\" 01", Kind::valueNotFound,
                             "Container requested, but `nil` found", "clockwise"),
        readAs<std::map<std::int64_t, std::int64_t>>("StringKeyInIntDictionary", "03 \"x\" 02 02",
                                                     Kind::typeMismatch,
                                                     "Expected Int key but found String key instead.", ""),
        readAs<std::map<UUID, std::int64_t>>(
            "OddKeyValueSequence", "48 \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"", Kind::dataCorrupted,
            "Expected collection of key-value pairs; encountered odd-length array instead.", ""),
        readAs<std::uint16_t>("RootPrimitiveMustFillThePayload", "2C0100", Kind::dataCorrupted,
                              "Invalid size 3 for type UInt16", ""),
    };
}

void PrintTo(const ReaderErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class PayloadReaderErrors : public ::testing::TestWithParam<ReaderErrorCase> {};

TEST_P(PayloadReaderErrors, ReportKindMessageAndPath) {
    const ReaderErrorCase& c = GetParam();
    const Bytes bytes = hexBytes(c.hex);
    testing::expectDecodingError([&] { c.read(bytes); }, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Messages, PayloadReaderErrors, ::testing::ValuesIn(readerErrorCases()),
                         [](const auto& testInfo) { return testInfo.param.name; });

// ---- Reading rules -------------------------------------------------------------------------------

TEST(PayloadDecoder, AcceptsEntriesInAnyOrderAndIgnoresUnknownKeys) {
    // Between the two fields stands the unknown string key xyz with a nil value, and at the end
    // the integer key 1 with a one-byte value. Their markers tell the reader how far to skip.
    const Bytes bytes = hexBytes("0B \"minor\" 04 0300 07 \"xyz\" 01 0B \"major\" 04 0200 02 02 00");
    EXPECT_EQ(PayloadDecoder().decode<FormatVersion>(bytes), (FormatVersion{2, 3}));
}

TEST(PayloadDecoder, AnyOddMarkerByteIsNil) {
    // The writer only writes 01, but the lowest bit alone decides.
    const Bytes bytes = hexBytes("03 76 06 0B 05 FF");
    // The marker 06 gives the sequence three bytes. Each is one nil on its own, even FF, whose
    // high bit would ask for a further byte if it were read as a varint, so the nil test must come
    // before varint decoding.
    const auto values =
        PayloadDecoder().decode<std::map<std::string, std::vector<std::optional<std::int64_t>>>>(bytes);
    EXPECT_EQ(values.at("v"),
              (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt, std::nullopt}));
}

TEST(PayloadDecoder, OverlongVarintsAndLengthsAreAccepted) {
    // 5 as a two-byte varint, in a value framed by a two-byte length.
    const Bytes bytes = hexBytes("03 76 8400 8A00");
    // 84 00 is 4, a length of two bytes, and 8A 00 is 10, which is 5 once the zig-zag is undone.
    // The shortest forms would be 04 and 0A.
    EXPECT_EQ((PayloadDecoder().decode<std::map<std::string, std::int64_t>>(bytes).at("v")), 5);
}

TEST(PayloadDecoder, ZeroLengthPackedArrayIsEmpty) {
    EXPECT_TRUE(PayloadDecoder().decode<std::vector<double>>(Bytes{}).empty());
    EXPECT_TRUE((PayloadDecoder()
                     .decode<std::map<std::string, std::vector<std::uint32_t>>>(hexBytes("03 76 00"))
                     .at("v")
                     .empty()));
}

// A varint of `length` bytes (its shortest form or longer, up to nine) for the value.
void appendVarint(Bytes& bytes, std::uint64_t value, std::size_t length) {
    // The length must be at least the shortest one for the value, or the last byte cannot hold
    // what is left. Spare length is filled with continuation bytes of zero bits: 300 in two bytes
    // is AC 02, in three AC 82 00.
    for (std::size_t i = 0; i + 1 < length && i < 8; ++i) {
        bytes.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));  // the ninth byte takes bits 56-63 whole
}

std::size_t shortestVarintLength(std::uint64_t value) {
    std::size_t length = 1;
    // Capped at nine because the last byte takes eight bits: 2^63 still has 128 left after eight
    // shifts, which would otherwise ask for a tenth byte.
    while (value >= 0x80 && length < 9) {
        value >>= 7;
        ++length;
    }
    return length;
}

// Long packed arrays are read many varints at a time, and runs of varints of one length faster
// still; values of every length, overlong forms and nine-byte varints (whose last byte may have its
// high bit set) anywhere in them must read as one at a time, whatever the alignment of the array.
TEST(PayloadDecoder, LongPackedVarintArraysReadEveryForm) {
    std::mt19937_64 random(11);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::uint64_t> values(1 + random() % 600);
        Bytes bytes;
        std::size_t runLength = 1, runLeft = 0;  // odd rounds: runs of one length, overlong or not
        for (std::uint64_t& value : values) {
            if (round % 2 == 1) {
                if (runLeft == 0) {
                    runLength = 1 + random() % 9;
                    runLeft = 1 + random() % 200;
                }
                --runLeft;
                // A shift between 64 - 7 * runLength and 63 leaves at most 7 * runLength bits,
                // which is what that many bytes hold: for a run length of 1 it lies between 57 and
                // 63, giving values below 128. Where the value needs fewer bytes than the run
                // length, the result is an overlong form. Length nine has no shift because it
                // holds all 64 bits.
                value = runLength == 9 ? random() : random() >> (64 - 7 * runLength + random() % (7 * runLength));
                appendVarint(bytes, value, runLength);
                continue;
            }
            value = random() >> (random() % 64);
            const std::size_t shortest = shortestVarintLength(value);
            // About one value in four may get an overlong form. The extra lies between 0 and 9 -
            // shortest, so a value that already needs nine bytes takes modulo 1 and stays as it
            // is.
            const std::size_t length = random() % 4 == 0 ? shortest + random() % (10 - shortest) : shortest;
            appendVarint(bytes, value, length);
        }
        ASSERT_EQ(PayloadDecoder().decode<std::vector<std::uint64_t>>(bytes), values) << "round " << round;
        // Signed values are the same varints, zig-zagged.
        std::vector<std::int64_t> expected;
        // Undoes the zig-zag: the lowest bit selects an all-ones mask or zero for the xor, so 3
        // gives 1 ^ -1 = -2 and 4 gives 2. The same bytes must then read as this list when decoded
        // as signed.
        for (const std::uint64_t value : values)
            expected.push_back(static_cast<std::int64_t>((value >> 1) ^ (0 - (value & 1))));
        ASSERT_EQ(PayloadDecoder().decode<std::vector<std::int64_t>>(bytes), expected) << "round " << round;
    }
}

// The writer puts long packed arrays in with word stores; every value must come out in its shortest
// form, up to the first byte of the payload.
TEST(PayloadEncoder, LongPackedVarintArraysWriteTheShortestForms) {
    std::mt19937_64 random(12);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint64_t> values(1 + random() % 300);
        std::vector<std::int64_t> signedValues;
        Bytes expected;
        for (std::uint64_t& value : values) {
            // Shifting by a random 0 to 63 spreads the values over the varint lengths; unshifted
            // random numbers would nearly all take nine bytes.
            value = random() >> (random() % 64);
            appendVarint(expected, value, shortestVarintLength(value));
            // Taking the zig-zag off here means the encoder must put it back, so signed and
            // unsigned lists share one expected byte string.
            signedValues.push_back(static_cast<std::int64_t>((value >> 1) ^ (0 - (value & 1))));
        }
        ASSERT_EQ(PayloadEncoder().encode(values), expected) << "round " << round;
        ASSERT_EQ(PayloadEncoder().encode(signedValues), expected) << "round " << round;
    }
    // 32-bit elements are sized on a path of their own.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint32_t> values(1 + random() % 300);
        std::vector<std::int32_t> signedValues;
        Bytes expected;
        for (std::uint32_t& value : values) {
            value = static_cast<std::uint32_t>(random()) >> (random() % 32);
            appendVarint(expected, value, shortestVarintLength(value));
            signedValues.push_back(static_cast<std::int32_t>((value >> 1) ^ (0u - (value & 1))));
        }
        ASSERT_EQ(PayloadEncoder().encode(values), expected) << "round " << round;
        ASSERT_EQ(PayloadEncoder().encode(signedValues), expected) << "round " << round;
    }
}

TEST(PayloadDecoder, LongPackedArraysFailWhereTheirElementFails) {
    // Multiples of 40000 mix the lengths: 0 takes one byte, 40000 three, and from 53 * 40000 =
    // 2120000 on, above 2^21, four.
    const auto varints = [](std::uint32_t from, std::uint32_t to) {
        Bytes bytes;
        for (std::uint32_t i = from; i < to; ++i) appendVarint(bytes, i * 40'000u, shortestVarintLength(i * 40'000u));
        return bytes;
    };
    // Hides the template of the same name: this one frames finished bytes rather than a value.
    // Twice the size is even, so the marker cannot be mistaken for nil.
    const auto inRecord = [](Bytes content) {
        Bytes bytes = hexBytes("03 76");
        appendVarint(bytes, 2 * content.size(), shortestVarintLength(2 * content.size()));
        bytes.insert(bytes.end(), content.begin(), content.end());
        return bytes;
    };
    // A value too large for UInt32 in the middle, then a varint cut short at the end.
    Bytes tooLarge = varints(0, 150);
    // 2^32 takes exactly five bytes and is one above the largest UInt32. Valid varints stand on
    // both sides of it, so the fault lies neither at the start nor at the end of the array.
    appendVarint(tooLarge, std::uint64_t{1} << 32, 5);
    const Bytes rest = varints(150, 200);
    tooLarge.insert(tooLarge.end(), rest.begin(), rest.end());
    expectPayloadError<std::map<std::string, std::vector<std::uint32_t>>>(
        inRecord(tooLarge), {Kind::dataCorrupted, "Decoded value '4294967296' is out of range for type UInt32", "v"});
    Bytes cutShort = varints(0, 200);
    cutShort.push_back(0x80);
    expectPayloadError<std::map<std::string, std::vector<std::uint32_t>>>(
        inRecord(cutShort), {Kind::dataCorrupted, "Premature end of data decoding UInt32", "v"});
    // Fixed-width arrays read in blocks: an invalid Bool far in, and a Double cut short after many.
    Bytes bools(1500, 0x01);
    bools[1234] = 0x02;
    expectPayloadError<std::map<std::string, std::vector<bool>>>(
        inRecord(bools), {Kind::dataCorrupted, "Found invalid boolean value '2'", "v"});
    // Three bytes are left over after 1000 whole doubles, so the length is not a multiple of
    // eight.
    Bytes doubles(8 * 1000 + 3, 0x3F);
    expectPayloadError<std::map<std::string, std::vector<double>>>(
        inRecord(doubles), {Kind::dataCorrupted, "Premature end of data decoding Double", "v"});
}

TEST(PayloadDecoder, LongFixedWidthArraysRoundTrip) {
    std::mt19937_64 random(5);
    // The counts 1537, 1029 and 2049 each lie a little past a multiple of 512, so a reader that
    // takes 512 elements at a time has a remainder to deal with.
    std::vector<double> doubles(1537);
    std::vector<float> floats(1029);
    std::vector<std::int16_t> shorts(777);
    std::vector<std::int8_t> bytes(1300);
    std::vector<bool> bools(2049);
    for (double& v : doubles) v = std::bit_cast<double>(random());
    for (float& v : floats) v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    for (std::int16_t& v : shorts) v = static_cast<std::int16_t>(random());
    for (std::int8_t& v : bytes) v = static_cast<std::int8_t>(random());
    for (std::size_t i = 0; i < bools.size(); ++i) bools[i] = random() % 2 == 0;
    // Random bit patterns can be NaNs, which are unequal to themselves, so floating-point lists
    // are compared as memory. The size test comes first and stops memcmp from running past the
    // shorter list. Bool lists cannot come through here, as std::vector<bool> has no data().
    const auto sameBits = [](const auto& a, const auto& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
    };
    EXPECT_TRUE(sameBits(PayloadDecoder().decode<std::vector<double>>(PayloadEncoder().encode(doubles)), doubles));
    EXPECT_TRUE(sameBits(PayloadDecoder().decode<std::vector<float>>(PayloadEncoder().encode(floats)), floats));
    EXPECT_EQ(PayloadDecoder().decode<std::vector<std::int16_t>>(PayloadEncoder().encode(shorts)), shorts);
    EXPECT_EQ(PayloadDecoder().decode<std::vector<std::int8_t>>(PayloadEncoder().encode(bytes)), bytes);
    EXPECT_EQ(PayloadDecoder().decode<std::vector<bool>>(PayloadEncoder().encode(bools)), bools);
}

TEST(PayloadDecoder, OptionalFieldHoldingTheNilMarkerCountsAsPresent) {
    // decodeIfPresent answers "absent" only for an absent key; a stored nil then fails as a nil value.
    const Bytes bytes = hexBytes("03 76 01");
    const KeyedDecoder record = PayloadDecoder::rootDecoder(bytes).keyed();
    EXPECT_TRUE(record.contains("v"));
    EXPECT_FALSE(record.decodeIfPresent<double>("w").has_value());
    // JSONDecoder reads a null optional field as absent. Here the two differ: only a key that is
    // not stored gives nullopt, so a stored 01 under an optional field is an error.
    testing::expectDecodingError([&] { record.decodeIfPresent<double>("v"); },
                                 {Kind::valueNotFound, "Found nil instead of expected type Double", "v"});
}

TEST(PayloadDecoder, StringKeyedDictionaryAcceptsIntegerKeys) {
    // Marker 0A is the integer key 5, which becomes the text 5 in a string-keyed map; 0E is 14,
    // the zig-zag form of 7.
    const Bytes bytes = hexBytes("0A 02 0E 03 \"x\" 02 02");
    const auto map = PayloadDecoder().decode<std::map<std::string, std::int64_t>>(bytes);
    EXPECT_EQ(map, (std::map<std::string, std::int64_t>{{"5", 7}, {"x", 1}}));
    // And an Int-keyed dictionary takes string keys that spell integers.
    const auto intMap =
        PayloadDecoder().decode<std::map<std::int64_t, std::int64_t>>(hexBytes("05 \"-4\" 02 0E"));
    // A negative number has no integer-key form, so -4 can reach the map only as text.
    EXPECT_EQ(intMap, (std::map<std::int64_t, std::int64_t>{{-4, 7}}));
}

TEST(PayloadDecoder, LargeRecordsFindKeysAndDuplicates) {
    std::map<std::string, std::int64_t> big;
    for (int i = 0; i < 500; ++i) big["key" + std::to_string(i)] = i;
    const Bytes bytes = PayloadEncoder().encode(big);
    EXPECT_EQ((PayloadDecoder().decode<std::map<std::string, std::int64_t>>(bytes)), big);

    // Two repeated keys: the error names the one repeated first in stored order.
    Bytes repeated = bytes;
    // The first key to come round a second time is key12, ahead of key7, and its third appearance
    // does not change the answer.
    const Bytes again = hexBytes("0B \"key12\" 02 00 09 \"key7\" 02 00 0B \"key12\" 02 00");
    repeated.insert(repeated.end(), again.begin(), again.end());
    expectPayloadError<std::map<std::string, std::int64_t>>(
        repeated, {Kind::dataCorrupted, "Multiple values for key 'key12' in keyed container", ""});
}

TEST(PayloadDecoder, ReadsTheSameNodeAgainInAnotherForm) {
    // A record that is either {"value": Int} or a bare Int: the first attempt fails, the second
    // reads the same bytes.
    struct Flexible {
        static std::int64_t decode(const Decoder& d) {
            try {
                // With the bare payload 0E this line takes the byte for a key marker, the integer
                // key 7, and finds nothing after it, so it throws. The failed attempt must not use
                // up any bytes, as the fallback starts from the same node.
                return d.keyed().decode<std::int64_t>("value");
            } catch (const DecodingError&) {
                return d.decode<std::int64_t>();
            }
        }
    };
    const Bytes keyed = hexBytes("0B \"value\" 02 0E");
    EXPECT_EQ(Flexible::decode(PayloadDecoder::rootDecoder(keyed)), 7);
    const Bytes bare = hexBytes("0E");
    EXPECT_EQ(Flexible::decode(PayloadDecoder::rootDecoder(bare)), 7);
}

TEST(PayloadDecoder, VectorArrayFastPathAgreesWithTheGeneralPath) {
    const std::vector<Vec3f> vectors = {{1, 2, 3}, {-0.0f, 1e-30f, 3.5f}, {4, 5, 6}};
    // Each Vec3f takes 16 bytes: marker 1E for 15 bytes, then three times 08 and four bytes. The
    // marker of the middle vector therefore sits at offset 16.
    const Bytes canonical = PayloadEncoder().encode(vectors);
    EXPECT_EQ(PayloadDecoder().decode<std::vector<Vec3f>>(canonical), vectors);
    // The same vectors with the middle one framed by an overlong length: legal, read by the general path.
    Bytes overlong = canonical;
    // 9E 00 is 30 spread over two bytes, the same length as 1E. The inserted byte moves everything
    // behind it, so the third vector no longer starts at a multiple of 16.
    overlong[16] = 0x9E;
    overlong.insert(overlong.begin() + 17, 0x00);
    EXPECT_EQ(PayloadDecoder().decode<std::vector<Vec3f>>(overlong), vectors);
    // A vector of four components fails on the general path with its index.
    const Bytes fourComponents = hexBytes("28 08 3F800000 08 3F800000 08 3F800000 08 3F800000");
    expectPayloadError<std::vector<Vec3f>>(
        fourComponents, {Kind::dataCorrupted, "Expected vector with exactly 3 elements.", "[0]"});
    // In a long array, a marker out of place far from the start sends the whole array to the general
    // path, which reads legal forms and reports the element that fails.
    std::vector<Vec3d> many(5000);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = {double(i), -double(i), 0.5 * double(i)};
    const Bytes manyBytes = PayloadEncoder().encode(many);
    EXPECT_EQ(PayloadDecoder().decode<std::vector<Vec3d>>(manyBytes), many);
    // One marker byte for the vector, then three components of one marker byte and eight value
    // bytes: 28 in all.
    constexpr std::size_t vectorSize = 1 + 3 * 9;
    Bytes nilComponent = manyBytes;
    // Nil takes up a single byte, so the eight bytes of the number behind it are read as the next
    // marker. For -4321 they begin C0 B0 E1 00, a varint of 1595456 and thus a length of 797728,
    // far more than the vector holds, which is why the message speaks of a length and not of nil.
    nilComponent[4321 * vectorSize + 1 + 9] = 0x01;  // the second component of vector 4321: nil
    expectPayloadError<std::vector<Vec3d>>(
        nilComponent, {Kind::dataCorrupted, "Premature end of data decoding element length", "[4321]"});
    Bytes shortVector = manyBytes;
    // Two components take 18 bytes, marker 36 instead of 54. The nine bytes left over form one
    // more element, marker 10 and eight bytes, so the framing of the array still adds up and the
    // failure comes from the number of components.
    shortVector[4999 * vectorSize] = 2 * 2 * 9;  // the last vector framed as two components
    EXPECT_THROW(PayloadDecoder().decode<std::vector<Vec3d>>(shortVector), DecodingError);
}

TEST(PayloadDecoder, SingleVectorFastPathAgreesWithTheGeneralPath) {
    const std::string one = "3FF0000000000000", two = "4000000000000000", three = "4008000000000000";
    const auto read = [](const std::string& hex) {
        return PayloadDecoder().decode<std::map<std::string, Vec3d>>(hexBytes(hex)).at("v");
    };
    // Marker 36 is 54 in decimal, or 27 bytes for three components of nine. In the next check the
    // two-byte marker 90 00 still means eight bytes but makes the content 28 bytes long, hence 38.
    EXPECT_EQ(read("03 76 36 10" + one + "10" + two + "10" + three), (Vec3d{1, 2, 3}));
    // The last component framed by an overlong marker: legal, read by the general path.
    EXPECT_EQ(read("03 76 38 10" + one + "10" + two + "9000" + three), (Vec3d{1, 2, 3}));
    // Two full components and a single nil byte make 9 + 9 + 1 = 19 bytes, marker 26. The error
    // names the component, v[2], since the framing itself is intact.
    expectPayloadError<std::map<std::string, Vec3d>>(
        hexBytes("03 76 26 10" + one + "10" + two + "01"),
        {Kind::valueNotFound, "Found nil instead of expected type Double", "v[2]"});
    // These are valid bytes for a Vec3d, read as a Vec3f: the frames hold eight bytes where a
    // Float needs four, so the first component already fails.
    expectPayloadError<std::map<std::string, Vec3f>>(
        hexBytes("03 76 36 10" + one + "10" + two + "10" + three),
        {Kind::dataCorrupted, "Invalid size 8 for type Float", "v[0]"});
}

TEST(PayloadDecoder, NeverReadsPastAnyPrefixOfAValidPayload) {
    // Every strict prefix of a payload is damaged data: each must fail with a DecodingError, and the
    // sanitizers see every read, because each prefix is its own allocation.
    const Bytes payload = PayloadEncoder().encode(Rich{});
    // The undamaged payload has to read first, for otherwise the loops below would prove nothing.
    EXPECT_EQ(PayloadDecoder().decode<Rich>(payload), Rich{});
    for (std::size_t length = 0; length < payload.size(); ++length) {
        const Bytes prefix(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(PayloadDecoder().decode<Rich>(prefix), DecodingError)
            << "prefix of " << length << " bytes";
    }
    // Every single-bit flip either reads or fails cleanly.
    for (std::size_t i = 0; i < payload.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes flipped = payload;
            flipped[i] ^= static_cast<std::uint8_t>(1 << bit);
            try {
                // The result is not looked at, because a flipped bit can give another valid value,
                // such as a different number. An exception of another type leaves the try block
                // and fails the test.
                PayloadDecoder().decode<Rich>(flipped);
            } catch (const DecodingError&) {
            }
        }
    }
}

// In both payloads the claimed length is checked against the bytes left while the entries of the
// root record are being framed, hence the empty path. In the second, 80 DA C4 09 is 20000000, a
// length of 10000000 bytes, and one byte follows.
TEST(PayloadDecoder, PackedArraysNeverAllocateFromClaimedSizes) {
    // A record claiming a 2^62-byte packed array in a 12-byte payload.
    expectPayloadError<std::map<std::string, std::vector<double>>>(
        hexBytes("03 76 80808080808080807F"),
        {Kind::dataCorrupted, "Premature end of data decoding element length", ""});
    // A sequence claiming 10^7 elements of which none is present.
    expectPayloadError<std::map<std::string, std::vector<std::string>>>(
        hexBytes("03 76 80DAC409 00"),
        {Kind::dataCorrupted, "Premature end of data decoding element length", ""});
}

// Bytes of a chain of `depth` nested sequences, each holding the next as its only element.
Bytes nestedSequenceBytes(std::size_t depth) {
    // Lengths have to be known before a byte is written, since each marker stands in front of its
    // content, so they are worked out from the innermost level outwards. The depth must be at
    // least 1; the root sequence has no marker, and a depth of 1 gives no bytes.
    std::vector<std::uint64_t> contentLength(depth, 0);  // of level k, counted from the innermost
    for (std::size_t k = 1; k < depth; ++k) {
        std::uint64_t framed = 2 * contentLength[k - 1];
        std::size_t markerSize = 1;
        // Counts the bytes of the marker. It grows to two once the content reaches 64 bytes,
        // because the marker holds twice the length.
        while (framed >= 0x80) {
            framed >>= 7;
            ++markerSize;
        }
        contentLength[k] = markerSize + contentLength[k - 1];
    }
    Bytes bytes;
    bytes.reserve(contentLength[depth - 1]);
    // Goes from the outermost level inwards. For depth 3 the content lengths are 0, 1 and 2, and
    // the output is 02 00: a frame of one byte that holds an empty frame. Loops instead of
    // recursion let the depth reach 100000 without filling the call stack.
    for (std::size_t k = depth - 1; k >= 1; --k) {
        std::uint64_t marker = 2 * contentLength[k - 1];
        while (marker >= 0x80) {
            bytes.push_back(static_cast<std::uint8_t>(marker | 0x80));
            marker >>= 7;
        }
        bytes.push_back(static_cast<std::uint8_t>(marker));
    }
    return bytes;
}

TEST(PayloadDecoder, NestingIsBoundedOnBothSides) {
    const Nest deepest = chainOfDepth(maximumNestingDepth);
    const Bytes bytes = PayloadEncoder().encode(deepest);
    EXPECT_EQ(bytes, nestedSequenceBytes(maximumNestingDepth));
    EXPECT_EQ(depthOf(PayloadDecoder().decode<Nest>(bytes)), maximumNestingDepth);

    EXPECT_THROW(PayloadEncoder().encode(chainOfDepth(maximumNestingDepth + 1)), EncodingError);
    try {
        PayloadDecoder().decode<Nest>(nestedSequenceBytes(maximumNestingDepth + 1));
        ADD_FAILURE() << "too deep a payload decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
        EXPECT_EQ(error.message(), "Nesting too deep: more than 256 nested containers");
        // The root has an empty path, so the container at level 257 is reached by 256 steps.
        EXPECT_EQ(error.codingPath().size(), maximumNestingDepth);
    }
    // A hundred thousand levels fail the same way, without exhausting the stack.
    EXPECT_THROW(PayloadDecoder().decode<Nest>(nestedSequenceBytes(100000)), DecodingError);
}

// A payload written in pieces is the payload written whole, wherever the pieces end: inside a long
// string, a packed array, a vector array or a varint.
TEST(PayloadEncoder, APayloadInPiecesIsThePayloadWhole) {
    std::mt19937_64 random(3);
    // Large enough to need more than one piece: 300001 doubles take about 2.4 million bytes, and
    // further down 70001 Vec2d at 19 bytes each about 1.33 million, against a limit of 1048576
    // bytes a piece.
    std::map<std::string, std::vector<double>> doubles{{"d", std::vector<double>(300'001)}};
    for (double& v : doubles["d"]) v = std::bit_cast<double>(random());
    std::vector<std::uint32_t> indices(400'003);
    for (std::uint32_t& i : indices) i = static_cast<std::uint32_t>(random() >> (random() % 64));
    std::vector<Vec3f> points(200'001, Vec3f{1.5f, -2, 3});
    std::vector<Vec2d> corners(70'001, Vec2d{0.25, 7});
    const std::string text(2'500'001, 'x');
    const auto check = [](const auto& value) {
        // One tree feeds both writers, so a difference can only come from the writing.
        const EncodedValue tree = encodeValue(value);
        Bytes pieces;
        std::size_t largest = 0;
        const std::uint64_t size = PayloadEncoder::writeInPieces(tree, [&](std::span<const std::uint8_t> piece) {
            largest = std::max(largest, piece.size());
            pieces.insert(pieces.end(), piece.begin(), piece.end());
        });
        const Bytes whole = PayloadEncoder::write(tree);
        EXPECT_EQ(size, whole.size());
        EXPECT_LE(largest, std::size_t{1} << 20);
        EXPECT_TRUE(pieces == whole);
    };
    check(doubles);
    check(indices);
    check(points);
    check(corners);
    check(std::map<std::string, std::string>{{"t", text}, {"u", "short"}});
    check(Rich{});
}

TEST(PayloadEncoder, NegativeIntegerKeyFailsWithItsPath) {
    try {
        // Integer keys are stored as twice their value with no sign, so -1 has no form. The key
        // still appears in the path, as v.-1.
        PayloadEncoder().encode(inRecord(std::map<std::int64_t, std::int64_t>{{-1, 0}}));
        ADD_FAILURE() << "negative key encoded";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.message(), "Invalid integer value for coding key");
        EXPECT_EQ(codingPathText(error.codingPath()), "v.-1");
    }
}

TEST(PayloadEncoder, StringsThatAreNotUTF8AreWrittenReadable) {
    // E9 opens a three-byte sequence that does not come. Key and value are both repaired on
    // writing; the reader turns down strings that are not UTF-8, so unrepaired bytes would give a
    // payload it refuses.
    const std::string latin1 = "caf\xE9";
    const auto read = PayloadDecoder().decode<std::map<std::string, std::string>>(
        PayloadEncoder().encode(std::map<std::string, std::string>{{latin1, latin1}}));
    EXPECT_EQ(read, (std::map<std::string, std::string>{{"caf\xEF\xBF\xBD", "caf\xEF\xBF\xBD"}}));
}

TEST(PayloadEncoder, FloatsKeepEveryBit) {
    // Unlike JSON, the payload has room for NaN and infinities. The lists are compared with memcmp
    // because NaN differs from itself and -0.0 equals 0.0. A list of doubles is packed, so the
    // last check sends a NaN through the framed form as well.
    const std::vector<double> doubles = {std::numeric_limits<double>::quiet_NaN(), -0.0,
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::denorm_min()};
    const std::vector<float> floats = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.4f};
    const auto readDoubles = testing::payloadRoundTrip(doubles);
    const auto readFloats = testing::payloadRoundTrip(floats);
    ASSERT_EQ(readDoubles.size(), doubles.size());
    ASSERT_EQ(readFloats.size(), floats.size());
    EXPECT_EQ(std::memcmp(readDoubles.data(), doubles.data(), sizeof(double) * doubles.size()), 0);
    EXPECT_EQ(std::memcmp(readFloats.data(), floats.data(), sizeof(float) * floats.size()), 0);
    const auto single = testing::payloadRoundTrip(inRecord(std::numeric_limits<double>::quiet_NaN())).at("v");
    EXPECT_TRUE(std::isnan(single));
}

}  // namespace
}  // namespace zintrel
