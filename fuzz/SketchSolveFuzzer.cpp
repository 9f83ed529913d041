// Reads bytes as a constrained sketch and solves it as the sketch editor does on a drag step (15
// iterations, tolerance 1e-5), then grades its segments: whatever the geometry (non-finite numbers
// included) and whatever the constraints name (indices of every kind, the origin, reference
// geometry, nothing at all), the solve and the grading end without crashing, throwing or hanging;
// the sketch keeps its segment count and every segment its kind, every segment the solve writes is
// finite (one it leaves may keep what it came with), and every segment gets a grade.
//
// Layout: a header of four bytes (segment count modulo 17, reference count modulo 4, constraint
// count modulo 33, dragged end count modulo 4); the segments and the reference elements' segments
// as SketchBytes.hpp reads them; then per constraint a kind byte (modulo 20), four index bytes and a
// value; then per dragged end an index byte and a move of two numbers.
#include <cmath>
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

Decoded decode(const std::uint8_t* data, std::size_t size) {
    fuzzing::ByteReader reader(data, size);
    const int segmentCount = reader.byte() % 17;
    const int referenceCount = reader.byte() % 4;
    const int constraintCount = reader.byte() % 33;
    const int draggedCount = reader.byte() % 4;
    Sketch sketch = fuzzing::readSketch(reader, segmentCount, referenceCount, constraintCount);
    fuzzing::Indices at(reader, segmentCount + referenceCount);
    std::vector<EndpointRef> dragged;
    for (int d = 0; d < draggedCount; ++d) {
        const EndpointRef ref = at.endpoint();
        const Vec2d move{reader.number(false), reader.number(false)};
        sketch.moveEndpoint(ref, move);
        dragged.push_back(ref);
    }
    return {std::move(sketch), std::move(dragged)};
}

bool isFinite(const ProfileSegment& s) {
    return std::isfinite(s.start().x) && std::isfinite(s.start().y) && std::isfinite(s.end().x) &&
           std::isfinite(s.end().y) && std::isfinite(s.radius());
}

// The same numbers, a NaN matching a NaN.
bool unchanged(const ProfileSegment& a, const ProfileSegment& b) {
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return same(a.start().x, b.start().x) && same(a.start().y, b.start().y) && same(a.end().x, b.end().x) &&
           same(a.end().y, b.end().y) && same(a.radius(), b.radius());
}

}  // namespace
}  // namespace zintrel::DOdi

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    static const SketchConstraintBridge bridge{ConstraintSolver()};
    DOdi::Decoded decoded = DOdi::decode(data, size);
    const DOdi::Sketch before = decoded.sketch;
    const BridgeSolveResult result = bridge.solve(decoded.sketch, decoded.dragged, {}, 15, 1e-5);
    const auto& after = decoded.sketch.segments();
    if (after.size() != before.segments().size()) std::abort();
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i].kind() != before.segments()[i].kind()) std::abort();
        const bool same = DOdi::unchanged(after[i], before.segments()[i]);
        if ((!DOdi::isFinite(after[i]) || result.geometryNotFinite) && !same) std::abort();
    }
    if (decoded.sketch.constraints().size() != before.constraints().size() ||
        decoded.sketch.referenceGeometry.size() != before.referenceGeometry.size())
        std::abort();
    const auto statuses = bridge.segmentStatuses(decoded.sketch);
    if (statuses.size() != after.size()) std::abort();
    return 0;
}
