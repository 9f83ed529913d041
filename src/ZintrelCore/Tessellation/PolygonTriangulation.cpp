// The triangulation family's value types: edge look-ups of a triangle, the flat index list, the
// error's text and the hashes that make triangles and edges keys of hash maps.
#include "ZintrelCore/Tessellation/PolygonTriangulation.hpp"

#include <utility>

namespace zintrel::PolygonTriangulation {
namespace {

std::string messageOf(const Error::Case& value) {
    return std::visit([](const auto& c) { return c.message; }, value);
}

// Boost's combine step: order-sensitive, so (a, b) and (b, a) hash apart.
std::size_t combined(std::size_t seed, int64_t value) {
    return seed ^ (std::hash<int64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::optional<Edge> Triangle::edgeOpposite(int64_t vertex) const {
    if (vertex == v0) return Edge(v1, v2);
    if (vertex == v1) return Edge(v0, v2);
    if (vertex == v2) return Edge(v0, v1);
    return std::nullopt;
}

std::optional<int64_t> Edge::other(int64_t than) const {
    if (than == a) return b;
    if (than == b) return a;
    return std::nullopt;
}

std::vector<int64_t> Result::flatIndices() const {
    std::vector<int64_t> flat;
    flat.reserve(3 * triangles.size());
    for (const Triangle& t : triangles) {
        flat.push_back(t.v0);
        flat.push_back(t.v1);
        flat.push_back(t.v2);
    }
    return flat;
}

Error::Error(Case value) : ZintrelError(messageOf(value)), value_(std::move(value)) {}

}  // namespace zintrel::PolygonTriangulation

std::size_t std::hash<zintrel::PolygonTriangulation::Triangle>::operator()(
    const zintrel::PolygonTriangulation::Triangle& t) const noexcept {
    using zintrel::PolygonTriangulation::combined;
    return combined(combined(combined(0, t.v0), t.v1), t.v2);
}

std::size_t std::hash<zintrel::PolygonTriangulation::Edge>::operator()(
    const zintrel::PolygonTriangulation::Edge& e) const noexcept {
    using zintrel::PolygonTriangulation::combined;
    return combined(combined(0, e.a), e.b);
}
