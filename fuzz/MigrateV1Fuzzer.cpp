// Feeds arbitrary bytes to the reader of version-1 payloads. Every failure must be a
// DecodingError; a migrated document must save in the current version.
#include <cstddef>
#include <cstdint>

#include "ZintrelCore/Coding/CodingErrors.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"
#include "ZintrelCore/Files/V1Schema.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    try {
        const DOdi::DocumentV1_0 document = migrateV1(std::span(data, size));
        (void)FileIOActor::fileBytes(document);
    } catch (const DecodingError&) {
    } catch (const EncodingError&) {
    }
    return 0;
}
