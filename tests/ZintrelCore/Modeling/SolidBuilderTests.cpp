// The solid builder: its error texts and equality, loop validation with the first failure reported,
// the merge of curve ends into vertices, edge matching, and whole builds of boxes, prisms with holes
// and capped cylinders checked for topology, orientation (signed volume), partners and pcurves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Support/TrimmedFaceFixtures.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"
#include "ZintrelCore/Modeling/SolidBuilderStages.hpp"

namespace zintrel::solidbuildertests {
namespace {

using errortest::thrownCase;
using solidbuilder::MatchedEdge;
using solidbuilder::TrimmedCurveRef;
using E = SolidBuilderError;

constexpr double storeTolerance = 1e-9;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct StoreCounts {
    int64_t shapes, shells, faces, loops, coedges, edges, vertices, surfaces, curves, pcurves;
    bool operator==(const StoreCounts&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const StoreCounts& c) {
        return out << "{shapes " << c.shapes << ", shells " << c.shells << ", faces " << c.faces << ", loops "
                   << c.loops << ", coedges " << c.coedges << ", edges " << c.edges << ", vertices "
                   << c.vertices << ", surfaces " << c.surfaces << ", curves " << c.curves << ", pcurves "
                   << c.pcurves << "}";
    }
};

StoreCounts countsOf(const BRepDocument& store) {
    return {store.shapeCount(),  store.shellCount(), store.faceCount(),   store.loopCount(),
            store.coedgeCount(), store.edgeCount(),  store.vertexCount(), store.surfaceCount(),
            store.curveCount(),  store.pcurveCount()};
}

NURBSCurve line(Vec3d from, Vec3d to) {
    return NURBSCurve::line(from, to, storeTolerance);
}

// A face bounded by the given loops on an arbitrary patch, for the stages that read only curves.
TrimmedFace loopFace(std::vector<NURBSCurve> outer, std::vector<std::vector<NURBSCurve>> holes = {}) {
    return TrimmedFace{.surface = solidtest::patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, storeTolerance),
                       .outerLoop = std::move(outer),
                       .holes = std::move(holes),
                       .normalOutward = true,
                       .surfaceType = SurfaceType::General{}};
}

std::vector<NURBSCurve> triangle(Vec3d a, Vec3d b, Vec3d c) {
    return {line(a, b), line(b, c), line(c, a)};
}

// ---- Error ---------------------------------------------------------------------------------------

TEST(SolidBuilderError, DescribesEachCaseInWordsAndStructurally) {
    struct Case {
        E::Case value;
        std::string description;
        std::string structural;
    };
    const Case cases[] = {
        {E::EmptyLoop{0, 2}, "Face 0, loop 2: loop has no edges", "emptyLoop(faceIndex: 0, loopIndex: 2)"},
        {E::DegenerateEdge{2, 0, 1}, "Face 2, loop 0, edge 1: edge has zero length",
         "degenerateEdge(faceIndex: 2, loopIndex: 0, edgeIndex: 1)"},
        {E::LoopNotClosed{0, 1, 0.5}, "Face 0, loop 1: loop not closed (gap: 0.5)",
         "loopNotClosed(faceIndex: 0, loopIndex: 1, gap: 0.5)"},
        {E::LoopNotClosed{3, 0, nan}, "Face 3, loop 0: loop not closed (gap: nan)",
         "loopNotClosed(faceIndex: 3, loopIndex: 0, gap: nan)"},
        {E::LoopEdgesDisconnected{12, 1, 3, 2e-5},
         "Face 12, loop 1, edge 3 not connected to next edge (gap: 2e-05)",
         "loopEdgesDisconnected(faceIndex: 12, loopIndex: 1, edgeIndex: 3, gap: 2e-05)"},
        {E::UnpairedEdge{{0, 0, 0}, {1, 0.5, -2}},
         "Unpaired edge from (0.0, 0.0, 0.0) to (1.0, 0.5, -2.0) - missing adjacent face",
         "unpairedEdge(startPos: (0.0, 0.0, 0.0), endPos: (1.0, 0.5, -2.0))"},
        {E::NonManifoldEdge{{1, 2, 3}, {4, 5, 6}, 3},
         "Non-manifold edge from (1.0, 2.0, 3.0) to (4.0, 5.0, 6.0) - has 3 coedges (expected 2)",
         "nonManifoldEdge(startPos: (1.0, 2.0, 3.0), endPos: (4.0, 5.0, 6.0), coedgeCount: 3)"},
        {E::PointInversionFailed{{0.25, -1, 7}, 4},
         "Face 4: failed to invert point (0.25, -1.0, 7.0) to UV coordinates",
         "pointInversionFailed(point: (0.25, -1.0, 7.0), faceIndex: 4)"},
        {E::NoFaces{}, "No faces provided to build solid", "noFaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structural);
        const E error(c.value);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_STREQ(error.what(), c.description.c_str());
        EXPECT_EQ(error.structuralText(), c.structural);
    }
}

TEST(SolidBuilderError, EqualityComparesCasesAndIntegerPayloadsOnly) {
    EXPECT_EQ(E(E::LoopNotClosed{0, 1, 0.5}), E(E::LoopNotClosed{0, 1, nan}));
    EXPECT_NE(E(E::LoopNotClosed{0, 1, 0.5}), E(E::LoopNotClosed{0, 2, 0.5}));
    EXPECT_EQ(E(E::LoopEdgesDisconnected{0, 1, 2, 0.5}), E(E::LoopEdgesDisconnected{0, 1, 2, 7}));
    EXPECT_NE(E(E::LoopEdgesDisconnected{0, 1, 2, 0.5}), E(E::LoopEdgesDisconnected{0, 1, 3, 0.5}));
    EXPECT_EQ(E(E::UnpairedEdge{{0, 0, 0}, {1, 0, 0}}), E(E::UnpairedEdge{{5, 5, 5}, {nan, 0, 0}}));
    EXPECT_EQ(E(E::NonManifoldEdge{{0, 0, 0}, {1, 0, 0}, 3}), E(E::NonManifoldEdge{{2, 0, 0}, {3, 0, 0}, 3}));
    EXPECT_NE(E(E::NonManifoldEdge{{0, 0, 0}, {1, 0, 0}, 3}), E(E::NonManifoldEdge{{0, 0, 0}, {1, 0, 0}, 4}));
    EXPECT_EQ(E(E::PointInversionFailed{{0, 0, 0}, 1}), E(E::PointInversionFailed{{9, 9, 9}, 1}));
    EXPECT_NE(E(E::PointInversionFailed{{0, 0, 0}, 1}), E(E::PointInversionFailed{{0, 0, 0}, 2}));
    EXPECT_NE(E(E::EmptyLoop{0, 0}), E(E::NoFaces{}));
    EXPECT_NE(E(E::DegenerateEdge{0, 0, 0}), E(E::LoopEdgesDisconnected{0, 0, 0, 0}));
}

// ---- Stage 1: loops ------------------------------------------------------------------------------

// The gap reported with a loop failure, or nothing for other cases.
std::optional<double> gapOf(const E::Case& value) {
    if (const auto* e = std::get_if<E::LoopNotClosed>(&value)) return e->gap;
    if (const auto* e = std::get_if<E::LoopEdgesDisconnected>(&value)) return e->gap;
    return std::nullopt;
}

TEST(SolidBuilderLoops, ReportTheFirstFailureAndLeaveTheStoreUntouched) {
    const Vec3d a{0, 0, 0};
    const Vec3d b{1, 0, 0};
    const Vec3d c{0, 1, 0};
    const Vec3d tiny{5e-10, 0, 0};
    const Vec3d off{0, 0, 0.5};
    const Vec3d nanPoint{nan, 0, 0};
    struct Case {
        const char* name;
        std::vector<TrimmedFace> faces;
        double loopTolerance;
        E::Case expected;
        std::optional<double> gap;
    };
    const NURBSCurve emptyRange(1, {b, b}, {1, 1}, {0, 0, 0, 0}, storeTolerance);
    const Case cases[] = {
        {"SecondHoleEmpty",
         {loopFace(triangle(a, b, c), {triangle(a, b * 0.5, c * 0.5), {}})},
         1e-4,
         E::EmptyLoop{0, 2},
         std::nullopt},
        {"ClosingGap",
         {loopFace({line(a, b), line(b, c), line(c, a + off)})},
         1e-4,
         E::LoopNotClosed{0, 0, 0.5},
         0.5},
        {"MiddleGap",
         {loopFace({line(a, b), line(b, c + off), line(c, a)})},
         1e-4,
         E::LoopEdgesDisconnected{0, 0, 1, 0.5},
         0.5},
        {"ShortCurveAtStoreTolerance",
         {loopFace({line(a, b), line(b, b + tiny), line(b + tiny, a)})},
         1e-4,
         E::DegenerateEdge{0, 0, 1},
         std::nullopt},
        {"EmptyParameterRange",
         {loopFace({line(a, b), emptyRange, line(b, c), line(c, a)})},
         1e-4,
         E::DegenerateEdge{0, 0, 1},
         std::nullopt},
        {"GapTestedBeforeLength",
         {loopFace({line(a, tiny), line(tiny + off, c), line(c, a)})},
         1e-4,
         E::LoopEdgesDisconnected{0, 0, 0, 0.5},
         0.5},
        {"EarlierFaceHoleFirst",
         {loopFace(triangle(a, b, c), {{line(a, b * 0.5), line(b * 0.5, c * 0.5), line(c * 0.5, a + off)}}),
          loopFace({})},
         1e-4,
         E::LoopNotClosed{0, 1, 0.5},
         0.5},
        {"OuterLoopEmpty",
         {loopFace(triangle(a, b, c)), loopFace({}, {triangle(a, b, c)})},
         1e-4,
         E::EmptyLoop{1, 0},
         std::nullopt},
        // An end point that is not a number leaves a gap that is not a number: it must fail, not pass.
        {"NaNEndPoint",
         {loopFace({line(a, nanPoint), line(b, c), line(c, a)})},
         1e-4,
         E::LoopEdgesDisconnected{0, 0, 0, nan},
         nan},
        {"InfiniteClosedCurve",
         {loopFace({line({inf, 0, 0}, {inf, 0, 0})})},
         1e-4,
         E::LoopNotClosed{0, 0, nan},
         nan},
        {"NaNLoopTolerance", {loopFace(triangle(a, b, c))}, nan, E::LoopEdgesDisconnected{0, 0, 0, 0}, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BRepDocument store(storeTolerance);
        const auto thrown = thrownCase<E>([&] { buildSolidWithTiming(store, k.faces, k.loopTolerance); });
        ASSERT_TRUE(thrown);
        EXPECT_EQ(*thrown, k.expected);
        if (k.gap && std::isnan(*k.gap))
            EXPECT_TRUE(std::isnan(gapOf(*thrown).value_or(0)));
        else
            EXPECT_EQ(gapOf(*thrown), k.gap);
        EXPECT_EQ(countsOf(store), StoreCounts{});
    }
}

TEST(SolidBuilderLoops, GapEqualToTheLoopToleranceCloses) {
    // A gap of exactly 0.25 (binary exact) between the last curve's end and the first's start.
    const std::vector<TrimmedFace> faces{
        loopFace({line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {0, 1, 0}), line({0, 1, 0}, {0.25, 0, 0})})};
    EXPECT_NO_THROW(solidbuilder::validateTrimmedFaceLoops(faces, 0.25, storeTolerance));
    EXPECT_EQ(thrownCase<E>([&] {
                  solidbuilder::validateTrimmedFaceLoops(faces, std::nextafter(0.25, 0.0), storeTolerance);
              }),
              E::Case(E::LoopNotClosed{0, 0, 0.25}));
}

// ---- Stage 2: vertices ---------------------------------------------------------------------------

TEST(SolidBuilderVertices, GridCellsRoundHalvesAwayFromZeroAndRefuseWhatNoIntegerHolds) {
    using solidbuilder::PositionCell;
    struct Case {
        const char* name;
        Vec3d point;
        double tolerance;
        std::optional<PositionCell> expected;
    };
    const Case cases[] = {
        {"Halves", {2.5, -2.5, 0.49}, 1, PositionCell{3, -3, 0}},
        {"Scaled", {0.75, -0.25, 1.25}, 0.5, PositionCell{2, -1, 3}},
        {"NearTheLimit", {4e18, -4e18, 0}, 0.5, PositionCell{8000000000000000000, -8000000000000000000, 0}},
        {"LowestInteger", {-0x1p62, 0, 0}, 0.5, PositionCell{std::numeric_limits<int64_t>::min(), 0, 0}},
        {"BeyondTheLimit", {0x1p62, 0, 0}, 0.5, std::nullopt},
        {"FarAtFineTolerance", {1e10, 0, 0}, 1e-9, std::nullopt},
        {"NaN", {0, nan, 0}, 1e-9, std::nullopt},
        {"Infinite", {0, 0, -inf}, 1e-9, std::nullopt},
        {"ZeroTolerance", {0, 0, 0}, 0, std::nullopt},
        {"NaNTolerance", {1, 2, 3}, nan, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(solidbuilder::positionCellForTrimmed(c.point, c.tolerance), c.expected);
    }
}

// The references of one face of two curves, from far points to p and from q to far points: whether
// p and q got one vertex.
bool sharesVertex(BRepDocument& store, Vec3d p, Vec3d q, double tolerance) {
    const std::vector<TrimmedFace> faces{loopFace({line({5, 5, 5}, p), line(q, {-5, -5, -5})})};
    const auto refs = solidbuilder::collectVerticesAndCurveRefs(store, faces, tolerance);
    return refs.at(0).endVertex == refs.at(1).startVertex;
}

TEST(SolidBuilderVertices, MergeByDistanceThenByGridCell) {
    constexpr double tol = 1e-3;
    constexpr double binaryTol = 0x1p-10;  // exact distances
    struct Case {
        const char* name;
        Vec3d p;
        Vec3d q;
        double tolerance;
        bool shared;
    };
    const Case cases[] = {
        {"WithinTolerance", {0.2, 0.3, 0.4}, {0.2 + 0.6 * tol, 0.3, 0.4}, tol, true},
        // 1.13 tolerances apart, but every coordinate rounds to the same cell.
        {"SameCellBeyondTolerance", {9.6 * tol, 9.6 * tol, 0}, {10.4 * tol, 10.4 * tol, 0}, tol, true},
        {"AcrossACellBorderWithinTolerance", {10.45 * tol, 0, 0}, {11.35 * tol, 0, 0}, tol, true},
        {"OtherCellBeyondTolerance", {10.2 * tol, 0, 0}, {11.5 * tol, 0, 0}, tol, false},
        {"ExactlyTheToleranceApart", {0.25, 0, 0}, {0.25 + binaryTol, 0, 0}, binaryTol, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(storeTolerance);
        EXPECT_EQ(sharesVertex(store, c.p, c.q, c.tolerance), c.shared);
        EXPECT_EQ(store.vertexCount(), c.shared ? 3 : 4);
    }
}

TEST(SolidBuilderVertices, ReuseStoredVerticesAndRememberTheAskedPoint) {
    constexpr double tol = 1e-4;
    BRepDocument store(storeTolerance);
    const VertexID stored = store.addVertex({0, 0, 0});
    // p reuses the stored vertex 0.9 tol away; q is 0.8 tol from p but 1.7 tol from the vertex, and
    // in another cell than p: it reaches the vertex only because the merge remembers p itself.
    const std::vector<TrimmedFace> faces{
        loopFace({line({5, 5, 5}, {0.9 * tol, 0, 0}), line({1.7 * tol, 0, 0}, {-5, -5, -5})})};
    const auto refs = solidbuilder::collectVerticesAndCurveRefs(store, faces, tol);
    EXPECT_EQ(refs.at(0).endVertex, stored);
    EXPECT_EQ(refs.at(1).startVertex, stored);
    EXPECT_EQ(store.vertexCount(), 3);
    EXPECT_EQ(store.vertex(stored).position, (Vec3d{0, 0, 0}));
}

TEST(SolidBuilderVertices, EndsBeyondTheGridMergeByDistanceAlone) {
    // 1e12 model units at a tolerance of 1e-9 is 1e21 cells: no 64-bit integer holds the cell.
    BRepDocument store(storeTolerance);
    const Vec3d far{1e12, -3e12, 0};
    EXPECT_TRUE(sharesVertex(store, far, far, storeTolerance));
    // A point that is not a number never merges, not even with itself.
    BRepDocument other(storeTolerance);
    EXPECT_FALSE(sharesVertex(other, {nan, 0, 0}, {nan, 0, 0}, storeTolerance));
}

// The merge as a plain scan of every point met before, then the cell, then a scan of the store: for
// each end point, the position of its vertex among the store's vertices (those already stored first).
std::vector<std::size_t> mergedByScans(std::vector<Vec3d> stored, const std::vector<Vec3d>& ends, double tol) {
    std::vector<std::pair<Vec3d, std::size_t>> met;
    std::vector<std::pair<solidbuilder::PositionCell, std::size_t>> cells;
    std::vector<std::size_t> vertices;
    for (const Vec3d& p : ends) {
        std::optional<std::size_t> vertex;
        for (const auto& [asked, v] : met)
            if (!vertex && length(p - asked) < tol) vertex = v;
        const auto cell = solidbuilder::positionCellForTrimmed(p, tol);
        for (const auto& [c, v] : cells)
            if (!vertex && cell && c == *cell) vertex = v;
        if (!vertex) {
            for (std::size_t i = 0; i < stored.size() && !vertex; ++i)
                if (length(stored[i] - p) < tol) vertex = i;
            if (!vertex) {
                vertex = stored.size();
                stored.push_back(p);
            }
            if (cell) cells.emplace_back(*cell, *vertex);
            met.emplace_back(p, *vertex);
        }
        vertices.push_back(*vertex);
    }
    return vertices;
}

// The same through the builder's stage: one face whose curves run from each point out to a far
// point of its own, in a store that already holds `stored`.
std::vector<std::size_t> mergedByBuilder(const std::vector<Vec3d>& stored, const std::vector<Vec3d>& points,
                                         double tol, std::vector<Vec3d>& ends) {
    BRepDocument store(storeTolerance);
    for (const Vec3d& p : stored) store.addVertex(p);
    std::vector<NURBSCurve> curves;
    for (std::size_t i = 0; i < points.size(); ++i)
        curves.push_back(line(points[i], {1000 + 10.0 * double(i), 0, 0}));
    ends.clear();
    for (const NURBSCurve& curve : curves) {
        ends.push_back(curve.startPoint());
        ends.push_back(curve.endPoint());
    }
    const auto refs = solidbuilder::collectVerticesAndCurveRefs(store, {loopFace(curves)}, tol);
    const std::vector<VertexID> order = store.allVertexIDs();
    const auto positionOf = [&](const VertexID& id) {
        return std::size_t(std::find(order.begin(), order.end(), id) - order.begin());
    };
    std::vector<std::size_t> vertices;
    for (const TrimmedCurveRef& ref : refs) {
        vertices.push_back(positionOf(ref.startVertex));
        vertices.push_back(positionOf(ref.endVertex));
    }
    return vertices;
}

// The builder's merge looks a point up in a spatial hash; it must merge exactly as the scans did,
// the first point met winning: on the borders of the rounding cells and of the hash's cells, at
// exactly the tolerance and a rounding step either side of it, and in random crowds near vertices
// already stored.
TEST(SolidBuilderVertices, MergesAsThePlainScansDo) {
    for (const double tol : {0x1p-10, 1e-9, 1e-3, 0.3}) {
        SCOPED_TRACE(tol);
        // The hash's cells are the power of two at least twice the tolerance wide.
        const double side = std::exp2(std::ceil(std::log2(2 * tol)));
        const double below = std::nextafter(tol, 0.0);
        const double above = std::nextafter(tol, 1.0);
        std::vector<Vec3d> points;
        for (const double border : {0.5 * tol, 1.5 * tol, -2.5 * tol, side, -side, 3 * side, 0.0}) {
            for (const double offset : {0.0, tol, -tol, below, -below, above, 0.5 * tol, -0.9 * tol})
                points.push_back({border + offset, border, -border + offset});
            points.push_back({border, border + 0.8 * tol, border + 0.8 * tol});
        }
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> steps(-6, 6);
        for (int i = 0; i < 300; ++i)
            points.push_back({steps(rng) * 0.45 * tol, steps(rng) * 0.45 * tol, steps(rng) * 0.3 * tol});
        std::vector<Vec3d> stored;
        for (int i = 0; i < 20; ++i)
            stored.push_back({steps(rng) * 0.5 * tol, steps(rng) * 0.5 * tol, steps(rng) * 0.25 * tol});
        std::shuffle(points.begin(), points.end(), rng);

        std::vector<Vec3d> ends;
        const std::vector<std::size_t> byBuilder = mergedByBuilder(stored, points, tol, ends);
        const std::vector<std::size_t> byScans = mergedByScans(stored, ends, tol);
        EXPECT_EQ(byBuilder, byScans);
        // Not a vacuous comparison: many points shared vertices, some with stored ones.
        EXPECT_LT(std::set<std::size_t>(byScans.begin(), byScans.end()).size(), ends.size() * 3 / 4);
        EXPECT_TRUE(std::any_of(byScans.begin(), byScans.end(), [&](std::size_t v) { return v < stored.size(); }));
    }
}

TEST(SolidBuilderVertices, BoxCornersBecomeEightVerticesAndItsCurvesTwentyFourReferences) {
    BRepDocument store(storeTolerance);
    std::vector<TrimmedFace> faces = solidtest::unitBoxFaces(storeTolerance);
    faces[1].outerLoopHints = std::vector<std::optional<CurveElementType>>{
        std::nullopt, CurveElementType::Line{{1, 0, 1}, {1, 1, 1}}};
    const auto refs = solidbuilder::collectVerticesAndCurveRefs(store, faces, storeTolerance);
    ASSERT_EQ(refs.size(), 24u);
    EXPECT_EQ(store.vertexCount(), 8);
    for (std::size_t r = 0; r < refs.size(); ++r) {
        EXPECT_EQ(refs[r].faceIndex, static_cast<int64_t>(r / 4));
        EXPECT_EQ(refs[r].loopIndex, 0);
        EXPECT_EQ(refs[r].curveIndex, static_cast<int64_t>(r % 4));
        EXPECT_EQ(refs[r].curve, &faces[r / 4].outerLoop[r % 4]);
        EXPECT_EQ(store.vertex(refs[r].startVertex).position, refs[r].curve->startPoint());
        EXPECT_EQ(store.vertex(refs[r].endVertex).position, refs[r].curve->endPoint());
        // Each curve's end is the next curve's start within the face.
        EXPECT_EQ(refs[r].endVertex, refs[(r / 4) * 4 + (r + 1) % 4].startVertex);
    }
    // A hint list is read where it has an entry, absent beyond its end.
    ASSERT_NE(refs[5].curveHint, nullptr);
    EXPECT_EQ(*refs[5].curveHint, CurveElementType(CurveElementType::Line{{1, 0, 1}, {1, 1, 1}}));
    EXPECT_EQ(refs[4].curveHint, nullptr);
    EXPECT_EQ(refs[6].curveHint, nullptr);

    // A second box on the same corners makes no new vertex.
    solidbuilder::collectVerticesAndCurveRefs(store, faces, storeTolerance);
    EXPECT_EQ(store.vertexCount(), 8);
}

// ---- Stage 3: edge matching ----------------------------------------------------------------------

TEST(SolidBuilderMatching, BoxUsesPairIntoTwelveEdgesInOrderOfFirstUse) {
    BRepDocument store(storeTolerance);
    const auto refs = solidbuilder::collectVerticesAndCurveRefs(
        store, solidtest::unitBoxFaces(storeTolerance), storeTolerance);
    const std::vector<MatchedEdge> edges = solidbuilder::matchEdgesByGeometry(refs, storeTolerance, storeTolerance);
    ASSERT_EQ(edges.size(), 12u);
    std::set<std::pair<int64_t, int64_t>> seen;
    std::pair<int64_t, int64_t> previousFirst{-1, -1};
    for (const MatchedEdge& edge : edges) {
        const auto first = std::pair(edge.curveRef1->faceIndex, edge.curveRef1->curveIndex);
        const auto second = std::pair(edge.curveRef2->faceIndex, edge.curveRef2->curveIndex);
        EXPECT_LT(first, second);
        EXPECT_LT(previousFirst, first);
        previousFirst = first;
        EXPECT_TRUE(seen.insert(first).second);
        EXPECT_TRUE(seen.insert(second).second);
        EXPECT_EQ(solidbuilder::VertexPairKey(edge.curveRef1->startVertex, edge.curveRef1->endVertex),
                  solidbuilder::VertexPairKey(edge.curveRef2->endVertex, edge.curveRef2->startVertex));
    }
    EXPECT_EQ(seen.size(), 24u);
}

TEST(SolidBuilderMatching, CrowdedVertexPairsPairByMidpointThenByFace) {
    const VertexID a = VertexID::generate();
    const VertexID b = VertexID::generate();
    const Vec3d pa{0, 0, 0};
    const Vec3d pb{2, 0, 0};
    const NURBSCurve segment = line(pa, pb);
    const NURBSCurve arcUp = NURBSCurve::arc(pa, pb, 1, ArcDirection::counterclockwise, storeTolerance);
    const NURBSCurve arcWide = NURBSCurve::arc(pa, pb, 2, ArcDirection::counterclockwise, storeTolerance);
    // The wide arc with its radius 1e-5 larger, its middle 1.5e-6 off: a second use of one edge a hair
    // off the first.
    const NURBSCurve arcWideAHairOff =
        NURBSCurve::arc(pa, pb, 2 + 1e-5, ArcDirection::counterclockwise, storeTolerance);
    NURBSCurve::arc(pa, pb, 1 + 1e-6, ArcDirection::counterclockwise, storeTolerance);
    const NURBSCurve segmentBack = segment.reversed();
    const NURBSCurve arcUpBack = arcUp.reversed();
    // Uses identified by curveIndex; each runs a → b, or b → a along one of the reversed curves.
    const auto use = [&](int64_t id, int64_t face, const NURBSCurve& curve) {
        const bool reversed = &curve == &segmentBack || &curve == &arcUpBack;
        return TrimmedCurveRef{face, 0, id, &curve, reversed ? b : a, reversed ? a : b, nullptr};
    };
    struct Case {
        const char* name;
        std::vector<TrimmedCurveRef> refs;
        std::vector<std::pair<int64_t, int64_t>> expected;  // curveIndex of curveRef1, curveRef2
        double mergeTolerance = storeTolerance;
    };
    const Case cases[] = {
        {"SegmentsAndArcs",
         {use(0, 0, segment), use(1, 1, arcUp), use(2, 2, segmentBack), use(3, 3, arcUpBack)},
         {{0, 2}, {1, 3}}},
        {"ThirdStaysUnmatched", {use(0, 0, segment), use(1, 1, segmentBack), use(2, 2, arcUp)}, {{0, 1}}},
        // Two uses of one face that run along different curves are two edges, whatever their ends.
        {"SameFaceApartStaysUnmatched", {use(0, 0, arcUp), use(1, 1, segment), use(2, 0, arcWide)}, {}},
        // A hair apart, one edge where the build merges ends that far apart, two where it does not.
        {"SameFaceAHairApartAtTheMergeTolerance",
         {use(0, 0, arcWide), use(1, 1, segment), use(2, 0, arcWideAHairOff)},
         {{0, 2}},
         1e-4},
        {"SameFaceAHairApartAtTheStoreTolerance",
         {use(0, 0, arcWide), use(1, 1, segment), use(2, 0, arcWideAHairOff)},
         {}},
        {"PairOfDifferentShapes", {use(0, 0, segment), use(1, 1, arcUp)}, {{0, 1}}},
        {"Single", {use(0, 0, segment)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int64_t, int64_t>> pairs;
        for (const MatchedEdge& edge :
             solidbuilder::matchEdgesByGeometry(c.refs, storeTolerance, c.mergeTolerance))
            pairs.emplace_back(edge.curveRef1->curveIndex, edge.curveRef2->curveIndex);
        EXPECT_EQ(pairs, c.expected);
    }
    EXPECT_TRUE(solidbuilder::matchByMidpoint({}, storeTolerance, storeTolerance).empty());
}

// Two faces each bounded by the two halves of a rim, the second face's rim a hair (its middle 1.5e-6)
// off the first's: the build merges their ends (loop tolerance 1e-4), so all four uses join the same
// two vertices. Each half pairs with the half beside it on the other face, never with the other half
// of its own rim, however the uses come; at a loop tolerance no wider than the store's, the hair
// keeps them apart, and no half is one edge with the other half of its rim: none pairs.
TEST(SolidBuilderMatching, RimsAHairApartPairHalfWithHalfAtTheLoopTolerance) {
    const VertexID a = VertexID::generate();
    const VertexID b = VertexID::generate();
    const Vec3d pa{0, 0, 0};
    const Vec3d pb{2, 0, 0};
    // Arcs of radius 2 over the chord, above and below it; the second rim's radius 1e-5 larger
    // moves each middle by 1e-5 · (2 / √3 − 1) = 1.5e-6.
    const auto half = [&](double radius, ArcDirection direction) {
        return NURBSCurve::arc(pa, pb, radius, direction, storeTolerance);
    };
    const NURBSCurve curves[] = {half(2, ArcDirection::counterclockwise), half(2, ArcDirection::clockwise),
                                 half(2 + 1e-5, ArcDirection::counterclockwise).reversed(),
                                 half(2 + 1e-5, ArcDirection::clockwise).reversed()};
    ASSERT_GT(length(curves[0].midPoint() - curves[2].midPoint()), 1e-6);
    const auto use = [&](int64_t id) {
        const bool reversed = id >= 2;
        return TrimmedCurveRef{id / 2, 0, id, &curves[id], reversed ? b : a, reversed ? a : b, nullptr};
    };
    using Pairs = std::set<std::pair<int64_t, int64_t>>;
    const auto pairs = [](const std::vector<MatchedEdge>& edges) {
        Pairs found;
        for (const MatchedEdge& edge : edges)
            found.insert(std::minmax(edge.curveRef1->curveIndex, edge.curveRef2->curveIndex));
        return found;
    };
    const std::vector<std::vector<int64_t>> orders{{0, 1, 2, 3}, {0, 1, 3, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
    for (const std::vector<int64_t>& order : orders) {
        std::vector<TrimmedCurveRef> refs;
        for (const int64_t id : order) refs.push_back(use(id));
        EXPECT_EQ(pairs(solidbuilder::matchEdgesByGeometry(refs, storeTolerance, 1e-4)), (Pairs{{0, 2}, {1, 3}}));
        EXPECT_EQ(pairs(solidbuilder::matchEdgesByGeometry(refs, storeTolerance, storeTolerance)), Pairs{});
    }
}

// ---- Whole builds --------------------------------------------------------------------------------

TEST(SolidBuilder, BuildsAClosedUnitBox) {
    BRepDocument store(storeTolerance);
    const std::vector<TrimmedFace> faces = solidtest::unitBoxFaces(storeTolerance);
    const TimedSolid built = buildSolidWithTiming(store, faces, storeTolerance);

    EXPECT_EQ(countsOf(store), (StoreCounts{1, 1, 6, 6, 24, 12, 8, 6, 12, 24}));
    solidtest::expectClosedValidSolid(store, {6, 12, 8}, 1e-12);
    EXPECT_NEAR(solidtest::signedVolume(store, built.shape), 1.0, 1e-12);

    const Shape shape = store.shape(built.shape);
    ASSERT_EQ(shape.shells.size(), 1u);
    const Shell shell = store.shell(shape.shells[0]);
    EXPECT_TRUE(shell.isOuter);
    EXPECT_EQ(shell.shape, built.shape);
    ASSERT_EQ(shell.faces.size(), 6u);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        SCOPED_TRACE(f);
        const Face face = store.face(shell.faces[f]);
        EXPECT_TRUE(face.isForward);
        EXPECT_EQ(face.shell, shell.id);
        EXPECT_TRUE(face.holeLoops.empty());
        EXPECT_EQ(store.surface(face.surface).geometry, faces[f].surface);
        const Loop loop = store.loop(face.outerLoop);
        EXPECT_TRUE(loop.isOuter);
        EXPECT_EQ(loop.face, face.id);
        ASSERT_EQ(loop.coedges.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const Coedge coedge = store.coedge(loop.coedges[i]);
            EXPECT_EQ(coedge.loop, loop.id);
            EXPECT_EQ(coedge.seamHint, SeamHint::none);
            EXPECT_EQ(store.pcurve(coedge.pcurve).geometry, (*faces[f].outerLoopPcurves)[i]);
            // The edge runs along the face's curve, one way or the other.
            const Edge edge = store.edge(coedge.edge);
            const Vec3d start = store.vertex(coedge.isForward ? edge.startVertex : edge.endVertex).position;
            EXPECT_EQ(start, faces[f].outerLoop[i].startPoint());
            EXPECT_EQ(edge.tStart, 0);
            EXPECT_EQ(edge.tEnd, 1);
        }
    }
    EXPECT_EQ(built.timing.faceCount, 6);
}

TEST(SolidBuilder, FacesWhoseSurfacesPointInwardKeepTheirFlag) {
    BRepDocument store(storeTolerance);
    const ShapeID shape =
        buildSolid(store, solidtest::unitBoxFaces(storeTolerance, solidtest::unmovedCorner, true));
    for (const auto& [id, face] : store.allFaces()) EXPECT_FALSE(face.isForward);
    solidtest::expectClosedValidSolid(store, {6, 12, 8}, 1e-12);
    EXPECT_NEAR(solidtest::signedVolume(store, shape), 1.0, 1e-12);
}

TEST(SolidBuilder, BuildSolidIsTheTimedBuildAtTheStoreTolerance) {
    BRepDocument a(storeTolerance);
    BRepDocument b(storeTolerance);
    const ShapeID shapeA = buildSolid(a, solidtest::unitBoxFaces(storeTolerance));
    const ShapeID shapeB =
        buildSolidWithTiming(b, solidtest::unitBoxFaces(storeTolerance), storeTolerance).shape;
    EXPECT_EQ(countsOf(a), countsOf(b));
    EXPECT_EQ(solidtest::signedVolume(a, shapeA), solidtest::signedVolume(b, shapeB));

    // One face's copy of a corner 0.02 away: a store tolerance of 0.05 merges it, 1e-9 does not.
    const auto moved = [](std::size_t face, Vec3d p) {
        return face == 2 && p == Vec3d{0, 0, 0} ? Vec3d{0.02, 0, 0} : p;
    };
    const std::vector<TrimmedFace> faces = solidtest::unitBoxFaces(storeTolerance, moved);
    BRepDocument loose(0.05);
    buildSolid(loose, faces);
    EXPECT_EQ(loose.vertexCount(), 8);
    BRepDocument tight(storeTolerance);
    const auto thrown = thrownCase<E>([&] { buildSolid(tight, faces); });
    ASSERT_TRUE(thrown);
    EXPECT_TRUE(std::holds_alternative<E::UnpairedEdge>(*thrown));
}

TEST(SolidBuilder, NoFacesThrowsBeforeTouchingTheStore) {
    BRepDocument store(storeTolerance);
    EXPECT_EQ(thrownCase<E>([&] { buildSolidWithTiming(store, {}, storeTolerance); }), E::Case(E::NoFaces{}));
    EXPECT_EQ(thrownCase<E>([&] { buildSolid(store, {}); }), E::Case(E::NoFaces{}));
    EXPECT_EQ(countsOf(store), StoreCounts{});
}

TEST(SolidBuilder, MissingFaceReportsTheFirstUnpairedCurve) {
    std::vector<TrimmedFace> faces = solidtest::unitBoxFaces(storeTolerance);
    faces.erase(faces.begin() + 1);  // the top
    BRepDocument store(storeTolerance);
    const auto thrown = thrownCase<E>([&] { buildSolid(store, faces); });
    ASSERT_TRUE(thrown);
    // The bottom's curves all pair; the front's third curve runs along the missing top.
    const auto* unpaired = std::get_if<E::UnpairedEdge>(&*thrown);
    ASSERT_TRUE(unpaired);
    EXPECT_EQ(unpaired->startPos, (Vec3d{1, 0, 1}));
    EXPECT_EQ(unpaired->endPos, (Vec3d{0, 0, 1}));
}

// A failed build leaves no trace: not the vertices of the merge, nor the shape without shells, the
// edges and the half-made faces of entity creation. The store already holds a box below, whose four
// top corners the failing builds reuse, and after the failure builds the same box as before.
TEST(SolidBuilder, EveryFailureLeavesTheStoreAsItWas) {
    const auto above = [](std::size_t, Vec3d p) { return p + Vec3d{0, 0, 1}; };
    std::vector<TrimmedFace> missingTop = solidtest::unitBoxFaces(storeTolerance, above);
    missingTop.erase(missingTop.begin() + 1);
    // The back face's curves lie 5 units off its surface.
    std::vector<TrimmedFace> offSurface = solidtest::unitBoxFaces(storeTolerance, above);
    offSurface[3].surface = solidtest::patch({0, 6, 1}, {0, 0, 1}, {1, 0, 0}, storeTolerance);
    offSurface[3].surfaceType = SurfaceType::General{};
    offSurface[3].outerLoopPcurves.reset();
    std::vector<TrimmedFace> openLast = solidtest::unitBoxFaces(storeTolerance, above);
    openLast[5].outerLoop.pop_back();
    struct Case {
        const char* name;
        std::vector<TrimmedFace> faces;
        E::Case expected;
    };
    const Case cases[] = {
        {"NoFaces", {}, E::NoFaces{}},
        {"LoopOfTheLastFaceOpen", openLast, E::LoopNotClosed{5, 0, 0}},
        {"UnpairedEdgeAfterEdgesAndFaces", missingTop, E::UnpairedEdge{}},
        {"PcurveFittingFailsOnTheFourthFace", offSurface, E::PointInversionFailed{{}, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(storeTolerance);
        buildSolid(store, solidtest::unitBoxFaces(storeTolerance));
        const BRepSnapshot before = store.snapshot();
        EXPECT_EQ(thrownCase<E>([&] { buildSolidWithTiming(store, c.faces, storeTolerance); }), c.expected);
        breptest::expectSameStore(store, before);

        buildSolid(store, solidtest::unitBoxFaces(storeTolerance, above));
        EXPECT_EQ(store.vertexCount(), 12);
        EXPECT_EQ(store.shapeCount(), 2);
    }
}

TEST(SolidBuilder, PrismWithHolesGetsHoleLoopsInOrderAndStaysOutward) {
    // A 5 × 3 slab of height 1 pierced by two unit square holes: genus 2.
    const std::vector<Vec3d> outer{{0, 0, 0}, {5, 0, 0}, {5, 3, 0}, {0, 3, 0}};
    const std::vector<std::vector<Vec3d>> holes{{{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}},
                                                {{3, 1, 0}, {3, 2, 0}, {4, 2, 0}, {4, 1, 0}}};
    std::vector<TrimmedFace> faces = solidtest::prismFaces(outer, holes, 1, storeTolerance);
    // Hints on the top: the outer list one short, the hole lists partial; absent entries stay absent.
    const CurveElementType outerHint = CurveElementType::Line{{0, 0, 1}, {5, 0, 1}};
    const CurveElementType holeHint = CurveElementType::Line{{3, 2, 1}, {4, 2, 1}};
    faces[1].outerLoopHints =
        std::vector<std::optional<CurveElementType>>{outerHint, std::nullopt, std::nullopt};
    faces[1].holeHints =
        std::vector<std::vector<std::optional<CurveElementType>>>{{}, {std::nullopt, holeHint}};

    BRepDocument store(storeTolerance);
    const ShapeID shape = buildSolid(store, faces);
    EXPECT_EQ(countsOf(store), (StoreCounts{1, 1, 14, 18, 72, 36, 24, 14, 36, 72}));
    solidtest::expectClosedValidSolid(store, {14, 36, 24}, 1e-12);
    EXPECT_NEAR(solidtest::signedVolume(store, shape), 13.0, 1e-11);

    const Shell shell = store.shell(store.shape(shape).shells.at(0));
    for (std::size_t f = 0; f < faces.size(); ++f) {
        SCOPED_TRACE(f);
        const Face face = store.face(shell.faces.at(f));
        ASSERT_EQ(face.holeLoops.size(), faces[f].holes.size());
        for (std::size_t h = 0; h < face.holeLoops.size(); ++h) {
            const Loop loop = store.loop(face.holeLoops[h]);
            EXPECT_FALSE(loop.isOuter);
            EXPECT_EQ(loop.face, face.id);
            ASSERT_EQ(loop.coedges.size(), 4u);
            for (std::size_t i = 0; i < 4; ++i) {
                const Coedge coedge = store.coedge(loop.coedges[i]);
                EXPECT_EQ(coedge.seamHint, SeamHint::none);
                EXPECT_EQ(store.pcurve(coedge.pcurve).geometry, (*faces[f].holePcurves)[h][i]);
            }
        }
    }
    // The top's hints became the hints of the edges it used first.
    std::vector<CurveElementType> hints;
    for (const auto& [id, curve] : store.allCurves())
        if (curve.geometryHint) hints.push_back(*curve.geometryHint);
    EXPECT_EQ(hints, (std::vector<CurveElementType>{outerHint, holeHint}));
}

TEST(SolidBuilder, UnsharedClosedCurveIsLeftOutOfItsLoop) {
    std::vector<TrimmedFace> faces = solidtest::unitBoxFaces(storeTolerance);
    const Plane top{{0, 0, 1}, {0.5, 0.5, 1}};
    faces[1].holes = {{NURBSCurve::circle(0.25, top, storeTolerance).reversed()}};
    BRepDocument store(storeTolerance);
    buildSolid(store, faces);
    EXPECT_EQ(countsOf(store), (StoreCounts{1, 1, 6, 7, 24, 12, 9, 6, 12, 24}));
    const Face face = store.face(store.allFaceIDs()[1]);
    ASSERT_EQ(face.holeLoops.size(), 1u);
    EXPECT_TRUE(store.loop(face.holeLoops[0]).coedges.empty());
}

TEST(SolidBuilder, CylinderSharesClosedEdgesAndOneSeam) {
    constexpr double radius = 2;
    constexpr double height = 3;
    BRepDocument store(storeTolerance);
    const ShapeID shape = buildSolid(store, solidtest::cylinderFaces(radius, height, storeTolerance));
    EXPECT_EQ(countsOf(store), (StoreCounts{1, 1, 3, 3, 6, 3, 2, 3, 3, 6}));
    solidtest::expectClosedValidSolid(store, {3, 3, 2}, 1e-12);
    EXPECT_NEAR(solidtest::signedVolume(store, shape), std::numbers::pi * radius * radius * height, 1e-9);

    // Edges in order of first use by the side: bottom circle, seam, top circle.
    const std::vector<EdgeID> edges = store.allEdgeIDs();
    const Edge bottom = store.edge(edges[0]);
    const Edge seam = store.edge(edges[1]);
    const Edge top = store.edge(edges[2]);
    EXPECT_EQ(bottom.startVertex, bottom.endVertex);
    EXPECT_EQ(top.startVertex, top.endVertex);
    EXPECT_EQ(seam.startVertex, bottom.startVertex);
    EXPECT_EQ(seam.endVertex, top.startVertex);

    const Face side = store.face(store.allFaceIDs()[0]);
    const Loop sideLoop = store.loop(side.outerLoop);
    ASSERT_EQ(sideLoop.coedges.size(), 4u);
    const std::vector<SeamHint> expectedHints{SeamHint::none, SeamHint::end, SeamHint::none, SeamHint::start};
    // The side uses every edge first, so it runs forwards along all but the seam's second use.
    const std::vector<bool> expectedForward{true, true, true, false};
    for (std::size_t i = 0; i < 4; ++i) {
        const Coedge coedge = store.coedge(sideLoop.coedges[i]);
        EXPECT_EQ(coedge.seamHint, expectedHints[i]);
        EXPECT_EQ(coedge.isForward, expectedForward[i]);
    }
    // The seam's two uses lie in the one loop and are each other's partners.
    EXPECT_EQ(store.coedge(sideLoop.coedges[1]).partner, sideLoop.coedges[3]);
    EXPECT_EQ(store.coedge(sideLoop.coedges[1]).edge, edges[1]);
}

// A capped cylinder whose side has its top rim in two halves, while the top holds in their place the
// chord across the rim, both ways (as a flange's top came out of a cut where a hole crossed its seam):
// the four uses join the same two vertices. The chords are one edge; the halves, on one face, run
// along two curves and are not one, however their ends agree: the build is refused, naming the first
// half as unpaired, where it used to pair half with half and hand over an open solid.
TEST(SolidBuilder, TwoHalvesOfOneRimOnOneFaceAreNotOneEdge) {
    constexpr double radius = 2;
    constexpr double height = 3;
    std::vector<TrimmedFace> faces = solidtest::cylinderFaces(radius, height, storeTolerance);
    TrimmedFace& side = faces[0];
    const NURBSCurve rim = side.outerLoop[2];  // the top circle backwards
    const ClosedRange range = rim.parameterRange();
    const auto [firstHalf, secondHalf] = rim.split((range.lower + range.upper) / 2);
    side.outerLoop[2] = firstHalf;
    side.outerLoop.insert(side.outerLoop.begin() + 3, secondHalf);
    side.outerLoopSeamHints->insert(side.outerLoopSeamHints->begin() + 3, SeamHint::none);
    (*side.outerLoopPcurves)[2] = NURBSCurve2D::line({1, 1}, {0.5, 1}, storeTolerance);
    side.outerLoopPcurves->insert(side.outerLoopPcurves->begin() + 3,
                                  NURBSCurve2D::line({0.5, 1}, {0, 1}, storeTolerance));
    const Vec3d a = firstHalf.startPoint();
    const Vec3d b = firstHalf.endPoint();
    ASSERT_NEAR(length(a - Vec3d{radius, 0, height}), 0, 1e-12);
    ASSERT_NEAR(length(b - Vec3d{-radius, 0, height}), 0, 1e-12);
    const double d = 2 * radius;
    faces[2] = solidtest::patchFace({-radius, -radius, height}, {d, 0, 0}, {0, d, 0},
                                    {line(a, b), line(b, a)}, true, storeTolerance);

    BRepDocument store(storeTolerance);
    const auto thrown = thrownCase<E>([&] { buildSolid(store, faces); });
    ASSERT_TRUE(thrown) << "built";
    const auto* unpaired = std::get_if<E::UnpairedEdge>(&*thrown);
    ASSERT_TRUE(unpaired) << E(*thrown).description();
    EXPECT_EQ(unpaired->startPos, a);
    EXPECT_EQ(unpaired->endPos, b);
    EXPECT_EQ(countsOf(store), StoreCounts{});
}

TEST(SolidBuilder, SmallClosedEdgesRunOppositeWaysAtTheBooleanTolerance) {
    // At a loop tolerance of 1e-4, a circle of radius 1e-3 has its quarter and three-quarter points
    // only 2e-3 apart, well inside 100 loop tolerances: the cap's reversed circle must still be the
    // backward use of the edge the side runs forwards.
    constexpr double radius = 1e-3;
    constexpr double height = 1e-2;
    BRepDocument store(storeTolerance);
    const auto built =
        buildSolidWithTiming(store, solidtest::cylinderFaces(radius, height, storeTolerance), 1e-4);
    solidtest::expectClosedValidSolid(store, {3, 3, 2}, 1e-12);
    const double volume = std::numbers::pi * radius * radius * height;
    EXPECT_NEAR(solidtest::signedVolume(store, built.shape), volume, volume * 1e-9);
}

TEST(SolidBuilder, UsesOrientByTheirMergedVerticesNotByDistance) {
    // The store already holds a vertex at the origin. The left face's copy of that corner lies
    // 0.9 tol away and reuses it; the front face's copy lies 0.8 tol from the left face's copy and so
    // merges with it, 1.7 tol from the vertex itself. The front face comes before the bottom, so
    // the edge along x is made from the front's curve, which starts at that corner: the front's use
    // is the forward one although its start lies farther than tol from the vertex.
    constexpr double tol = 1e-4;
    const auto moved = [](std::size_t face, Vec3d p) {
        if (p != Vec3d{0, 0, 0}) return p;
        if (face == 4) return Vec3d{0.9 * tol, 0, 0};
        if (face == 2) return Vec3d{1.7 * tol, 0, 0};
        return p;
    };
    const std::vector<TrimmedFace> box = solidtest::unitBoxFaces(storeTolerance, moved);
    const std::vector<TrimmedFace> faces{box[4], box[2], box[0], box[1], box[3], box[5]};
    BRepDocument store(storeTolerance);
    const VertexID origin = store.addVertex({0, 0, 0});
    buildSolidWithTiming(store, faces, tol);
    EXPECT_EQ(store.vertexCount(), 8);
    solidtest::expectClosedValidSolid(store, {6, 12, 8}, 2e-4);
    const Coedge frontFirst =
        store.coedge(store.loop(store.face(store.allFaceIDs()[1]).outerLoop).coedges[0]);
    EXPECT_TRUE(frontFirst.isForward);
    EXPECT_EQ(store.edge(frontFirst.edge).startVertex, origin);
}

TEST(SolidBuilder, FitsThePcurvesThatAreNotGivenInFull) {
    std::vector<TrimmedFace> faces = solidtest::unitBoxFaces(storeTolerance);
    for (TrimmedFace& face : faces) face.outerLoopPcurves.reset();
    // One entry short, and wrong: the whole list is ignored.
    const NURBSCurve2D wrong = NURBSCurve2D::line({0, 0}, {0, 0.5}, storeTolerance);
    faces[3].outerLoopPcurves = std::vector<NURBSCurve2D>{wrong, wrong, wrong};
    BRepDocument store(storeTolerance);
    const ShapeID shape = buildSolid(store, faces);
    EXPECT_EQ(store.pcurveCount(), 24);
    solidtest::expectClosedValidSolid(store, {6, 12, 8}, 1e-7);
    EXPECT_NEAR(solidtest::signedVolume(store, shape), 1.0, 1e-7);
}

TEST(SolidBuilder, HolePcurvesAreTakenPerHoleWhereTheyLineUp) {
    const std::vector<Vec3d> outer{{0, 0, 0}, {5, 0, 0}, {5, 3, 0}, {0, 3, 0}};
    const std::vector<std::vector<Vec3d>> holes{{{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}},
                                                {{3, 1, 0}, {3, 2, 0}, {4, 2, 0}, {4, 1, 0}}};
    std::vector<TrimmedFace> faces = solidtest::prismFaces(outer, holes, 1, storeTolerance);
    // Bottom: a present but empty list fits every hole pcurve. Top: hole 0's list is used, hole 1's
    // is one short (and wrong) and is ignored.
    faces[0].holePcurves.emplace();
    const std::vector<NURBSCurve2D> givenHole0 = faces[1].holePcurves->at(0);
    const NURBSCurve2D wrong = NURBSCurve2D::line({0, 0}, {0, 0.5}, storeTolerance);
    faces[1].holePcurves->at(1) = {wrong, wrong, wrong};

    BRepDocument store(storeTolerance);
    const ShapeID shape = buildSolid(store, faces);
    solidtest::expectClosedValidSolid(store, {14, 36, 24}, 1e-7);
    EXPECT_NEAR(solidtest::signedVolume(store, shape), 13.0, 1e-7);
    const Face top = store.face(store.allFaceIDs()[1]);
    const Loop hole0 = store.loop(top.holeLoops.at(0));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(store.pcurve(store.coedge(hole0.coedges.at(i)).pcurve).geometry, givenHole0[i]);
}

// The (u, v) ends of the pcurves of a loop's coedges, in loop order, each within 1e-9 of the
// expected pair.
void expectPcurveEnds(const BRepDocument& store, const LoopID& loop,
                      const std::vector<std::pair<Vec2d, Vec2d>>& expected) {
    const std::vector<CoedgeID> coedges = store.loop(loop).coedges;
    ASSERT_EQ(coedges.size(), expected.size());
    for (std::size_t i = 0; i < coedges.size(); ++i) {
        SCOPED_TRACE(i);
        const NURBSCurve2D pcurve = store.pcurve(store.coedge(coedges[i]).pcurve).geometry;
        EXPECT_LT(length(pcurve.point(pcurve.parameterRange().lower) - expected[i].first), 1e-9);
        EXPECT_LT(length(pcurve.point(pcurve.parameterRange().upper) - expected[i].second), 1e-9);
    }
}

TEST(SolidBuilder, FittedSeamPcurvesLieOnTheSidesTheirHintsName) {
    // The capped cylinder without a single pcurve. On the side, u = 0 and u = 1 are the same line in
    // space: only the seam hints (end for the seam run up, start for the one run down) put the two
    // uses of the seam on opposite sides, so that the side's loop closes in (u, v).
    constexpr double radius = 2;
    constexpr double height = 3;
    std::vector<TrimmedFace> faces = solidtest::cylinderFaces(radius, height, storeTolerance);
    for (TrimmedFace& face : faces) face.outerLoopPcurves.reset();
    BRepDocument store(storeTolerance);
    const ShapeID shape = buildSolid(store, faces);
    solidtest::expectClosedValidSolid(store, {3, 3, 2}, 1e-9);
    EXPECT_NEAR(solidtest::signedVolume(store, shape), std::numbers::pi * radius * radius * height, 1e-9);
    expectPcurveEnds(store, store.face(store.allFaceIDs()[0]).outerLoop,
                     {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0}}});
}

TEST(SolidBuilder, SeamCurvesOfARevolutionFitWithTheirOwnSeamHints) {
    // A full turn of a segment parallel to the z axis: a cylinder's side bounded only by its seam,
    // run up and then down (the circles its ends trace are no edges). The surface type carries no
    // seam hint of its own; each curve's hint must reach the fitting in its place.
    constexpr double radius = 1.5;
    const NURBSCurve profile = line({radius, 0, 0}, {radius, 0, 2});
    const Axis axis{{0, 0, 0}, {0, 0, 1}};
    const std::vector<TrimmedFace> faces{TrimmedFace{
        .surface = NURBSSurface::revolved(profile, axis, Angle::fullRotation()),
        .outerLoop = {profile, profile.reversed()},
        .holes = {},
        .normalOutward = true,
        .surfaceType = SurfaceType::Revolution{profile, axis, Angle::fullRotation(), SeamHint::none},
        .outerLoopSeamHints = std::vector<SeamHint>{SeamHint::end, SeamHint::start}}};
    BRepDocument store(storeTolerance);
    buildSolid(store, faces);
    solidtest::expectClosedValidSolid(store, {1, 1, 2}, 1e-9);
    const Loop loop = store.loop(store.face(store.allFaceIDs()[0]).outerLoop);
    EXPECT_EQ(store.coedge(loop.coedges.at(0)).seamHint, SeamHint::end);
    EXPECT_EQ(store.coedge(loop.coedges.at(1)).seamHint, SeamHint::start);
    expectPcurveEnds(store, loop.id, {{{1, 0}, {1, 1}}, {{0, 1}, {0, 0}}});
}

TEST(SolidBuilder, PcurveThatCannotBeFittedNamesTheFaceAndTheCurveStart) {
    std::vector<TrimmedFace> faces = solidtest::unitBoxFaces(storeTolerance);
    // The back face's curves lie 5 units off its surface.
    faces[3].surface = solidtest::patch({0, 6, 0}, {0, 0, 1}, {1, 0, 0}, storeTolerance);
    faces[3].surfaceType = SurfaceType::General{};
    faces[3].outerLoopPcurves.reset();
    BRepDocument store(storeTolerance);
    const auto thrown = thrownCase<E>([&] { buildSolid(store, faces); });
    ASSERT_TRUE(thrown);
    EXPECT_EQ(*thrown, E::Case(E::PointInversionFailed{{}, 3}));
    EXPECT_EQ(std::get<E::PointInversionFailed>(*thrown).point, (Vec3d{0, 1, 0}));
}

}  // namespace
}  // namespace zintrel::solidbuildertests
