#include "ZintrelCore/Files/FileExporter.hpp"

#include "ZintrelCore/Files/AtomicWrite.hpp"

namespace zintrel {

std::string_view rawValue(ExportFormat) { return "STL"; }
std::optional<ExportFormat> exportFormatFromRawValue(std::string_view raw) {
    if (raw == "STL") return ExportFormat::stl;
    return std::nullopt;
}
std::string_view fileExtension(ExportFormat) { return "stl"; }
std::string_view displayName(ExportFormat) { return "STL"; }
std::string_view fileTypeDescription(ExportFormat) { return "STL Files"; }

void FileExporter::exportMesh(const Mesh& mesh, const std::filesystem::path& url, ExportFormat format) {
    if (mesh.vertices.empty()) throw ExportError(ExportError::EmptyMesh{});
    if (mesh.indices.size() % 3 != 0) throw ExportError(ExportError::InvalidMesh{"Index count must be a multiple of 3"});
    switch (format) {
        case ExportFormat::stl: {
            // Through a scratch file renamed over the target: a write that fails half way (a full
            // disk, a size limit) leaves an earlier export at that path as it was.
            const Bytes bytes = STLExporter::binaryBytes(mesh);
            try {
                writeFileAtomically(url, bytes);
            } catch (const std::filesystem::filesystem_error& error) {
                throw ExportError(ExportError::WriteError{error.code().message()});
            }
            return;
        }
    }
    throw ExportError(ExportError::UnsupportedFormat{format});
}

}  // namespace zintrel
