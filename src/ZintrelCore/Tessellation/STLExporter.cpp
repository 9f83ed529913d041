#include "ZintrelCore/Tessellation/STLExporter.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Facets are assembled a block at a time: first their corners, keeping the cross product of each
// facet's edges, then the block's normals from those. Made inside the corners' loop, each normal's
// square root and divisions lengthened every facet's chain of dependent steps so far that few facets
// were under way at once; apart, the normals are a short loop of independent steps, two facets at a
// time in one register's square root and division where SSE2 is there (every x86-64).
constexpr std::size_t blockSize = 64;

struct Block {
    // The facets' cross products (second corner - first) x (third corner - first), in double.
    double x[blockSize], y[blockSize], z[blockSize];
};

// The unit vector of the block's first `count` cross products, each put at its facet's first
// byte (`out` + 50 k): the cross product times 1 / |cross product|, and zero for a facet of no
// area. The reciprocal is correctly rounded from a correctly rounded square root, so a component
// is within a few units of 2^-53 of the exact quotient before it is rounded to a float: the same
// float as the quotient's but in the rare case that lies that close to halfway between two. The
// SSE2 lanes make each step as the scalar loop does, to the same bits.
void putNormals(const Block& block, std::size_t count, std::uint8_t* out) {
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 2 <= count; k += 2) {
        const __m128d x = _mm_loadu_pd(block.x + k), y = _mm_loadu_pd(block.y + k), z = _mm_loadu_pd(block.z + k);
        const __m128d squared = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
        const __m128d inverse = _mm_div_pd(_mm_set1_pd(1), _mm_sqrt_pd(squared));
        const __m128d hasArea = _mm_cmpgt_pd(squared, _mm_setzero_pd());
        alignas(16) float nx[4], ny[4], nz[4];
        _mm_store_ps(nx, _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(x, inverse), hasArea)));
        _mm_store_ps(ny, _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(y, inverse), hasArea)));
        _mm_store_ps(nz, _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(z, inverse), hasArea)));
        put(out + facetSize * k, Vec3f(nx[0], ny[0], nz[0]));
        put(out + facetSize * (k + 1), Vec3f(nx[1], ny[1], nz[1]));
    }
#endif
    for (; k < count; ++k) {
        const double x = block.x[k], y = block.y[k], z = block.z[k];
        const double squared = x * x + y * y + z * z;
        Vec3f normal(0, 0, 0);
        if (squared > 0) {
            const double inverse = 1 / std::sqrt(squared);
            normal = Vec3f(static_cast<float>(x * inverse), static_cast<float>(y * inverse), static_cast<float>(z * inverse));
        }
        put(out + facetSize * k, normal);
    }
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
    Block block;
    for (std::size_t start = 0; start < triangles; start += blockSize) {
        const std::size_t count = std::min(blockSize, triangles - start);
        std::uint8_t* facets = out + facetSize * start;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t* corner = indices + 3 * (start + k);
            const Vec3f p = vertices[corner[0]];
            const Vec3f q = vertices[corner[2]];
            const Vec3f r = vertices[corner[1]];
            const double ex = double(q.x) - p.x, ey = double(q.y) - p.y, ez = double(q.z) - p.z;
            const double fx = double(r.x) - p.x, fy = double(r.y) - p.y, fz = double(r.z) - p.z;
            block.x[k] = ey * fz - ez * fy;
            block.y[k] = ez * fx - ex * fz;
            block.z[k] = ex * fy - ey * fx;
            std::uint8_t* facet = facets + facetSize * k;
            put(facet + 12, p);
            put(facet + 24, q);
            put(facet + 36, r);
            facet[48] = 0;
            facet[49] = 0;
        }
        putNormals(block, count, facets);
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
