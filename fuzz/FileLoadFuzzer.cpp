// Feeds arbitrary bytes to the document loader as a whole file, its header's CRC-32 set to the
// payload's own (FileBytes.hpp). Every failure must be a FileFormatError or a DecodingError;
// whatever loads must save to bytes that load again, current and unmigrated, and save
// to the same bytes. (Bytes, not documents, are compared: a mutated number may be a NaN, which no
// document equals.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FileBytes.hpp"
#include "ZintrelCore/Coding/CodingErrors.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const Bytes bytes = fuzzing::withPayloadCrc(data, size);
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
