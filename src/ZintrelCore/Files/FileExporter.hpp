// The export formats and the entry that checks a mesh and hands it to the format's writer.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"

namespace zintrel {

inline constexpr std::array<ExportFormat, 1> allExportFormats = {ExportFormat::stl};

// "STL"; exportFormatFromRawValue accepts exactly that text.
std::string_view rawValue(ExportFormat format);
std::optional<ExportFormat> exportFormatFromRawValue(std::string_view raw);
std::string_view fileExtension(ExportFormat format);         // "stl"
std::string_view displayName(ExportFormat format);           // "STL"
std::string_view fileTypeDescription(ExportFormat format);   // "STL Files"

namespace FileExporter {

// A mesh without vertices: ExportError emptyMesh; an index count that is not a multiple of 3:
// invalidMesh "Index count must be a multiple of 3"; then the writer's own checks. Nothing is
// written when a check fails. The file replaces the target atomically (a scratch file in its folder
// renamed over it); a failed write throws writeError with the platform's description and leaves the
// target as it was.
void exportMesh(const Mesh& mesh, const std::filesystem::path& url, ExportFormat format);

}  // namespace FileExporter

}  // namespace zintrel
