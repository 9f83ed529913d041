// Renders the signed-distance font atlas "default-atlas" (a PNG and its JSON description) from a
// TrueType font with FreeType's SDF renderer:
//   zintrel-font-atlas-generator FONT.ttf OUTPUT_FOLDER
// Glyphs: ASCII 32 to 126 plus U+2205 (diameter sign), U+22A5 (perpendicular) and U+00B0 (degree).
// Each glyph is rendered at 32 pixels per em with a distance spread of 4 pixels and placed on
// shelves of a 512-pixel-wide image; the distance goes into red, green and blue alike (so the
// median of the three is the distance), alpha is opaque. The description uses ems (emSize 1) for
// the plane bounds and pixels measured from the top for the atlas bounds. The same font file
// always gives the same bytes. Outlines are not hinted: the text is scaled freely in the 3D view.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include "ZintrelGraphics/Resources/FontAtlas.hpp"
#include "ZintrelGraphics/Resources/PNGImage.hpp"

namespace {

constexpr int pixelsPerEm = 32;
constexpr int spread = 4;
constexpr int atlasWidth = 512;
constexpr int gap = 1;  // empty pixels between neighbouring glyphs, so bilinear samples do not bleed

struct RenderedGlyph {
    uint32_t codepoint = 0;
    float advance = 0;  // ems
    int left = 0;       // bitmap's left edge right of the pen, pixels
    int top = 0;        // bitmap's top edge above the baseline, pixels
    int width = 0;
    int height = 0;
    std::vector<uint8_t> distance;  // width * height, rows top first
    int x = 0;                      // place in the atlas
    int y = 0;
};

std::vector<uint32_t> codepoints() {
    std::vector<uint32_t> result;
    for (uint32_t c = 32; c <= 126; ++c) result.push_back(c);
    result.push_back(0x2205);  // diameter sign of dimension labels
    result.push_back(0x22A5);  // perpendicular constraint
    result.push_back(0x00B0);  // degree sign of angles
    return result;
}

template <class T>
bool writeFile(const std::filesystem::path& path, const std::vector<T>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FONT.ttf OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return 1;
    FT_Int spreadProperty = spread;
    FT_Property_Set(library, "sdf", "spread", &spreadProperty);
    FT_Face face = nullptr;
    if (FT_New_Face(library, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "cannot open the font %s\n", argv[1]);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, pixelsPerEm);

    std::vector<RenderedGlyph> glyphs;
    for (const uint32_t codepoint : codepoints()) {
        if (FT_Get_Char_Index(face, codepoint) == 0) {
            std::fprintf(stderr, "the font has no glyph for U+%04X\n", codepoint);
            return 1;
        }
        if (FT_Load_Char(face, codepoint, FT_LOAD_NO_HINTING) != 0) return 1;
        RenderedGlyph glyph;
        glyph.codepoint = codepoint;
        glyph.advance = static_cast<float>(face->glyph->advance.x) / 64.0F / pixelsPerEm;
        if (face->glyph->outline.n_points > 0) {
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF) != 0) {
                std::fprintf(stderr, "cannot render U+%04X\n", codepoint);
                return 1;
            }
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            glyph.left = face->glyph->bitmap_left;
            glyph.top = face->glyph->bitmap_top;
            glyph.width = static_cast<int>(bitmap.width);
            glyph.height = static_cast<int>(bitmap.rows);
            for (int row = 0; row < glyph.height; ++row) {
                const uint8_t* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
                glyph.distance.insert(glyph.distance.end(), line, line + glyph.width);
            }
        }
        glyphs.push_back(std::move(glyph));
    }

    // Shelves in code point order: deterministic and compact enough for a hundred glyphs.
    int x = gap, y = gap, shelf = 0;
    for (RenderedGlyph& glyph : glyphs) {
        if (glyph.width == 0) continue;
        if (x + glyph.width + gap > atlasWidth) {
            x = gap;
            y += shelf + gap;
            shelf = 0;
        }
        glyph.x = x;
        glyph.y = y;
        x += glyph.width + gap;
        shelf = std::max(shelf, glyph.height);
    }
    int atlasHeight = 64;
    while (atlasHeight < y + shelf + gap) atlasHeight *= 2;

    zintrel::RGBAImage image;
    image.width = atlasWidth;
    image.height = static_cast<uint32_t>(atlasHeight);
    image.pixels.assign(static_cast<std::size_t>(atlasWidth) * atlasHeight * 4, 0);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    zintrel::MSDFAtlasJSON description;
    description.atlas = {"sdf", 2.0F * spread, 0.0F, static_cast<float>(pixelsPerEm), atlasWidth, atlasHeight, "top"};
    const float unitsPerEm = face->units_per_EM;
    description.metrics = {1.0F,
                           static_cast<float>(face->height) / unitsPerEm,
                           static_cast<float>(face->ascender) / unitsPerEm,
                           static_cast<float>(face->descender) / unitsPerEm,
                           static_cast<float>(face->underline_position) / unitsPerEm,
                           static_cast<float>(face->underline_thickness) / unitsPerEm};
    for (const RenderedGlyph& glyph : glyphs) {
        zintrel::MSDFAtlasJSON::GlyphInfo info;
        info.unicode = glyph.codepoint;
        info.advance = glyph.advance;
        if (glyph.width > 0) {
            for (int row = 0; row < glyph.height; ++row) {
                for (int column = 0; column < glyph.width; ++column) {
                    const uint8_t d = glyph.distance[static_cast<std::size_t>(row * glyph.width + column)];
                    uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(glyph.y + row) * atlasWidth +
                                                    static_cast<std::size_t>(glyph.x + column)) * 4];
                    pixel[0] = pixel[1] = pixel[2] = d;
                }
            }
            const float em = pixelsPerEm;
            info.planeBounds = zintrel::MSDFAtlasJSON::GlyphInfo::Bounds{
                glyph.left / em, (glyph.top - glyph.height) / em, (glyph.left + glyph.width) / em, glyph.top / em};
            info.atlasBounds = zintrel::MSDFAtlasJSON::GlyphInfo::Bounds{
                static_cast<float>(glyph.x), static_cast<float>(glyph.y + glyph.height),
                static_cast<float>(glyph.x + glyph.width), static_cast<float>(glyph.y)};
        }
        description.glyphs.push_back(info);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const std::filesystem::path folder = argv[2];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string json = description.encode() + "\n";
    const std::vector<char> jsonBytes(json.begin(), json.end());
    const std::vector<std::byte> png = zintrel::encodePNG(image);
    if (png.empty() || !writeFile(folder / "default-atlas.png", png) ||
        !writeFile(folder / "default-atlas.json", jsonBytes)) {
        std::fprintf(stderr, "cannot write the atlas into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
