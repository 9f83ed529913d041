// Reads bytes as a sketch and finds its regions: the region finder, the boundary and hole split and
// the conversion of the split regions into oriented curve loops must end without crashing or
// hanging, whatever the coordinates (non-finite ones included). Conversion may refuse a region with
// a typed error; nothing else may escape.
//
// Layout, repeated: one byte of segment kind (modulo 5), one byte of flags (bit 0 clockwise, bit 1
// construction, bit 2 a coincident constraint tying this segment's start to the previous one's end),
// then up to five coordinates as 16-bit signed values in quarter units (start, end, radius), or a
// raw double when the flags' bit 3 is set. Short input ends the sketch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Document/ProfileCurves.hpp"
#include "ZintrelCore/Document/Regions.hpp"
#include "SketchBytes.hpp"

namespace zintrel::DOdi {
namespace {

Sketch decodeSketch(const std::uint8_t* data, std::size_t size) {
    fuzzing::ByteReader reader(data, size);
    std::vector<ProfileSegment> segments;
    std::set<std::int64_t> construction;
    std::vector<SketchConstraint> constraints;
    while (reader.has(2) && segments.size() < 64) {
        const int kind = reader.byte() % 5;
        const std::uint8_t flags = reader.byte();
        const auto index = static_cast<std::int64_t>(segments.size());
        segments.push_back(fuzzing::readSegment(reader, kind, flags));
        if (flags & 2) construction.insert(index);
        if ((flags & 4) && index > 0) {
            constraints.push_back(SketchConstraint::coincident(EndpointRef::start(index), EndpointRef::end(index - 1)));
        }
    }
    return Sketch(UUID(), "Fuzzed", SketchPlane::xy, std::move(segments), std::move(constraints),
                  std::move(construction), {});
}

std::vector<Profile> profiles(const std::vector<Region>& regions) {
    std::vector<Profile> result;
    for (const auto& region : regions) result.push_back(region.profile());
    return result;
}

}  // namespace
}  // namespace zintrel::DOdi

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel::DOdi;
    const Sketch sketch = decodeSketch(data, size);
    const RegionFinder finder(sketch);
    const auto regions = finder.findRegions();
    for (const auto& region : regions) {
        if (region.segmentIndices().size() != region.segmentDirections().size()) std::abort();
    }
    (void)finder.regionContaining({0.5, 0.5});
    const auto classified = RegionFinder::classifyRegions(regions);
    if (classified.boundaries.size() + classified.holes.size() != regions.size()) std::abort();
    const auto boundaries = profiles(classified.boundaries);
    const auto holes = profiles(classified.holes);
    try {
        (void)toNURBSCurves(sketch, boundaries, holes);
    } catch (const zintrel::ZintrelError&) {
        // A region that cannot become curves is refused with a typed error.
    }
    (void)boundaryCurveHints(sketch, boundaries);
    (void)holeCurveHints(sketch, holes);
    return 0;
}
