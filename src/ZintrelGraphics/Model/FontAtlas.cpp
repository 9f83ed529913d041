/*
 * Builds a code-point table of glyphs once, picks its fallback then, and answers look-ups from
 * both without further changes.
 */
#include "ZintrelGraphics/Model/FontAtlas.hpp"

namespace zintrel {

FontAtlas::FontAtlas(FontId fontId, int64_t atlasWidth, int64_t atlasHeight, float pxRange,
                     const std::vector<GlyphMetrics>& glyphs)
    : fontId_(std::move(fontId)), atlasWidth_(atlasWidth), atlasHeight_(atlasHeight), pxRange_(pxRange) {
    for (const GlyphMetrics& glyph : glyphs) glyphs_.insert_or_assign(glyph.codepoint, glyph);
    // The order sets the priority: the break stops a space from overwriting a "?" already found.
    for (const uint32_t candidate : {uint32_t{'?'}, uint32_t{' '}}) {
        if (const auto found = glyphs_.find(candidate); found != glyphs_.end()) {
            placeholder_ = found->second;
            break;
        }
    }
}

std::optional<GlyphMetrics> FontAtlas::glyph(uint32_t codepoint) const {
    if (const auto found = glyphs_.find(codepoint); found != glyphs_.end()) return found->second;
    // The fallback keeps its own codepoint, so the result's may differ from the one asked for.
    return placeholder_;
}

FontAtlas FontAtlas::createEmbeddedTestAtlas() {
    std::vector<GlyphMetrics> glyphs;
    for (uint32_t c = 32; c <= 127; ++c) {
        // 'A' (65) falls in column 1, row 2, so its uvMin is (0.0625, 1/3).
        const Vec2f uvMin(static_cast<float>(c % 16) * 0.0625f, static_cast<float>((c - 32) / 16) * (1.0f / 6.0f));
        glyphs.push_back({c, 0.6f, 0.05f, 0.8f, 0.5f, 1.0f, uvMin, uvMin + Vec2f(0.0625f, 1.0f / 6.0f)});
    }
    // The loop starts at 32, so the front entry is the space.
    glyphs.front() = GlyphMetrics{32, 0.3f, 0, 0, 0, 0, {}, {}};
    return FontAtlas(FontId::defaultFont(), 512, 512, 4.0f, glyphs);
}

}  // namespace zintrel
