// CRC-32 by table lookup, one byte at a time.
#include "ZintrelCore/Base/CRC32.hpp"

#include <array>
#include <cstddef>

namespace zintrel::CRC32 {
namespace {

constexpr uint32_t reflectedPolynomial = 0xEDB88320u;

// Entry n is the remainder of the byte n: eight steps of shifting right and, when the bit shifted
// out was 1, xoring the polynomial.
constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t remainder = n;
        for (int bit = 0; bit < 8; ++bit) {
            remainder = (remainder & 1u) != 0 ? (remainder >> 1) ^ reflectedPolynomial : remainder >> 1;
        }
        table[n] = remainder;
    }
    return table;
}

constexpr std::array<uint32_t, 256> table = makeTable();

template <class Byte>
uint32_t checksum(const Byte* data, std::size_t count) noexcept {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc = table[(crc ^ static_cast<uint8_t>(data[i])) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

}  // namespace

uint32_t compute(std::span<const uint8_t> bytes) noexcept {
    return checksum(bytes.data(), bytes.size());
}

uint32_t compute(std::string_view bytes) noexcept {
    return checksum(bytes.data(), bytes.size());
}

}  // namespace zintrel::CRC32
