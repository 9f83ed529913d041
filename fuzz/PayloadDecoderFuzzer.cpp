// Feeds arbitrary bytes to the payload reader as a recursive record that uses every container and
// primitive form, and to the file header reader. Whatever decodes must encode again to bytes that
// decode and encode to themselves.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Date.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {
namespace {

struct Circle {
    double radius = 0;
};
struct Polygon {
    std::vector<Vec2d> points;
};
struct Empty {};
// A tagged union: {"circle": {"radius"}}, {"polygon": {"_0"}} or {"empty": {}}.
using Shape = std::variant<Circle, Polygon, Empty>;
// The position of a name here is the index that Codec<Shape>::decode switches on, so reordering or
// inserting a name means changing the cases there too. The encoder spells the same names as
// literals, and the two must agree for a shape to survive a round trip.
constexpr std::array<std::string_view, 3> shapeCaseNames = {"circle", "polygon", "empty"};

// The two codecs and this record go together: a field added here is exercised only once both
// encode and decode in Codec<Node> name it under the same key.
struct Node {
    std::string name;
    std::optional<UUID> id;
    std::vector<double> weights;
    std::vector<std::uint32_t> indices;
    std::vector<bool> flags;
    std::vector<Vec3f> points;
    std::vector<std::optional<std::string>> tags;
    // std::map iterates in key order, so equal contents are handed to the encoder in the same
    // order however the input arranged them; the byte comparison of the two encodings relies on
    // such stability.
    std::map<std::string, std::int64_t> counts;
    std::map<UUID, Date> visits;
    std::optional<ClosedRange> range;
    std::int16_t small = 0;
    std::int32_t medium = 0;
    float scale = 1;
    Shape shape = Empty{};
    // A vector may be declared with the still incomplete Node as its element, which is what lets
    // the record nest.
    std::vector<Node> children;
};

}  // namespace

// This specialization has to be declared before Codec<Node>, whose members encode and decode a
// Shape.
template <>
struct Codec<Shape> {
    static void encode(Encoder& encoder, const Shape& shape) {
        if (const auto* circle = std::get_if<Circle>(&shape))
            encodeCase(encoder, "circle",
                       [&](KeyedEncoder& payload) { payload.encode("radius", circle->radius); });
        else if (const auto* polygon = std::get_if<Polygon>(&shape))
            encodeCase(encoder, "polygon",
                       [&](KeyedEncoder& payload) { payload.encode("_0", polygon->points); });
        else
            encodeCase(encoder, "empty");
    }
    static Shape decode(const Decoder& decoder) {
        // For example, {"polygon": {"_0": [...]}} matches the second name, so index is 1 and the
        // points are read from the payload's "_0".
        const DecodedCase found = decodeCase(decoder, shapeCaseNames);
        switch (found.index) {
            case 0:
                return Circle{found.payload.decode<double>("radius")};
            case 1:
                return Polygon{found.payload.decode<std::vector<Vec2d>>("_0")};
            // Takes index 2, "empty", whose payload has nothing to read, and gives every path a
            // return value.
            default:
                return Empty{};
        }
    }
};

template <>
struct Codec<Node> {
    static void encode(Encoder& encoder, const Node& n) {
        KeyedEncoder record = encoder.keyed();
        record.encode("name", n.name);
        // The optional fields, id and range, use the IfPresent calls on both sides; the pairing
        // must be kept so that an absent value reads back as absent.
        record.encodeIfPresent("id", n.id);
        record.encode("weights", n.weights);
        record.encode("indices", n.indices);
        record.encode("flags", n.flags);
        record.encode("points", n.points);
        record.encode("tags", n.tags);
        record.encode("counts", n.counts);
        record.encode("visits", n.visits);
        record.encodeIfPresent("range", n.range);
        record.encode("small", n.small);
        record.encode("medium", n.medium);
        record.encode("scale", n.scale);
        record.encode("shape", n.shape);
        record.encode("children", n.children);
    }
    static Node decode(const Decoder& decoder) {
        const KeyedDecoder record = decoder.keyed();
        Node n;
        n.name = record.decode<std::string>("name");
        n.id = record.decodeIfPresent<UUID>("id");
        n.weights = record.decode<std::vector<double>>("weights");
        n.indices = record.decode<std::vector<std::uint32_t>>("indices");
        n.flags = record.decode<std::vector<bool>>("flags");
        n.points = record.decode<std::vector<Vec3f>>("points");
        n.tags = record.decode<std::vector<std::optional<std::string>>>("tags");
        n.counts = record.decode<std::map<std::string, std::int64_t>>("counts");
        n.visits = record.decode<std::map<UUID, Date>>("visits");
        n.range = record.decodeIfPresent<ClosedRange>("range");
        n.small = record.decode<std::int16_t>("small");
        n.medium = record.decode<std::int32_t>("medium");
        n.scale = record.decode<float>("scale");
        n.shape = record.decode<Shape>("shape");
        // Each child comes back through this same function, so the nesting of the input sets the
        // depth of the recursion.
        n.children = record.decode<std::vector<Node>>("children");
        return n;
    }
};

}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const Node node = PayloadDecoder().decode<Node>(bytes);
        const Bytes once = PayloadEncoder().encode(node);
        // Bytes are compared rather than nodes, since a NaN among the doubles would never equal
        // itself. The input is not compared with the first encoding, because it need not be in the
        // form the encoder writes.
        const Bytes twice = PayloadEncoder().encode(PayloadDecoder().decode<Node>(once));
        if (once != twice) __builtin_trap();
    } catch (const DecodingError&) {
    }
    // A separate try block, so the header reader sees the same bytes even when they were refused
    // as a payload.
    try {
        const FileHeader header = FileHeader::read(bytes);
        if (FileHeader::read(header.write()) != header) __builtin_trap();
    } catch (const FileFormatError&) {
    }
    return 0;
}
