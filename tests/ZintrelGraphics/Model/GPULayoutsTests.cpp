/*
 * Pins the byte layout of the records handed to the shaders. One test compares sizes and field
 * offsets with a table of expected numbers; the others build records through their constructors,
 * copy the raw bytes out and compare them with the values passed in. Together they catch a field
 * that moved as well as a constructor that fills fields in the wrong order or leaves padding
 * unset. The last test checks the corner list of the unit quad.
 */
#include "ZintrelGraphics/Model/GPULayouts.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "ZintrelGraphics/Model/TextEntity.hpp"

namespace zintrel {
namespace {

// Reads a record back as consecutive floats, padding included, so a 48-byte record gives 12
// values. Copying the bytes avoids reading the record through a pointer of another type. It suits
// records made up of 4-byte floats; PolygonVertexGPU holds an integer and is unpacked by hand
// below.
template <class Record>
std::vector<float> floatsOf(const Record& record) {
    std::vector<float> floats(sizeof(Record) / sizeof(float));
    std::memcpy(floats.data(), &record, sizeof(Record));
    return floats;
}

// One record's row in the table. The offset pairs have no field names, so a failed offset shows
// the record and the two numbers, and the field has to be found from the expected value.
struct LayoutRow {
    const char* record;
    std::size_t size;
    std::size_t expectedSize;
    std::vector<std::pair<std::size_t, std::size_t>> offsets;  // actual, expected
};

// The shaders read these records by byte offset; the same table as the header's compile-time
// checks, here so a failure names the record.
TEST(GPULayouts, SizesAndNamedOffsets) {
    // Where the last padding field is listed, its offset plus 4 equals the record size, which
    // rules out hidden bytes at the end: 44 + 4 = 48 for LineInstanceGPU. Sizes such as 148 and 60
    // are not multiples of 16, so they are the exact stride between records. A new or moved field
    // needs its row changed here together with the shader that reads it.
    const std::vector<LayoutRow> rows{
        {"LineInstanceGPU", sizeof(LineInstanceGPU), 48,
         {{offsetof(LineInstanceGPU, startX), 0}, {offsetof(LineInstanceGPU, endY), 12},
          {offsetof(LineInstanceGPU, z), 16}, {offsetof(LineInstanceGPU, widthPixels), 20},
          {offsetof(LineInstanceGPU, colorR), 24}, {offsetof(LineInstanceGPU, colorA), 36},
          {offsetof(LineInstanceGPU, _pad0), 40}, {offsetof(LineInstanceGPU, _pad1), 44}}},
        {"CircleInstanceGPU", sizeof(CircleInstanceGPU), 64,
         {{offsetof(CircleInstanceGPU, z), 8}, {offsetof(CircleInstanceGPU, radiusPixels), 12},
          {offsetof(CircleInstanceGPU, fillR), 16}, {offsetof(CircleInstanceGPU, outlineR), 32},
          {offsetof(CircleInstanceGPU, outlineA), 44}, {offsetof(CircleInstanceGPU, outlineWidthPixels), 48},
          {offsetof(CircleInstanceGPU, _pad0), 52}, {offsetof(CircleInstanceGPU, _pad2), 60}}},
        {"PolygonVertexGPU", sizeof(PolygonVertexGPU), 12,
         {{offsetof(PolygonVertexGPU, y), 4}, {offsetof(PolygonVertexGPU, instanceIndex), 8}}},
        {"PolygonInstanceGPU", sizeof(PolygonInstanceGPU), 32,
         {{offsetof(PolygonInstanceGPU, colorA), 12}, {offsetof(PolygonInstanceGPU, z), 16},
          {offsetof(PolygonInstanceGPU, _pad2), 28}}},
        {"MeshVertexGPU", sizeof(MeshVertexGPU), 24,
         {{offsetof(MeshVertexGPU, posZ), 8}, {offsetof(MeshVertexGPU, normX), 12},
          {offsetof(MeshVertexGPU, normZ), 20}}},
        {"MaterialUniformsGPU", sizeof(MaterialUniformsGPU), 32,
         {{offsetof(MaterialUniformsGPU, baseColorW), 12}, {offsetof(MaterialUniformsGPU, metallic), 16},
          {offsetof(MaterialUniformsGPU, roughness), 20}, {offsetof(MaterialUniformsGPU, ghostClipEnabled), 24},
          {offsetof(MaterialUniformsGPU, _pad1), 28}}},
        {"CameraUniforms", sizeof(CameraUniforms), 148,
         {{offsetof(CameraUniforms, view), 0}, {offsetof(CameraUniforms, projection), 64},
          {offsetof(CameraUniforms, cameraPosition), 128}, {offsetof(CameraUniforms, _posPad), 144}}},
        {"ViewportUniforms", sizeof(ViewportUniforms), 16,
         {{offsetof(ViewportUniforms, height), 4}, {offsetof(ViewportUniforms, _pad1), 12}}},
        {"GlyphQuadGPU", sizeof(GlyphQuadGPU), 60,
         {{offsetof(GlyphQuadGPU, posZ), 8}, {offsetof(GlyphQuadGPU, width), 12},
          {offsetof(GlyphQuadGPU, uvMinX), 20}, {offsetof(GlyphQuadGPU, uvMaxY), 32},
          {offsetof(GlyphQuadGPU, colorR), 36}, {offsetof(GlyphQuadGPU, colorA), 48},
          {offsetof(GlyphQuadGPU, _pad0), 52}, {offsetof(GlyphQuadGPU, _pad1), 56}}},
    };
    for (const LayoutRow& row : rows) {
        SCOPED_TRACE(row.record);
        EXPECT_EQ(row.size, row.expectedSize);
        for (const auto& [actual, expected] : row.offsets) EXPECT_EQ(actual, expected);
    }
}

TEST(GPULayouts, ConstructorsFillFieldsInOrderWithZeroPads) {
    // Within each record the fields get distinct non-zero values, so two swapped fields show up,
    // and the trailing zeros prove that the constructor writes the padding.
    EXPECT_EQ(floatsOf(LineInstanceGPU({1, 2}, {3, 4}, 5, 6, {0.1f, 0.2f, 0.3f, 0.4f})),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 0.1f, 0.2f, 0.3f, 0.4f, 0, 0}));
    EXPECT_EQ(floatsOf(CircleInstanceGPU({1, 2}, 3, 4, {5, 6, 7, 8}, {9, 10, 11, 12}, 13)),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0, 0}));
    EXPECT_EQ(floatsOf(PolygonInstanceGPU({1, 2, 3, 4}, 5)), (std::vector<float>{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(floatsOf(MeshVertexGPU({1, 2, 3}, {4, 5, 6})), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(floatsOf(ViewportUniforms(800, 600)), (std::vector<float>{800, 600, 0, 0}));
    EXPECT_EQ(floatsOf(GlyphQuadGPU({1, 2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11, 12, 13})),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0}));
}

TEST(GPULayouts, PolygonVertexCarriesAnUnsignedIndexNotAFloat) {
    const PolygonVertexGPU vertex({1.5f, -2}, 7);
    unsigned char bytes[12];
    std::memcpy(bytes, &vertex, sizeof bytes);
    // The index must be stored as integer bits. Had it been written as the float 7.0, these four
    // bytes would read back as 1088421888.
    uint32_t index = 0;
    std::memcpy(&index, bytes + 8, 4);
    EXPECT_EQ(index, 7u);
    float x = 0;
    std::memcpy(&x, bytes, 4);
    EXPECT_EQ(x, 1.5f);
}

TEST(GPULayouts, CameraUniformsPlaceThePositionAfterTheMatrices) {
    Mat4f view;
    view.columns[3] = {1, 2, 3, 1};
    // The distinct numbers 2, 3, 4 and 5 make each entry recognisable by value, and the 5 off the
    // diagonal tells column order from row order.
    const Mat4f projection = Mat4f::fromColumns({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 5, 1});
    const std::vector<float> floats = floatsOf(CameraUniforms(view, projection, {7, 8, 9}));
    // 148 bytes are 37 floats. A wrong size has to stop the test here, because the lines below
    // index into the vector.
    ASSERT_EQ(floats.size(), 37u);
    EXPECT_EQ(floats[12], 1);  // view column 3 x, column-major
    // The view fills floats 0 to 15, so the projection starts at 16. Column 1, row 1 is entry 1 *
    // 4 + 1 = 5, and column 3, row 2 is entry 3 * 4 + 2 = 14.
    EXPECT_EQ(floats[16 + 5], 3);
    EXPECT_EQ(floats[16 + 14], 5);
    // Float 32 is byte 128, right after the two matrices. The position takes three floats, and the
    // two after it must be zero.
    EXPECT_EQ((std::vector<float>(floats.begin() + 32, floats.end())), (std::vector<float>{7, 8, 9, 0, 0}));
}

TEST(GPULayouts, UnitQuadIsTwoTrianglesOverTheUnitSquare) {
    const std::vector<Vec2f> corners(unitQuadVertices.begin(), unitQuadVertices.end());
    // Both triangles contain the diagonal from (0, 0) to (1, 1) and run in the same turning
    // direction, so together they cover the square without a gap and face the same way.
    EXPECT_EQ(corners, (std::vector<Vec2f>{{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}));
}

}  // namespace
}  // namespace zintrel
