// The value types of the planar triangulation family: triangles and undirected edges by point
// index, the result (triangles with the points they index), the family's error, and the outcome of
// checking a polygon with holes. Plain values, safe to copy across threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel::PolygonTriangulation {

struct Edge;

// Three indices into the point list the triangle belongs to, kept as given: no reordering and no
// orientation fix, so (0, 1, 2) and (1, 2, 0) are different triangles.
struct Triangle {
    int64_t v0 = 0, v1 = 0, v2 = 0;

    constexpr Triangle() = default;
    constexpr Triangle(int64_t a, int64_t b, int64_t c) : v0(a), v1(b), v2(c) {}

    std::array<int64_t, 3> indices() const { return {v0, v1, v2}; }
    bool contains(int64_t vertex) const { return v0 == vertex || v1 == vertex || v2 == vertex; }
    // The edge of the two other corners; nothing when the index is not a corner.
    std::optional<Edge> edgeOpposite(int64_t vertex) const;
    bool operator==(const Triangle&) const = default;
};

// An undirected edge, always stored as (smaller, larger) index, so that two triangles running along
// it in opposite directions give the same key.
struct Edge {
    int64_t a = 0, b = 0;

    constexpr Edge() = default;
    constexpr Edge(int64_t p, int64_t q) : a(p < q ? p : q), b(p < q ? q : p) {}

    bool contains(int64_t vertex) const { return a == vertex || b == vertex; }
    // The other end; nothing when the index is neither end.
    std::optional<int64_t> other(int64_t than) const;
    bool operator==(const Edge&) const = default;
};

struct Result {
    std::vector<Triangle> triangles;  // indices into points
    std::vector<Vec2d> points;        // every point the triangulation used, also unused ones

    // v0, v1, v2 of each triangle in triangle order: the index list the renderer draws.
    std::vector<int64_t> flatIndices() const;
    bool operator==(const Result&) const = default;
};

// The family's error. Every case carries one message, and the message is all it reports.
class Error : public ZintrelError {
public:
    struct InsufficientPoints {
        std::string message;
        bool operator==(const InsufficientPoints&) const = default;
    };
    struct DegenerateInput {
        std::string message;
        bool operator==(const DegenerateInput&) const = default;
    };
    struct ConstraintViolation {
        std::string message;
        bool operator==(const ConstraintViolation&) const = default;
    };
    struct AlgorithmFailure {
        std::string message;
        bool operator==(const AlgorithmFailure&) const = default;
    };
    struct InvalidWindingOrder {
        std::string message;
        bool operator==(const InvalidWindingOrder&) const = default;
    };
    struct ClosedPolygon {
        std::string message;
        bool operator==(const ClosedPolygon&) const = default;
    };
    using Case = std::variant<InsufficientPoints, DegenerateInput, ConstraintViolation, AlgorithmFailure,
                              InvalidWindingOrder, ClosedPolygon>;

    explicit Error(Case value);
    const Case& value() const { return value_; }
    bool operator==(const Error& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// One structural problem of a polygon with holes. Edge k of a loop of n points runs from point k to
// point (k + 1) mod n; hole indices are positions in the holes list; all count from 0.
class ValidationError {
public:
    struct SelfIntersectingBoundary {
        int64_t edgeIndex1, edgeIndex2;
        bool operator==(const SelfIntersectingBoundary&) const = default;
    };
    struct SelfIntersectingHole {
        int64_t holeIndex, edgeIndex1, edgeIndex2;
        bool operator==(const SelfIntersectingHole&) const = default;
    };
    // No point of the hole lies inside or on the boundary.
    struct HoleOutsideBoundary {
        int64_t holeIndex;
        bool operator==(const HoleOutsideBoundary&) const = default;
    };
    // The two holes touch, cross or nest; holeIndex1 < holeIndex2.
    struct OverlappingHoles {
        int64_t holeIndex1, holeIndex2;
        bool operator==(const OverlappingHoles&) const = default;
    };
    // Too few points; the context says where.
    struct InsufficientPoints {
        std::string context;
        bool operator==(const InsufficientPoints&) const = default;
    };
    using Case = std::variant<SelfIntersectingBoundary, SelfIntersectingHole, HoleOutsideBoundary,
                              OverlappingHoles, InsufficientPoints>;

    // Any case converts: a case is an error.
    template <class C>
        requires std::is_constructible_v<Case, C>
    ValidationError(C value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    const Case& value() const { return value_; }
    bool operator==(const ValidationError&) const = default;

private:
    Case value_;
};

// Valid, or invalid with the (never empty) list of problems found.
class ValidationResult {
public:
    static ValidationResult valid() { return ValidationResult({}); }
    static ValidationResult invalid(std::vector<ValidationError> errors) { return ValidationResult(std::move(errors)); }

    bool isValid() const { return errors_.empty(); }
    const std::vector<ValidationError>& errors() const { return errors_; }
    bool operator==(const ValidationResult&) const = default;

private:
    explicit ValidationResult(std::vector<ValidationError> errors) : errors_(std::move(errors)) {}
    std::vector<ValidationError> errors_;
};

}  // namespace zintrel::PolygonTriangulation

template <>
struct std::hash<zintrel::PolygonTriangulation::Triangle> {
    std::size_t operator()(const zintrel::PolygonTriangulation::Triangle& t) const noexcept;
};

template <>
struct std::hash<zintrel::PolygonTriangulation::Edge> {
    std::size_t operator()(const zintrel::PolygonTriangulation::Edge& e) const noexcept;
};
