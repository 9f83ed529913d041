// The standard CRC-32 checksum (IEEE 802.3, zlib, PNG) that guards the payload of document files.
// The lookup table is computed by the compiler, so there is no run-time initialisation to race on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zintrel::CRC32 {

// Reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF, result complemented. Reads the buffer
// once, front to back, one table lookup per byte; the empty buffer gives 0.
uint32_t compute(std::span<const uint8_t> bytes) noexcept;
// The same over the bytes of a text, as stored (no encoding conversion).
uint32_t compute(std::string_view bytes) noexcept;

}  // namespace zintrel::CRC32
