// The in-memory font atlas of the text layout: per-glyph metrics in ems and texture coordinates,
// looked up by code point, with a placeholder glyph for characters the atlas lacks. It does not
// change after construction and is shared by every text entity. Reading the atlas description and
// image belongs to the renderer's resources; this is the part the layout needs, plus the built-in
// test atlas that stands in when no description is found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

struct FontId {
    std::string name;

    static FontId defaultFont() { return {"default"}; }
    bool operator==(const FontId&) const = default;
};

// One glyph in ems. The quad's top-left corner lies at (bearingX, bearingY) from the pen point on
// the baseline, y up. uvMin and uvMax are the texture coordinates of the bottom-left and top-right
// corners, not sorted values.
struct GlyphMetrics {
    uint32_t codepoint = 0;
    float advance = 0;
    float bearingX = 0;
    float bearingY = 0;
    float width = 0;
    float height = 0;
    Vec2f uvMin;
    Vec2f uvMax;

    bool operator==(const GlyphMetrics&) const = default;
};

class FontAtlas {
public:
    // A later glyph with a code point already seen replaces the earlier one. The placeholder is
    // "?" if present, else the space if present, else there is none.
    FontAtlas(FontId fontId, int64_t atlasWidth, int64_t atlasHeight, float pxRange, const std::vector<GlyphMetrics>& glyphs);

    const FontId& fontId() const { return fontId_; }
    int64_t atlasWidth() const { return atlasWidth_; }
    int64_t atlasHeight() const { return atlasHeight_; }
    float pxRange() const { return pxRange_; }
    const std::unordered_map<uint32_t, GlyphMetrics>& glyphs() const { return glyphs_; }
    const std::optional<GlyphMetrics>& placeholderGlyph() const { return placeholder_; }

    // The glyph of a code point, else the placeholder, else nothing.
    std::optional<GlyphMetrics> glyph(uint32_t codepoint) const;

    // Code points 32 to 127 on a 16 x 6 grid, each 0.5 em wide and 1 em tall advancing 0.6 em; the
    // space advances 0.3 em and has no quad. Id "default", 512 x 512 pixels, range 4, placeholder "?".
    static FontAtlas createEmbeddedTestAtlas();

private:
    FontId fontId_;
    int64_t atlasWidth_;
    int64_t atlasHeight_;
    float pxRange_;
    std::unordered_map<uint32_t, GlyphMetrics> glyphs_;
    std::optional<GlyphMetrics> placeholder_;
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::FontId> {
    std::size_t operator()(const zintrel::FontId& id) const noexcept { return std::hash<std::string>{}(id.name); }
};
