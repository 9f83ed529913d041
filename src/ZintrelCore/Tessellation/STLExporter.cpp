#include "ZintrelCore/Tessellation/STLExporter.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace zintrel {

namespace {

std::string exportErrorText(const ExportError::Case& value) {
    if (const auto* write = std::get_if<ExportError::WriteError>(&value)) return "Failed to write file: " + write->message;
    if (const auto* invalid = std::get_if<ExportError::InvalidMesh>(&value)) return "Invalid mesh: " + invalid->message;
    if (std::holds_alternative<ExportError::UnsupportedFormat>(value)) return "Unsupported export format: STL";
    return "Cannot export an empty mesh";
}

// A facet as the file holds it: its normal, three corners (each three floats) and the attribute count.
constexpr std::size_t facetSize = 50;

// The float at `out`, little-endian. Each goes straight to the output as one store: stored a byte
// at a time every store could alias the mesh's lists (so corners were read again after each byte),
// and gathered in a local array first the copy out had to wait for the array's stores to land.
void put(std::uint8_t* out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &bits, sizeof bits);
    } else {
        for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<std::uint8_t>(bits >> shift);
    }
}

void put(std::uint8_t* out, const Vec3f& v) {
    put(out, v.x);
    put(out + 4, v.y);
    put(out + 8, v.z);
}

}  // namespace

ExportError::ExportError(Case value) : ZintrelError(exportErrorText(value)), value_(std::move(value)) {}

namespace {

constexpr std::size_t headerSize = 80;

std::size_t fileSize(std::size_t triangles) { return headerSize + 4 + facetSize * triangles; }

// The mesh's whole triangles, checked before anything is assembled, so that a bad mesh neither reads
// outside its lists nor writes a count that differs from the triangles that follow.
std::size_t checkedTriangles(const Mesh& mesh) {
    const std::size_t triangles = mesh.indices.size() / 3;
    const auto outOfRange = [] { return ExportError(ExportError::InvalidMesh{"Index out of range"}); };
    if (triangles > std::numeric_limits<std::uint32_t>::max()) throw outOfRange();
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t* corner = &mesh.indices[3 * t];
        if (corner[0] >= mesh.vertices.size() || corner[1] >= mesh.vertices.size() ||
            corner[2] >= mesh.vertices.size() || corner[0] >= mesh.normals.size())
            throw outOfRange();
    }
    return triangles;
}

// The file's fileSize(triangles) bytes at `out`, every one of them written.
void assemble(const Mesh& mesh, std::size_t triangles, std::uint8_t* out) {
    constexpr std::string_view headerText = "Binary STL exported from Zintrel CAD";
    std::memcpy(out, headerText.data(), headerText.size());
    std::memset(out + headerText.size(), 0, headerSize - headerText.size());
    out += headerSize;
    for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<std::uint8_t>(triangles >> shift);
    // A mesh's triangles run clockwise seen from outside; a facet runs counter-clockwise seen from
    // outside, so every triangle is written in reverse, with the unit normal of its own winding.
    const Vec3f* vertices = mesh.vertices.data();
    const std::uint32_t* indices = mesh.indices.data();
    for (std::size_t t = 0; t < triangles; ++t, out += facetSize) {
        const Vec3f p = vertices[indices[3 * t]];
        const Vec3f q = vertices[indices[3 * t + 2]];
        const Vec3f r = vertices[indices[3 * t + 1]];
        const double ex = double(q.x) - p.x, ey = double(q.y) - p.y, ez = double(q.z) - p.z;
        const double fx = double(r.x) - p.x, fy = double(r.y) - p.y, fz = double(r.z) - p.z;
        const double cx = ey * fz - ez * fy, cy = ez * fx - ex * fz, cz = ex * fy - ey * fx;
        const double size = std::sqrt(cx * cx + cy * cy + cz * cz);
        const Vec3f n = size > 0 ? Vec3f(static_cast<float>(cx / size), static_cast<float>(cy / size),
                                         static_cast<float>(cz / size))
                                 : Vec3f(0, 0, 0);
        put(out, n);
        put(out + 12, p);
        put(out + 24, q);
        put(out + 36, r);
        out[48] = 0;
        out[49] = 0;
    }
}

}  // namespace

Bytes STLExporter::binaryBytes(const Mesh& mesh) {
    const std::size_t triangles = checkedTriangles(mesh);
    Bytes bytes(fileSize(triangles));
    assemble(mesh, triangles, bytes.data());
    return bytes;
}

void STLExporter::exportBinary(const Mesh& mesh, const std::filesystem::path& url) {
    const std::size_t triangles = checkedTriangles(mesh);
    const std::size_t size = fileSize(triangles);
    // Left uninitialised: assemble writes every byte, and clearing it first cost a pass over the
    // whole file's memory.
    const std::unique_ptr<std::uint8_t[]> bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    assemble(mesh, triangles, bytes.get());
    std::FILE* file = std::fopen(url.c_str(), "wb");
    if (file == nullptr) throw ExportError(ExportError::WriteError{std::strerror(errno)});
    const std::size_t written = std::fwrite(bytes.get(), 1, size, file);
    const int writeErrno = written == size ? 0 : (errno != 0 ? errno : EIO);
    const bool closed = std::fclose(file) == 0;
    if (writeErrno != 0) throw ExportError(ExportError::WriteError{std::strerror(writeErrno)});
    if (!closed) throw ExportError(ExportError::WriteError{std::strerror(errno)});
}

}  // namespace zintrel
