#include "ZintrelCore/Tessellation/STLExporter.hpp"

#include "ZintrelCore/Tessellation/internal/STLAssembly.hpp"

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
#include <immintrin.h>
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
// A triangle's indices in the mesh's list.
constexpr std::size_t cornersPerTriangle = 3;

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

ExportError outOfRange() { return ExportError(ExportError::InvalidMesh{"Index out of range"}); }

// The mesh's whole triangles. The indices are checked as the facets are assembled, each group of
// facets before its corners are read (see assemble), so that a bad mesh neither reads outside its
// lists nor writes a file; only the rare mesh with fewer normals than vertices has its first corners
// looked at here.
std::size_t wholeTriangles(const Mesh& mesh) {
    const std::size_t triangles = mesh.indices.size() / cornersPerTriangle;
    if (triangles > std::numeric_limits<std::uint32_t>::max()) throw outOfRange();
    if (mesh.normals.size() < mesh.vertices.size())
        for (std::size_t t = 0; t < triangles; ++t)
            if (mesh.indices[cornersPerTriangle * t] >= mesh.normals.size()) throw outOfRange();
    return triangles;
}

// One facet at `out`: the unit normal of its corners p, q, r (in this order), the corners and the
// attribute count. The normal is the cross product (q - p) x (r - p) of the corners widened to
// double, times 1 / |cross product|, rounded to floats; zero for a facet of no area. The reciprocal
// is correctly rounded from a correctly rounded square root, so a component is within a few units
// of 2^-53 of the exact quotient before it is rounded to a float: the same float as the quotient's
// but in the rare case that lies that close to halfway between two.
void putFacet(const Vec3f& p, const Vec3f& q, const Vec3f& r, std::uint8_t* out) {
    const double ex = double(q.x) - p.x, ey = double(q.y) - p.y, ez = double(q.z) - p.z;
    const double fx = double(r.x) - p.x, fy = double(r.y) - p.y, fz = double(r.z) - p.z;
    const double x = ey * fz - ez * fy, y = ez * fx - ex * fz, z = ex * fy - ey * fx;
    const double squared = x * x + y * y + z * z;
    Vec3f normal(0, 0, 0);
    if (squared > 0) {
        const double inverse = 1 / std::sqrt(squared);
        normal = Vec3f(static_cast<float>(x * inverse), static_cast<float>(y * inverse), static_cast<float>(z * inverse));
    }
    put(out, normal);
    put(out + 12, p);
    put(out + 24, q);
    put(out + 36, r);
    out[48] = 0;
    out[49] = 0;
}

// The facet whose indices are at `corner`, after checking them. A mesh's triangles run clockwise
// seen from outside; a facet runs counter-clockwise seen from outside, so every triangle is written
// in reverse, with the unit normal of its own winding.
void putCheckedFacet(const Mesh& mesh, const std::uint32_t* corner, std::uint8_t* out) {
    const std::size_t count = mesh.vertices.size();
    if (corner[0] >= count || corner[1] >= count || corner[2] >= count) throw outOfRange();
    putFacet(mesh.vertices[corner[0]], mesh.vertices[corner[2]], mesh.vertices[corner[1]], out);
}

#if defined(__SSE2__)
// Four facets are made together, each step of putFacet done for all four at once, so the same
// operations on the same numbers give the same bits. Made one at a time, a facet cost about twenty
// instructions of scalar conversions, shuffles and loads on top of its arithmetic; together, a
// corner comes in as one load and goes out as one store, and the corners are turned round into a
// register per coordinate with a few shuffles. The square roots and divisions, which a core issues
// only every few cycles whatever their width, share instructions: four facets to one where the
// processor has AVX, two with SSE2 alone (every x86-64).
constexpr std::size_t group = 4;

// Whether the group at `corner` must go facet by facet: one of its twelve indices is `limit` or
// more. Its corners are read as four floats each, the vertex's own and the first of the vertex after
// it, so `limit` is the last vertex's index (or less): the group's reads stay inside the list, and
// every index it passes is a vertex.
bool needsCheck(const std::uint32_t* corner, std::uint32_t limit) {
    // Unsigned order as signed order after flipping the top bit; a >= limit is a > limit - 1.
    const __m128i top = _mm_set1_epi32(std::numeric_limits<std::int32_t>::min());
    const __m128i below = _mm_xor_si128(_mm_set1_epi32(static_cast<std::int32_t>(limit - 1)), top);
    __m128i over = _mm_setzero_si128();
    for (int i = 0; i < 3; ++i) {
        const __m128i value = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(corner + 4 * i)), top);
        over = _mm_or_si128(over, _mm_cmpgt_epi32(value, below));
    }
    return _mm_movemask_epi8(over) != 0;
}

// The corners of four facets (the first, third and second index of each: the facet's own order),
// each as four floats, and each put at its place in the facets at `out`. The third corner goes out
// with a zero in the fourth float: that is the facet's attribute count and the first two bytes of
// the next facet, so the next facet's normal must be written after it, and a facet must follow in
// the buffer.
struct GroupCorners {
    __m128 p[group], q[group], r[group];
};

GroupCorners putCorners(const Vec3f* vertices, const std::uint32_t* corner, std::uint8_t* out) {
    static_assert(sizeof(Vec3f) == 12, "a vertex is three floats, one after the other");
    static_assert(std::endian::native == std::endian::little);
    const __m128 withoutFourth = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    GroupCorners corners;
    for (std::size_t k = 0; k < group; ++k) {
        corners.p[k] = _mm_loadu_ps(reinterpret_cast<const float*>(vertices + corner[cornersPerTriangle * k]));
        corners.q[k] = _mm_loadu_ps(reinterpret_cast<const float*>(vertices + corner[cornersPerTriangle * k + 2]));
        corners.r[k] = _mm_loadu_ps(reinterpret_cast<const float*>(vertices + corner[cornersPerTriangle * k + 1]));
        float* facet = reinterpret_cast<float*>(out + facetSize * k);
        _mm_storeu_ps(facet + 3, corners.p[k]);
        _mm_storeu_ps(facet + 6, corners.q[k]);
        _mm_storeu_ps(facet + 9, _mm_and_ps(corners.r[k], withoutFourth));
    }
    return corners;
}

// The four facets from `t` on made one by one, each one's indices checked, when the group needs it
// (needsCheck); returns whether they were.
bool putFacetByFacet(const Mesh& mesh, std::size_t t, std::uint32_t limit, std::uint8_t* out) {
    const std::uint32_t* corner = mesh.indices.data() + cornersPerTriangle * t;
    if (!needsCheck(corner, limit)) return false;
    for (std::size_t k = t; k < t + group; ++k) putCheckedFacet(mesh, mesh.indices.data() + cornersPerTriangle * k, out + facetSize * k);
    return true;
}

// The normals of two facets, the first two lanes of nx, ny and nz, at `out` and `out` + 50.
void putTwoNormals(__m128 nx, __m128 ny, __m128 nz, std::uint8_t* out) {
    const __m128 xy = _mm_unpacklo_ps(nx, ny);  // x0 y0 x1 y1
    _mm_storel_pi(reinterpret_cast<__m64*>(out), xy);
    _mm_store_ss(reinterpret_cast<float*>(out + 8), nz);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + facetSize), xy);
    _mm_store_ss(reinterpret_cast<float*>(out + facetSize + 8), _mm_shuffle_ps(nz, nz, 1));
}

// The x, y and z of one corner of four facets: a register of four floats each.
struct Coordinates {
    __m128 x, y, z;
};

Coordinates turned(const __m128* corner) {
    const __m128 xy01 = _mm_unpacklo_ps(corner[0], corner[1]), zw01 = _mm_unpackhi_ps(corner[0], corner[1]);
    const __m128 xy23 = _mm_unpacklo_ps(corner[2], corner[3]), zw23 = _mm_unpackhi_ps(corner[2], corner[3]);
    return {_mm_movelh_ps(xy01, xy23), _mm_movehl_ps(xy23, xy01), _mm_movelh_ps(zw01, zw23)};
}

// The normals of two facets from the coordinates of their corners in double, as putFacet makes them.
void putTwoNormals(const __m128d* p, const __m128d* q, const __m128d* r, std::uint8_t* out) {
    const __m128d ex = _mm_sub_pd(q[0], p[0]), ey = _mm_sub_pd(q[1], p[1]), ez = _mm_sub_pd(q[2], p[2]);
    const __m128d fx = _mm_sub_pd(r[0], p[0]), fy = _mm_sub_pd(r[1], p[1]), fz = _mm_sub_pd(r[2], p[2]);
    const __m128d x = _mm_sub_pd(_mm_mul_pd(ey, fz), _mm_mul_pd(ez, fy));
    const __m128d y = _mm_sub_pd(_mm_mul_pd(ez, fx), _mm_mul_pd(ex, fz));
    const __m128d z = _mm_sub_pd(_mm_mul_pd(ex, fy), _mm_mul_pd(ey, fx));
    const __m128d squared = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
    const __m128d inverse = _mm_div_pd(_mm_set1_pd(1), _mm_sqrt_pd(squared));
    const __m128d hasArea = _mm_cmpgt_pd(squared, _mm_setzero_pd());
    putTwoNormals(_mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(x, inverse), hasArea)),
                  _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(y, inverse), hasArea)),
                  _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(z, inverse), hasArea)), out);
}

// Both halves of a corner's four floats in double: the first two facets' and the last two's.
void widened(const Coordinates& c, __m128d* low, __m128d* high) {
    low[0] = _mm_cvtps_pd(c.x), low[1] = _mm_cvtps_pd(c.y), low[2] = _mm_cvtps_pd(c.z);
    high[0] = _mm_cvtps_pd(_mm_movehl_ps(c.x, c.x)), high[1] = _mm_cvtps_pd(_mm_movehl_ps(c.y, c.y));
    high[2] = _mm_cvtps_pd(_mm_movehl_ps(c.z, c.z));
}

// The first `grouped` facets (a whole number of groups), a group at a time.
void putGroups(const Mesh& mesh, std::size_t grouped, std::uint32_t limit, std::uint8_t* out) {
    for (std::size_t t = 0; t < grouped; t += group) {
        if (putFacetByFacet(mesh, t, limit, out)) continue;
        std::uint8_t* facets = out + facetSize * t;
        const GroupCorners corners = putCorners(mesh.vertices.data(), mesh.indices.data() + cornersPerTriangle * t, facets);
        __m128d p[2][3], q[2][3], r[2][3];
        widened(turned(corners.p), p[0], p[1]);
        widened(turned(corners.q), q[0], q[1]);
        widened(turned(corners.r), r[0], r[1]);
        putTwoNormals(p[0], q[0], r[0], facets);
        putTwoNormals(p[1], q[1], r[1], facets + 2 * facetSize);
    }
}

// The same with the four facets' arithmetic in registers of four doubles.
[[gnu::target("avx")]] void putGroupsWithAVX(const Mesh& mesh, std::size_t grouped, std::uint32_t limit, std::uint8_t* out) {
    for (std::size_t t = 0; t < grouped; t += group) {
        if (putFacetByFacet(mesh, t, limit, out)) continue;
        std::uint8_t* facets = out + facetSize * t;
        const GroupCorners corners = putCorners(mesh.vertices.data(), mesh.indices.data() + cornersPerTriangle * t, facets);
        const Coordinates pf = turned(corners.p), qf = turned(corners.q), rf = turned(corners.r);
        const __m256d px = _mm256_cvtps_pd(pf.x), py = _mm256_cvtps_pd(pf.y), pz = _mm256_cvtps_pd(pf.z);
        const __m256d ex = _mm256_sub_pd(_mm256_cvtps_pd(qf.x), px), ey = _mm256_sub_pd(_mm256_cvtps_pd(qf.y), py),
                      ez = _mm256_sub_pd(_mm256_cvtps_pd(qf.z), pz);
        const __m256d fx = _mm256_sub_pd(_mm256_cvtps_pd(rf.x), px), fy = _mm256_sub_pd(_mm256_cvtps_pd(rf.y), py),
                      fz = _mm256_sub_pd(_mm256_cvtps_pd(rf.z), pz);
        const __m256d x = _mm256_sub_pd(_mm256_mul_pd(ey, fz), _mm256_mul_pd(ez, fy));
        const __m256d y = _mm256_sub_pd(_mm256_mul_pd(ez, fx), _mm256_mul_pd(ex, fz));
        const __m256d z = _mm256_sub_pd(_mm256_mul_pd(ex, fy), _mm256_mul_pd(ey, fx));
        const __m256d squared =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)), _mm256_mul_pd(z, z));
        const __m256d inverse = _mm256_div_pd(_mm256_set1_pd(1), _mm256_sqrt_pd(squared));
        const __m256d hasArea = _mm256_cmp_pd(squared, _mm256_setzero_pd(), _CMP_GT_OQ);
        const __m128 nx = _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(x, inverse), hasArea));
        const __m128 ny = _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(y, inverse), hasArea));
        const __m128 nz = _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(z, inverse), hasArea));
        putTwoNormals(nx, ny, nz, facets);
        putTwoNormals(_mm_movehl_ps(nx, nx), _mm_movehl_ps(ny, ny), _mm_movehl_ps(nz, nz), facets + 2 * facetSize);
    }
}
#endif

using STLExporter::detail::Vectors;

Vectors widestVectors() {
#if defined(__SSE2__)
    return __builtin_cpu_supports("avx") ? Vectors::avx : Vectors::sse2;
#else
    return Vectors::none;
#endif
}

// The file's fileSize(triangles) bytes at `out`, every one of them written.
void assemble(const Mesh& mesh, std::size_t triangles, std::uint8_t* out, [[maybe_unused]] Vectors vectors) {
    constexpr std::string_view headerText = "Binary STL exported from Zintrel CAD";
    std::memcpy(out, headerText.data(), headerText.size());
    std::memset(out + headerText.size(), 0, headerSize - headerText.size());
    out += headerSize;
    for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<std::uint8_t>(triangles >> shift);
    std::size_t t = 0;
#if defined(__SSE2__)
    // A group's stores reach two bytes into the facet after it, so the last facet is made alone.
    if (vectors != Vectors::none && mesh.vertices.size() >= 2 && triangles > 0) {
        const auto limit = static_cast<std::uint32_t>(
            std::min<std::size_t>(mesh.vertices.size() - 1, std::numeric_limits<std::uint32_t>::max()));
        t = (triangles - 1) / group * group;
        if (vectors == Vectors::avx)
            putGroupsWithAVX(mesh, t, limit, out);
        else
            putGroups(mesh, t, limit, out);
    }
#endif
    for (; t < triangles; ++t) putCheckedFacet(mesh, mesh.indices.data() + cornersPerTriangle * t, out + facetSize * t);
}

}  // namespace

std::vector<Vectors> STLExporter::detail::availableVectors() {
    std::vector<Vectors> available = {Vectors::none};
#if defined(__SSE2__)
    available.push_back(Vectors::sse2);
    if (widestVectors() == Vectors::avx) available.push_back(Vectors::avx);
#endif
    return available;
}

Bytes STLExporter::detail::binaryBytes(const Mesh& mesh, Vectors vectors) {
    const std::size_t triangles = wholeTriangles(mesh);
    Bytes bytes(fileSize(triangles));
    assemble(mesh, triangles, bytes.data(), vectors);
    return bytes;
}

Bytes STLExporter::binaryBytes(const Mesh& mesh) { return detail::binaryBytes(mesh, widestVectors()); }

void STLExporter::exportBinary(const Mesh& mesh, const std::filesystem::path& url) {
    const std::size_t triangles = wholeTriangles(mesh);
    const std::size_t size = fileSize(triangles);
    // Left uninitialised: assemble writes every byte, and clearing it first cost a pass over the
    // whole file's memory.
    const std::unique_ptr<std::uint8_t[]> bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    assemble(mesh, triangles, bytes.get(), widestVectors());
    std::FILE* file = std::fopen(url.c_str(), "wb");
    if (file == nullptr) throw ExportError(ExportError::WriteError{std::strerror(errno)});
    const std::size_t written = std::fwrite(bytes.get(), 1, size, file);
    const int writeErrno = written == size ? 0 : (errno != 0 ? errno : EIO);
    const bool closed = std::fclose(file) == 0;
    if (writeErrno != 0) throw ExportError(ExportError::WriteError{std::strerror(writeErrno)});
    if (!closed) throw ExportError(ExportError::WriteError{std::strerror(errno)});
}

}  // namespace zintrel
