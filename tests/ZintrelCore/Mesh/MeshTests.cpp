#include "ZintrelCore/Mesh/Mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace zintrel {

// Readable failure messages for the float vectors of meshes (internal to this test program).
static void PrintTo(const Vec3f& v, std::ostream* os) {
    *os << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}

namespace {

using Normals = std::optional<std::vector<Vec3f>>;

const std::vector<Vec3f> unitTriangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const Vec3f up{0, 0, 1};
const Vec3f fallbackNormal{0, 1, 0};

void expectNear(Vec3f actual, Vec3f expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ---------------------------------------------------------------------------------------------
// Validating construction

TEST(MeshConstruction, RejectsMalformedInputWithTheFirstFailingCheck) {
    struct Case {
        const char* name;
        std::vector<Vec3f> vertices;
        std::vector<uint32_t> indices;
        Normals normals;
        MeshError::Case expected;
        const char* text;
    };
    const Case cases[] = {
        {"NormalCountMismatch",
         unitTriangle,
         {0, 1, 2},
         std::vector<Vec3f>{up, up},
         MeshError::NormalCountMismatch{3, 2},
         "Normal count (2) does not match vertex count (3)"},
        {"TooManyNormals",
         unitTriangle,
         {},
         std::vector<Vec3f>(12, up),
         MeshError::NormalCountMismatch{3, 12},
         "Normal count (12) does not match vertex count (3)"},
        {"IndexPastTheEnd",
         unitTriangle,
         {0, 1, 3},
         std::nullopt,
         MeshError::InvalidIndices{},
         "Indices reference vertices outside the vertex array bounds"},
        {"LargestIndex",
         unitTriangle,
         {0, 1, 0xFFFFFFFFu},
         std::nullopt,
         MeshError::InvalidIndices{},
         "Indices reference vertices outside the vertex array bounds"},
        // Indices into an empty vertex list point nowhere, so they are refused too.
        {"IndicesWithoutVertices",
         {},
         {0, 1, 3},
         std::nullopt,
         MeshError::InvalidIndices{},
         "Indices reference vertices outside the vertex array bounds"},
        {"ZeroIndexWithoutVertices",
         {},
         {0, 0, 0},
         std::vector<Vec3f>{},
         MeshError::InvalidIndices{},
         "Indices reference vertices outside the vertex array bounds"},
        // The count is checked before any index is looked at, and indices before normals.
        {"FourIndices",
         unitTriangle,
         {0, 1, 2, 9},
         std::vector<Vec3f>{up},
         MeshError::IndicesNotMultipleOfThree{},
         "Index count must be a multiple of 3 (triangles)"},
        {"OneIndex",
         {},
         {7},
         std::nullopt,
         MeshError::IndicesNotMultipleOfThree{},
         "Index count must be a multiple of 3 (triangles)"},
        {"BadIndexAndBadNormals",
         unitTriangle,
         {0, 1, 5},
         std::vector<Vec3f>{up},
         MeshError::InvalidIndices{},
         "Indices reference vertices outside the vertex array bounds"},
    };
    for (const Case& c : cases) {
        for (NormalType type : {NormalType::smooth, NormalType::flat}) {
            SCOPED_TRACE(std::string(c.name) + (type == NormalType::smooth ? " smooth" : " flat"));
            try {
                Mesh(c.vertices, c.indices, c.normals, type);
                ADD_FAILURE() << "no error thrown";
            } catch (const MeshError& error) {
                EXPECT_EQ(error, MeshError(c.expected));
                EXPECT_EQ(error.value(), c.expected);
                EXPECT_EQ(error.description(), c.text);
                EXPECT_STREQ(error.what(), c.text);
            }
        }
    }
}

TEST(MeshConstruction, EmptyInputGivesTheEmptyMeshWhichIsNotValid) {
    const Mesh empty;
    EXPECT_TRUE(empty.vertices.empty());
    EXPECT_TRUE(empty.normals.empty());
    EXPECT_TRUE(empty.indices.empty());
    EXPECT_FALSE(empty.validate());
    EXPECT_EQ(Mesh({}, {}, std::nullopt, NormalType::smooth), empty);
    EXPECT_EQ(Mesh({}, {}, std::nullopt, NormalType::flat), empty);
    EXPECT_EQ(Mesh({}, {}, std::vector<Vec3f>{}, NormalType::flat), empty);
}

TEST(MeshConstruction, GivenNormalsAreKeptAsGivenWhateverTheNormalType) {
    // Deliberately odd normals and an unused vertex: nothing is recomputed, normalised or dropped.
    const std::vector<Vec3f> vertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    const std::vector<Vec3f> normals{{0, 0, 2}, {-0.0f, 0, 0}, {1, 1, 1}, {0, 0, 0}};
    for (NormalType type : {NormalType::smooth, NormalType::flat}) {
        const Mesh mesh(vertices, {2, 1, 0}, normals, type);
        EXPECT_EQ(mesh.vertices, vertices);
        EXPECT_EQ(mesh.normals, normals);
        EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{2, 1, 0}));
        EXPECT_TRUE(mesh.validate());
    }
}

TEST(MeshConstruction, SingleTriangleGetsItsFaceNormalEitherWay) {
    const Mesh smooth(unitTriangle, {0, 1, 2}, std::nullopt, NormalType::smooth);
    EXPECT_EQ(smooth.vertices, unitTriangle);
    EXPECT_EQ(smooth.normals, (std::vector<Vec3f>{up, up, up}));
    EXPECT_EQ(smooth.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(smooth.validate());

    const Mesh flat(unitTriangle, {0, 1, 2}, std::nullopt, NormalType::flat);
    EXPECT_EQ(flat, smooth);

    // Reversed winding turns the normal over.
    const Mesh reversed(unitTriangle, {0, 2, 1}, std::nullopt, NormalType::smooth);
    EXPECT_EQ(reversed.normals, (std::vector<Vec3f>{-up, -up, -up}));
}

TEST(MeshConstruction, VerticesWithoutIndicesGetNoNormals) {
    // Smooth keeps the vertices but yields no normals at all (not one per vertex), so the mesh
    // does not validate; flat keeps nothing, as no triangle uses any vertex.
    const Mesh smooth(unitTriangle, {}, std::nullopt, NormalType::smooth);
    EXPECT_EQ(smooth.vertices, unitTriangle);
    EXPECT_TRUE(smooth.normals.empty());
    EXPECT_FALSE(smooth.validate());
    EXPECT_EQ(Mesh(unitTriangle, {}, std::nullopt, NormalType::flat), Mesh());
}

// ---------------------------------------------------------------------------------------------
// Normal generation

TEST(MeshNormals, SmoothNormalsAverageUnitFaceNormalsWhateverTheArea) {
    // Two triangles folded along the shared edge 0-1: the one in z = 0 faces +z, the one in
    // y = 0 is three times larger and faces +y. Area weighting would tilt the shared normals to
    // (0, 3, 1)/√10; the unweighted average is (0, 1, 1)/√2.
    const std::vector<Vec3f> vertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 3}};
    const std::vector<uint32_t> indices{0, 1, 2, 1, 0, 3};
    const std::vector<Vec3f> normals = Mesh::generateSmoothNormals(vertices, indices);
    const float half = 1.0f / std::sqrt(2.0f);
    const Vec3f shared{0, half, half};
    EXPECT_EQ(normals, (std::vector<Vec3f>{shared, shared, up, {0, 1, 0}}));
}

TEST(MeshNormals, CubeCornerGetsTheDiagonalWhateverTheTriangleSizes) {
    // Three faces of different sizes meet at the origin, each facing outwards (−x, −y, −z).
    const std::vector<Vec3f> vertices{{0, 0, 0}, {0, 1, 0}, {0, 0, 5}, {2, 0, 0},
                                      {0, 0, 1}, {3, 0, 0}, {0, 7, 0}};
    const std::vector<uint32_t> indices{0, 2, 1, 0, 3, 4, 0, 6, 5};
    const std::vector<Vec3f> normals = Mesh::generateSmoothNormals(vertices, indices);
    const float third = 1.0f / std::sqrt(3.0f);
    expectNear(normals[0], {-third, -third, -third}, 1e-7f);
    EXPECT_EQ(normals[1], (Vec3f{-1, 0, 0}));
    EXPECT_EQ(normals[3], (Vec3f{0, -1, 0}));
    EXPECT_EQ(normals[5], (Vec3f{0, 0, -1}));
}

TEST(MeshNormals, DegenerateTrianglesContributeNothing) {
    const std::vector<Vec3f> point(3, Vec3f{1, 2, 3});
    const Mesh smooth(point, {0, 1, 2}, std::nullopt, NormalType::smooth);
    EXPECT_EQ(smooth.normals, (std::vector<Vec3f>(3, fallbackNormal)));
    const Mesh flat(point, {0, 1, 2}, std::nullopt, NormalType::flat);
    EXPECT_EQ(flat.normals, (std::vector<Vec3f>(3, Vec3f{0, 0, 0})));
    EXPECT_EQ(flat.vertices, point);

    // A collinear sliver, a NaN corner and a triangle repeating a vertex leave the good
    // triangle's normal untouched at the vertices they share with it; an unused vertex gets the
    // fallback.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Vec3f> vertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {nan, 0, 0}, {9, 9, 9}};
    const std::vector<uint32_t> indices{0, 1, 2, 0, 1, 3, 0, 4, 2, 1, 1, 2};
    EXPECT_EQ(Mesh::generateSmoothNormals(vertices, indices),
              (std::vector<Vec3f>{up, up, up, fallbackNormal, fallbackNormal, fallbackNormal}));
}

TEST(MeshNormals, FlatNormalsGiveEveryTriangleItsOwnVertices) {
    // A unit square split along its diagonal, plus a vertex no triangle uses, and a tent whose
    // second face tilts: shared corners are duplicated, the unused vertex disappears.
    const std::vector<Vec3f> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {42, 42, 42}, {0, 1, 1}};
    const std::vector<uint32_t> indices{0, 1, 2, 0, 2, 4};
    const Mesh::FlatNormals flat = Mesh::generateFlatNormals(vertices, indices);
    EXPECT_EQ(flat.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(flat.vertices.size(), 6u);
    for (std::size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(flat.vertices[i], vertices[indices[i]]);
    const float third = 1.0f / std::sqrt(3.0f);
    const Vec3f tilted{third, -third, third};  // (1, 1, 0) × (0, 1, 1) normalised
    EXPECT_EQ(flat.normals, (std::vector<Vec3f>{up, up, up, tilted, tilted, tilted}));
}

TEST(MeshNormals, GeneratorsIgnoreATrailingIncompleteTriple) {
    const std::vector<uint32_t> indices{0, 1, 2, 2, 1};
    EXPECT_EQ(Mesh::generateSmoothNormals(unitTriangle, indices), (std::vector<Vec3f>{up, up, up}));
    const Mesh::FlatNormals flat = Mesh::generateFlatNormals(unitTriangle, indices);
    EXPECT_EQ(flat.vertices, unitTriangle);
    EXPECT_EQ(flat.indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(MeshNormals, TrianglesNamingMissingVerticesAreLeftOut) {
    // The fields are public, so a mesh can hold indices past its vertex list. The generators must
    // not read past the end: such a triangle contributes nothing and produces no flat vertices.
    const std::vector<uint32_t> indices{5, 1, 2, 0, 1, 2, 0, 0xFFFFFFFFu, 1};
    EXPECT_EQ(Mesh::generateSmoothNormals(unitTriangle, indices), (std::vector<Vec3f>{up, up, up}));
    const Mesh::FlatNormals flat = Mesh::generateFlatNormals(unitTriangle, indices);
    EXPECT_EQ(flat.vertices, unitTriangle);
    EXPECT_EQ(flat.normals, (std::vector<Vec3f>{up, up, up}));
    EXPECT_EQ(flat.indices, (std::vector<uint32_t>{0, 1, 2}));

    Mesh mesh;
    mesh.vertices = unitTriangle;
    mesh.indices = {0, 1, 3};
    mesh.regenerateNormals(NormalType::smooth);
    EXPECT_EQ(mesh.normals, (std::vector<Vec3f>(3, fallbackNormal)));
    EXPECT_FALSE(mesh.validate());
    mesh.regenerateNormals(NormalType::flat);
    EXPECT_EQ(mesh, Mesh());

    Mesh noVertices;
    noVertices.indices = {0, 1, 2};
    noVertices.regenerateNormals(NormalType::smooth);
    EXPECT_TRUE(noVertices.normals.empty());
    noVertices.regenerateNormals(NormalType::flat);
    EXPECT_EQ(noVertices, Mesh());
}

TEST(MeshNormals, RegenerateRecomputesFromTheMeshsOwnLists) {
    Mesh mesh(unitTriangle, {0, 1, 2}, std::vector<Vec3f>(3, Vec3f{9, 9, 9}), NormalType::smooth);
    mesh.regenerateNormals(NormalType::smooth);
    EXPECT_EQ(mesh.normals, (std::vector<Vec3f>{up, up, up}));
    mesh.vertices[2] = {0, 0, 1};  // turn the triangle into the y = 0 plane
    mesh.regenerateNormals(NormalType::smooth);
    EXPECT_EQ(mesh.normals, (std::vector<Vec3f>(3, Vec3f{0, -1, 0})));

    Mesh quad({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, std::nullopt,
              NormalType::smooth);
    quad.regenerateNormals(NormalType::flat);
    EXPECT_EQ(quad.vertices.size(), 6u);
    EXPECT_EQ(quad.normals, (std::vector<Vec3f>(6, up)));
    EXPECT_EQ(quad.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(quad, Mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, std::nullopt,
                         NormalType::flat));
}

// ---------------------------------------------------------------------------------------------
// Appending

Mesh fanOfFive() {
    return Mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}}, {0, 1, 2, 0, 2, 3, 0, 3, 4},
                std::nullopt, NormalType::smooth);
}

TEST(MeshAppend, ShiftsTheOtherMeshsIndicesByTheFormerVertexCount) {
    Mesh mesh = fanOfFive();
    const Mesh before = mesh;
    const Mesh triangle({{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {0, 1, 2}, std::nullopt, NormalType::smooth);
    mesh.append(triangle);
    ASSERT_EQ(mesh.vertices.size(), 8u);
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::vector<Vec3f>(mesh.vertices.begin() + 5, mesh.vertices.end()), triangle.vertices);
    EXPECT_EQ(std::vector<Vec3f>(mesh.normals.begin() + 5, mesh.normals.end()), triangle.normals);
    EXPECT_EQ(std::vector<Vec3f>(mesh.vertices.begin(), mesh.vertices.begin() + 5), before.vertices);
    EXPECT_TRUE(mesh.validate());

    // Appending to the empty mesh reproduces the other mesh; appending a mesh to itself doubles it.
    Mesh empty;
    empty.append(triangle);
    EXPECT_EQ(empty, triangle);
    Mesh twice = triangle;
    twice.append(twice);
    EXPECT_EQ(twice.vertices.size(), 6u);
    EXPECT_EQ(twice.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(twice.validate());
}

TEST(MeshAppend, MeshWithoutVerticesAddsNothingAndCountsAreNotChecked) {
    Mesh mesh = fanOfFive();
    const Mesh before = mesh;
    Mesh noVertices;
    noVertices.normals = {up};
    noVertices.indices = {0, 1, 2};
    mesh.append(noVertices);
    EXPECT_EQ(mesh, before);

    // Normals are appended as they come, even when their count disagrees.
    Mesh withoutNormals;
    withoutNormals.vertices = {{7, 7, 7}};
    mesh.append(withoutNormals);
    EXPECT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(mesh.normals.size(), 5u);
    EXPECT_EQ(mesh.indices, before.indices);
}

TEST(MeshAppend, RefusesIndicesShiftedPastThe32BitRangeAndStaysUnchanged) {
    Mesh mesh = fanOfFive();
    const Mesh before = mesh;
    Mesh other;
    other.vertices = unitTriangle;
    other.normals = {up, up, up};
    // 0xFFFFFFFA + 5 is the largest index 32 bits can hold: accepted (though out of range).
    other.indices = {0, 1, 0xFFFFFFFAu};
    Mesh accepted = mesh;
    accepted.append(other);
    EXPECT_EQ(accepted.indices.back(), 0xFFFFFFFFu);
    EXPECT_FALSE(accepted.validate());

    // One more would wrap around to 0 and silently join the wrong vertices.
    other.indices = {0, 1, 0xFFFFFFFBu};
    try {
        mesh.append(other);
        ADD_FAILURE() << "no error thrown";
    } catch (const MeshError& error) {
        EXPECT_EQ(error.value(), MeshError::Case(MeshError::IndexRangeExceeded{}));
        EXPECT_EQ(error.description(),
                  "Vertex count or shifted index exceeds the 32-bit index range (4294967295)");
    }
    EXPECT_EQ(mesh, before);
}

// ---------------------------------------------------------------------------------------------
// Rigid placement

const double halfRoot2 = 0.7071067811865476;

TEST(MeshTransform, QuarterTurnAboutZThenTranslation) {
    Mesh mesh;
    mesh.vertices = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    mesh.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.indices = {0, 1, 2};
    const Mesh original = mesh;
    const DOdi::EntryTransform transform{{1, 2, 3}, {0, 0, halfRoot2, halfRoot2}};
    const Mesh moved = mesh.transformed(transform);
    const float tolerance = 1e-6f;
    expectNear(moved.vertices[0], {1, 3, 3}, tolerance);
    expectNear(moved.vertices[1], {-1, 2, 3}, tolerance);
    expectNear(moved.vertices[2], {1, 2, 6}, tolerance);
    expectNear(moved.normals[0], {0, 1, 0}, tolerance);
    expectNear(moved.normals[1], {-1, 0, 0}, tolerance);
    expectNear(moved.normals[2], {0, 0, 1}, tolerance);
    EXPECT_EQ(moved.indices, original.indices);
    EXPECT_EQ(mesh, original);
}

TEST(MeshTransform, WorksInDoublePrecisionAndRoundsEachComponentOnce) {
    // A half turn about x has an exact matrix, so the only rounding is the final one to float.
    // x: 1 + (2^-24 + 2^-50) lies just above the midpoint between 1 and the next float, so it
    // rounds up; single-precision arithmetic would first drop the 2^-50 and then round the exact
    // tie down to 1.
    Mesh mesh;
    mesh.vertices = {{1, 0.2f, 0.3f}};
    mesh.normals = {{0.6f, 0.8f, 0}};
    const Mesh moved = mesh.transformed({{0x1p-24 + 0x1p-50, -1.5, 1e8}, {1, 0, 0, 0}});
    EXPECT_EQ(moved.vertices[0].x, std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(moved.vertices[0].y, static_cast<float>(-double{0.2f} - 1.5));
    EXPECT_EQ(moved.vertices[0].z, static_cast<float>(-double{0.3f} + 1e8));
    EXPECT_EQ(moved.normals[0], (Vec3f{0.6f, -0.8f, 0}));
}

TEST(MeshTransform, QuaternionIsUsedAsStoredAndNormalsAreNotRenormalised) {
    // (0, 0, 1, 1) is a quarter turn about z with length √2; unnormalised it also scales.
    Mesh mesh;
    mesh.vertices = {{1, 0, 0}};
    mesh.normals = {{1, 0, 0}};
    const Mesh moved = mesh.transformed({{0, 0, 0}, {0, 0, 1, 1}});
    EXPECT_EQ(moved.vertices[0], (Vec3f{-1, 2, 0}));
    EXPECT_EQ(moved.normals[0], (Vec3f{-1, 2, 0}));
}

TEST(MeshTransform, IdentityReturnsTheMeshBitForBit) {
    // Arithmetic would turn −0 into +0 (1·(−0) + 0 = +0); the identity does no arithmetic at all.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mesh mesh;
    mesh.vertices = {{-0.0f, 1, 2}, {nan, 0, 0}};
    mesh.normals = {{-0.0f, -0.0f, 1}};
    mesh.indices = {0, 1, 7};
    for (const DOdi::EntryTransform& identity : {DOdi::EntryTransform::identity, DOdi::EntryTransform{},
                                                 DOdi::EntryTransform{{-0.0, 0, -0.0}, {0, -0.0, 0, 1}}}) {
        const Mesh same = mesh.transformed(identity);
        EXPECT_TRUE(std::signbit(same.vertices[0].x));
        EXPECT_TRUE(std::isnan(same.vertices[1].x));
        EXPECT_TRUE(std::signbit(same.normals[0].y));
        EXPECT_EQ(same.indices, mesh.indices);
    }
    // Just off the identity, the arithmetic runs.
    EXPECT_FALSE(std::signbit(mesh.transformed({{1e-300, 0, 0}, {0, 0, 0, 1}}).vertices[0].x));
}

TEST(MeshTransform, RotatingAMeshRotatesItsSmoothNormals) {
    // Two independent paths: normals generated after the move, and the original normals moved.
    std::mt19937 rng{0};
    std::uniform_real_distribution<float> coordinate(-10, 10);
    std::vector<Vec3f> vertices(30);
    for (Vec3f& v : vertices) v = {coordinate(rng), coordinate(rng), coordinate(rng)};
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i + 2 < 30; ++i) indices.insert(indices.end(), {i, i + 1, i + 2});
    const Mesh mesh(vertices, indices, std::nullopt, NormalType::smooth);

    const double angle = 0.7;
    const Vec3d axis = normalize(Vec3d{1, -2, 0.5});
    const double s = std::sin(angle / 2);
    const DOdi::EntryTransform transform{{3, -4, 5},
                                         {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)}};
    const Mesh moved = mesh.transformed(transform);
    const std::vector<Vec3f> regenerated = Mesh::generateSmoothNormals(moved.vertices, moved.indices);
    ASSERT_EQ(regenerated.size(), moved.normals.size());
    for (std::size_t i = 0; i < regenerated.size(); ++i) {
        SCOPED_TRACE(i);
        // Float cross products of coordinates up to ~20 carry relative errors of a few ulps.
        expectNear(regenerated[i], moved.normals[i], 1e-4f);
        EXPECT_NEAR(length(moved.normals[i]), 1.0f, 1e-6f);
    }
    // Edge lengths survive the rigid move.
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        EXPECT_NEAR(length(moved.vertices[i] - moved.vertices[0]), length(vertices[i] - vertices[0]), 1e-4f);
    }
}

// ---------------------------------------------------------------------------------------------
// Validation, equality, hashing

TEST(MeshValidate, RequiresVerticesMatchingNormalsWholeTrianglesAndIndicesInRange) {
    struct Case {
        const char* name;
        std::size_t vertexCount, normalCount;
        std::vector<uint32_t> indices;
        bool valid;
    };
    const Case cases[] = {
        {"WellFormed", 3, 3, {0, 1, 2}, true},
        {"NoTriangles", 2, 2, {}, true},
        {"NoVertices", 0, 0, {}, false},
        {"IndicesWithoutVertices", 0, 0, {0, 0, 0}, false},
        {"TooFewNormals", 3, 2, {0, 1, 2}, false},
        {"TooManyNormals", 3, 4, {0, 1, 2}, false},
        {"IncompleteTriple", 3, 3, {0, 1}, false},
        {"IndexPastTheEnd", 3, 3, {0, 1, 3}, false},
        {"LastIndexInRange", 4, 4, {3, 3, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        mesh.vertices.resize(c.vertexCount);
        mesh.normals.resize(c.normalCount);
        mesh.indices = c.indices;
        EXPECT_EQ(mesh.validate(), c.valid);
    }
}

TEST(MeshHash, EqualMeshesHashAlikeAndSignedZerosAreEqual) {
    const std::hash<Mesh> hash;
    Mesh positive;
    positive.vertices = {{0, 1, 2}, {3, 0, 4}};
    positive.normals = {{0, 0, 1}, {1, 0, 0}};
    positive.indices = {0, 1, 1};
    Mesh negative = positive;
    negative.vertices[0].x = -0.0f;
    negative.vertices[1].y = -0.0f;
    negative.normals[0] = {-0.0f, -0.0f, 1};
    EXPECT_EQ(negative, positive);
    EXPECT_EQ(hash(negative), hash(positive));
    EXPECT_EQ(hash(Mesh()), hash(Mesh()));

    // Each list is fed with its count, so moving a value between lists changes the hash.
    Mesh shifted = positive;
    shifted.normals.push_back(shifted.vertices.back());
    shifted.vertices.pop_back();
    EXPECT_NE(shifted, positive);
    EXPECT_NE(hash(shifted), hash(positive));
    Mesh reindexed = positive;
    reindexed.indices = {0, 1, 0};
    EXPECT_NE(reindexed, positive);
    EXPECT_NE(hash(reindexed), hash(positive));
}

TEST(MeshHash, AMeshHoldingNaNIsNotEqualToItself) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mesh mesh;
    mesh.vertices = {{nan, 0, 0}};
    EXPECT_NE(mesh, mesh);
}

}  // namespace
}  // namespace zintrel
