// The sketch editor's hot paths on a large sketch: one drag step (moving an endpoint with the points
// tied to it, then reading the moved group's positions to redraw them) and the payload round trip
// that saving and the feature hash pay. The sketch is a closed polygon of n lines with each corner
// tied by one coincident constraint, so n segments carry n constraints.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"

namespace zintrel::DOdi {
namespace {

Sketch tiedPolygon(std::int64_t n) {
    std::vector<ProfileSegment> segments;
    const auto corner = [n](std::int64_t k) {
        const double a = 2 * std::numbers::pi * static_cast<double>(k % n) / static_cast<double>(n);
        return Vec2d{100 * std::cos(a), 100 * std::sin(a)};
    };
    for (std::int64_t k = 0; k < n; ++k) segments.push_back(ProfileSegment::line(corner(k), corner(k + 1)));
    Sketch sketch(*UUID::fromString("6F9619FF-8B86-D011-B42D-00C04FC964FF"), "Polygon", SketchPlane::xy,
                  std::move(segments), {}, {}, {});
    for (std::int64_t k = 0; k < n; ++k)
        sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % n)));
    return sketch;
}

void BM_DragStep(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    Sketch sketch = tiedPolygon(n);
    const EndpointRef dragged = EndpointRef::end(n / 2);
    double sign = 1;
    for (auto _ : state) {
        sketch.moveEndpoint(dragged, {0.01 * sign, -0.02 * sign});
        sign = -sign;
        Vec2d sum = sketch.position(dragged);
        for (const EndpointRef ref : sketch.coincidentEndpoints(dragged)) sum = sum + sketch.position(ref);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DragStep)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_PayloadEncode(benchmark::State& state) {
    const Sketch sketch = tiedPolygon(state.range(0));
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes bytes = PayloadEncoder().encode(sketch);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_PayloadEncode)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PayloadDecode(benchmark::State& state) {
    const Bytes bytes = PayloadEncoder().encode(tiedPolygon(state.range(0)));
    for (auto _ : state) {
        Sketch decoded = PayloadDecoder().decode<Sketch>(bytes);
        benchmark::DoNotOptimize(decoded.segments().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PayloadDecode)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zintrel::DOdi
