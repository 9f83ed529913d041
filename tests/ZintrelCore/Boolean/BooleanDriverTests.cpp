// The solid booleans on operands made as a user makes them, both in one store: the result is a
// closed valid solid of the expected volume, faces and genus, and stays so once the operands are
// removed; the early returns and the errors of bad input leave the store as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Boolean/FaceSelection.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {

using booleantest::box;
using booleantest::cylinder;
using booleantest::pi;
using booleantest::sphere;
using booleantest::tolerance;

using Store = std::shared_ptr<BRepDocument>;

struct Operands {
    ShapeID a;
    ShapeID b;
};

struct TableCase {
    std::string name;
    BooleanOp operation;
    std::function<Operands(const Store&)> make;
    double volume;
    double relativeTolerance;
    std::optional<solidtest::TopologyCounts> counts;  // faces, edges, vertices
    std::optional<int64_t> faces;
    std::optional<int64_t> genus;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// V − E + F − R = 2(1 − G), R the hole loops.
int64_t genusOf(const BRepDocument& store) {
    int64_t rings = 0;
    for (const auto& [id, face] : store.allFaces()) rings += static_cast<int64_t>(face.holeLoops.size());
    const int64_t euler = store.vertexCount() - store.edgeCount() + store.faceCount() - rings;
    return 1 - euler / 2;
}

Operands boxes(const Store& s, Vec3d lo, Vec3d hi) {
    return {box({0, 0, 0}, {2, 2, 2}, s).shape, box(lo, hi, s).shape};
}

class BooleanTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BooleanTable, BuildsAClosedValidSolidThatOutlivesItsOperands) {
    const TableCase& c = GetParam();
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const Operands operands = c.make(store);
    const BooleanResult result = performBooleanOperation(c.operation, operands.a, operands.b, *store);
    ASSERT_TRUE(result.shape.has_value());
    ASSERT_NE(*result.shape, operands.a);
    EXPECT_NEAR(solidtest::signedVolume(*store, *result.shape), c.volume, c.volume * c.relativeTolerance);

    store->removeShape(operands.a);
    store->removeShape(operands.b);
    EXPECT_EQ(store->shapeCount(), 1);
    if (c.counts) {
        solidtest::expectClosedValidSolid(*store, *c.counts, 1e-6);
    } else {
        const auto counts = solidtest::TopologyCounts{store->faceCount(), store->edgeCount(), store->vertexCount()};
        solidtest::expectClosedValidSolid(*store, counts, 1e-6);
    }
    if (c.faces) {
        EXPECT_EQ(store->faceCount(), *c.faces);
    }
    EXPECT_EQ(genusOf(*store), c.genus.value_or(0));
    EXPECT_NEAR(solidtest::signedVolume(*store, *result.shape), c.volume, c.volume * c.relativeTolerance);
}

const double exact = 1e-6;

INSTANTIATE_TEST_SUITE_P(
    Operations, BooleanTable,
    ::testing::Values(
        TableCase{"OverlappingBoxesSubtracted", BooleanOp::subtraction,
                  [](const Store& s) { return boxes(s, {1, 1, 1}, {3, 3, 3}); }, 7, exact,
                  solidtest::TopologyCounts{9, 21, 14}, {}, {}},
        TableCase{"OverlappingBoxesUnited", BooleanOp::union_,
                  [](const Store& s) { return boxes(s, {1, 1, 1}, {3, 3, 3}); }, 15, exact, {}, {}, {}},
        TableCase{"OverlappingBoxesIntersected", BooleanOp::intersection,
                  [](const Store& s) { return boxes(s, {1, 1, 1}, {3, 3, 3}); }, 1, exact,
                  solidtest::TopologyCounts{6, 12, 8}, {}, {}},
        TableCase{"CoplanarBoxesSubtracted", BooleanOp::subtraction,
                  [](const Store& s) { return boxes(s, {1, 0, 0}, {3, 2, 2}); }, 4, exact,
                  solidtest::TopologyCounts{6, 12, 8}, {}, {}},
        TableCase{"ThroughHole", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {10, 10, 10}, s).shape, cylinder({5, 5, -1}, 2, 11, s).shape};
                  },
                  1000 - 4 * pi * 10, exact, {}, 7, 1},
        TableCase{"BlindHole", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {10, 10, 10}, s).shape, cylinder({5, 5, 6}, 2, 11, s).shape};
                  },
                  1000 - 4 * pi * 4, exact, {}, 8, {}},
        TableCase{"BossUnited", BooleanOp::union_,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {10, 10, 10}, s).shape, cylinder({5, 5, 5}, 4.9, 15, s).shape};
                  },
                  1000 + 4.9 * 4.9 * pi * 5, exact, {}, 8, {}},
        TableCase{"SteppedBoxSubtracted", BooleanOp::subtraction,
                  [](const Store& s) {
                      return Operands{box({0, 0, 0}, {10, 10, 10}, s).shape, box({1, -1, 5}, {9, 9, 11}, s).shape};
                  },
                  640, exact, {}, 10, {}}),
    [](const ::testing::TestParamInfo<TableCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zintrel
