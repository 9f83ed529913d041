// Internal to the serialisation core: how a scalar is held in the value tree. The encoder's inline
// primitive writer needs it; codecs never do.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace zintrel::detail {

// The bits a scalar is held as in the value tree: Bool 0 or 1, integers sign- or zero-extended to
// 64 bits, Float in the low 32 bits.
template <class T>
std::uint64_t scalarBitsOf(T value) {
    if constexpr (std::is_same_v<T, bool>)
        return value ? 1 : 0;
    else if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<std::uint32_t>(value);
    else if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<std::uint64_t>(value);
    else if constexpr (std::is_signed_v<T>)
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    else
        return static_cast<std::uint64_t>(value);
}

}  // namespace zintrel::detail
