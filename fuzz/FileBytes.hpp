// The bytes of a fuzz input as a document file that the loader reads past its checksum: the CRC-32
// in the header is set to the payload's own, or the check would stop nearly every input before the
// decoder or the version-1 migration sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ZintrelCore/Base/CRC32.hpp"
#include "ZintrelCore/Coding/Bytes.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"

namespace zintrel::fuzzing {

inline Bytes withPayloadCrc(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(std::span(data, size));
    if (bytes.size() >= FileHeader::size) {
        const std::uint32_t crc = CRC32::compute(std::span(bytes).subspan(FileHeader::size));
        for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    return bytes;
}

}  // namespace zintrel::fuzzing
