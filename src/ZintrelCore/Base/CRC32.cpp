// CRC-32 through libdeflate, which folds the buffer with carry-less multiplication where the
// processor has it (tens of gigabytes a second, against about two for zlib's sliced tables).
#include "ZintrelCore/Base/CRC32.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>

namespace zintrel::CRC32 {
namespace {

// Each piece continues from the checksum of the bytes before it.
uint32_t checksum(const uint8_t* data, std::size_t count, std::size_t largestPiece) noexcept {
    largestPiece = std::max(largestPiece, std::size_t{1});
    uint32_t crc = 0;
    while (count > 0) {
        const std::size_t piece = std::min(count, largestPiece);
        crc = libdeflate_crc32(crc, data, piece);
        data += piece;
        count -= piece;
    }
    return crc;
}

}  // namespace

uint32_t compute(std::span<const uint8_t> bytes) noexcept {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

uint32_t compute(std::string_view bytes) noexcept {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

uint32_t detail::computeInPieces(std::span<const uint8_t> bytes, std::size_t largestPiece) noexcept {
    return checksum(bytes.data(), bytes.size(), largestPiece);
}

}  // namespace zintrel::CRC32
