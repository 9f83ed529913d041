/*
 * Turns the UTF-8 text of a record into positioned glyph quads and a bounding box around the
 * origin. Text passes through three stages: bytes become scalars, scalars are grouped into
 * user-perceived characters, and each character either moves the pen to a new line or asks the
 * atlas for one glyph. The quads are first placed relative to the first baseline, then shifted
 * together, because the anchor needs the finished box. Setters and layout share the needsLayout
 * flag, so quads and box are current only after layoutText has run on a stale record.
 */
#include "ZintrelGraphics/Model/TextEntity.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zintrel {

namespace {

// One user-perceived character: the first scalar is what the atlas is asked for.
struct Character {
    uint32_t firstScalar;
    bool isLineFeed;
};

// Decodes UTF-8; a malformed or truncated sequence, an overlong form, a surrogate or a value past
// U+10FFFF reads as one U+FFFD per offending byte, so no input stops the layout.
std::vector<uint32_t> decodeUTF8(const std::string& text) {
    std::vector<uint32_t> scalars;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        int length = 0;
        uint32_t scalar = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            scalar = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, scalar = lead & 0x1Fu, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, scalar = lead & 0x0Fu, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, scalar = lead & 0x07u, minimum = 0x10000;
        }
        // The length check comes before the loop, so continuation bytes are read only inside the
        // text. A byte that matches no lead pattern, such as a stray 0x80, leaves length at 0 and
        // fails here too.
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= size;
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        for (int k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
            scalar = (scalar << 6) | (bytes[i + k] & 0x3Fu);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte
        // sequence must reach.
        valid = valid && scalar >= minimum && scalar <= 0x10FFFF && !(scalar >= 0xD800 && scalar <= 0xDFFF);
        if (!valid) {
            scalars.push_back(0xFFFD);
            // Stepping one byte rather than the claimed length keeps good text after a bad lead:
            // E2 41 gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        scalars.push_back(scalar);
        i += static_cast<std::size_t>(length);
    }
    return scalars;
}

bool isControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// Scalars that never start a character of their own: combining marks of the common blocks,
// zero-width joiners, variation selectors, emoji skin-tone modifiers and tag characters.
bool isExtend(uint32_t c) {
    // Both ends of a range are inclusive. The scan below is linear, so the order of the entries
    // does not matter.
    static constexpr uint32_t ranges[][2] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
        {0x05C4, 0x05C5}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC},
        {0x06DF, 0x06E4}, {0x0900, 0x0903}, {0x093A, 0x094F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
        {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200D}, {0x20D0, 0x20FF},
        {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF},
        {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}};
    for (const auto& range : ranges)
        if (c >= range[0] && c <= range[1]) return true;
    return false;
}

bool isPictographic(uint32_t c) { return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F300 && c <= 0x1FAFF); }
bool isRegionalIndicator(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Extended grapheme clusters for what a label holds: a carriage return and line feed form one
// character, other controls stand alone, marks and joiners attach to what precedes them, a
// joiner followed by a pictograph keeps an emoji sequence together, regional indicators pair.
std::vector<Character> splitCharacters(const std::string& text) {
    const std::vector<uint32_t> scalars = decodeUTF8(text);
    std::vector<Character> characters;
    std::size_t i = 0;
    while (i < scalars.size()) {
        const uint32_t first = scalars[i++];
        characters.push_back({first, first == '\n'});
        if (first == '\r' && i < scalars.size() && scalars[i] == '\n') {
            ++i;
            continue;
        }
        // Leaving before the loop below means a combining mark after a control becomes a character
        // of its own instead of vanishing into the control.
        if (isControl(first)) continue;
        // Takes at most one partner, so four indicators in a row make two characters, and an odd
        // last one stands alone.
        if (isRegionalIndicator(first) && i < scalars.size() && isRegionalIndicator(scalars[i])) ++i;
        while (i < scalars.size()) {
            if (isExtend(scalars[i])) {
                const bool joiner = scalars[i] == 0x200D;
                ++i;
                // Without this step the pictograph after the joiner would start a new character
                // and draw its own glyph. U+1F469 U+200D U+1F4BB thus stays one character, drawn
                // from U+1F469. The loop goes on, so longer chains and later modifiers attach too.
                if (joiner && i < scalars.size() && isPictographic(scalars[i])) ++i;
                continue;
            }
            break;
        }
    }
    return characters;
}

}  // namespace

std::int64_t characterCount(const std::string& text) {
    // Shares the splitter with layoutText, so the two agree: 'e' followed by U+0301 counts as one,
    // and each malformed byte as one. The text is split anew on every call.
    return static_cast<std::int64_t>(splitCharacters(text).size());
}

// Leaves needsLayout at its default of true, so the quads stay empty until the first layoutText.
TextEntityData::TextEntityData(EntityState state_, std::string text_, FontId fontId_, float fontSize_,
                               Color color_, TextAnchor anchor_, float lineSpacing_, bool isScreenSpace_)
    : state(std::move(state_)), text(std::move(text_)), fontId(std::move(fontId_)), fontSize(fontSize_),
      color(color_), anchor(anchor_), lineSpacing(lineSpacing_), isScreenSpace(isScreenSpace_) {}

void TextEntityData::setText(const std::string& newText) {
    // Setting the same text again keeps the cached quads and avoids a layout.
    if (newText == text) return;
    text = newText;
    needsLayout = true;
}

// Glyph offsets, sizes and advances are multiplied by the font size during layout, so a new size
// makes the cached quads stale.
void TextEntityData::setFontSize(float newSize) {
    if (newSize == fontSize) return;
    fontSize = newSize;
    needsLayout = true;
}

// The anchor shift is baked into the quad positions, so a new anchor needs a fresh layout.
void TextEntityData::setAnchor(TextAnchor newAnchor) {
    if (newAnchor == anchor) return;
    anchor = newAnchor;
    needsLayout = true;
}

void TextEntityData::setColor(Color newColor) {
    // Stored as well as written to the quads, because a later layout colours its new quads from
    // this field.
    color = newColor;
    for (GlyphQuadGPU& quad : glyphQuads) {
        quad.colorR = newColor.r;
        quad.colorG = newColor.g;
        quad.colorB = newColor.b;
        quad.colorA = newColor.a;
    }
}

void TextEntityData::layoutText(const FontAtlas& atlas) {
    if (!needsLayout) return;
    // Clearing before the empty-text exit makes sure a text that became empty drops its old quads.
    glyphQuads.clear();
    needsLayout = false;
    if (text.empty()) {
        boundingBox = {{0, 0}, {0, 0}};
        return;
    }
    const float s = fontSize;
    const float lineAdvance = fontSize * lineSpacing;
    constexpr float largest = std::numeric_limits<float>::max();
    // Starting inverted lets the first quad set all four bounds, whatever the signs of its
    // coordinates.
    Vec2f min(largest, largest);
    Vec2f max(-largest, -largest);
    int64_t line = 0;
    Vec2f pen(0, 0);
    for (const Character& character : splitCharacters(text)) {
        if (character.isLineFeed) {
            ++line;
            // The baseline is computed from the line number, so rounding does not build up over
            // many lines. With font size 10 and spacing 1.5, the third line lies at y = -30.
            pen = {0, -(static_cast<float>(line) * lineAdvance)};
            continue;
        }
        const std::optional<GlyphMetrics> metrics = atlas.glyph(character.firstScalar);
        if (!metrics) continue;
        // bearingY reaches from the baseline to the glyph's top, so subtracting the height gives
        // the bottom edge. With bearingY 0.7, height 0.9 and font size 10, the corner lies 2 below
        // the pen.
        const Vec2f corner = pen + Vec2f(metrics->bearingX * s, (metrics->bearingY - metrics->height) * s);
        const Vec2f size(metrics->width * s, metrics->height * s);
        glyphQuads.emplace_back(Vec3f(corner.x, corner.y, 0), size, metrics->uvMin, metrics->uvMax, color.simd());
        // The box grows with quads, not with pen moves, so blank lines before or after the glyphs
        // do not affect anchoring.
        min = {std::min(min.x, corner.x), std::min(min.y, corner.y)};
        const Vec2f top = corner + size;
        max = {std::max(max.x, top.x), std::max(max.y, top.y)};
        pen.x += metrics->advance * s;
    }
    if (glyphQuads.empty()) {
        boundingBox = {min, max};
        return;
    }
    const float w = max.x - min.x;
    const float h = max.y - min.y;
    float dx = 0;
    float dy = 0;
    // Each case finds the shift that puts the chosen point of the box on the origin. For a box
    // from (0, -2) to (30, 8), center gives dx = -15 and dy = 2 - 5 = -3, so the box ends up from
    // (-15, -5) to (15, 5).
    switch (anchor) {
        case TextAnchor::topLeft: dx = -min.x, dy = -max.y; break;
        case TextAnchor::topCenter: dx = -min.x - w / 2, dy = -max.y; break;
        case TextAnchor::topRight: dx = -max.x, dy = -max.y; break;
        case TextAnchor::centerLeft: dx = -min.x, dy = -min.y - h / 2; break;
        case TextAnchor::center: dx = -min.x - w / 2, dy = -min.y - h / 2; break;
        case TextAnchor::centerRight: dx = -max.x, dy = -min.y - h / 2; break;
        case TextAnchor::bottomLeft: dx = -min.x, dy = -min.y; break;
        case TextAnchor::bottomCenter: dx = -min.x - w / 2, dy = -min.y; break;
        case TextAnchor::bottomRight: dx = -max.x, dy = -min.y; break;
    }
    for (GlyphQuadGPU& quad : glyphQuads) {
        quad.posX += dx;
        quad.posY += dy;
    }
    // The box takes the same shift as the quads, so it still encloses them.
    boundingBox = {min + Vec2f(dx, dy), max + Vec2f(dx, dy)};
}

}  // namespace zintrel
