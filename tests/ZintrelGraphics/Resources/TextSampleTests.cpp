// The committed atlas drawn the way the text shader reads it (the median of red, green and blue is
// the distance, the distance range scaled to screen pixels gives the coverage), on the CPU: glyphs
// come out the right way up, with holes where letters have them. The picture is written to
// $ZINTREL_TEXT_SAMPLE when that names a file, for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "ZintrelGraphics/Resources/FontAtlas.hpp"
#include "ZintrelGraphics/Resources/PNGImage.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"

namespace zintrel {
namespace {

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<float> coverage;
    float& at(int x, int y) { return coverage[static_cast<std::size_t>(y * width + x)]; }
};

// Bilinear sample of the atlas's distance (median of RGB, 0..1) at pixel coordinates.
float distanceAt(const RGBAImage& atlas, float x, float y) {
    const auto texel = [&](int tx, int ty) {
        tx = std::max(std::min(tx, static_cast<int>(atlas.width) - 1), 0);
        ty = std::max(std::min(ty, static_cast<int>(atlas.height) - 1), 0);
        const uint8_t* p = &atlas.pixels[(static_cast<std::size_t>(ty) * atlas.width + static_cast<std::size_t>(tx)) * 4];
        const uint8_t median = std::max(std::min(p[0], p[1]), std::min(std::max(p[0], p[1]), p[2]));
        return static_cast<float>(median) / 255.0F;
    };
    const float fx = x - 0.5F, fy = y - 0.5F;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    const float top = texel(x0, y0) * (1 - ax) + texel(x0 + 1, y0) * ax;
    const float bottom = texel(x0, y0 + 1) * (1 - ax) + texel(x0 + 1, y0 + 1) * ax;
    return top * (1 - ay) + bottom * ay;
}

struct Placed {
    uint32_t codepoint;
    int left, top, right, bottom;  // the quad on the canvas, pixels
};

// Lays a line out from the pen at (x, baseline) with `scale` pixels per em and draws it.
std::vector<Placed> drawLine(Canvas& canvas, const FontAtlas& atlas, const RGBAImage& image,
                             const std::vector<uint32_t>& text, float x, float baseline, float scale) {
    std::vector<Placed> placed;
    for (const uint32_t codepoint : text) {
        const std::optional<GlyphMetrics> glyph = atlas.glyph(codepoint);
        if (!glyph) continue;
        if (glyph->width > 0 && glyph->height > 0) {
            const float left = x + glyph->bearingX * scale, top = baseline - glyph->bearingY * scale;
            const float w = glyph->width * scale, h = glyph->height * scale;
            // Screen pixels per atlas pixel along x: the distance range in screen pixels.
            const float atlasWidth = (glyph->uvMax.x - glyph->uvMin.x) * static_cast<float>(image.width);
            const float screenRange = atlas.pxRange() * w / atlasWidth;
            const int x0 = static_cast<int>(std::floor(left)), x1 = static_cast<int>(std::ceil(left + w));
            const int y0 = static_cast<int>(std::floor(top)), y1 = static_cast<int>(std::ceil(top + h));
            for (int py = std::max(y0, 0); py < std::min(y1, canvas.height); ++py) {
                for (int px = std::max(x0, 0); px < std::min(x1, canvas.width); ++px) {
                    const float s = (static_cast<float>(px) + 0.5F - left) / w;
                    const float t = (top + h - (static_cast<float>(py) + 0.5F)) / h;  // 0 at the bottom
                    if (s < 0 || s > 1 || t < 0 || t > 1) continue;
                    const float u = glyph->uvMin.x + (glyph->uvMax.x - glyph->uvMin.x) * s;
                    const float v = glyph->uvMin.y + (glyph->uvMax.y - glyph->uvMin.y) * t;
                    const float d = distanceAt(image, u * static_cast<float>(image.width),
                                               v * static_cast<float>(image.height));
                    const float cover = std::max(std::min((d - 0.5F) * screenRange + 0.5F, 1.0F), 0.0F);
                    canvas.at(px, py) = std::max(canvas.at(px, py), cover);
                }
            }
            placed.push_back({codepoint, x0, y0, x1, y1});
        }
        x += glyph->advance * scale;
    }
    return placed;
}

std::vector<uint32_t> scalars(std::u32string_view text) { return {text.begin(), text.end()}; }

TEST(TextSampleTest, GlyphsComeOutUprightWithTheirHoles) {
    const auto atlas =
        FontAtlasLoader::load(ResourceLocator::locate("default-atlas", "json", "Fonts"), FontId::defaultFont());
    const auto decoded = decodePNG(ResourceLocator::readFile(ResourceLocator::locate("default-atlas", "png", "Fonts")));
    ASSERT_TRUE(std::holds_alternative<RGBAImage>(decoded));
    const RGBAImage& image = std::get<RGBAImage>(decoded);

    Canvas canvas{720, 220, {}};
    canvas.coverage.assign(static_cast<std::size_t>(canvas.width * canvas.height), 0.0F);
    const auto big = drawLine(canvas, *atlas, image, scalars(U"TO\u22A5 \u2205 90\u00B0 Zintrel"), 10, 70, 56);
    drawLine(canvas, *atlas, image, scalars(U"MSDF Text Rendering Test !@#$%^&*()[]{}|"), 10, 120, 24);
    drawLine(canvas, *atlas, image, scalars(U"Line 1 - 10.00 mm \u220525.40 (missing: \u4E2D)"), 10, 160, 24);
    drawLine(canvas, *atlas, image, scalars(U"small text 0.1 EM"), 10, 195, 12);

    if (const char* out = std::getenv("ZINTREL_TEXT_SAMPLE")) {
        RGBAImage picture{static_cast<uint32_t>(canvas.width), static_cast<uint32_t>(canvas.height), {}};
        for (const float c : canvas.coverage) {
            const auto grey = static_cast<uint8_t>(std::lround(c * 255.0F));
            picture.pixels.insert(picture.pixels.end(), {grey, grey, grey, 255});
        }
        const std::vector<std::byte> png = encodePNG(picture);
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                   static_cast<std::streamsize>(png.size()));
    }

    const auto ink = [&](const Placed& p, float fx, float fy) {
        const int x = p.left + static_cast<int>(fx * static_cast<float>(p.right - p.left));
        const int y = p.top + static_cast<int>(fy * static_cast<float>(p.bottom - p.top));
        return canvas.at(x, y) > 0.5F;
    };
    ASSERT_GE(big.size(), 7U);
    const Placed& t = big[0];
    const Placed& o = big[1];
    const Placed& up = big[2];
    ASSERT_EQ(t.codepoint, U'T');
    ASSERT_EQ(up.codepoint, 0x22A5U);
    // "T" has its bar at the top, the perpendicular sign at the bottom: the row with the most ink
    // lies in the upper half of one box and the lower half of the other.
    const auto heaviestRow = [&](const Placed& p) {
        int best = p.top;
        float most = -1;
        for (int y = p.top; y < p.bottom; ++y) {
            float sum = 0;
            for (int x = p.left; x < p.right; ++x) sum += canvas.at(x, y);
            if (sum > most) most = sum, best = y;
        }
        return static_cast<float>(best - p.top) / static_cast<float>(p.bottom - p.top);
    };
    EXPECT_LT(heaviestRow(t), 0.5F);
    EXPECT_GT(heaviestRow(up), 0.5F);
    // "O" is a ring: ink left of the middle, none in the middle.
    EXPECT_FALSE(ink(o, 0.5F, 0.5F));
    EXPECT_TRUE(ink(o, 0.5F, 0.2F) || ink(o, 0.5F, 0.25F));
    // Every glyph drawn puts ink on the canvas.
    for (const Placed& p : big) {
        float sum = 0;
        for (int y = p.top; y < p.bottom; ++y) {
            for (int x = p.left; x < p.right; ++x) sum += canvas.at(x, y);
        }
        EXPECT_GT(sum, 10.0F) << p.codepoint;
    }
}

}  // namespace
}  // namespace zintrel
