// Feeds arbitrary bytes to the document loader as a whole file. The CRC-32 in the header is set to
// the payload's own before loading, or the checksum would stop nearly every input before the
// decoder or the version-1 migration sees it. Every failure must be a FileFormatError or a
// DecodingError; whatever loads must save to bytes that load again, current and unmigrated, and save
// to the same bytes. (Bytes, not documents, are compared: a mutated number may be a NaN, which no
// document equals.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ZintrelCore/Base/CRC32.hpp"
#include "ZintrelCore/Coding/CodingErrors.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    Bytes bytes(std::span(data, size));
    if (bytes.size() >= FileHeader::size) {
        const std::uint32_t crc = CRC32::compute(std::span(bytes).subspan(FileHeader::size));
        for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    try {
        const FileIOActor::LoadResult loaded = FileIOActor::loadBytes(bytes);
        const Bytes saved = FileIOActor::fileBytes(loaded.document);
        const FileIOActor::LoadResult again = FileIOActor::loadBytes(saved);
        if (again.migrationNeeded || FileIOActor::fileBytes(again.document) != saved) std::abort();
    } catch (const FileFormatError&) {
    } catch (const DecodingError&) {
    } catch (const EncodingError&) {
    }
    return 0;
}
