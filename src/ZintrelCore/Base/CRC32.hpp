// The standard CRC-32 checksum (IEEE 802.3, zlib, PNG) that guards the payload of document files.
// Computed by libdeflate, which folds the bytes with carry-less multiplication where the processor
// has it, so that loading a large document is not bound by its checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zintrel::CRC32 {

// Reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF, result complemented. Reads the buffer
// once, front to back; the empty buffer gives 0. Any length, also beyond 4 GiB.
uint32_t compute(std::span<const uint8_t> bytes) noexcept;
// The same over the bytes of a text, as stored (no encoding conversion).
uint32_t compute(std::string_view bytes) noexcept;
// The checksum of some bytes followed by `bytes`, given the checksum `crc` of the first ones:
// extend(compute(a), b) == compute(a followed by b), and extend(0, b) == compute(b). Lets a reader
// check bytes piece by piece as they arrive.
uint32_t extend(uint32_t crc, std::span<const uint8_t> bytes) noexcept;

}  // namespace zintrel::CRC32
