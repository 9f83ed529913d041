// The store's near-duplicate searches through their indexes give exactly the answers of a plain
// scan of the maps in order, on randomized stores of crowded vertices and edges, through adds,
// removals, undone transactions, stores made from snapshots and searches of growing tolerance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Support/BRepTestSupport.hpp"

namespace zintrel {
namespace {

using breptest::addTetrahedron;
using breptest::lineCurve;
using breptest::Tetrahedron;

// The searches as the store made them before it had indexes: the first qualifying entry in map order.
std::optional<VertexID> scanVertexNear(const BRepDocument& store, Vec3d point, double tolerance) {
    for (const auto& [id, vertex] : store.allVertices())
        if (length(vertex.position - point) < tolerance) return id;
    return std::nullopt;
}

std::optional<EdgeID> scanEdge(const BRepDocument& store, const VertexID& a, const VertexID& b) {
    for (const auto& [id, edge] : store.allEdges())
        if ((edge.startVertex == a && edge.endVertex == b) || (edge.startVertex == b && edge.endVertex == a))
            return id;
    return std::nullopt;
}

std::optional<CurveID> scanCurve(const BRepDocument& store, const NURBSCurve& matching, double tolerance) {
    const auto at = [](const NURBSCurve& curve, int k) {
        const ClosedRange range = curve.parameterRange();
        return curve.point(range.lower + k * ((range.upper - range.lower) * 0.25));
    };
    for (const auto& [id, curve] : store.allCurves()) {
        bool matches = true;
        for (int k = 0; k < 5 && matches; ++k) matches = length(at(matching, k) - at(curve.geometry, k)) < tolerance;
        if (matches) return id;
    }
    return std::nullopt;
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Stores whose points crowd a few spots on a coarse lattice, so that most searches find several
// candidates, some exactly at the tolerance, some on cell borders.
class RandomStore {
public:
    explicit RandomStore(unsigned seed) : rng_(seed) {}

    Vec3d point() {
        std::uniform_int_distribution<int> lattice(-2, 2);
        std::uniform_int_distribution<int> jitter(0, 3);
        const std::array<double, 4> offsets{0, 0.25, 0.5, 0.5 + 1e-12};
        return {lattice(rng_) * 0.5 + offsets[std::size_t(jitter(rng_))], lattice(rng_) * 0.5,
                lattice(rng_) * 0.25 + offsets[std::size_t(jitter(rng_))] * 0.125};
    }

    double tolerance() {
        const std::array<double, 9> tolerances{1e-9, 1e-4, 0.125, 0.25, 0.3, 0.5, 1, 0, 4};
        return tolerances[std::uniform_int_distribution<std::size_t>(0, tolerances.size() - 1)(rng_)];
    }

    // A tetrahedron on random corners, rebuilt until its corners are distinct vertices.
    void addBody(BRepDocument& store, std::vector<Tetrahedron>& bodies) {
        for (;;) {
            const std::array<Vec3d, 4> corners{point(), point(), point(), point()};
            bool distinct = true;
            for (std::size_t i = 0; i < 4; ++i)
                for (std::size_t j = i + 1; j < 4; ++j) distinct = distinct && corners[i] != corners[j];
            if (!distinct) continue;
            bodies.push_back(addTetrahedron(store, corners));
            return;
        }
    }

    void removeBody(BRepDocument& store, std::vector<Tetrahedron>& bodies) {
        if (bodies.empty()) return;
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bodies.size() - 1)(rng_);
        store.removeShape(bodies[at].shape);
        bodies.erase(bodies.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Every search compared with its scan, for queries near and between the stored points.
    void expectScansAgree(const BRepDocument& store) {
        const std::vector<VertexID> vertices = store.allVertexIDs();
        for (int q = 0; q < 40; ++q) {
            const Vec3d p = point() + Vec3d{0, 0, q % 3 == 0 ? 0.1 : 0.0};
            const double within = tolerance();
            ASSERT_EQ(store.findVertexNear(p, within), scanVertexNear(store, p, within));
            const NURBSCurve line = lineCurve(p, point());
            ASSERT_EQ(store.findCurve(line, within), scanCurve(store, line, within));
            if (vertices.empty()) continue;
            std::uniform_int_distribution<std::size_t> pick(0, vertices.size() - 1);
            const VertexID a = vertices[pick(rng_)];
            const VertexID b = vertices[pick(rng_)];
            ASSERT_EQ(store.findEdge(a, b), scanEdge(store, a, b));
        }
        // The stored curves themselves, either way round.
        int asked = 0;
        for (const auto& [id, curve] : store.allCurves()) {
            if (++asked > 20) break;
            const double within = tolerance();
            ASSERT_EQ(store.findCurve(curve.geometry, within), scanCurve(store, curve.geometry, within));
            const NURBSCurve reversed = curve.geometry.reversed();
            ASSERT_EQ(store.findCurve(reversed, within), scanCurve(store, reversed, within));
        }
        // The stored points themselves at the tolerances around their distances.
        for (const auto& [id, vertex] : store.allVertices()) {
            ASSERT_EQ(store.findVertexAt(vertex.position), scanVertexNear(store, vertex.position, 1e-9));
            ASSERT_EQ(store.findVertexNear(vertex.position + Vec3d{0.25, 0, 0}, 0.25),
                      scanVertexNear(store, vertex.position + Vec3d{0.25, 0, 0}, 0.25));
        }
    }

    std::mt19937 rng_;
};

TEST(BRepSearchIndex, AnswersAsTheScansDoThroughAddsRemovalsAndUndoneTransactions) {
    for (unsigned seed = 0; seed < 6; ++seed) {
        SCOPED_TRACE(seed);
        RandomStore random(seed);
        auto store = std::make_shared<BRepDocument>(1e-9);
        std::vector<Tetrahedron> bodies;
        for (int step = 0; step < 30; ++step) {
            random.addBody(*store, bodies);
            if (step % 3 == 2) random.removeBody(*store, bodies);
            if (step % 5 == 4) {
                // A failed operation: its adds and removals are undone, the indexes with them.
                const std::vector<Tetrahedron> kept = bodies;
                {
                    BRepDocument::Transaction transaction(*store);
                    random.addBody(*store, bodies);
                    random.removeBody(*store, bodies);
                    random.addBody(*store, bodies);
                    random.expectScansAgree(*store);
                }
                bodies = kept;
            }
            random.expectScansAgree(*store);
        }
        // A store made from a snapshot builds its own indexes; the original keeps its own.
        const BRepDocument copy(store->snapshot(), 1e-9);
        random.expectScansAgree(copy);
        random.addBody(*store, bodies);
        random.expectScansAgree(*store);
        random.expectScansAgree(copy);
    }
}

// The vertex index names vertices by their positions in the vertex map. Removing most bodies makes
// the map drop its erased entries and number the rest afresh, between searches and in the middle
// of a run of removals and adds; searches after it still answer as the scan does.
TEST(BRepSearchIndex, VertexSearchesAnswerAsTheScanAfterTheVertexMapIsNumberedAfresh) {
    for (unsigned seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE(seed);
        RandomStore random(seed);
        BRepDocument store(1e-9);
        std::vector<Tetrahedron> bodies;
        for (int k = 0; k < 24; ++k) random.addBody(store, bodies);
        random.expectScansAgree(store);
        // The oldest bodies first, so that no erased entry is the newest and goes at once.
        for (int removed = 1; bodies.size() > 5; ++removed) {
            store.removeShape(bodies.front().shape);
            bodies.erase(bodies.begin());
            if (removed % 4 == 0) random.addBody(store, bodies);
            if (removed % 3 == 0) random.expectScansAgree(store);
        }
        random.expectScansAgree(store);
        for (int k = 0; k < 6; ++k) random.addBody(store, bodies);
        random.expectScansAgree(store);
    }
}

// Tolerances and points an index cannot serve are answered by the scan; a search of a growing
// tolerance rebuilds the grid and still finds the earliest vertex.
TEST(BRepSearchIndex, TolerancesAndPointsBeyondTheGridAnswerAsTheScan) {
    BRepDocument store(1e-9);
    const VertexID far = store.addVertex({1e300, 0, 0});
    const VertexID notANumber = store.addVertex({nan, 0, 0});
    const VertexID origin = store.addVertex({0, 0, 0});
    const VertexID near = store.addVertex({1e-10, 0, 0});
    static_cast<void>(notANumber);
    struct Query {
        Vec3d point;
        double tolerance;
    };
    const Query queries[] = {
        {{1e-10, 0, 0}, 1e-9},   {{1e-10, 0, 0}, 1e-12}, {{0, 0, 0}, inf},       {{5, 0, 0}, inf},
        {{0, 0, 0}, nan},         {{0, 0, 0}, 0},         {{0, 0, 0}, -1},        {{nan, 0, 0}, 1},
        {{1e300, 0, 0}, 1e290},   {{1e300, 0, 0}, 1},     {{inf, 0, 0}, 1e300},   {{0.5, 0, 0}, 0.5},
        {{0.5, 0, 0}, 0.5000001}, {{0, 0, 0}, 1e300},     {{1e-10, 0, 0}, 1e-11},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(::testing::Message() << q.point.x << " within " << q.tolerance);
        EXPECT_EQ(store.findVertexNear(q.point, q.tolerance), scanVertexNear(store, q.point, q.tolerance));
    }
    EXPECT_EQ(store.findVertexNear({1e-10, 0, 0}, 1e-9), origin);
    EXPECT_EQ(store.findVertexNear({1e-10, 0, 0}, 1e-11), near);
    EXPECT_EQ(store.findVertexNear({1e300, 0, 0}, 1), far);
    // The far vertex comes first, but its distance squared overflows to infinity.
    EXPECT_EQ(store.findVertexNear({0, 0, 0}, inf), origin);
}

}  // namespace
}  // namespace zintrel
