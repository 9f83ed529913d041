#include "../Support/ErrorTestSupport.hpp"
#include "FilesTestSupport.hpp"
#include "ZintrelCore/Files/FileExporter.hpp"

namespace zintrel {
namespace {

using filestest::TempFolder;

TEST(FileExporterTest, FormatNames) {
    EXPECT_EQ(allExportFormats.size(), 1u);
    EXPECT_EQ(exportFormatFromRawValue("STL"), ExportFormat::stl);
    EXPECT_EQ(exportFormatFromRawValue("stl"), std::nullopt);
    EXPECT_EQ(rawValue(ExportFormat::stl), "STL");
    EXPECT_EQ(fileExtension(ExportFormat::stl), "stl");
    EXPECT_EQ(displayName(ExportFormat::stl), "STL");
    EXPECT_EQ(fileTypeDescription(ExportFormat::stl), "STL Files");
}

TEST(FileExporterTest, ChecksComeFirstAndNothingIsWrittenOnFailure) {
    TempFolder folder;
    const auto target = folder / "out.stl";
    Mesh noVertices;
    noVertices.indices = {0, 1, 2, 3};
    Mesh sevenIndices;
    sevenIndices.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    sevenIndices.normals = sevenIndices.vertices;
    sevenIndices.indices = {0, 1, 2, 0, 1, 2, 0};
    const std::vector<std::pair<Mesh, ExportError::Case>> cases = {
        {noVertices, ExportError::EmptyMesh{}},
        {sevenIndices, ExportError::InvalidMesh{"Index count must be a multiple of 3"}},
    };
    for (const auto& [mesh, expected] : cases) {
        EXPECT_EQ(errortest::thrownCase<ExportError>([&] { FileExporter::exportMesh(mesh, target, ExportFormat::stl); }),
                  expected);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    Mesh noIndices = sevenIndices;
    noIndices.indices.clear();
    FileExporter::exportMesh(noIndices, target, ExportFormat::stl);
    EXPECT_EQ(std::filesystem::file_size(target), 84u);
    const auto unwritable = errortest::thrownCase<ExportError>(
        [&] { FileExporter::exportMesh(noIndices, folder / "missing" / "out.stl", ExportFormat::stl); });
    ASSERT_TRUE(unwritable.has_value());
    EXPECT_TRUE(std::holds_alternative<ExportError::WriteError>(*unwritable));
}

}  // namespace
}  // namespace zintrel
