// Feeds arbitrary meshes to the mesh renderer's upload checks and edge extraction: the first two
// bytes give the vertex count, the rest 32-bit indices. A mesh the check passes names only
// vertices that exist; the edge list holds every undirected edge of the whole triangles once, and
// no edge the triangles do not have.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "ZintrelGraphics/Renderers/MeshRenderer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t vertexCount = data[0] | (std::size_t{data[1]} << 8U);
    std::vector<std::uint32_t> indices((size - 2) / 4);
    if (!indices.empty()) std::memcpy(indices.data(), data + 2, indices.size() * 4);

    const auto problem = zintrel::meshProblem(vertexCount, indices);
    bool inside = true;
    for (std::uint32_t index : indices) inside = inside && index < vertexCount;
    if (problem.has_value() == inside) __builtin_trap();

    std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = indices[i + static_cast<std::size_t>(e)], b = indices[i + static_cast<std::size_t>((e + 1) % 3)];
            expected.insert({std::min(a, b), std::max(a, b)});
        }
    }
    const std::vector<std::uint32_t> edges = zintrel::extractEdges(indices);
    if (edges.size() % 2 != 0 || edges.size() / 2 != expected.size()) __builtin_trap();
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (std::size_t i = 0; i < edges.size(); i += 2) {
        const std::pair<std::uint32_t, std::uint32_t> edge{std::min(edges[i], edges[i + 1]), std::max(edges[i], edges[i + 1])};
        if (!expected.contains(edge) || !seen.insert(edge).second) __builtin_trap();
    }
    return 0;
}
