#include "ZintrelCore/Tessellation/STLExporter.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace zintrel {

namespace {

std::string exportErrorText(const ExportError::Case& value) {
    if (const auto* write = std::get_if<ExportError::WriteError>(&value)) return "Failed to write file: " + write->message;
    if (const auto* invalid = std::get_if<ExportError::InvalidMesh>(&value)) return "Invalid mesh: " + invalid->message;
    if (std::holds_alternative<ExportError::UnsupportedFormat>(value)) return "Unsupported export format: STL";
    return "Cannot export an empty mesh";
}

void appendFloat(std::uint8_t*& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<std::uint8_t>(bits >> shift);
}

void appendVector(std::uint8_t*& out, const Vec3f& v) {
    appendFloat(out, v.x);
    appendFloat(out, v.y);
    appendFloat(out, v.z);
}

}  // namespace

ExportError::ExportError(Case value) : ZintrelError(exportErrorText(value)), value_(std::move(value)) {}

Bytes STLExporter::binaryBytes(const Mesh& mesh) {
    constexpr std::string_view headerText = "Binary STL exported from Zintrel CAD";
    constexpr std::size_t headerSize = 80;
    constexpr std::size_t triangleSize = 50;
    const std::size_t triangles = mesh.indices.size() / 3;
    const auto outOfRange = [] { return ExportError(ExportError::InvalidMesh{"Index out of range"}); };
    // Checked before anything is assembled, so a bad mesh neither reads outside its lists nor writes
    // a count that differs from the triangles that follow.
    if (triangles > std::numeric_limits<std::uint32_t>::max()) throw outOfRange();
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t* corner = &mesh.indices[3 * t];
        if (corner[0] >= mesh.vertices.size() || corner[1] >= mesh.vertices.size() ||
            corner[2] >= mesh.vertices.size() || corner[0] >= mesh.normals.size())
            throw outOfRange();
    }

    Bytes bytes;
    bytes.resize(headerSize + 4 + triangleSize * triangles);
    std::uint8_t* out = bytes.data();
    std::memcpy(out, headerText.data(), headerText.size());
    out += headerSize;
    for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<std::uint8_t>(triangles >> shift);
    // A mesh's triangles run clockwise seen from outside; a facet runs counter-clockwise seen from
    // outside, so every triangle is written in reverse, with the unit normal of its own winding.
    for (std::size_t t = 0; t < triangles; ++t) {
        const Vec3f& p = mesh.vertices[mesh.indices[3 * t]];
        const Vec3f& q = mesh.vertices[mesh.indices[3 * t + 2]];
        const Vec3f& r = mesh.vertices[mesh.indices[3 * t + 1]];
        const double ex = double(q.x) - p.x, ey = double(q.y) - p.y, ez = double(q.z) - p.z;
        const double fx = double(r.x) - p.x, fy = double(r.y) - p.y, fz = double(r.z) - p.z;
        const double cx = ey * fz - ez * fy, cy = ez * fx - ex * fz, cz = ex * fy - ey * fx;
        const double size = std::sqrt(cx * cx + cy * cy + cz * cz);
        const Vec3f n = size > 0 ? Vec3f(static_cast<float>(cx / size), static_cast<float>(cy / size),
                                         static_cast<float>(cz / size))
                                 : Vec3f(0, 0, 0);
        appendVector(out, n);
        appendVector(out, p);
        appendVector(out, q);
        appendVector(out, r);
        *out++ = 0;
        *out++ = 0;
    }
    return bytes;
}

void STLExporter::exportBinary(const Mesh& mesh, const std::filesystem::path& url) {
    const Bytes bytes = binaryBytes(mesh);
    std::FILE* file = std::fopen(url.c_str(), "wb");
    if (file == nullptr) throw ExportError(ExportError::WriteError{std::strerror(errno)});
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    const int writeErrno = written == bytes.size() ? 0 : (errno != 0 ? errno : EIO);
    const bool closed = std::fclose(file) == 0;
    if (writeErrno != 0) throw ExportError(ExportError::WriteError{std::strerror(writeErrno)});
    if (!closed) throw ExportError(ExportError::WriteError{std::strerror(errno)});
}

}  // namespace zintrel
