// Feeds arbitrary polygons to the polygon renderer's triangulation (orientation fixed, closing
// points dropped, holes cleaned): floats straight from the bytes, NaN and infinities included. It
// answers triangles, nothing, or a refusal; every index it gives names one of its points.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZintrelGraphics/Renderers/PolygonRenderer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte says how many of the points form the boundary; the rest form one hole.
    const std::size_t boundaryCount = data[0] % 32;
    std::vector<zintrel::Vec2f> points((size - 1) / 8);
    if (!points.empty()) std::memcpy(points.data(), data + 1, points.size() * 8);
    const std::size_t split = std::min(boundaryCount, points.size());
    std::vector<zintrel::Vec2f> boundary(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(split));
    std::vector<std::vector<zintrel::Vec2f>> holes;
    if (split < points.size()) holes.emplace_back(points.begin() + static_cast<std::ptrdiff_t>(split), points.end());
    const zintrel::VulkanPolygon polygon(boundary, holes, 0.0F, zintrel::Color(1, 1, 1, 1));
    const auto outcome = zintrel::triangulatePolygonQuietly(polygon);
    if (const auto* triangles = std::get_if<zintrel::PolygonTriangles>(&outcome)) {
        if (triangles->indices.size() % 3 != 0) __builtin_trap();
        for (std::int64_t index : triangles->indices) {
            if (index < 0 || index >= static_cast<std::int64_t>(triangles->points.size())) __builtin_trap();
        }
    }
    return 0;
}
