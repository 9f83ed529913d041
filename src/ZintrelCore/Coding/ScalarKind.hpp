// The primitive kinds of the value tree and the C++ types they stand for.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace zintrel {

// The primitive kinds, each with its own width and byte form in the binary payload.
enum class ScalarKind : std::uint8_t {
    boolean,
    uint8,
    int8,
    uint16,
    int16,
    uint32,
    uint64,
    int32,
    int64,
    float32,
    float64,
    string,
    bytes
};

// The type names the readers' messages use: "Bool", "UInt8", ..., "Int" (int64_t stands for the
// platform's 64-bit Int), "Float", "Double", "String", "Data".
std::string_view scalarTypeName(ScalarKind kind);

template <class T>
inline constexpr bool isPrimitiveScalar =
    std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t> ||
    std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::uint32_t> ||
    std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
    std::is_same_v<T, float> || std::is_same_v<T, double>;

template <class T>
requires isPrimitiveScalar<T>
constexpr ScalarKind scalarKindOf() {
    if constexpr (std::is_same_v<T, bool>)
        return ScalarKind::boolean;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return ScalarKind::uint8;
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return ScalarKind::int8;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return ScalarKind::uint16;
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return ScalarKind::int16;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return ScalarKind::uint32;
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return ScalarKind::uint64;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return ScalarKind::int32;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return ScalarKind::int64;
    else if constexpr (std::is_same_v<T, float>)
        return ScalarKind::float32;
    else
        return ScalarKind::float64;
}

}  // namespace zintrel
