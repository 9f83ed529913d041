// CRC-32 through libdeflate, which folds the buffer with carry-less multiplication where the
// processor has it (tens of gigabytes a second, against about two for zlib's sliced tables).
#include "ZintrelCore/Base/CRC32.hpp"

#include <libdeflate.h>


namespace zintrel::CRC32 {

uint32_t compute(std::span<const uint8_t> bytes) noexcept {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

uint32_t compute(std::string_view bytes) noexcept {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

uint32_t extend(uint32_t crc, std::span<const uint8_t> bytes) noexcept {
    // libdeflate answers a null buffer with the initial value, and an empty span may hold one.
    if (bytes.empty()) return crc;
    return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace zintrel::CRC32
