// Binary STL files of triangle meshes, and the error of exporting them.
//   80-byte header ("Binary STL exported from Zintrel CAD", zero-padded) | triangle count (UInt32 LE)
//   | per triangle: normal, three vertices (each three Float32 LE), attribute count 0 (UInt16 LE)
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Coding/Bytes.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"

namespace zintrel {

enum class ExportFormat { stl };

class ExportError : public ZintrelError {
public:
    // "Failed to write file: " + message
    struct WriteError {
        std::string message;
        bool operator==(const WriteError&) const = default;
    };
    // "Invalid mesh: " + message
    struct InvalidMesh {
        std::string message;
        bool operator==(const InvalidMesh&) const = default;
    };
    // "Unsupported export format: STL"
    struct UnsupportedFormat {
        ExportFormat format;
        bool operator==(const UnsupportedFormat&) const = default;
    };
    // "Cannot export an empty mesh"
    struct EmptyMesh {
        bool operator==(const EmptyMesh&) const = default;
    };
    using Case = std::variant<WriteError, InvalidMesh, UnsupportedFormat, EmptyMesh>;

    explicit ExportError(Case value);
    const Case& value() const { return value_; }

private:
    Case value_;
};

namespace STLExporter {

// The file's bytes: per triangle the unit normal of the facet, then its vertices in reverse order
// (first, third, second): the mesh winds its triangles clockwise seen from outside, a facet runs
// counter-clockwise, its normal pointing out by the right-hand rule. The vertex normals are not
// read: a correctly wound mesh always gives correctly wound facets. A facet of no area gets the zero
// normal. Indices after the last whole triple are ignored. Throws ExportError invalidMesh "Index out of range" for an index
// past the vertex list, a first index past the normal list, or more than 2^32 - 1 triangles.
Bytes binaryBytes(const Mesh& mesh);

// Writes binaryBytes to the file in one plain (not atomic) write, replacing any file there. A mesh
// that binaryBytes refuses writes nothing; a failed write throws ExportError writeError with the
// platform's description.
void exportBinary(const Mesh& mesh, const std::filesystem::path& url);

}  // namespace STLExporter

}  // namespace zintrel
