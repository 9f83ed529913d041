/*
 * Exports small meshes into a temporary folder and checks the format's names, the refusal of bad
 * meshes and what remains on disk after a failed write. Failures are compared as typed ExportError
 * cases, which tells a refused mesh from a failed write. The expected sizes follow from binary
 * STL: an 80-byte header, a 4-byte triangle count and 50 bytes per triangle. The last test changes
 * the file size limit and signal handling of the whole process, so it has to put both back.
 */
#include <sys/resource.h>

#include <csignal>

#include "FilesTestSupport.hpp"
#include "ZintrelCore/Files/FileExporter.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"

namespace zintrel {
namespace {

using filestest::TempFolder;

TEST(FileExporterTest, FormatNames) {
    EXPECT_EQ(allExportFormats.size(), 1u);
    EXPECT_EQ(exportFormatFromRawValue("STL"), ExportFormat::stl);
    // The raw value is case-sensitive, and the lower-case file extension is not accepted in its
    // place.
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
    // Four indices are also no multiple of 3, yet EmptyMesh is expected: the check for vertices
    // comes before the index count.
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
        // An init-capture: clang 14 cannot capture a structured binding itself.
        EXPECT_EQ(errortest::thrownCase<ExportError>(
                      [&, &mesh = mesh] { FileExporter::exportMesh(mesh, target, ExportFormat::stl); }),
                  expected);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    // Vertices without indices are no error. The result is a valid file of zero triangles, 80 + 4
    // = 84 bytes.
    Mesh noIndices = sevenIndices;
    noIndices.indices.clear();
    FileExporter::exportMesh(noIndices, target, ExportFormat::stl);
    EXPECT_EQ(std::filesystem::file_size(target), 84u);
    // The exporter does not create a missing parent folder; it reports a write error.
    const auto unwritable = errortest::thrownCase<ExportError>(
        [&] { FileExporter::exportMesh(noIndices, folder / "missing" / "out.stl", ExportFormat::stl); });
    ASSERT_TRUE(unwritable.has_value());
    EXPECT_TRUE(std::holds_alternative<ExportError::WriteError>(*unwritable));
}

// A write that cannot finish leaves the earlier export whole: a folder in the target's place, a
// target below a regular file, and a size limit reached half way (the limit's signal ignored, as
// the application's writes then see EFBIG).
TEST(FileExporterTest, AFailedExportLeavesTheOldFileWhole) {
    TempFolder folder;
    Mesh triangle;
    triangle.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    triangle.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    triangle.indices = {0, 1, 2};
    const auto target = folder / "old.stl";
    FileExporter::exportMesh(triangle, target, ExportFormat::stl);
    const Bytes old = filestest::readBytes(target);
    // One triangle: 84 + 50 = 134 bytes.
    ASSERT_EQ(old.size(), 134u);

    Mesh large = triangle;
    // With 2001 triangles the file would need 84 + 2001 * 50 = 100134 bytes, far past the limit of
    // 10000 set below.
    for (int i = 0; i < 2000; ++i) large.indices.insert(large.indices.end(), {0, 1, 2});
    {
        // By default this signal would end the test process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // The copy is taken before the change. Only the soft limit is lowered, so it can be raised
        // again without privileges.
        const rlimit saved = limit;
        limit.rlim_cur = 10000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const auto limited = errortest::thrownCase<ExportError>([&] { FileExporter::exportMesh(large, target, ExportFormat::stl); });
        // Both settings are restored before the assertions, because a failed ASSERT returns from
        // the test and would leave the limit in force for later ones.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ASSERT_TRUE(limited.has_value());
        ASSERT_TRUE(std::holds_alternative<ExportError::WriteError>(*limited));
        EXPECT_EQ(ExportError(*limited).description(), "Failed to write file: File too large");
    }
    EXPECT_EQ(filestest::readBytes(target), old);

    filestest::writeBytes(folder / "plain", old);
    const auto underFile =
        errortest::thrownCase<ExportError>([&] { FileExporter::exportMesh(triangle, folder / "plain" / "x.stl", ExportFormat::stl); });
    ASSERT_TRUE(underFile.has_value());
    // Only the prefix is checked, leaving the system's own reason open.
    EXPECT_TRUE(ExportError(*underFile).description().starts_with("Failed to write file: ")) << ExportError(*underFile).description();

    std::filesystem::create_directory(folder / "folder.stl");
    EXPECT_TRUE(errortest::thrownCase<ExportError>([&] { FileExporter::exportMesh(triangle, folder / "folder.stl", ExportFormat::stl); }));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.stl"));
    // No scratch file is left behind.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"folder.stl", "old.stl", "plain"}));
}

}  // namespace
}  // namespace zintrel
