// The features of a part's history: sketches, extrudes and revolves, and how a solid feature's body
// combines with the bodies made before it.
#pragma once

#include <array>
#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Values/Axis.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel::DOdi {

// none and join both add the new body to the part's bodies; subtract cuts it from every body made
// before it.
enum class BooleanOperation { none, join, subtract };

std::string_view rawValue(BooleanOperation operation);
// Exactly "none", "join" or "subtract".
std::optional<BooleanOperation> booleanOperationFromRawValue(std::string_view text);

// A body swept from the chosen profiles of a sketch along the sketch plane's normal. The profiles
// live in the part's cache under the feature's id.
class Extrude {
public:
    Extrude(UUID id, std::string featureName, UUID sketch, double extrusionHeight, Angle draft,
            BooleanOperation operation)
        : id_(id),
          name(std::move(featureName)),
          sketchId(sketch),
          height(extrusionHeight),
          draftAngle(draft),
          booleanOperation(operation) {}

    const UUID& id() const { return id_; }
    bool operator==(const Extrude&) const = default;

private:
    UUID id_;

public:
    std::string name;
    UUID sketchId;
    double height;
    Angle draftAngle;
    BooleanOperation booleanOperation;
};

// A body turned from the chosen profiles of a sketch about an axis in model coordinates.
class Revolve {
public:
    Revolve(UUID id, std::string featureName, UUID sketch, Axis revolutionAxis, Angle sweep,
            BooleanOperation operation)
        : id_(id),
          name(std::move(featureName)),
          sketchId(sketch),
          axis(revolutionAxis),
          angle(sweep),
          booleanOperation(operation) {}

    const UUID& id() const { return id_; }
    bool operator==(const Revolve&) const = default;

private:
    UUID id_;

public:
    std::string name;
    UUID sketchId;
    Axis axis;
    Angle angle;
    BooleanOperation booleanOperation;
};

// The features that make a body from a sketch.
template <class F>
concept Feature3D = requires(F feature) {
    { feature.sketchId } -> std::convertible_to<UUID>;
    { feature.booleanOperation } -> std::convertible_to<BooleanOperation>;
};

// One step of a part's history: a sketch, an extrude or a revolve, in that case order.
//
// A feature is a value, but copies share its payload until one of them is changed: copying a part
// (an undo step, a save's snapshot) costs a pointer per feature, not its sketches' segments. Every
// non-const accessor gives the feature a payload of its own first, so a change never reaches
// another copy; a pointer or reference it returned is good until the feature is next copied.
class Feature {
public:
    using Value = std::variant<Sketch, Extrude, Revolve>;

    Feature(Sketch sketch) : value_(std::make_shared<Value>(std::move(sketch))) {}
    Feature(Extrude extrude) : value_(std::make_shared<Value>(std::move(extrude))) {}
    Feature(Revolve revolve) : value_(std::make_shared<Value>(std::move(revolve))) {}
    // A moved-from feature keeps the payload it shares: it stays a whole value.
    Feature(const Feature&) = default;
    Feature(Feature&& other) noexcept : value_(other.value_) {}
    Feature& operator=(const Feature&) = default;
    Feature& operator=(Feature&& other) noexcept {
        value_ = other.value_;
        return *this;
    }
    ~Feature() = default;

    const UUID& id() const;
    const std::string& name() const;
    // Replaces the payload's name and keeps everything else.
    void setName(std::string name);

    bool isSketch() const { return std::holds_alternative<Sketch>(*value_); }
    bool isExtrude() const { return std::holds_alternative<Extrude>(*value_); }
    bool isRevolve() const { return std::holds_alternative<Revolve>(*value_); }

    // The payload of the case, or null for the other cases.
    const Sketch* sketch() const { return std::get_if<Sketch>(value_.get()); }
    Sketch* sketch() { return isSketch() ? std::get_if<Sketch>(&own()) : nullptr; }
    const Extrude* extrude() const { return std::get_if<Extrude>(value_.get()); }
    Extrude* extrude() { return isExtrude() ? std::get_if<Extrude>(&own()) : nullptr; }
    const Revolve* revolve() const { return std::get_if<Revolve>(value_.get()); }
    Revolve* revolve() { return isRevolve() ? std::get_if<Revolve>(&own()) : nullptr; }

    const Value& value() const { return *value_; }
    Value& value() { return own(); }

    bool operator==(const Feature& other) const { return value_ == other.value_ || *value_ == *other.value_; }

private:
    // The payload, made this feature's own first when another copy shares it.
    Value& own();

    std::shared_ptr<Value> value_;
};

}  // namespace zintrel::DOdi

namespace zintrel {
// The raw value text; any other text, a different letter case included, fails as corrupted data.
template <>
struct Codec<DOdi::BooleanOperation> {
    static void encode(Encoder& encoder, DOdi::BooleanOperation operation);
    static DOdi::BooleanOperation decode(const Decoder& decoder);
};
// All six keys written and required: id, name, sketchId, height, draftAngle, booleanOperation.
template <>
struct Codec<DOdi::Extrude> {
    static void encode(Encoder& encoder, const DOdi::Extrude& extrude);
    static DOdi::Extrude decode(const Decoder& decoder);
};
// All six keys written and required: id, name, sketchId, axis, angle, booleanOperation.
template <>
struct Codec<DOdi::Revolve> {
    static void encode(Encoder& encoder, const DOdi::Revolve& revolve);
    static DOdi::Revolve decode(const Decoder& decoder);
};
// {"sketch" | "extrude" | "revolve": {"_0": payload}}; exactly one of the three keys, others ignored.
template <>
struct Codec<DOdi::Feature> {
    static void encode(Encoder& encoder, const DOdi::Feature& feature);
    static DOdi::Feature decode(const Decoder& decoder);
};
}  // namespace zintrel
