// The store's search indexes and the scans they stand in for, which still answer the searches an
// index cannot: a tolerance that is not finite, a query point without a grid cell.
#include "ZintrelCore/BRep/BRepSearchIndex.hpp"

#include <algorithm>
#include <cmath>

namespace zintrel::detail {
namespace {

// Fractions of a curve's own parameter range at which findCurve compares two curves.
constexpr int curveMatchSampleCount = 5;
constexpr double curveMatchStepFraction = 0.25;

double curveMatchParameter(const ClosedRange& range, int k) {
    const double step = (range.upper - range.lower) * curveMatchStepFraction;
    return range.lower + k * step;
}

Vec3d curveStart(const NURBSCurve& curve) {
    return curve.point(curveMatchParameter(curve.parameterRange(), 0));
}

// Strict: a vertex exactly at the tolerance is not near; a NaN distance never is.
bool isNear(Vec3d a, Vec3d b, double tolerance) {
    return length(a - b) < tolerance;
}

bool curvesMatch(const NURBSCurve& query, const NURBSCurve& stored, double tolerance) {
    const ClosedRange queryRange = query.parameterRange();
    const ClosedRange storedRange = stored.parameterRange();
    for (int k = 0; k < curveMatchSampleCount; ++k) {
        if (!isNear(query.point(curveMatchParameter(queryRange, k)),
                    stored.point(curveMatchParameter(storedRange, k)), tolerance))
            return false;
    }
    return true;
}

// The first entry in map order that qualifies.
template <class ID, class Record, class Qualifies>
std::optional<ID> scan(const IDMap<ID, Record>& map, Qualifies&& qualifies) {
    for (const auto& [id, record] : map)
        if (qualifies(record)) return id;
    return std::nullopt;
}

// Of the candidates that qualify, the one that comes first in the map.
template <class ID, class Record>
class FirstInMap {
public:
    explicit FirstInMap(const IDMap<ID, Record>& map) : map_(map) {}
    void offer(const ID& id) {
        const std::optional<std::size_t> position = map_.position(id);
        if (!position || (best_ && *position >= bestPosition_)) return;
        best_ = id;
        bestPosition_ = *position;
    }
    const std::optional<ID>& result() const { return best_; }

private:
    const IDMap<ID, Record>& map_;
    std::optional<ID> best_;
    std::size_t bestPosition_ = 0;
};

// A grid that answers searches within `tolerance`, made anew by `fill` (which inserts every item
// of the map) when there is none or the present one reaches less far. The reach at least doubles
// each time, so a store rebuilds it a few times at most. False when no grid can serve the
// tolerance.
template <class Grid, class Fill>
bool ensureGrid(std::optional<Grid>& grid, double tolerance, Fill&& fill) {
    if (!std::isfinite(tolerance)) return false;
    if (grid && grid->reach() >= tolerance) return true;
    std::optional<Grid> made = Grid::make(grid ? std::max(tolerance, 2 * grid->reach()) : tolerance);
    if (!made) return false;
    fill(*made);
    grid = std::move(made);
    return true;
}

}  // namespace

BRepSearchIndex::VertexPair::VertexPair(const VertexID& a, const VertexID& b)
    : low(b.uuid() < a.uuid() ? b : a), high(b.uuid() < a.uuid() ? a : b) {}

std::size_t BRepSearchIndex::VertexPairHash::operator()(const VertexPair& pair) const noexcept {
    return static_cast<std::size_t>(mixBits(saltedUUIDHash(pair.low.uuid())) ^ saltedUUIDHash(pair.high.uuid()));
}

bool BRepSearchIndex::keepsVertexPositions(const IDMap<VertexID, Vertex>& vertices) {
    if (vertices_ && verticesLayout_ != vertices.layout()) vertices_.reset();
    return vertices_.has_value();
}

void BRepSearchIndex::added(const IDMap<VertexID, Vertex>& vertices, const Vertex& vertex) {
    if (!keepsVertexPositions(vertices)) return;
    const std::optional<std::size_t> position = vertices.position(vertex.id);
    if (position)
        vertices_->insert(vertex.position, static_cast<std::uint32_t>(*position), VertexPoints{vertices});
}
void BRepSearchIndex::removed(const IDMap<VertexID, Vertex>& vertices, const Vertex& vertex) {
    if (!keepsVertexPositions(vertices)) return;
    const std::optional<std::size_t> position = vertices.position(vertex.id);
    if (position)
        vertices_->erase(vertex.position, static_cast<std::uint32_t>(*position), VertexPoints{vertices});
}

void BRepSearchIndex::added(const IDMap<EdgeID, Edge>&, const Edge& edge) {
    if (edges_) (*edges_)[VertexPair(edge.startVertex, edge.endVertex)].push_back(edge.id);
}
void BRepSearchIndex::removed(const IDMap<EdgeID, Edge>&, const Edge& edge) {
    if (!edges_) return;
    const auto found = edges_->find(VertexPair(edge.startVertex, edge.endVertex));
    if (found == edges_->end()) return;
    std::vector<EdgeID>& ids = found->second;
    ids.erase(std::remove(ids.begin(), ids.end(), edge.id), ids.end());
    if (ids.empty()) edges_->erase(found);
}

void BRepSearchIndex::added(const IDMap<CurveID, Curve>&, const Curve& curve) {
    if (curves_) curves_->insert(curveStart(curve.geometry), curve.id);
}
void BRepSearchIndex::removed(const IDMap<CurveID, Curve>&, const Curve& curve) {
    if (curves_) curves_->erase(curveStart(curve.geometry), curve.id);
}

void BRepSearchIndex::clear() {
    vertices_.reset();
    edges_.reset();
    curves_.reset();
}

std::optional<VertexID> BRepSearchIndex::findVertexNear(const IDMap<VertexID, Vertex>& vertices, Vec3d point,
                                                        double tolerance) {
    const auto near = [&](const Vertex& vertex) { return isNear(vertex.position, point, tolerance); };
    // Nothing is closer than a tolerance that is not positive (or is not a number).
    if (!(tolerance > 0) || vertices.empty()) return std::nullopt;
    if (!std::isfinite(tolerance)) return scan(vertices, near);
    // A grid whose positions the map has since numbered afresh is dropped here and made anew.
    keepsVertexPositions(vertices);
    const bool gridded = ensureGrid(vertices_, tolerance, [&](PointGrid<std::uint32_t, VertexPoints>& made) {
        const VertexPoints points{vertices};
        for (std::size_t position = 0; position < vertices.nextPosition(); ++position)
            if (const Vertex* vertex = vertices.at(position))
                made.insert(vertex->position, static_cast<std::uint32_t>(position), points);
    });
    if (!gridded) return scan(vertices, near);
    verticesLayout_ = vertices.layout();
    // The grid's items are positions: the first in the map is the smallest.
    std::optional<std::uint32_t> first;
    const bool answered = vertices_->visitNear(
        point,
        [&](std::uint32_t position, Vec3d at) {
            if (isNear(at, point, tolerance) && (!first || position < *first)) first = position;
        },
        VertexPoints{vertices});
    if (!answered) return scan(vertices, near);
    if (!first) return std::nullopt;
    return vertices.at(*first)->id;
}

std::optional<EdgeID> BRepSearchIndex::findEdge(const IDMap<EdgeID, Edge>& edges, const VertexID& a,
                                                const VertexID& b) {
    if (edges.empty()) return std::nullopt;
    if (!edges_) {
        edges_.emplace();
        for (const auto& [id, edge] : edges) added(edges, edge);
    }
    const auto found = edges_->find(VertexPair(a, b));
    if (found == edges_->end()) return std::nullopt;
    FirstInMap<EdgeID, Edge> first(edges);
    for (const EdgeID& id : found->second) first.offer(id);
    return first.result();
}

std::optional<CurveID> BRepSearchIndex::findCurve(const IDMap<CurveID, Curve>& curves, const NURBSCurve& matching,
                                                  double tolerance) {
    const auto matches = [&](const Curve& curve) { return curvesMatch(matching, curve.geometry, tolerance); };
    if (!(tolerance > 0) || curves.empty()) return std::nullopt;
    const bool gridded = ensureGrid(curves_, tolerance, [&](PointGrid<CurveID>& made) {
        for (const auto& [id, curve] : curves) made.insert(curveStart(curve.geometry), id);
    });
    if (!gridded) return scan(curves, matches);
    const Vec3d start = curveStart(matching);
    FirstInMap<CurveID, Curve> first(curves);
    const bool answered = curves_->visitNear(start, [&](const CurveID& id, Vec3d storedStart) {
        if (isNear(storedStart, start, tolerance) && matches(*curves.find(id))) first.offer(id);
    });
    return answered ? first.result() : scan(curves, matches);
}

}  // namespace zintrel::detail
