// Builds a boundary, holes and interior points from bytes (small lattice coordinates, which are
// full of collinear and cocircular points, or arbitrary doubles including NaN, infinities and
// values whose products overflow) and runs the polygon validation, the checked triangulation, the
// constrained triangulation and the Delaunay triangulation on them. Each must return or throw the
// family's error, and every triangle index must lie within the returned point list.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ZintrelCore/Tessellation/ConstrainedDelaunay.hpp"
#include "ZintrelCore/Tessellation/DelaunayTriangulation.hpp"
#include "ZintrelCore/Tessellation/PolygonTriangulator.hpp"

namespace zintrel {
namespace {

using Loop = std::vector<Vec2d>;

constexpr std::size_t maxBoundary = 48, maxHoles = 3, maxHolePoints = 24, maxInterior = 32;

Vec2d pointFrom(FuzzedDataProvider& data, bool lattice) {
    if (lattice) {
        return {static_cast<double>(data.ConsumeIntegralInRange<int>(-8, 8)),
                static_cast<double>(data.ConsumeIntegralInRange<int>(-8, 8))};
    }
    double x, y;
    const auto bx = data.ConsumeBytes<std::uint8_t>(sizeof x);
    const auto by = data.ConsumeBytes<std::uint8_t>(sizeof y);
    std::uint64_t ux = 0, uy = 0;
    for (std::size_t i = 0; i < bx.size(); ++i) ux |= std::uint64_t{bx[i]} << (8 * i);
    for (std::size_t i = 0; i < by.size(); ++i) uy |= std::uint64_t{by[i]} << (8 * i);
    __builtin_memcpy(&x, &ux, sizeof x);
    __builtin_memcpy(&y, &uy, sizeof y);
    return {x, y};
}

Loop loopFrom(FuzzedDataProvider& data, std::size_t maxCount, bool lattice) {
    Loop loop(data.ConsumeIntegralInRange<std::size_t>(0, maxCount));
    for (Vec2d& p : loop) p = pointFrom(data, lattice);
    return loop;
}

void checkIndices(const std::vector<PolygonTriangulation::Triangle>& triangles, std::size_t pointCount) {
    for (const auto& t : triangles)
        for (const int64_t v : t.indices())
            if (v < 0 || static_cast<std::size_t>(v) >= pointCount) std::abort();
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace zintrel;
    FuzzedDataProvider data(bytes, size);
    const double tolerance = data.PickValueInArray({1e-9, 0.0, 1e-3, 0.5});
    const bool lattice = data.ConsumeBool();
    const Loop boundary = loopFrom(data, maxBoundary, lattice);
    std::vector<Loop> holes(data.ConsumeIntegralInRange<std::size_t>(0, maxHoles));
    for (Loop& hole : holes) hole = loopFrom(data, maxHolePoints, lattice);
    const Loop interior = loopFrom(data, maxInterior, lattice);

    (void)PolygonTriangulator::validate(boundary, holes, tolerance);
    try {
        const auto result = PolygonTriangulator::triangulate(boundary, holes, interior, tolerance);
        checkIndices(result.triangles, result.points.size());
    } catch (const PolygonTriangulation::Error&) {
    }
    try {
        const auto result = ConstrainedDelaunay::triangulate(boundary, holes, interior, tolerance);
        checkIndices(result.triangles, result.points.size());
    } catch (const PolygonTriangulation::Error&) {
    }
    Loop all = boundary;
    all.insert(all.end(), interior.begin(), interior.end());
    try {
        checkIndices(DelaunayTriangulation::triangulate(all, tolerance), all.size());
    } catch (const PolygonTriangulation::Error&) {
    }
    return 0;
}
