// The kernel's triangle mesh: an indexed triangle list in single precision with one normal per
// vertex, as tessellation produces it, the renderer draws it and the STL writer exports it.
// Validating construction with flat or smooth normals, appending, rigid placement, validation,
// equality and hashing. A plain value: copies are independent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "ZintrelCore/Values/EntryTransform.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

enum class NormalType { flat, smooth };

inline constexpr std::array<std::string_view, 2> normalTypeCaseNames{"flat", "smooth"};

class MeshError : public ZintrelError {
public:
    // "Normal count (actual) does not match vertex count (expected)"
    struct NormalCountMismatch {
        int64_t expected;  // vertex count
        int64_t actual;    // normal count
        bool operator==(const NormalCountMismatch&) const = default;
    };
    // "Indices reference vertices outside the vertex array bounds"
    struct InvalidIndices {
        bool operator==(const InvalidIndices&) const = default;
    };
    // "Index count must be a multiple of 3 (triangles)"
    struct IndicesNotMultipleOfThree {
        bool operator==(const IndicesNotMultipleOfThree&) const = default;
    };
    // A vertex count above 4,294,967,295 or an index shifted past it: 32-bit indices cannot
    // address such a mesh, and wrapping them would silently connect the wrong vertices.
    struct IndexRangeExceeded {
        bool operator==(const IndexRangeExceeded&) const = default;
    };
    using Case =
        std::variant<NormalCountMismatch, InvalidIndices, IndicesNotMultipleOfThree, IndexRangeExceeded>;

    explicit MeshError(Case value);
    const Case& value() const { return value_; }
    bool operator==(const MeshError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

class Mesh {
public:
    // Positions of the vertices.
    std::vector<Vec3f> vertices;
    // One normal per vertex, in the order of vertices.
    std::vector<Vec3f> normals;
    // Triangles as consecutive triples of positions in vertices; a triangle's face normal follows
    // the right-hand rule over its corners in index order.
    std::vector<uint32_t> indices;

    // The three lists of generateFlatNormals: every triangle with three vertices of its own.
    struct FlatNormals {
        std::vector<Vec3f> vertices;
        std::vector<Vec3f> normals;
        std::vector<uint32_t> indices;
    };

    // The empty mesh. The fields are public, so nothing guards what is stored in them later; only
    // the validating constructor and validate() look at their consistency.
    Mesh() = default;

    // Checks, in this order, and throws MeshError:
    //   1. the index count is a multiple of 3 (indicesNotMultipleOfThree);
    //   2. every index is below the vertex count, so with no vertices any index fails (invalidIndices);
    //   3. given normals match the vertex count (normalCountMismatch); they are then kept as given
    //      and normalType plays no part.
    // Without normals, smooth keeps vertices and indices and computes one normal per vertex; flat
    // replaces all three lists by generateFlatNormals (indexRangeExceeded beyond 32-bit indices).
    Mesh(std::vector<Vec3f> positions, std::vector<uint32_t> triangleIndices,
         std::optional<std::vector<Vec3f>> givenNormals, NormalType normalType);

    // Per vertex, the normalised sum of the unit face normals of the triangles using it: every
    // triangle counts alike, whatever its area or angle. A vertex used by no triangle, or only by
    // degenerate ones, gets (0, 1, 0). No vertices or no indices give an empty list. A trailing
    // incomplete triple is ignored, and so is a triangle with an index outside the vertex list.
    static std::vector<Vec3f> generateSmoothNormals(std::span<const Vec3f> vertices,
                                                    std::span<const uint32_t> indices);

    // De-indexes the mesh: triangle t becomes vertices 3t, 3t+1, 3t+2, each with the triangle's
    // face normal ((0, 0, 0) for a degenerate one). Vertices no triangle uses disappear. No vertices
    // or no indices give three empty lists. A trailing incomplete triple is skipped, and so is a
    // triangle with an index outside the vertex list. Throws MeshError indexRangeExceeded when the
    // index list holds more than 1,431,655,765 triples: three vertices for each would pass the
    // 4,294,967,295 vertices that 32-bit indices can address.
    static FlatNormals generateFlatNormals(std::span<const Vec3f> vertices,
                                           std::span<const uint32_t> indices);

    // smooth: recomputes normals from this mesh's vertices and indices. flat: replaces all three
    // lists by generateFlatNormals of them. Unchanged if it throws.
    void regenerateNormals(NormalType normalType);

    // Adds the other mesh's vertices and normals, and its indices shifted by this mesh's former
    // vertex count. A mesh without vertices adds nothing, even if it holds normals or indices.
    // Normal counts are not checked. Throws MeshError indexRangeExceeded, leaving this mesh
    // unchanged, when the vertex count or a shifted index would pass 4,294,967,295.
    void append(const Mesh& other);

    // The mesh moved rigidly: each vertex becomes R·v + p and each normal R·n, computed in double
    // precision from the float components and rounded back per component. R is built from the
    // quaternion as stored (not normalised), and normals are not renormalised. Indices are kept.
    // The exact identity transform returns an unchanged copy without any arithmetic.
    Mesh transformed(const DOdi::EntryTransform& transform) const;

    // True when there is at least one vertex, as many normals as vertices, an index count that is
    // a multiple of 3 and every index below the vertex count. Never throws.
    bool validate() const noexcept;

    // Element for element, with float equality (-0 equals +0, NaN equals nothing).
    bool operator==(const Mesh&) const = default;
};

class Encoder;
class Decoder;
template <class T>
struct Codec;

// The record {"vertices", "normals", "indices"}: Float 3-vectors, and the indices as a packed array
// of UInt32. Reading keeps the three lists as stored (no validation, no new normals) except that a
// mesh with an index outside its vertex or normal list fails as corrupted data: every consumer of
// a stored mesh (renderer, STL export) looks both lists up by index.
template <>
struct Codec<Mesh> {
    static void encode(Encoder& encoder, const Mesh& mesh);
    static Mesh decode(const Decoder& decoder);
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::Mesh> {
    // Counts and every component in order; floats by bit pattern with -0 taken as +0, so meshes
    // that compare equal hash alike.
    std::size_t operator()(const zintrel::Mesh& mesh) const noexcept;
};
