// Reads bytes as a constrained sketch and solves it as the sketch editor does on a drag step (15
// iterations, tolerance 1e-5), then grades its segments: whatever the geometry (non-finite numbers
// included) and whatever the constraints name (indices of every kind, the origin, reference
// geometry, nothing at all), the solve and the grading end without crashing, throwing or hanging;
// the sketch keeps its segment count and every segment its kind, and every segment gets a grade.
//
// Layout: a header of four bytes (segment count modulo 17, reference count modulo 4, constraint
// count modulo 33, dragged end count modulo 4); the segments and the reference elements' segments
// as SketchBytes.hpp reads them; then per constraint a kind byte (modulo 20), four index bytes and a
// value; then per dragged end an index byte and a move of two numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SketchBytes.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"

namespace zintrel::DOdi {
namespace {

struct Decoded {
    Sketch sketch;
    std::vector<EndpointRef> dragged;
};

class Indices {
public:
    Indices(fuzzing::ByteReader& reader, std::int64_t total) : reader_(reader), total_(total) {}
    // Mostly a segment or reference index, sometimes the origin's −1 or one past everything.
    std::int64_t next() { return static_cast<std::int64_t>(reader_.byte() % (total_ + 2)) - 1; }
    EndpointRef endpoint() {
        const std::uint8_t b = reader_.byte();
        const std::int64_t index = static_cast<std::int64_t>(b >> 1) % (total_ + 2) - 1;
        return (b & 1) ? EndpointRef::end(index) : EndpointRef::start(index);
    }
    GeometryRef geometry() {
        const std::uint8_t b = reader_.byte();
        if (b & 0x80) return GeometryRef::line(static_cast<std::int64_t>(b & 0x7F) % (total_ + 2) - 1);
        const std::int64_t index = static_cast<std::int64_t>((b >> 1) & 0x3F) % (total_ + 2) - 1;
        return GeometryRef::point((b & 1) ? EndpointRef::end(index) : EndpointRef::start(index));
    }

private:
    fuzzing::ByteReader& reader_;
    std::int64_t total_;
};

SketchConstraint readConstraint(fuzzing::ByteReader& reader, Indices& at) {
    using Kind = SketchConstraint::Kind;
    const auto kind = static_cast<Kind>(reader.byte() % 20);
    const EndpointRef p1 = at.endpoint();
    const EndpointRef p2 = at.endpoint();
    const std::int64_t s1 = at.next();
    const std::int64_t s2 = at.next();
    const double value = reader.number(false);
    switch (kind) {
        case Kind::coincident: return SketchConstraint::coincident(p1, p2);
        case Kind::horizontal: return SketchConstraint::horizontal(s1);
        case Kind::vertical: return SketchConstraint::vertical(s1);
        case Kind::distance: return SketchConstraint::distance(at.geometry(), at.geometry(), value);
        case Kind::horizontalDistance: return SketchConstraint::horizontalDistance(at.geometry(), at.geometry(), value);
        case Kind::verticalDistance: return SketchConstraint::verticalDistance(at.geometry(), at.geometry(), value);
        case Kind::lineLength: return SketchConstraint::lineLength(s1, value);
        case Kind::radius: return SketchConstraint::radius(s1, value);
        case Kind::diameter: return SketchConstraint::diameter(s1, value);
        case Kind::angle: return SketchConstraint::angle(s1, s2, value);
        case Kind::parallel: return SketchConstraint::parallel(s1, s2);
        case Kind::perpendicular: return SketchConstraint::perpendicular(s1, s2);
        case Kind::tangent: return SketchConstraint::tangent(s1, s2);
        case Kind::equalLength: return SketchConstraint::equalLength(s1, s2);
        case Kind::equalRadius: return SketchConstraint::equalRadius(s1, s2);
        case Kind::pointOnLine: return SketchConstraint::pointOnLine(p1, s1);
        case Kind::pointOnCircle: return SketchConstraint::pointOnCircle(p1, s1);
        case Kind::symmetric: return SketchConstraint::symmetric(p1, p2, s1);
        case Kind::midpoint: return SketchConstraint::midpoint(p1, s1);
        case Kind::fixed: return SketchConstraint::fixed(p1);
    }
    return SketchConstraint::fixed(p1);
}

Decoded decode(const std::uint8_t* data, std::size_t size) {
    fuzzing::ByteReader reader(data, size);
    const int segmentCount = reader.byte() % 17;
    const int referenceCount = reader.byte() % 4;
    const int constraintCount = reader.byte() % 33;
    const int draggedCount = reader.byte() % 4;
    std::vector<ProfileSegment> segments;
    for (int i = 0; i < segmentCount; ++i) {
        const int kind = reader.byte();
        segments.push_back(fuzzing::readSegment(reader, kind, reader.byte()));
    }
    std::vector<ReferenceElement> references;
    for (int k = 0; k < referenceCount; ++k) {
        const int kind = reader.byte();
        references.push_back({UUID(), UUID(), fuzzing::readSegment(reader, kind, reader.byte()), false});
    }
    Indices at(reader, segmentCount + referenceCount);
    std::vector<SketchConstraint> constraints;
    for (int j = 0; j < constraintCount; ++j) constraints.push_back(readConstraint(reader, at));
    Sketch sketch(UUID(), "Fuzzed", SketchPlane::xy, std::move(segments), std::move(constraints), {}, std::move(references));
    std::vector<EndpointRef> dragged;
    for (int d = 0; d < draggedCount; ++d) {
        const EndpointRef ref = at.endpoint();
        const Vec2d move{reader.number(false), reader.number(false)};
        sketch.moveEndpoint(ref, move);
        dragged.push_back(ref);
    }
    return {std::move(sketch), std::move(dragged)};
}

}  // namespace
}  // namespace zintrel::DOdi

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    static const SketchConstraintBridge bridge{ConstraintSolver()};
    DOdi::Decoded decoded = DOdi::decode(data, size);
    const DOdi::Sketch before = decoded.sketch;
    (void)bridge.solve(decoded.sketch, decoded.dragged, {}, 15, 1e-5);
    const auto& after = decoded.sketch.segments();
    if (after.size() != before.segments().size()) std::abort();
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i].kind() != before.segments()[i].kind()) std::abort();
    if (decoded.sketch.constraints().size() != before.constraints().size() ||
        decoded.sketch.referenceGeometry.size() != before.referenceGeometry.size())
        std::abort();
    const auto statuses = bridge.segmentStatuses(decoded.sketch);
    if (statuses.size() != after.size()) std::abort();
    return 0;
}
