// Feeds arbitrary text to the font atlas loader: it refuses with a FontAtlasError or builds an
// atlas whose look-ups answer with a glyph of the map or the placeholder; the records it read write
// back to JSON that reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ZintrelGraphics/Resources/FontAtlas.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::as_bytes(std::span<const std::uint8_t>(data, size));
    try {
        const auto atlas = zintrel::FontAtlasLoader::load(bytes, zintrel::FontId::defaultFont());
        for (const std::uint32_t codepoint : {32U, 63U, 65U, 0x2205U, 0xFFFFFFFFU}) {
            // Compared by code point: metrics may hold NaN (an emSize of 0 is stored as it is).
            const auto glyph = atlas->glyph(codepoint);
            const auto& placeholder = atlas->placeholderGlyph();
            if (glyph && glyph->codepoint != codepoint && (!placeholder || glyph->codepoint != placeholder->codepoint)) {
                __builtin_trap();
            }
            if (!glyph && placeholder) __builtin_trap();
        }
        const std::string once = zintrel::MSDFAtlasJSON::decode(bytes).encode();
        const auto onceBytes = std::as_bytes(std::span<const char>(once.data(), once.size()));
        if (zintrel::MSDFAtlasJSON::decode(onceBytes).encode() != once) __builtin_trap();
    } catch (const zintrel::FontAtlasError&) {
    }
    return 0;
}
