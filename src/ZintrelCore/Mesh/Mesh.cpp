// Triangle meshes: validation, smooth and flat normals (single precision, in a fixed order of
// operations), appending, rigid placement in double precision, hashing and the serialised form.
#include "ZintrelCore/Mesh/Mesh.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

// The most vertices a mesh may hold: indices and the exported triangle counts are 32-bit.
constexpr uint64_t maxVertexCount = std::numeric_limits<uint32_t>::max();

// A vertex used by no triangle, or only by degenerate ones, points up the y axis.
constexpr Vec3f unusedVertexNormal{0, 1, 0};

std::string describe(const MeshError::Case& value) {
    return std::visit(
        Overloaded{
            [](const MeshError::NormalCountMismatch& c) {
                return "Normal count (" + std::to_string(c.actual) + ") does not match vertex count (" +
                       std::to_string(c.expected) + ")";
            },
            [](const MeshError::InvalidIndices&) -> std::string {
                return "Indices reference vertices outside the vertex array bounds";
            },
            [](const MeshError::IndicesNotMultipleOfThree&) -> std::string {
                return "Index count must be a multiple of 3 (triangles)";
            },
            [](const MeshError::IndexRangeExceeded&) -> std::string {
                return "Vertex count or shifted index exceeds the 32-bit index range (4294967295)";
            },
        },
        value);
}

// Unit normal of the triangle (a, b, c) by the right-hand rule, in single precision:
// n = (b − a) × (c − a), divided by sqrt((x² + y²) + z²) when that is positive. A degenerate
// triangle (zero, underflowing or NaN length) gives the zero vector and so contributes nothing.
Vec3f faceNormal(Vec3f a, Vec3f b, Vec3f c) {
    return normalize(cross(b - a, c - a));
}

struct Triangle {
    uint32_t i0, i1, i2;
};

Triangle triangleAt(std::span<const uint32_t> indices, std::size_t t) {
    return {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
}

// The generators run on public fields that nothing keeps consistent; a triangle that names a
// vertex outside the list is not a triangle of this mesh and is left out.
bool isInRange(Triangle t, std::size_t vertexCount) {
    return t.i0 < vertexCount && t.i1 < vertexCount && t.i2 < vertexCount;
}

// Ensures room for `needed` elements without giving up geometric growth, so a mesh assembled by
// many appends still costs amortised linear time.
template <class T>
void reserveAtLeast(std::vector<T>& list, std::size_t needed) {
    if (needed > list.capacity()) list.reserve(std::max(needed, 2 * list.capacity()));
}

struct Matrix3 {
    Vec3d row0, row1, row2;

    Vec3d operator*(Vec3d v) const { return {dot(row0, v), dot(row1, v), dot(row2, v)}; }
};

// Rotation matrix of the quaternion (x, y, z, w) as stored: a non-unit quaternion also scales.
Matrix3 rotationMatrix(Vec4d q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
}

Vec3d widened(Vec3f v) {
    return {v.x, v.y, v.z};
}

// IEEE narrowing: rounds to nearest, and a magnitude beyond the float range becomes ±inf.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);
Vec3f narrowed(Vec3d v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Word-at-a-time multiplicative hash: xor in the word, multiply by an odd constant, fold the high
// half down so later words mix with every bit of the state.
class Hasher {
public:
    void add(uint64_t word) {
        state_ = (state_ ^ word) * 0x9E3779B97F4A7C15u;
        state_ ^= state_ >> 32;
    }
    // -0 and +0 compare equal, so they must feed the same bits.
    void add(float value) { add(uint64_t{std::bit_cast<uint32_t>(value == 0 ? 0.0f : value)}); }
    void add(const std::vector<Vec3f>& list) {
        add(uint64_t{list.size()});
        for (const Vec3f& v : list) {
            add(v.x);
            add(v.y);
            add(v.z);
        }
    }
    std::size_t value() const { return static_cast<std::size_t>(state_); }

private:
    uint64_t state_ = 0xCBF29CE484222325u;
};

}  // namespace

MeshError::MeshError(Case value) : ZintrelError(describe(value)), value_(std::move(value)) {}

Mesh::Mesh(std::vector<Vec3f> positions, std::vector<uint32_t> triangleIndices,
           std::optional<std::vector<Vec3f>> givenNormals, NormalType normalType) {
    if (triangleIndices.size() % 3 != 0) throw MeshError(MeshError::IndicesNotMultipleOfThree{});
    // With no vertices every index is out of range: such a mesh would send any consumer that
    // trusts its indices past the end of the vertex list.
    for (uint32_t index : triangleIndices) {
        if (index >= positions.size()) throw MeshError(MeshError::InvalidIndices{});
    }
    if (givenNormals) {
        if (givenNormals->size() != positions.size()) {
            throw MeshError(MeshError::NormalCountMismatch{static_cast<int64_t>(positions.size()),
                                                           static_cast<int64_t>(givenNormals->size())});
        }
        normals = std::move(*givenNormals);
    } else if (normalType == NormalType::smooth) {
        normals = generateSmoothNormals(positions, triangleIndices);
    } else {
        FlatNormals flat = generateFlatNormals(positions, triangleIndices);
        vertices = std::move(flat.vertices);
        normals = std::move(flat.normals);
        indices = std::move(flat.indices);
        return;
    }
    vertices = std::move(positions);
    indices = std::move(triangleIndices);
}

std::vector<Vec3f> Mesh::generateSmoothNormals(std::span<const Vec3f> vertices,
                                               std::span<const uint32_t> indices) {
    if (vertices.empty() || indices.empty()) return {};
    std::vector<Vec3f> sums(vertices.size());
    const std::size_t triangleCount = indices.size() / 3;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const Triangle tri = triangleAt(indices, t);
        if (!isInRange(tri, vertices.size())) continue;
        const Vec3f n = faceNormal(vertices[tri.i0], vertices[tri.i1], vertices[tri.i2]);
        sums[tri.i0] += n;
        sums[tri.i1] += n;
        sums[tri.i2] += n;
    }
    for (Vec3f& sum : sums) {
        const float len = length(sum);
        sum = len > 0 ? sum / len : unusedVertexNormal;
    }
    return sums;
}

Mesh::FlatNormals Mesh::generateFlatNormals(std::span<const Vec3f> vertices,
                                            std::span<const uint32_t> indices) {
    FlatNormals flat;
    if (vertices.empty() || indices.empty()) return flat;
    const std::size_t triangleCount = indices.size() / 3;
    if (triangleCount > maxVertexCount / 3) throw MeshError(MeshError::IndexRangeExceeded{});
    flat.vertices.reserve(3 * triangleCount);
    flat.normals.reserve(3 * triangleCount);
    flat.indices.reserve(3 * triangleCount);
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const Triangle tri = triangleAt(indices, t);
        if (!isInRange(tri, vertices.size())) continue;
        const auto k = static_cast<uint32_t>(flat.vertices.size());  // at most 3 · (max / 3) − 3
        const Vec3f a = vertices[tri.i0], b = vertices[tri.i1], c = vertices[tri.i2];
        const Vec3f n = faceNormal(a, b, c);
        flat.vertices.insert(flat.vertices.end(), {a, b, c});
        flat.normals.insert(flat.normals.end(), {n, n, n});
        flat.indices.insert(flat.indices.end(), {k, k + 1, k + 2});
    }
    return flat;
}

void Mesh::regenerateNormals(NormalType normalType) {
    if (normalType == NormalType::smooth) {
        normals = generateSmoothNormals(vertices, indices);
        return;
    }
    FlatNormals flat = generateFlatNormals(vertices, indices);
    vertices = std::move(flat.vertices);
    normals = std::move(flat.normals);
    indices = std::move(flat.indices);
}

void Mesh::append(const Mesh& other) {
    if (&other == this) {
        const Mesh copy = other;  // inserting a vector's own range into it is not allowed
        append(copy);
        return;
    }
    if (other.vertices.empty()) return;
    const uint64_t offset = vertices.size();
    if (offset + other.vertices.size() > maxVertexCount) throw MeshError(MeshError::IndexRangeExceeded{});
    for (uint32_t index : other.indices) {
        if (index + offset > maxVertexCount) throw MeshError(MeshError::IndexRangeExceeded{});
    }
    // Allocate everything first: once the three lists have room, nothing below can throw, so a
    // failed allocation leaves this mesh as it was.
    reserveAtLeast(vertices, vertices.size() + other.vertices.size());
    reserveAtLeast(normals, normals.size() + other.normals.size());
    reserveAtLeast(indices, indices.size() + other.indices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    for (uint32_t index : other.indices) indices.push_back(static_cast<uint32_t>(index + offset));
}

Mesh Mesh::transformed(const DOdi::EntryTransform& transform) const {
    if (transform == DOdi::EntryTransform::identity) return *this;
    const Matrix3 rotation = rotationMatrix(transform.rotation);
    const Vec3d position = transform.position;
    Mesh moved = *this;
    for (Vec3f& v : moved.vertices) v = narrowed(rotation * widened(v) + position);
    for (Vec3f& n : moved.normals) n = narrowed(rotation * widened(n));
    return moved;
}

bool Mesh::validate() const noexcept {
    if (vertices.empty()) return false;
    if (normals.size() != vertices.size()) return false;
    if (indices.size() % 3 != 0) return false;
    for (uint32_t index : indices) {
        if (index >= vertices.size()) return false;
    }
    return true;
}

void Codec<Mesh>::encode(Encoder& encoder, const Mesh& mesh) {
    KeyedEncoder record = encoder.keyed();
    record.encode("vertices", mesh.vertices);
    record.encode("normals", mesh.normals);
    record.encode("indices", mesh.indices);
}

Mesh Codec<Mesh>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    Mesh mesh;
    mesh.vertices = record.decode<std::vector<Vec3f>>("vertices");
    mesh.normals = record.decode<std::vector<Vec3f>>("normals");
    mesh.indices = record.decode<std::vector<uint32_t>>("indices");
    const std::size_t addressable = std::min(mesh.vertices.size(), mesh.normals.size());
    const auto outside = std::find_if(mesh.indices.begin(), mesh.indices.end(),
                                      [addressable](uint32_t index) { return index >= addressable; });
    if (outside != mesh.indices.end()) {
        decoder.fail(DecodingError::Kind::dataCorrupted,
                     "Mesh index " + std::to_string(*outside) + " at position " +
                         std::to_string(outside - mesh.indices.begin()) + " lies outside its " +
                         std::to_string(mesh.vertices.size()) + " vertices or " +
                         std::to_string(mesh.normals.size()) + " normals");
    }
    return mesh;
}

}  // namespace zintrel

std::size_t std::hash<zintrel::Mesh>::operator()(const zintrel::Mesh& mesh) const noexcept {
    zintrel::Hasher hasher;
    hasher.add(mesh.vertices);
    hasher.add(mesh.normals);
    hasher.add(uint64_t{mesh.indices.size()});
    for (uint32_t index : mesh.indices) hasher.add(uint64_t{index});
    return hasher.value();
}
