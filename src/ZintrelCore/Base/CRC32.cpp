// CRC-32 through zlib's crc32, fed in pieces that its 32-bit length type can hold.
#include "ZintrelCore/Base/CRC32.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace zintrel::CRC32 {
namespace {

// zlib takes a length of type uInt; longer buffers go in pieces of at most 1 GiB, each continuing
// from the checksum of the bytes before it.
constexpr std::size_t gibibyte = std::size_t{1} << 30;
static_assert(gibibyte <= std::numeric_limits<uInt>::max());

uint32_t checksum(const unsigned char* data, std::size_t count, std::size_t largestPiece = gibibyte) noexcept {
    largestPiece = std::max(std::min(largestPiece, gibibyte), std::size_t{1});
    uLong crc = crc32(0L, Z_NULL, 0);
    while (count > 0) {
        const std::size_t piece = std::min(count, largestPiece);
        crc = crc32(crc, data, static_cast<uInt>(piece));
        data += piece;
        count -= piece;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace

uint32_t compute(std::span<const uint8_t> bytes) noexcept {
    return checksum(bytes.data(), bytes.size());
}

uint32_t compute(std::string_view bytes) noexcept {
    return checksum(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

uint32_t detail::computeInPieces(std::span<const uint8_t> bytes, std::size_t largestPiece) noexcept {
    return checksum(bytes.data(), bytes.size(), largestPiece);
}

}  // namespace zintrel::CRC32
