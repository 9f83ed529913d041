#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"

namespace zintrel {
namespace {

float floatAt(const Bytes& bytes, std::size_t offset) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t(bytes[offset + i]) << (8 * i);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Vec3f vectorAt(const Bytes& bytes, std::size_t offset) {
    return {floatAt(bytes, offset), floatAt(bytes, offset + 4), floatAt(bytes, offset + 8)};
}

Mesh triangle(Vec3f firstNormal, Vec3f r = {0, 1, 0}) {
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, r};
    mesh.normals = {firstNormal, {9, 9, 9}, {8, 8, 8}};
    mesh.indices = {0, 1, 2};
    return mesh;
}

TEST(STLExporterTest, LayoutCountAndWinding) {
    const Bytes empty = STLExporter::binaryBytes(Mesh{});
    ASSERT_EQ(empty.size(), 84u);
    EXPECT_EQ(std::string(empty.begin(), empty.begin() + 36), "Binary STL exported from Zintrel CAD");
    EXPECT_TRUE(std::all_of(empty.begin() + 36, empty.end(), [](std::uint8_t b) { return b == 0; }));

    Mesh seven = triangle({0, 0, 1});
    seven.indices = {0, 1, 2, 2, 1, 0, 1};
    const Bytes two = STLExporter::binaryBytes(seven);
    ASSERT_EQ(two.size(), 184u);
    EXPECT_EQ(two[80], 2);
    EXPECT_EQ(two[132], 0);
    EXPECT_EQ(two[133], 0);

    // The mesh winds (0,0,0), (1,0,0), (0,1,0) clockwise seen from outside, so outside is −z: the
    // facet runs the other way round with the normal −z, whatever the vertex normals say (they used
    // to decide the order, so a triangle whose first normal disagreed with the others was written
    // inside out).
    struct Case {
        Vec3f firstNormal;
        Vec3f r;
        Vec3f normal, second, third;
    };
    const std::vector<Case> cases = {
        {{0, 0, -1}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, 1}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, 1}, {0, -1, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{0, 0, -1}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}},  // no area: no normal
    };
    for (const Case& c : cases) {
        const Bytes bytes = STLExporter::binaryBytes(triangle(c.firstNormal, c.r));
        EXPECT_EQ(vectorAt(bytes, 84), c.normal);
        EXPECT_EQ(vectorAt(bytes, 96), (Vec3f{0, 0, 0}));
        EXPECT_EQ(vectorAt(bytes, 108), c.second);
        EXPECT_EQ(vectorAt(bytes, 120), c.third);
    }
}

TEST(STLExporterTest, IndicesOutsideTheListsAreRefusedBeforeWriting) {
    const auto path = std::filesystem::temp_directory_path() / ("zintrel-stl-" + std::to_string(::getpid()) + ".stl");
    std::vector<Mesh> bad(3, triangle({0, 0, 1}));
    bad[0].indices = {0, 1, 3};      // past the vertices
    bad[1].normals.resize(1);
    bad[1].indices = {1, 0, 2};      // first index past the normals
    bad[2].vertices.clear();         // every index past the vertices
    for (const Mesh& mesh : bad) {
        EXPECT_EQ(errortest::thrownCase<ExportError>([&] { STLExporter::exportBinary(mesh, path); }),
                  ExportError::Case(ExportError::InvalidMesh{"Index out of range"}));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    STLExporter::exportBinary(triangle({0, 0, 1}), path);
    EXPECT_EQ(std::filesystem::file_size(path), 134u);
    std::filesystem::remove(path);

    try {
        STLExporter::exportBinary(triangle({0, 0, 1}), "/nonexistent-folder/x.stl");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.description(), "Failed to write file: No such file or directory");
    }
    EXPECT_EQ(ExportError(ExportError::InvalidMesh{"m"}).description(), "Invalid mesh: m");
    EXPECT_EQ(ExportError(ExportError::UnsupportedFormat{ExportFormat::stl}).description(),
              "Unsupported export format: STL");
    EXPECT_EQ(ExportError(ExportError::EmptyMesh{}).description(), "Cannot export an empty mesh");
}

}  // namespace
}  // namespace zintrel
