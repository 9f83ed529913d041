// Feature look-ups by case and the stored forms of the features.
#include "ZintrelCore/Document/Features.hpp"

#include <atomic>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel::DOdi {

namespace {
// Rows stand in the order of the enumerators, because rawValue uses the enumerator's number as the
// row index: subtract is 2 and reads the third row. Reordering either side alone would give the
// wrong text.
constexpr std::array<RawValueCase<BooleanOperation, std::string_view>, 3> booleanOperationRawValues{{
    {BooleanOperation::none, "none"},
    {BooleanOperation::join, "join"},
    {BooleanOperation::subtract, "subtract"},
}};
}  // namespace

std::string_view rawValue(BooleanOperation operation) {
    return booleanOperationRawValues.at(static_cast<std::size_t>(operation)).raw;
}

// Searches by text rather than by position; the comparison is exact, so "Join" finds nothing and
// gives nullopt.
std::optional<BooleanOperation> booleanOperationFromRawValue(std::string_view text) {
    for (const auto& entry : booleanOperationRawValues)
        if (entry.raw == text) return entry.value;
    return std::nullopt;
}

// Reads through the shared payload without calling own(), so looking at a feature never splits it
// from its copies. The reference points into that payload: if a later change gives this feature a
// new one, the reference still refers to the old.
const UUID& Feature::id() const {
    return std::visit([](const auto& payload) -> const UUID& { return payload.id(); }, *value_);
}

const std::string& Feature::name() const {
    return std::visit([](const auto& payload) -> const std::string& { return payload.name; }, *value_);
}

// own() runs before the visit, so the name lands in a payload no other copy sees. With two copies
// sharing one payload, renaming the first clones it and the second keeps its old name.
void Feature::setName(std::string name) {
    std::visit([&name](auto& payload) { payload.name = std::move(name); }, own());
}

// Every write goes through here. A count above 1 means another copy holds the payload, so the
// variant is cloned and this feature lets go of the shared one; a count of 1 means it can be
// written in place with no allocation.
Feature::Value& Feature::own() {
    if (value_.use_count() > 1) {
        value_ = std::make_shared<Value>(*value_);
    } else {
        // The last other copy may have gone on another thread (a save's snapshot): its reads of the
        // payload come before this feature's writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *value_;
}

}  // namespace zintrel::DOdi

namespace zintrel {

namespace {
// Same order as the alternatives of Feature::Value: encoding picks the name by the variant's
// index, and decoding switches on the index of the name it found. A new alternative needs its name
// at the matching place and a case in decode.
constexpr std::array<std::string_view, 3> featureCaseNames{"sketch", "extrude", "revolve"};
}  // namespace

void Codec<DOdi::BooleanOperation>::encode(Encoder& encoder, DOdi::BooleanOperation operation) {
    encodeRawValue(encoder, operation, DOdi::booleanOperationRawValues);
}
DOdi::BooleanOperation Codec<DOdi::BooleanOperation>::decode(const Decoder& decoder) {
    return decodeRawValue(decoder, "BooleanOperation", DOdi::booleanOperationRawValues);
}

void Codec<DOdi::Extrude>::encode(Encoder& encoder, const DOdi::Extrude& extrude) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", extrude.id());
    record.encode("name", extrude.name);
    record.encode("sketchId", extrude.sketchId);
    record.encode("height", extrude.height);
    record.encode("draftAngle", extrude.draftAngle);
    record.encode("booleanOperation", extrude.booleanOperation);
}

// The keys are read into locals in the order they are written; the last is read inside the braces,
// whose elements are evaluated left to right, so it still comes last.
DOdi::Extrude Codec<DOdi::Extrude>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto id = record.decode<UUID>("id");
    auto name = record.decode<std::string>("name");
    auto sketchId = record.decode<UUID>("sketchId");
    auto height = record.decode<double>("height");
    auto draftAngle = record.decode<Angle>("draftAngle");
    return {id, std::move(name), sketchId, height, draftAngle, record.decode<DOdi::BooleanOperation>("booleanOperation")};
}

void Codec<DOdi::Revolve>::encode(Encoder& encoder, const DOdi::Revolve& revolve) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", revolve.id());
    record.encode("name", revolve.name);
    record.encode("sketchId", revolve.sketchId);
    record.encode("axis", revolve.axis);
    record.encode("angle", revolve.angle);
    record.encode("booleanOperation", revolve.booleanOperation);
}

DOdi::Revolve Codec<DOdi::Revolve>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto id = record.decode<UUID>("id");
    auto name = record.decode<std::string>("name");
    auto sketchId = record.decode<UUID>("sketchId");
    auto axis = record.decode<Axis>("axis");
    auto angle = record.decode<Angle>("angle");
    return {id, std::move(name), sketchId, axis, angle, record.decode<DOdi::BooleanOperation>("booleanOperation")};
}

// The index is taken from the const value(), which leaves a shared payload shared while a feature
// is being saved.
void Codec<DOdi::Feature>::encode(Encoder& encoder, const DOdi::Feature& feature) {
    const std::size_t index = feature.value().index();
    encodeCase(encoder, featureCaseNames.at(index), [&feature](KeyedEncoder& payload) {
        std::visit([&payload](const auto& value) { payload.encode("_0", value); }, feature.value());
    });
}

// Each case returns a plain Sketch, Extrude or Revolve, which Feature's converting constructors
// wrap in a fresh payload, so a decoded feature shares with nothing.
DOdi::Feature Codec<DOdi::Feature>::decode(const Decoder& decoder) {
    const DecodedCase decoded = decodeCase(decoder, featureCaseNames);
    switch (decoded.index) {
        case 0:
            return decoded.payload.decode<DOdi::Sketch>("_0");
        case 1:
            return decoded.payload.decode<DOdi::Extrude>("_0");
        // Stands for index 2, revolve, the last of the three names; as the default it also gives
        // every path a return.
        default:
            return decoded.payload.decode<DOdi::Revolve>("_0");
    }
}

}  // namespace zintrel
