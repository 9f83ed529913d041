// Helpers shared by the serialisation tests: bytes from hex text, round trips through both back
// ends, and checks of a decoding error's kind, message and coding path.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <variant>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel::testing {

// "0B 6D 61" or "0b6d61"; spaces are ignored. '"text"' inserts the text's bytes.
inline Bytes hexBytes(std::string_view text) {
    // Reads left to right, and each branch moves i past what it consumed: one space, a whole
    // quoted run, or two hex digits. Empty text gives no bytes.
    Bytes bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == '"') {
            // The quoted run ends at the next quote mark, with no escapes, so it cannot itself
            // hold a quote. The closing quote has to be there, since both the copy and the new i
            // are taken from its position.
            const std::size_t end = text.find('"', i + 1);
            for (std::size_t k = i + 1; k < end; ++k) bytes.push_back(static_cast<std::uint8_t>(text[k]));
            i = end + 1;
        } else {
            // Takes two characters as one byte, so "6D" gives 0x6D = 109. Spaces are skipped only
            // between pairs, so a byte's two digits must stand together. std::stoi throws
            // std::invalid_argument where no hex digit can be read.
            bytes.push_back(
                static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
            i += 2;
        }
    }
    return bytes;
}

// The reverse of hexBytes for its spaced form: upper-case pairs with one space between them and
// none at the ends, and an empty text for no bytes.
inline std::string hexText(const Bytes& bytes) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        // The high half comes first: 0x6D gives digits[6] and digits[13], "6D".
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// T is deduced from the value and named again for the decoder, which has only the bytes to go by.
// Nothing is compared here: the caller checks the result, and a DecodingError passes through to
// it.
template <class T>
T payloadRoundTrip(const T& value) {
    const Bytes bytes = PayloadEncoder().encode(value);
    return PayloadDecoder().decode<T>(bytes);
}

template <class T>
T jsonRoundTrip(const T& value, JSONEncodingOptions options = {}) {
    JSONEncoder encoder;
    encoder.options = options;
    JSONDecoder decoder;
    // Dates must be read by the strategy they were written with. This is the only option handed
    // on; the decoder's others keep their defaults.
    decoder.options.dateStrategy = options.dateStrategy;
    return decoder.decode<T>(encoder.encode(value));
}

struct ExpectedDecodingError {
    DecodingError::Kind kind;
    std::string message;
    std::string path;  // as codingPathText writes it
};

// Takes any callable without arguments. Only a DecodingError is caught, so an exception of another
// type leaves this function. The checks are non-fatal, so one run reports a wrong kind, message
// and path together.
template <class Read>
void expectDecodingError(Read&& read, const ExpectedDecodingError& expected) {
    try {
        read();
        // Reached only when read() returned normally. ADD_FAILURE records the failure and lets the
        // test go on.
        ADD_FAILURE() << "no DecodingError; expected \"" << expected.message << "\"";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), expected.kind) << error.description();
        EXPECT_EQ(error.message(), expected.message);
        EXPECT_EQ(codingPathText(error.codingPath()), expected.path) << error.description();
    }
}

// T cannot be deduced and has to be named at the call. The decoded value is dropped, as only the
// error matters.
template <class T>
void expectPayloadError(const Bytes& bytes, const ExpectedDecodingError& expected) {
    expectDecodingError([&] { PayloadDecoder().decode<T>(bytes); }, expected);
}

// ---- Test records in the shapes of the document model ----

// A drawing: a record without fields, whose reading does not look inside.
struct Drawing {
    // With no fields to compare, two drawings are always equal, so two ContentStubs that both hold
    // one are equal too.
    bool operator==(const Drawing&) const = default;
};
struct PartStub {
    std::string name;
    bool operator==(const PartStub&) const = default;
};
// A tagged union with the cases "part" and "drawing", each holding its value under "_0".
struct ContentStub {
    // The order of the alternatives matches caseNames in the codec: PartStub at 0, Drawing at 1. A
    // default-made value holds a PartStub with an empty name.
    std::variant<PartStub, Drawing> value;
    bool operator==(const ContentStub&) const = default;
};
struct DocumentStub {
    ContentStub content;
    bool operator==(const DocumentStub&) const = default;
};

enum class ArcDirection { clockwise, counterClockwise };
// The names carry no enumerator, so position alone pairs them: clockwise at 0, counterClockwise at
// 1. Reorder or extend both lists together.
constexpr std::array<std::string_view, 2> arcDirectionNames = {"clockwise", "counterClockwise"};

enum class LengthUnit { millimeters, centimeters };
// Here each entry holds its enumerator beside its text, so the pairing does not rest on position.
constexpr std::array<RawValueCase<LengthUnit, std::string_view>, 2> lengthUnitRawValues = {
    {{LengthUnit::millimeters, "mm"}, {LengthUnit::centimeters, "cm"}}};

// A wrapper that writes a single value which itself writes a single value (a UUID).
struct PartID {
    UUID uuid;
    bool operator==(const PartID&) const = default;
};

// A recursive record: a sequence of its children.
struct Nest {
    std::vector<Nest> children;
};

// Builds a chain in which each nest has one child, by a loop rather than by recursion. Depth 3
// runs the loop twice: the root, its child and its grandchild. Depths 0 and 1 both give the root
// alone.
inline Nest chainOfDepth(std::size_t depth) {
    Nest root;
    Nest* n = &root;
    for (std::size_t i = 1; i < depth; ++i) {
        n->children.emplace_back();
        // The pointer stays good because each children list gets exactly one element, so no later
        // growth moves the nest n points to.
        n = &n->children.back();
    }
    return root;
}

// Counts the nest itself as 1 and follows first children only. That is the full depth of a chain
// from chainOfDepth, but not necessarily of a nest with several branches.
inline std::size_t depthOf(const Nest& nest) {
    std::size_t depth = 1;
    for (const Nest* n = &nest; !n->children.empty(); n = &n->children.front()) ++depth;
    return depth;
}

// Writes nil under "a" (nothing in the payload) and then "b".
struct NilThenValue {};
}  // namespace zintrel::testing

namespace zintrel {

template <>
struct Codec<testing::Drawing> {
    static void encode(Encoder& encoder, const testing::Drawing&) { encoder.keyed(); }
    static testing::Drawing decode(const Decoder&) { return {}; }
};
template <>
struct Codec<testing::PartStub> {
    static void encode(Encoder& encoder, const testing::PartStub& part) {
        encoder.keyed().encode("name", part.name);
    }
    static testing::PartStub decode(const Decoder& decoder) {
        return {decoder.keyed().decode<std::string>("name")};
    }
};
template <>
struct Codec<testing::ContentStub> {
    static constexpr std::array<std::string_view, 2> caseNames = {"part", "drawing"};
    static void encode(Encoder& encoder, const testing::ContentStub& content) {
        std::visit(
            [&](const auto& value) {
                // decltype(value) is a const reference, so it is decayed before the comparison.
                // Whatever is not a PartStub is named "drawing", so a further alternative would
                // need its own name here and in caseNames.
                const std::string_view name =
                    std::is_same_v<std::decay_t<decltype(value)>, testing::PartStub> ? "part" : "drawing";
                encodeCase(encoder, name, [&](KeyedEncoder& payload) { payload.encode("_0", value); });
            },
            content.value);
    }
    static testing::ContentStub decode(const Decoder& decoder) {
        const DecodedCase found = decodeCase(decoder, caseNames);
        // The index counts into caseNames, so 0 is "part" and the other case is "drawing".
        if (found.index == 0) return {found.payload.decode<testing::PartStub>("_0")};
        return {found.payload.decode<testing::Drawing>("_0")};
    }
};
template <>
struct Codec<testing::DocumentStub> {
    static void encode(Encoder& encoder, const testing::DocumentStub& document) {
        encoder.keyed().encode("content", document.content);
    }
    static testing::DocumentStub decode(const Decoder& decoder) {
        return {decoder.keyed().decode<testing::ContentStub>("content")};
    }
};
template <>
struct Codec<testing::ArcDirection> {
    static void encode(Encoder& encoder, testing::ArcDirection d) {
        encodeEnumCase(encoder, d, testing::arcDirectionNames);
    }
    static testing::ArcDirection decode(const Decoder& decoder) {
        return decodeEnumCase<testing::ArcDirection>(decoder, testing::arcDirectionNames);
    }
};
template <>
struct Codec<testing::LengthUnit> {
    static void encode(Encoder& encoder, testing::LengthUnit unit) {
        encodeRawValue(encoder, unit, testing::lengthUnitRawValues);
    }
    static testing::LengthUnit decode(const Decoder& decoder) {
        return decodeRawValue(decoder, "LengthUnit", testing::lengthUnitRawValues);
    }
};
template <>
struct Codec<testing::PartID> {
    static void encode(Encoder& encoder, const testing::PartID& id) { encoder.single().encode(id.uuid); }
    static testing::PartID decode(const Decoder& decoder) { return {decoder.single().decode<UUID>()}; }
};
template <>
struct Codec<testing::Nest> {
    // Encoding a child comes back to this function, one level per generation. A nest without
    // children asks for its sequence and adds nothing to it.
    static void encode(Encoder& encoder, const testing::Nest& nest) {
        UnkeyedEncoder sequence = encoder.unkeyed();
        for (const testing::Nest& child : nest.children) sequence.encode(child);
    }
    // Recursive like encode: a chain of depth n needs n nested calls, the innermost finding its
    // sequence already at its end.
    static testing::Nest decode(const Decoder& decoder) {
        UnkeyedDecoder sequence = decoder.unkeyed();
        testing::Nest nest;
        while (!sequence.isAtEnd()) nest.children.push_back(sequence.decode<testing::Nest>());
        return nest;
    }
};
// Has an encode but no decode, so this type can be written but not passed to the round-trip
// helpers.
template <>
struct Codec<testing::NilThenValue> {
    static void encode(Encoder& encoder, const testing::NilThenValue&) {
        KeyedEncoder record = encoder.keyed();
        record.encodeNil("a");
        record.encode("b", std::int64_t{1});
    }
};
}  // namespace zintrel
