// Reads arbitrary bytes as a stored sketch and edits it as the sketch editor would. The input is the
// sketch's payload followed by a trailer of control bytes that choose the indices, distances and
// points of the edits (indices past either end and values that are not finite among them). Reading
// fails only with DecodingError; no stored index or number may make an edit, a validation or a
// containment test crash or read outside the sketch, adding a constraint never throws, and the
// edited sketch writes to bytes that read and write again unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <variant>
#include <vector>

#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Sketch/Profile.hpp"
#include "ZintrelCore/Sketch/ReferenceProjection.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"

namespace zintrel::DOdi {
namespace {

constexpr std::size_t trailerSize = 32;

class Controls {
public:
    explicit Controls(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint8_t next() { return at_ < data_.size() ? data_[at_++] : 0; }
    // Mostly indices near the sketch's range, sometimes the extremes of the index type.
    std::int64_t index(const Sketch& sketch) {
        const std::uint8_t b = next();
        if (b == 255) return std::numeric_limits<std::int64_t>::max();
        if (b == 254) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(b % 32) - 2 + (b >= 128 ? sketch.totalSegmentCount() - 8 : 0);
    }
    EndpointRef endpoint(const Sketch& sketch) {
        const std::int64_t i = index(sketch);
        return next() % 2 ? EndpointRef::end(i) : EndpointRef::start(i);
    }
    // Small multiples of 1/8 mostly; the top bytes give the values that break careless arithmetic.
    double value() {
        static constexpr double awkward[] = {std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity(), 1e300, 1e-300, -0.0};
        const std::uint8_t b = next();
        return b >= 250 ? awkward[b - 250] : (static_cast<double>(b) - 100.0) / 8.0;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

void expectStableBytes(const Sketch& sketch) {
    const Bytes bytes = PayloadEncoder().encode(sketch);
    if (PayloadEncoder().encode(PayloadDecoder().decode<Sketch>(bytes)) != bytes) std::abort();
}

void addChecked(Sketch& sketch, const SketchConstraint& constraint) {
    const auto result = sketch.addConstraint(constraint);
    if (const std::int64_t* index = std::get_if<std::int64_t>(&result)) {
        if (*index != static_cast<std::int64_t>(sketch.constraints().size()) - 1) std::abort();
    } else {
        (void)std::get<ConstraintError>(result).description();
    }
}

void exercise(Sketch sketch, Controls& in) {
    const std::vector<SketchConstraint> stored = sketch.constraints();
    sketch.removeSegment(in.index(sketch));
    sketch.insertSegment(ProfileSegment::line({in.value(), in.value()}, {in.value(), in.value()}), in.index(sketch));
    // Every stored constraint again, validated against the edited sketch, then one of the controls'.
    for (const SketchConstraint& constraint : stored) addChecked(sketch, constraint);
    addChecked(sketch, SketchConstraint::coincident(in.endpoint(sketch), in.endpoint(sketch)));
    addChecked(sketch, SketchConstraint::tangent(in.index(sketch), in.index(sketch)));
    sketch.applyFillet(in.index(sketch), in.value());
    sketch.applyChamfer(in.index(sketch), in.value());
    sketch.removeFilletOrChamfer(in.index(sketch));
    sketch.moveEndpoint(in.endpoint(sketch), {in.value(), in.value()});
    sketch.moveSegment(in.index(sketch), {in.value(), in.value()});
    sketch.removeSegment(in.index(sketch));

    Profile profile{sketch.segments(), std::nullopt};
    if (const std::optional<ProfileError> error = profile.validate()) (void)error->description();
    (void)profile.isClosed(1e-9);
    const Vec2d point{in.value(), in.value()};
    (void)profile.contains(point);
    profile.repairArcRadii();
    if (const std::optional<ProfileError> error = profile.validate()) (void)error->description();
    (void)profile.contains(point);

    std::vector<ReferenceElement> reversed(sketch.referenceGeometry.rbegin(), sketch.referenceGeometry.rend());
    if (matchReferenceGeometry(sketch.referenceGeometry, reversed).size() < sketch.referenceGeometry.size())
        std::abort();
    expectStableBytes(sketch);
}

}  // namespace
}  // namespace zintrel::DOdi

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    using namespace zintrel::DOdi;
    const std::size_t payloadSize = size > trailerSize ? size - trailerSize : 0;
    Controls controls(std::span(data + payloadSize, size - payloadSize));
    try {
        const Sketch sketch = PayloadDecoder().decode<Sketch>(std::span(data, payloadSize));
        expectStableBytes(sketch);
        exercise(sketch, controls);
    } catch (const DecodingError&) {
    }
    return 0;
}
