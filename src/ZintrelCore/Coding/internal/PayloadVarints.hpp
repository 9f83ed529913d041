// Internal to the serialisation core: the integer forms of the binary payload, which its writer and
// its reader must agree on byte for byte.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace zintrel::detail {

// Varint: 7-bit groups, least significant first, 0x80 on every byte but the last; after eight
// continued bytes the ninth holds bits 56-63 whole, so no value takes more than nine bytes.
inline std::size_t varintSize(std::uint64_t value) {
    const auto bits = static_cast<std::size_t>(std::bit_width(value | 1));
    return std::min<std::size_t>((bits + 6) / 7, 9);
}

inline void putVarint(std::uint8_t*& p, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        if (value < 0x80) {
            *p++ = static_cast<std::uint8_t>(value);
            return;
        }
        *p++ = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(value);
}

// False when the data ends before the varint does.
inline bool readVarint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        if (p == end) return false;
        const std::uint8_t b = *p++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            value = v;
            return true;
        }
    }
    if (p == end) return false;
    value = v | static_cast<std::uint64_t>(*p++) << 56;
    return true;
}

inline std::uint64_t zigZag(std::int64_t n) {
    return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}

inline std::int64_t unZigZag(std::uint64_t u) {
    return static_cast<std::int64_t>((u >> 1) ^ (0 - (u & 1)));
}

}  // namespace zintrel::detail
