// Text entities: the record of one text block in the renderer scene, the anchor that places the
// block on the entity's origin, the per-glyph GPU record, and the layout that turns the text into
// glyph quads in the entity's local plane (x right, y up, the first baseline on y = 0, later lines
// below). Layout is lazy: the setters only mark the record stale and the text renderer lays out
// stale records before drawing; a colour change rewrites the cached quads without a layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "ZintrelCore/Values/Color.hpp"
#include "ZintrelGraphics/Model/FontAtlas.hpp"
#include "ZintrelGraphics/Model/SceneEntities.hpp"

namespace zintrel {

// Which point of the block's bounding box sits on the entity origin; numbered 0 to 8 in this order.
enum class TextAnchor { topLeft, topCenter, topRight, centerLeft, center, centerRight, bottomLeft, bottomCenter, bottomRight };

// One glyph quad as the text vertex stage reads it: fifteen floats, 60 bytes, stride 60.
struct GlyphQuadGPU {
    float posX = 0, posY = 0, posZ = 0;  // bottom-left corner; z is 0 after layout
    float width = 0, height = 0;
    float uvMinX = 0, uvMinY = 0, uvMaxX = 0, uvMaxY = 0;
    float colorR = 0, colorG = 0, colorB = 0, colorA = 0;
    float _pad0 = 0, _pad1 = 0;

    GlyphQuadGPU() = default;
    GlyphQuadGPU(Vec3f position, Vec2f size, Vec2f uvMin, Vec2f uvMax, Vec4f color)
        : posX(position.x), posY(position.y), posZ(position.z), width(size.x), height(size.y), uvMinX(uvMin.x),
          uvMinY(uvMin.y), uvMaxX(uvMax.x), uvMaxY(uvMax.y), colorR(color.x), colorG(color.y), colorB(color.z),
          colorA(color.w) {}
};
static_assert(std::is_standard_layout_v<GlyphQuadGPU> && sizeof(GlyphQuadGPU) == 60 &&
              offsetof(GlyphQuadGPU, width) == 12 && offsetof(GlyphQuadGPU, uvMinX) == 20 &&
              offsetof(GlyphQuadGPU, colorR) == 36 && offsetof(GlyphQuadGPU, _pad1) == 56);

struct TextBoundingBox {
    Vec2f min;
    Vec2f max;
    bool operator==(const TextBoundingBox&) const = default;
};

struct TextEntityData {
    EntityState state;  // text uses only position (added at draw time) and isVisible
    std::string text;   // UTF-8; line feeds separate lines
    FontId fontId;      // recorded, not consulted: one atlas serves every entity
    float fontSize;     // one em in the entity's units
    Color color;
    TextAnchor anchor;
    float lineSpacing;  // baseline to baseline, in ems
    bool isScreenSpace;
    // The cached layout, in entity-local coordinates.
    std::vector<GlyphQuadGPU> glyphQuads;
    TextBoundingBox boundingBox;
    // Only the four setters raise it; a caller that writes lineSpacing directly raises it itself.
    bool needsLayout = true;

    TextEntityData(EntityState state_, std::string text_, FontId fontId_, float fontSize_, Color color_,
                   TextAnchor anchor_, float lineSpacing_, bool isScreenSpace_);

    void setText(const std::string& newText);
    void setFontSize(float newSize);
    void setAnchor(TextAnchor newAnchor);
    // Rewrites the colour of every cached quad in place; no new layout.
    void setColor(Color newColor);

    // Lays the text out when it is stale, else does nothing. Each user-perceived character draws
    // the glyph of its first scalar, else the atlas placeholder, else nothing and the pen stays.
    // The box is built from the quads; the anchor moves the whole block (lines stay left-aligned).
    // A text with no quads keeps the empty box (min above max); the empty text gets a zero box.
    void layoutText(const FontAtlas& atlas);
};

// How many user-perceived characters the layout finds in a text (line feeds included).
std::int64_t characterCount(const std::string& text);

}  // namespace zintrel
